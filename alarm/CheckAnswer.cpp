// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of a "Check Now" answer, and the answer as text.
#include "alarm/CheckAnswer.h"

#include <wx/translation.h>

#include <algorithm>
#include <cwctype>
#include <string>

namespace {

bool isBlank(wchar_t c)
{
    return std::iswspace(static_cast<wint_t>(c)) || c == 0x00A0;
}

// `line` without blanks at either end; *shift is how many characters went from its start.
std::wstring trimmed(const std::wstring& line, size_t* shift = nullptr)
{
    size_t start = 0;
    size_t end = line.size();
    while (start < end && isBlank(line[start]))
        ++start;
    while (end > start && isBlank(line[end - 1]))
        --end;
    if (shift)
        *shift = start;
    return line.substr(start, end - start);
}

// At most kAnswerLineChars of `line`, keeping [keep, keep + keepLength) in view, with "..."
// where something was cut.
std::wstring cut(const std::wstring& line, size_t keep, size_t keepLength)
{
    if (line.size() <= kAnswerLineChars)
        return line;
    size_t start = 0;
    if (keepLength < kAnswerLineChars && keep + keepLength > kAnswerLineChars)
        start = std::min(keep - (kAnswerLineChars - keepLength) / 2, line.size() - kAnswerLineChars);
    else if (keepLength >= kAnswerLineChars)
        start = keep;
    std::wstring out = line.substr(start, kAnswerLineChars);
    if (start > 0)
        out = L"..." + out;
    if (start + kAnswerLineChars < line.size())
        out += L"...";
    return out;
}

} // namespace

const char* const kBuiltByScriptAdvice =
    wxTRANSLATE("This page builds its text with JavaScript, which Belfrost does not run; look for the address of its "
                "feed (RSS) or its data (JSON) instead.");

wxString lineAround(const wxString& pageText, const PhraseSpan& span)
{
    const std::wstring page = pageText.ToStdWstring();
    if (span.start > page.size() || span.length > page.size() - span.start)
        return wxString();
    const size_t before = span.start == 0 ? std::wstring::npos : page.rfind(L'\n', span.start - 1);
    const size_t lineStart = before == std::wstring::npos ? 0 : before + 1;
    const size_t after = page.find(L'\n', span.start + span.length);
    const size_t lineEnd = after == std::wstring::npos ? page.size() : after;
    std::wstring lines = page.substr(lineStart, lineEnd - lineStart);
    // A phrase found across line breaks (a name and its status in two boxes) is shown on one line.
    for (wchar_t& c : lines)
        if (c == L'\n')
            c = L' ';
    size_t shift = 0;
    const std::wstring line = trimmed(lines, &shift);
    return wxString(cut(line, span.start - lineStart - shift, span.length));
}

wxString firstLines(const wxString& pageText, int count)
{
    const std::wstring page = pageText.ToStdWstring();
    std::wstring out;
    int taken = 0;
    size_t start = 0;
    while (taken < count && start <= page.size()) {
        size_t end = page.find(L'\n', start);
        if (end == std::wstring::npos)
            end = page.size();
        const std::wstring line = trimmed(page.substr(start, end - start));
        if (!line.empty()) {
            if (taken > 0)
                out += L'\n';
            out += cut(line, 0, 0);
            ++taken;
        }
        start = end + 1;
    }
    return wxString(out);
}

CheckAnswer answerForPage(const wxString& pageText, const wxString& phrase, MatchMode mode)
{
    CheckAnswer a;
    a.reached = true;
    a.mode = mode;
    PhraseSpan span;
    a.found = findPhrase(pageText, phrase, mode, &span);
    if (a.found) {
        a.line = lineAround(pageText, span);
        if (mode == MatchMode::Loose)
            a.looseMatch = pageText.Mid(span.start, span.length);
        return a;
    }
    // For an exact search that missed: would the loose one have found it?
    if (mode == MatchMode::Exact && findPhrase(pageText, phrase, MatchMode::Loose, &span))
        a.looseMatch = pageText.Mid(span.start, span.length);
    a.firstLines = firstLines(pageText);
    return a;
}

wxString describeAnswer(const CheckAnswer& answer, const wxString& url, const wxString& phrase)
{
    if (!answer.reached)
        // TRANSLATORS: %1$s is the page's address, %2$s why it could not be fetched (e.g. "timed out after 20 s"),
        // %3$s the phrase the user asked to look for.
        return wxString::Format(_("Page not reached: could not fetch %1$s: %2$s.\nThe phrase \"%3$s\" could not be "
                                  "looked for."),
                                url, answer.reason, phrase);
    // TRANSLATORS: %s is the page's address.
    wxString text = wxString::Format(_("Page reached: %s"), url) + "\n";
    const bool loose = answer.mode == MatchMode::Loose;
    // What the loose search matched may run over a line break; it is quoted on one line.
    wxString foundAs = answer.looseMatch;
    foundAs.Replace("\n", " ");
    if (answer.found && loose)
        // TRANSLATORS: %1$s is the phrase the user asked to look for, %2$s the text of the page it matched,
        // %3$s the line of the page it is on.
        return text + wxString::Format(_("Phrase found ignoring case, spaces and punctuation: \"%1$s\", as '%2$s'\n"
                                         "On the line: %3$s"),
                                       phrase, foundAs, answer.line);
    if (answer.found)
        // TRANSLATORS: %1$s is the phrase the user asked to look for, %2$s the line of the page it is on.
        return text +
               wxString::Format(_("Phrase found exactly as written: \"%1$s\"\nOn the line: %2$s"), phrase, answer.line);
    if (loose) {
        // TRANSLATORS: %s is the phrase the user asked to look for.
        text +=
            wxString::Format(_("Phrase not found, not even ignoring case, spaces and punctuation: \"%s\""), phrase) +
            "\n";
    } else {
        // TRANSLATORS: %s is the phrase the user asked to look for.
        text += wxString::Format(_("Phrase not found exactly as written: \"%s\""), phrase) + "\n";
        if (!answer.looseMatch.empty())
            // TRANSLATORS: %s is the text of the page that the phrase would match.
            text += wxString::Format(_("It would be found ignoring case, spaces and punctuation: found as '%s'; the "
                                       "search of this condition is exact."),
                                     foundAs) +
                    "\n";
        else
            text += _("Not even ignoring case, spaces and punctuation.") + "\n";
    }
    if (answer.builtByScript)
        text += wxGetTranslation(kBuiltByScriptAdvice) + "\n";
    if (answer.firstLines.empty())
        return text + _("The page has no text.");
    wxString lines = answer.firstLines;
    lines.Replace("\n", "\n  ");
    // TRANSLATORS: followed by the first lines of the page's text, each on a line of its own.
    return text + _("The page begins:") + "\n  " + lines;
}
