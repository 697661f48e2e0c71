// SPDX-License-Identifier: GPL-3.0-or-later
// The search for a condition's phrase in a page's text, exact or loose: the one search that the alarm's check,
// "Check Now" and the command line share. Needs wx base and libunistring; no GUI dependencies.
//
// The loose search compares whole words: case folded for all of Unicode and the text in compatibility form
// (NFKC), both without regard to the process's locale; every run of characters that are not word characters
// (white space, punctuation, symbols, line breaks) is one boundary. Letters, combining marks and digits are
// word characters; invisible format characters (soft hyphen, zero-width space) are left out, as the text
// extraction leaves them out of a page.
#pragma once

#include <wx/string.h>

#include <cstddef>

// How a condition's phrase is looked for; the numbers are the stored values.
enum class MatchMode { Exact = 0, Loose = 1 };

// Where a search found the phrase: [start, start + length) in positions of the page's wxString.
struct PhraseSpan {
    size_t start = 0;
    size_t length = 0;
};

// Whether `phrase` is on `pageText`. An empty phrase, and for the loose search a phrase without words, is
// never found. Linear in the size of the page.
bool phraseFound(const wxString& pageText, const wxString& phrase, MatchMode mode);

// The same search, also telling where the phrase stands on the page: for the loose search from the start of
// the page's first matched word to the end of its last, as the page writes them.
bool findPhrase(const wxString& pageText, const wxString& phrase, MatchMode mode, PhraseSpan* span);

// Whether the loose search has any word of `phrase` to look for (a phrase of only spaces and punctuation
// has none and is never found).
bool phraseHasWords(const wxString& phrase);
