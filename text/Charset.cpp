// SPDX-License-Identifier: GPL-3.0-or-later
// Finds a body's character set and converts the body to valid UTF-8.
#include "text/Charset.h"

#include "text/Ascii.h"
#include "text/Transcode.h"
#include "text/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace text {

namespace {

std::string normalizeLabel(std::string_view label)
{
    label = trimAscii(label);
    if (label.size() >= 2 && (label.front() == '"' || label.front() == '\'') && label.back() == label.front()) {
        label = trimAscii(label.substr(1, label.size() - 2));
    }
    if (label.empty() || label.size() > 40)
        return {};
    for (char c : label) {
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '-' && c != '_' && c != '.' && c != ':')
            return {};
    }
    return toLowerAscii(label);
}

const char kUtf8[] = "UTF-8";

// The iconv name for a normalized charset label: "UTF-8" for UTF-8, "" for labels never to decode.
std::string iconvNameOf(const std::string& label)
{
    // clang-format off
    static const std::unordered_set<std::string> kUtf8Labels = {
        "utf-8", "utf8", "unicode-1-1-utf-8", "x-unicode20utf8"};
    // Browsers read all of these as windows-1252, which is a superset of ISO-8859-1 and ASCII.
    static const std::unordered_set<std::string> kWindows1252Labels = {
        "windows-1252", "cp1252", "x-cp1252", "iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987", "latin1",
        "l1", "cp819", "ibm819", "iso-ir-100", "csisolatin1", "us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us",
        "us", "cp367", "ibm367", "csascii"};
    // Labels whose iconv name differs (often a superset browsers use instead); "" for ones never to decode.
    static const std::unordered_map<std::string, std::string> kAliases = {
        {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"}, {"utf16", "UTF-16LE"}, {"unicode", "UTF-16LE"},
        {"ucs-2", "UTF-16LE"}, {"utf-16be", "UTF-16BE"}, {"unicodefffe", "UTF-16BE"},
        {"gb2312", "GBK"}, {"gb_2312", "GBK"}, {"gb_2312-80", "GBK"}, {"chinese", "GBK"}, {"x-gbk", "GBK"},
        {"csgb2312", "GBK"}, {"iso-8859-9", "CP1254"}, {"latin5", "CP1254"}, {"l5", "CP1254"}, {"tis-620", "CP874"},
        {"iso-8859-11", "CP874"}, {"ks_c_5601-1987", "CP949"}, {"euc-kr", "CP949"}, {"shift_jis", "CP932"},
        {"sjis", "CP932"}, {"x-sjis", "CP932"}, {"ms_kanji", "CP932"}, {"windows-31j", "CP932"},
        {"big5", "BIG5-HKSCS"}, {"x-mac-roman", "MACINTOSH"}, {"mac", "MACINTOSH"}, {"iso-8859-8-i", "ISO-8859-8"},
        {"x-user-defined", ""}, {"utf-7", ""}, {"replacement", ""}};
    // clang-format on
    if (kUtf8Labels.count(label))
        return kUtf8;
    if (kWindows1252Labels.count(label))
        return kWindows1252;
    const auto alias = kAliases.find(label);
    return alias != kAliases.end() ? alias->second : label;
}

std::string iconvNameOfRaw(const std::string& rawLabel)
{
    const std::string label = normalizeLabel(rawLabel);
    return label.empty() ? label : iconvNameOf(label);
}

bool isUtf16(const std::string& iconvName)
{
    return startsWith(iconvName, "UTF-16");
}

// Converts in (in the given charset label) to valid UTF-8; false when the label names no charset we know.
bool decodeToUtf8(std::string_view in, const std::string& rawLabel, std::string& out)
{
    const std::string name = iconvNameOfRaw(rawLabel);
    out.clear();
    if (name == kUtf8) {
        out.reserve(in.size());
        utf8::appendValid(out, in);
        return true;
    }
    return transcodeToUtf8(in, name, out);
}

bool isUtf16Label(const std::string& rawLabel)
{
    return isUtf16(iconvNameOfRaw(rawLabel));
}

std::string bomCharset(std::string_view s, size_t& bomLength)
{
    if (startsWith(s, "\xEF\xBB\xBF")) {
        bomLength = 3;
        return "utf-8";
    }
    if (startsWith(s, "\xFF\xFE")) {
        bomLength = 2;
        return "utf-16le";
    }
    if (startsWith(s, "\xFE\xFF")) {
        bomLength = 2;
        return "utf-16be";
    }
    bomLength = 0;
    return {};
}

// UTF-16 without a byte order mark: mostly-ASCII text then has a zero in every other byte.
std::string guessUtf16(std::string_view s)
{
    const size_t pairs = std::min(s.size(), size_t(1024)) / 2;
    if (pairs < 4)
        return {};
    size_t zeroEven = 0, zeroOdd = 0;
    for (size_t k = 0; k < pairs; ++k) {
        zeroEven += s[2 * k] == '\0';
        zeroOdd += s[2 * k + 1] == '\0';
    }
    if (zeroOdd * 10 >= pairs * 9 && zeroEven * 10 <= pairs)
        return "utf-16le";
    if (zeroEven * 10 >= pairs * 9 && zeroOdd * 10 <= pairs)
        return "utf-16be";
    return {};
}

// The charset given in "text/html; charset=..." inside a meta tag's content attribute.
std::string charsetFromContent(std::string_view content)
{
    size_t pos = findNoCase(content, "charset");
    if (pos == std::string_view::npos)
        return {};
    pos += 7;
    while (pos < content.size() && isAsciiSpace(content[pos]))
        ++pos;
    if (pos >= content.size() || content[pos] != '=')
        return {};
    ++pos;
    while (pos < content.size() && isAsciiSpace(content[pos]))
        ++pos;
    if (pos < content.size() && (content[pos] == '"' || content[pos] == '\''))
        ++pos;
    size_t end = pos;
    while (end < content.size() && !isAsciiSpace(content[end]) && content[end] != ';' && content[end] != '"' &&
           content[end] != '\'') {
        ++end;
    }
    return std::string(content.substr(pos, end - pos));
}

// Reads name="value" pairs of a tag from s[pos] to the closing '>', calling onAttribute(lowerName, value).
// Returns the position of the '>' (or of the end of s).
template <typename OnAttribute> size_t readAttributes(std::string_view s, size_t pos, OnAttribute onAttribute)
{
    while (pos < s.size()) {
        while (pos < s.size() && (isAsciiSpace(s[pos]) || s[pos] == '/'))
            ++pos;
        if (pos >= s.size() || s[pos] == '>')
            break;
        const size_t nameStart = pos;
        while (pos < s.size() && !isAsciiSpace(s[pos]) && s[pos] != '=' && s[pos] != '>')
            ++pos;
        const std::string name = toLowerAscii(s.substr(nameStart, pos - nameStart));
        while (pos < s.size() && isAsciiSpace(s[pos]))
            ++pos;
        std::string_view value;
        if (pos < s.size() && s[pos] == '=') {
            ++pos;
            while (pos < s.size() && isAsciiSpace(s[pos]))
                ++pos;
            if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
                const size_t close = s.find(s[pos], pos + 1);
                const size_t end = close == std::string_view::npos ? s.size() : close;
                value = s.substr(pos + 1, end - pos - 1);
                pos = close == std::string_view::npos ? s.size() : close + 1;
            } else {
                const size_t valueStart = pos;
                while (pos < s.size() && !isAsciiSpace(s[pos]) && s[pos] != '>')
                    ++pos;
                value = s.substr(valueStart, pos - valueStart);
            }
        }
        onAttribute(name, value);
    }
    return pos;
}

