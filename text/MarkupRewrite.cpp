// SPDX-License-Identifier: GPL-3.0-or-later
// Readies decoded markup for libxml2: control characters, attribute floods and XML references.
#include "text/MarkupRewrite.h"

#include "text/Ascii.h"

#include <libxml/HTMLparser.h>

#include <cstring>
#include <unordered_map>

namespace text {

namespace {

// A start tag with more attributes than this loses them before parsing: libxml2 checks each new attribute
// against all earlier ones, so one tag with hundreds of thousands of attributes would take minutes.
const size_t kMaxAttributesPerTag = 100;

// Copies a string with some ranges replaced; the copy is only made once the first replacement comes.
class Rewriter {
public:
    explicit Rewriter(const std::string& in) : m_in(in) {}
    void replace(size_t pos, size_t length, std::string_view replacement)
    {
        if (!m_edited) {
            m_out.reserve(m_in.size() + m_in.size() / 8);
            m_edited = true;
        }
        m_out.append(m_in, m_copied, pos - m_copied);
        m_out += replacement;
        m_copied = pos + length;
    }
    bool edited() const { return m_edited; }
    std::string finish()
    {
        m_out.append(m_in, m_copied, std::string::npos);
        return std::move(m_out);
    }

private:
    const std::string& m_in;
    std::string m_out;
    size_t m_copied = 0;
    bool m_edited = false;
};

bool hasControlCharacters(std::string_view s)
{
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return true;
    }
    return false;
}

// NUL bytes are dropped (as browsers do) and other control characters become spaces: libxml2 stops
// attribute values at NUL and treats control characters in XML as fatal.
std::string withoutControlCharacters(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
            out += ch;
        else if (c != 0)
            out += ' ';
    }
    return out;
}

// In XML, turns every reference in text into a numeric one. libxml2 in recovery mode drops all named
// references (even &amp; and &lt;) once it has seen any error, and feeds often use HTML names like &nbsp;
// that XML does not define. Unknown names and bare '&' stay as literal text. Returns the resume position.
size_t normalizeXmlReference(std::string_view s, size_t amp, Rewriter& edits)
{
    size_t p = amp + 1;
    if (p < s.size() && s[p] == '#') {
        size_t q = p + 1;
        const bool hex = q < s.size() && (s[q] == 'x' || s[q] == 'X');
        if (hex)
            ++q;
        const size_t digits = q;
        while (q < s.size() && q - digits < 8 && (hex ? isHexDigit(s[q]) : isAsciiDigit(s[q])))
            ++q;
        if (q > digits && q < s.size() && s[q] == ';')
            return q + 1;
        edits.replace(amp, 1, "&#38;");
        return amp + 1;
    }
    while (p < s.size() && p - amp <= 32 && (isAsciiAlpha(s[p]) || isAsciiDigit(s[p])))
        ++p;
    if (p == amp + 1 || p >= s.size() || s[p] != ';') {
        edits.replace(amp, 1, "&#38;");
        return amp + 1;
    }
    const std::string name(s.substr(amp + 1, p - amp - 1));
    static const std::unordered_map<std::string, unsigned> kPredefined = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    unsigned value = 0;
    const auto predefined = kPredefined.find(name);
    if (predefined != kPredefined.end()) {
        value = predefined->second;
    } else if (const htmlEntityDesc* entity = htmlEntityLookup(BAD_CAST name.c_str())) {
        value = entity->value;
    }
    if (value != 0) {
        edits.replace(amp, p + 1 - amp, "&#" + std::to_string(value) + ";");
    } else {
        edits.replace(amp, 1, "&#38;");
    }
    return p + 1;
}

// Scans a start tag at s[lt] == '<'. Records an edit removing the attributes when there are too many.
// Returns the position of the tag's '>' (or the end of s).
size_t scanStartTag(std::string_view s, size_t lt, Rewriter& edits, std::string& name)
{
    size_t p = lt + 1;
    while (p < s.size() && !isAsciiSpace(s[p]) && s[p] != '>' && s[p] != '/')
        ++p;
    name = toLowerAscii(s.substr(lt + 1, p - lt - 1));
    const size_t nameEnd = p;
    size_t attributes = 0;
    while (p < s.size()) {
        while (p < s.size() && isAsciiSpace(s[p]))
            ++p;
        if (p >= s.size() || s[p] == '>')
            break;
        if (s[p] == '/' && p + 1 < s.size() && s[p + 1] == '>')
            break;
        ++attributes;
        while (p < s.size() && !isAsciiSpace(s[p]) && s[p] != '=' && s[p] != '>')
            ++p;
        while (p < s.size() && isAsciiSpace(s[p]))
            ++p;
        if (p < s.size() && s[p] == '=') {
            ++p;
            while (p < s.size() && isAsciiSpace(s[p]))
                ++p;
            if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
                const size_t close = s.find(s[p], p + 1);
                p = close == std::string_view::npos ? s.size() : close + 1;
            } else {
                while (p < s.size() && !isAsciiSpace(s[p]) && s[p] != '>')
                    ++p;
            }
        }
    }
    if (attributes > kMaxAttributesPerTag)
        edits.replace(nameEnd, p - nameEnd, "");
    return p;
}

} // namespace

const std::string& prepareMarkup(const std::string& markup, bool xml, std::string& storage)
{
    const bool cleaned = hasControlCharacters(markup);
    if (cleaned)
        storage = withoutControlCharacters(markup);
    const std::string& source = cleaned ? storage : markup;
    const std::string_view s(source);
    Rewriter edits(source);
    std::string name;
    size_t i = 0;
    while (i < s.size()) {
        if (xml) {
            i = s.find_first_of("<&", i);
        } else {
            const void* lt = std::memchr(s.data() + i, '<', s.size() - i);
            i = lt ? size_t(static_cast<const char*>(lt) - s.data()) : std::string_view::npos;
        }
        if (i == std::string_view::npos)
            break;
        if (s[i] == '&') {
            i = normalizeXmlReference(s, i, edits);
            continue;
        }
        auto skipPast = [&](std::string_view terminator, size_t from) {
            const size_t end = s.find(terminator, from);
            return end == std::string_view::npos ? s.size() : end + terminator.size();
        };
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (s.compare(i, 4, "<!--") == 0) {
            i = skipPast("-->", i + 4);
        } else if (xml && s.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast("]]>", i + 9);
        } else if (next == '?') {
            i = skipPast(xml ? "?>" : ">", i + 2);
        } else if (next == '/') {
            i = skipPast(">", i + 2);
        } else if (isAsciiAlpha(next)) {
            i = scanStartTag(s, i, edits, name);
            if (!xml && (name == "script" || name == "style")) {
                // Raw text up to the matching end tag, as libxml2 reads it.
                const size_t close = findNoCase(s, name == "script" ? "</script" : "</style", i);
                i = close == std::string_view::npos ? s.size() : close;
            }
        } else {
            i += next == '!' ? 2 : 1;
        }
    }
    if (!edits.edited())
        return source;
    storage = edits.finish();
    return storage;
}

bool looksLikeMarkup(std::string_view s)
{
    for (size_t pos = s.find('<'); pos != std::string_view::npos; pos = s.find('<', pos + 1)) {
        if (pos + 1 < s.size() && (isAsciiAlpha(s[pos + 1]) || s[pos + 1] == '/' || s[pos + 1] == '!'))
            return true;
    }
    return false;
}

} // namespace text
