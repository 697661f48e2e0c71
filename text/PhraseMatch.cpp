// SPDX-License-Identifier: GPL-3.0-or-later
// The exact and the loose phrase search: text folded into words once, then one substring search.
#include "text/PhraseMatch.h"

#include <unicase.h>
#include <unictype.h>
#include <uninorm.h>
#include <unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class CharClass : unsigned char { Word, Invisible, Boundary };

// Letters, combining marks (which belong to the letter before them) and digits make words. Format
// characters are invisible: a soft hyphen or a zero-width joiner inside a word does not split it. Everything
// else separates words: white space and line breaks, punctuation of every kind, and symbols too, which
// closing lists use as decoration (bullets, pipes, arrows, emoji) between a school and its status.
CharClass classifyByCategory(ucs4_t c)
{
    if (uc_is_general_category_withtable(c, UC_CATEGORY_MASK_L | UC_CATEGORY_MASK_M | UC_CATEGORY_MASK_N))
        return CharClass::Word;
    if (uc_is_general_category_withtable(c, UC_CATEGORY_MASK_Cf))
        return CharClass::Invisible;
    return CharClass::Boundary;
}

// Most text is ASCII: its classes are looked up in a table made from the same rule.
CharClass classify(ucs4_t c)
{
    static const std::array<CharClass, 128> kAscii = [] {
        std::array<CharClass, 128> table{};
        for (ucs4_t a = 0; a < 128; ++a)
            table[a] = classifyByCategory(a);
        return table;
    }();
    return c < 128 ? kAscii[c] : classifyByCategory(c);
}

// One word of the folded text and the run of source text it was folded from (bytes).
struct WordSource {
    size_t folded;
    size_t begin;
    size_t end;
};

// Text folded for the loose search: a space, then every word followed by one space, so that a phrase folded
// the same way is found only as whole words.
struct Folded {
    std::string text;
    std::vector<WordSource> words; // only when the caller asked where the words came from
};

class Folder {
public:
    explicit Folder(bool mapWords) : m_mapWords(mapWords) {}

    // Folds UTF-8 text (invalid bytes read as U+FFFD, which separates words). One pass over the text, and one
    // fold of each run of word characters.
    Folded fold(std::string_view utf8)
    {
        Folded out;
        out.text.reserve(utf8.size() + 2);
        out.text += ' ';
        const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
        const size_t n = utf8.size();
        size_t runStart = 0;
        bool inRun = false;
        for (size_t i = 0; i < n;) {
            ucs4_t c = 0;
            const size_t k = s[i] < 0x80 ? (c = s[i], 1) : static_cast<size_t>(u8_mbtouc(&c, s + i, n - i));
            const bool boundary = classify(c) == CharClass::Boundary;
            if (boundary && inRun) {
                appendRun(s, runStart, i, out);
                inRun = false;
            } else if (!boundary && !inRun) {
                runStart = i;
                inRun = true;
            }
            i += k;
        }
        if (inRun)
            appendRun(s, runStart, n, out);
        return out;
    }

private:
    // Folds one run of word (and invisible) characters and appends its words. The fold may itself give
    // characters that separate words (a parenthesised digit becomes "(1)"), so its result is split again.
    void appendRun(const uint8_t* s, size_t begin, size_t end, Folded& out)
    {
        const size_t n = end - begin;
        if (std::all_of(s + begin, s + end, [](uint8_t b) { return b < 0x80; })) {
            // ASCII letters and digits are their own compatibility form, and A to Z fold to a to z and
            // nothing else does: the fold below gives the same, at a fraction of the cost, on most words.
            if (m_mapWords)
                out.words.push_back({out.text.size(), begin, end});
            for (size_t i = begin; i < end; ++i)
                out.text += static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + ('a' - 'A') : s[i]);
            out.text += ' ';
            return;
        }
        if (m_buffer.size() < 4 * n + 64)
            m_buffer.resize(4 * n + 64);
        size_t length = m_buffer.size();
        // No language: the same fold whatever the locale (a Turkish or Lithuanian one changes i and I).
        uint8_t* folded = u8_casefold(s + begin, n, nullptr, UNINORM_NFKC, m_buffer.data(), &length);
        std::unique_ptr<uint8_t, void (*)(void*)> allocated(folded != m_buffer.data() ? folded : nullptr, std::free);
        if (folded == nullptr) {
            // Only when memory ran out: the run as it stands still counts, unfolded.
            folded = const_cast<uint8_t*>(s + begin);
            length = n;
        }
        bool inWord = false;
        for (size_t i = 0; i < length;) {
            ucs4_t c = 0;
            const size_t k = static_cast<size_t>(u8_mbtouc(&c, folded + i, length - i));
            const CharClass kind = classify(c);
            if (kind == CharClass::Word) {
                if (!inWord && m_mapWords)
                    out.words.push_back({out.text.size(), begin, end});
                inWord = true;
                out.text.append(reinterpret_cast<const char*>(folded + i), k);
            } else if (kind == CharClass::Boundary && inWord) {
                out.text += ' ';
                inWord = false;
            }
            i += k;
        }
        if (inWord)
            out.text += ' ';
    }

    bool m_mapWords;
    std::vector<uint8_t> m_buffer;
};

