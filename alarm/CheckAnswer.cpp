// The parts of a "Check Now" answer, and the answer as text.
#include "alarm/CheckAnswer.h"

#include "alarm/ConditionCheck.h"

#include <cwctype>
#include <string>
#include <vector>

namespace {

// White space, punctuation and the typographic dashes, quotes and spaces separate words.
bool separates(wchar_t c)
{
    if (c < 128)
        return std::iswspace(static_cast<wint_t>(c)) || std::iswpunct(static_cast<wint_t>(c));
    return c == 0x00A0 || c == 0x00AB || c == 0x00B7 || c == 0x00BB || (c >= 0x2000 && c <= 0x206F) ||
           c == 0x3000 || c == 0xFEFF;
}

// The text lower-cased with every run of separators made one space and none at either end;
// from[k] is where character k of the folded text came from.
struct Folded {
    std::wstring text;
    std::vector<size_t> from;
};

Folded fold(const std::wstring& s)
{
    Folded f;
    for (size_t i = 0; i < s.size(); ++i) {
        if (separates(s[i])) {
            if (!f.text.empty() && f.text.back() != L' ') {
                f.text.push_back(L' ');
                f.from.push_back(i);
            }
            continue;
        }
        f.text.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(s[i]))));
        f.from.push_back(i);
    }
    if (!f.text.empty() && f.text.back() == L' ') {
        f.text.pop_back();
        f.from.pop_back();
    }
    return f;
}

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

wxString looseMatch(const wxString& pageText, const wxString& phrase)
{
    const std::wstring page = pageText.ToStdWstring();
    const Folded p = fold(page);
    const Folded q = fold(phrase.ToStdWstring());
    if (q.text.empty())
        return wxString();
    const size_t at = p.text.find(q.text);
    if (at == std::wstring::npos)
        return wxString();
    const size_t start = p.from[at];
    const size_t end = p.from[at + q.text.size() - 1] + 1;
    return wxString(page.substr(start, end - start));
}

wxString lineAround(const wxString& pageText, const wxString& phrase)
{
    if (!pageContainsPhrase(pageText, phrase))
        return wxString();
    const std::wstring page = pageText.ToStdWstring();
    const std::wstring what = phrase.ToStdWstring();
    const size_t at = page.find(what);
    const size_t before = page.rfind(L'\n', at);
    const size_t lineStart = before == std::wstring::npos ? 0 : before + 1;
    const size_t after = page.find(L'\n', at + what.size());
    const size_t lineEnd = after == std::wstring::npos ? page.size() : after;
    size_t shift = 0;
    const std::wstring line = trimmed(page.substr(lineStart, lineEnd - lineStart), &shift);
    return wxString(cut(line, at - lineStart - shift, what.size()));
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

CheckAnswer answerForPage(const wxString& pageText, const wxString& phrase)
{
    CheckAnswer a;
    a.reached = true;
    a.found = pageContainsPhrase(pageText, phrase);
    if (a.found) {
        a.line = lineAround(pageText, phrase);
    } else {
        a.looseMatch = looseMatch(pageText, phrase);
        a.firstLines = firstLines(pageText);
    }
    return a;
}

wxString describeAnswer(const CheckAnswer& answer, const wxString& url, const wxString& phrase)
{
    if (!answer.reached)
        return wxString::Format("Page not reached: could not fetch %s: %s.\nThe phrase \"%s\" could not be looked for.",
                                url, answer.reason, phrase);
    wxString text = "Page reached: " + url + "\n";
    if (answer.found)
        return text + "Phrase found: \"" + phrase + "\"\nOn the line: " + answer.line;
    text += "Phrase not found: \"" + phrase + "\"\n";
    if (!answer.looseMatch.empty())
        text += "It would be found ignoring case and spaces: found as '" + answer.looseMatch +
                "'; the search is exact.\n";
    else
        text += "Not even ignoring case and spaces.\n";
    if (answer.firstLines.empty())
        return text + "The page has no text.";
    wxString lines = answer.firstLines;
    lines.Replace("\n", "\n  ");
    return text + "The page begins:\n  " + lines;
}