// The charset announced by <meta charset> or <meta http-equiv="Content-Type" content="...; charset=...">.
std::string metaCharset(std::string_view s)
{
    const std::string_view head = s.substr(0, 32768);
    size_t pos = 0;
    while ((pos = findNoCase(head, "<meta", pos)) != std::string_view::npos) {
        pos += 5;
        if (pos < head.size() && !isAsciiSpace(head[pos]) && head[pos] != '/')
            continue;
        std::string charset, httpEquiv, content;
        pos = readAttributes(head, pos, [&](const std::string& name, std::string_view value) {
            if (name == "charset")
                charset = std::string(value);
            else if (name == "http-equiv")
                httpEquiv = toLowerAscii(trimAscii(value));
            else if (name == "content")
                content = std::string(value);
        });
        if (!charset.empty())
            return charset;
        if (httpEquiv == "content-type") {
            std::string fromContent = charsetFromContent(content);
            if (!fromContent.empty())
                return fromContent;
        }
    }
    return {};
}

// The encoding named by the XML declaration, if any.
std::string xmlDeclCharset(std::string_view s)
{
    if (!startsWith(s, "<?xml"))
        return {};
    const size_t end = s.find("?>");
    if (end == std::string_view::npos || end > 1024)
        return {};
    std::string encoding;
    readAttributes(s.substr(5, end - 5), 0, [&](const std::string& name, std::string_view value) {
        if (name == "encoding")
            encoding = std::string(value);
    });
    return encoding;
}

// Whether a charset label means UTF-8.
bool isUtf8Label(const std::string& rawLabel)
{
    return iconvNameOfRaw(rawLabel) == kUtf8;
}

} // namespace

const std::string& decodeBody(const std::string& body, const std::string& headerCharset, Kind kind,
                              std::string& storage)
{
    size_t bomLength = 0;
    const std::string bom = bomCharset(body, bomLength);
    const std::string_view content = std::string_view(body).substr(bomLength);
    const std::string* result = nullptr;
    auto decodeAs = [&](const std::string& label) {
        if (label.empty())
            return false;
        if (bomLength == 0 && isUtf8Label(label) && utf8::isValid(body)) {
            result = &body; // the common case: nothing to convert, nothing to copy
            return true;
        }
        if (!decodeToUtf8(content, label, storage))
            return false;
        result = &storage;
        return true;
    };

    if (decodeAs(bom))
        return *result;
    // UTF-16 has to be decoded before anything in it (a meta tag, the kind of document) can be read. A header
    // claiming UTF-16 for a body without a single NUL byte near its start is wrong, and ignored.
    const bool hasNul = std::memchr(content.data(), '\0', std::min(content.size(), size_t(1024))) != nullptr;
    if ((hasNul || !isUtf16Label(headerCharset)) && decodeAs(headerCharset))
        return *result;
    if (headerCharset.empty() && decodeAs(guessUtf16(content)))
        return *result;
    if (kind == Kind::Unknown)
        kind = sniffKind(content);
    if (kind == Kind::Html || kind == Kind::Xml) {
        std::string declared = kind == Kind::Html ? metaCharset(content) : xmlDeclCharset(content);
        if (isUtf16Label(declared))
            declared = "utf-8"; // the declaration itself was readable as ASCII, so it is wrong
        if (decodeAs(declared))
            return *result;
    }
    // Nothing usable declared: UTF-8 when the bytes are UTF-8, else windows-1252, as browsers guess.
    if (!decodeAs(utf8::isValid(content) ? "utf-8" : "windows-1252"))
        decodeAs("utf-8");
    return *result;
}

} // namespace text
