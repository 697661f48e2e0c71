// The answer "Check Now" gives for one condition: whether its page was reached, whether the
// phrase is on it, the line around it, and advice when it is not. The search itself stays exact;
// the loose match (ignoring case, spaces and punctuation between words) is only shown to the
// user. No GUI dependencies.
#pragma once

#include <wx/string.h>

struct CheckAnswer {
    bool reached = false;
    wxString reason;     // why the page was not reached (the fetch's failure reason)
    bool found = false;  // the exact, case-sensitive search
    wxString line;       // found: the line of page text around the phrase
    wxString looseMatch; // not found: the page's text that matches ignoring case and spaces, or ""
    wxString firstLines; // not found: the first lines of the page text, "\n" between them
};

// The longest line of page text shown; a longer one is cut around the phrase with "...".
constexpr size_t kAnswerLineChars = 160;
// How many lines of page text a "not found" answer shows.
constexpr int kAnswerFirstLines = 8;

// The page text that matches `phrase` when case, white space and punctuation between words are
// ignored, as it stands on the page; "" when there is none (or the phrase has no words).
wxString looseMatch(const wxString& pageText, const wxString& phrase);

// The line of `pageText` holding the first exact occurrence of `phrase`, trimmed, and cut to
// kAnswerLineChars around the phrase; "" when the phrase is not there.
wxString lineAround(const wxString& pageText, const wxString& phrase);

// The first `count` lines of the page text that are not blank, trimmed, each cut to
// kAnswerLineChars, joined with "\n".
wxString firstLines(const wxString& pageText, int count = kAnswerFirstLines);

// The answer for a page that was reached and read.
CheckAnswer answerForPage(const wxString& pageText, const wxString& phrase);

// The answer as the editor shows it, several lines of text, for the condition's address and phrase.
wxString describeAnswer(const CheckAnswer& answer, const wxString& url, const wxString& phrase);
