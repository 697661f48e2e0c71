// SPDX-License-Identifier: GPL-3.0-or-later
// The answer "Check Now" gives for one condition: whether its page was reached, whether the
// phrase is on it by the condition's own search (exact or loose), the line around it, and advice
// when it is not: what the loose search would find for an exact condition, and whether the page
// builds its text with scripts. No GUI dependencies.
#pragma once

#include "text/PhraseMatch.h"

#include <wx/string.h>

struct CheckAnswer {
    bool reached = false;
    wxString reason;                   // why the page was not reached (the fetch's failure reason)
    MatchMode mode = MatchMode::Exact; // the condition's own search, which `found` is about
    bool found = false;
    wxString line;              // found: the line of page text around the phrase
    wxString looseMatch;        // the page's text that the loose search matched, as the page writes it:
                                // found loosely, or (not found exactly) the hint; else ""
    wxString firstLines;        // not found: the first lines of the page text, "\n" between them
    bool builtByScript = false; // nearly no visible text, but scripts: the page is built by JavaScript
};

// The longest line of page text shown; a longer one is cut around the phrase with "...".
constexpr size_t kAnswerLineChars = 160;
// How many lines of page text a "not found" answer shows.
constexpr int kAnswerFirstLines = 8;

// The line of `pageText` holding `span` (the lines, when the span crosses line breaks, joined with
// spaces), trimmed, and cut to kAnswerLineChars around the span.
wxString lineAround(const wxString& pageText, const PhraseSpan& span);

// The first `count` lines of the page text that are not blank, trimmed, each cut to
// kAnswerLineChars, joined with "\n".
wxString firstLines(const wxString& pageText, int count = kAnswerFirstLines);

// The answer for a page that was reached and read, for the phrase searched as `mode` says.
CheckAnswer answerForPage(const wxString& pageText, const wxString& phrase, MatchMode mode);

// What Check Now says when a page that shows almost no text carries scripts.
extern const char* const kBuiltByScriptAdvice;

// The answer as the editor shows it, several lines of text, for the condition's address and phrase.
wxString describeAnswer(const CheckAnswer& answer, const wxString& url, const wxString& phrase);
