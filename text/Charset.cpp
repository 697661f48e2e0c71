// Finds a body's character set and converts the body to valid UTF-8.
#include "text/Charset.h"

#include "text/Ascii.h"
#include "text/Utf8.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

enum class Encoding { Utf8, Windows1252, Utf16LE, Utf16BE, Other };

Encoding encodingOf(const std::string& label, std::string& iconvName)
{
    // clang-format off
    static const std::unordered_set<std::string> kUtf8 = {"utf-8", "utf8", "unicode-1-1-utf-8", "x-unicode20utf8"};
    // Browsers read all of these as windows-1252, which is a superset of ISO-8859-1 and ASCII.
    static const std::unordered_set<std::string> kWindows1252 = {
        "windows-1252", "cp1252", "x-cp1252", "iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987", "latin1",
        "l1", "cp819", "ibm819", "iso-ir-100", "csisolatin1", "us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us",
        "us", "cp367", "ibm367", "csascii"};
    // Labels whose iconv name differs (often a superset browsers use instead); "" for ones never to decode.
    static const std::unordered_map<std::string, std::string> kAliases = {
        {"gb2312", "GBK"}, {"gb_2312", "GBK"}, {"gb_2312-80", "GBK"}, {"chinese", "GBK"}, {"x-gbk", "GBK"},
        {"csgb2312", "GBK"}, {"iso-8859-9", "CP1254"}, {"latin5", "CP1254"}, {"l5", "CP1254"}, {"tis-620", "CP874"},
        {"iso-8859-11", "CP874"}, {"ks_c_5601-1987", "CP949"}, {"euc-kr", "CP949"}, {"shift_jis", "CP932"},
        {"sjis", "CP932"}, {"x-sjis", "CP932"}, {"ms_kanji", "CP932"}, {"windows-31j", "CP932"},
        {"big5", "BIG5-HKSCS"}, {"x-mac-roman", "MACINTOSH"}, {"mac", "MACINTOSH"}, {"iso-8859-8-i", "ISO-8859-8"},
        {"x-user-defined", ""}, {"utf-7", ""}, {"replacement", ""}};
    // clang-format on
    if (kUtf8.count(label))
        return Encoding::Utf8;
    if (kWindows1252.count(label))
        return Encoding::Windows1252;
    if (label == "utf-16" || label == "utf-16le" || label == "utf16" || label == "unicode" || label == "ucs-2") {
        return Encoding::Utf16LE;
    }
    if (label == "utf-16be" || label == "unicodefffe")
        return Encoding::Utf16BE;
    const auto alias = kAliases.find(label);
    iconvName = alias != kAliases.end() ? alias->second : label;
    return Encoding::Other;
}

void decodeWindows1252(std::string_view in, std::string& out)
{
    static const uint16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    out.reserve(in.size() + in.size() / 8);
    for (char ch : in) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else if (c < 0xA0) {
            utf8::appendCodePoint(out, kHigh[c - 0x80]);
        } else {
            utf8::appendCodePoint(out, c);
        }
    }
}

void decodeUtf16(std::string_view in, bool bigEndian, std::string& out)
{
    out.reserve(in.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t units = in.size() / 2;
    auto unitAt = [&](size_t k) -> uint32_t {
        return bigEndian ? (uint32_t(p[2 * k]) << 8) | p[2 * k + 1] : (uint32_t(p[2 * k + 1]) << 8) | p[2 * k];
    };
    for (size_t k = 0; k < units; ++k) {
        const uint32_t u = unitAt(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const uint32_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                utf8::appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            out += utf8::kReplacement;
        } else {
            utf8::appendCodePoint(out, u);
        }
    }
    if (in.size() % 2)
        out += utf8::kReplacement;
}

bool decodeWithIconv(std::string_view in, const std::string& name, std::string& out)
{
    if (name.empty())
        return false;
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string converted;
    converted.reserve(in.size() + in.size() / 2);
    std::vector<char> buffer(64 * 1024);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buffer.data();
        size_t dstLeft = buffer.size();
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        converted.append(buffer.data(), size_t(dst - buffer.data()));
        if (rc != size_t(-1) || errno == E2BIG)
            continue;
        converted += utf8::kReplacement;
        if (errno != EILSEQ)
            break; // EINVAL: the input ends inside a character
        ++src;
        --srcLeft;
    }
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    converted.append(buffer.data(), size_t(dst - buffer.data()));
    iconv_close(cd);
    utf8::appendValid(out, converted);
    return true;
}

// Converts in (in the given charset label) to valid UTF-8; false when the label names no charset we know.
bool decodeToUtf8(std::string_view in, const std::string& rawLabel, std::string& out)
{
    const std::string label = normalizeLabel(rawLabel);
    if (label.empty())
        return false;
    std::string iconvName;
    out.clear();
    switch (encodingOf(label, iconvName)) {
    case Encoding::Utf8:
        out.reserve(in.size());
        utf8::appendValid(out, in);
        return true;
    case Encoding::Windows1252:
        decodeWindows1252(in, out);
        return true;
    case Encoding::Utf16LE:
        decodeUtf16(in, false, out);
        return true;
    case Encoding::Utf16BE:
        decodeUtf16(in, true, out);
        return true;
    case Encoding::Other:
        return decodeWithIconv(in, iconvName, out);
    }
    return false;
}

bool isUtf16Label(const std::string& rawLabel)
{
    std::string iconvName;
    const Encoding enc = encodingOf(normalizeLabel(rawLabel), iconvName);
    return enc == Encoding::Utf16LE || enc == Encoding::Utf16BE;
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
    std::string iconvName;
    return encodingOf(normalizeLabel(rawLabel), iconvName) == Encoding::Utf8;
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
    decodeAs("utf-8");
    return *result;
}

} // namespace text