Folded foldPhrase(const wxString& phrase)
{
    const wxScopedCharBuffer utf8 = phrase.utf8_str();
    return Folder(false).fold(std::string_view(utf8.data(), utf8.length()));
}

// Where `pattern` first occurs in `text`, or npos. Boyer-Moore: linear in the text for the first match,
// whatever the phrase.
size_t firstOccurrence(const std::string& text, const std::string& pattern)
{
    const auto found = std::search(text.begin(), text.end(), std::boyer_moore_searcher(pattern.begin(), pattern.end()));
    return found == text.end() ? std::string::npos : static_cast<size_t>(found - text.begin());
}

bool findLoose(const wxString& pageText, const wxString& phrase, PhraseSpan* span)
{
    const Folded wanted = foldPhrase(phrase);
    if (wanted.text.size() <= 1)
        return false;
    const wxScopedCharBuffer utf8 = pageText.utf8_str();
    const std::string_view page(utf8.data(), utf8.length());
    const Folded folded = Folder(span != nullptr).fold(page);
    const size_t at = firstOccurrence(folded.text, wanted.text);
    if (at == std::string::npos)
        return false;
    if (span == nullptr)
        return true;
    // The words of the match: the first starts after the leading space, the last before the trailing one.
    const auto byOffset = [](const WordSource& w, size_t offset) { return w.folded < offset; };
    const auto first = std::lower_bound(folded.words.begin(), folded.words.end(), at + 1, byOffset);
    const auto last =
        std::lower_bound(folded.words.begin(), folded.words.end(), at + wanted.text.size() - 1, byOffset) - 1;
    const size_t begin = first->begin;
    const size_t end = last->end;
    span->start = wxString::FromUTF8(page.data(), begin).length();
    span->length = wxString::FromUTF8(page.data() + begin, end - begin).length();
    return true;
}

} // namespace

bool phraseFound(const wxString& pageText, const wxString& phrase, MatchMode mode)
{
    return findPhrase(pageText, phrase, mode, nullptr);
}

bool findPhrase(const wxString& pageText, const wxString& phrase, MatchMode mode, PhraseSpan* span)
{
    if (mode == MatchMode::Loose)
        return findLoose(pageText, phrase, span);
    if (phrase.empty())
        return false;
    const size_t at = pageText.find(phrase);
    if (at == wxString::npos)
        return false;
    if (span != nullptr)
        *span = PhraseSpan{at, phrase.length()};
    return true;
}

bool phraseHasWords(const wxString& phrase)
{
    return foldPhrase(phrase).text.size() > 1;
}
