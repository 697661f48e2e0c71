// Turns a fetched body (HTML, XML feeds, JSON, plain text) into the text a reader of the page sees.
#include "alarm/TextExtract.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <iconv.h>
#endif
#include <climits>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const char kReplacementChar[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// Bodies larger than this are refused: libxml2 takes int sizes and nothing we fetch comes near it.
const size_t kMaxBodyBytes = size_t(1) << 30;

// A start tag with more attributes than this loses them before parsing: libxml2 checks each new attribute
// against all earlier ones, so one tag with hundreds of thousands of attributes would take minutes.
const size_t kMaxAttributesPerTag = 100;

// Work allowed for one HTML parse, counted in parser errors, each weighted by the open-element depth when it
// follows a search of the element stack. Misplaced end tags deep in a nested document make libxml2 search
// its whole stack each time; legitimate pages stay several orders of magnitude below this.
const long long kMaxParseWork = 64LL * 1000 * 1000;

// Elements kept from one HTML parse. Each costs libxml2 over a hundred bytes, so a body that is nothing but
// tags (8 MB of "<b>") would otherwise take hundreds of megabytes; real pages have a fraction of this.
const long kMaxElements = 1000 * 1000;

// ---------------------------------------------------------------------------------------------------------
// Small string helpers (ASCII only; everything non-ASCII passes through untouched).

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    if (isAsciiDigit(c))
        return c - '0';
    return lowerAscii(c) - 'a' + 10;
}

std::string toLowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

std::string_view trimAscii(std::string_view s)
{
    while (!s.empty() && isAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Whether s has lowerNeedle at pos, ignoring ASCII case.
bool matchesNoCase(std::string_view s, size_t pos, std::string_view lowerNeedle)
{
    if (pos > s.size() || s.size() - pos < lowerNeedle.size())
        return false;
    for (size_t k = 0; k < lowerNeedle.size(); ++k) {
        if (lowerAscii(s[pos + k]) != lowerNeedle[k])
            return false;
    }
    return true;
}

size_t findNoCase(std::string_view s, std::string_view lowerNeedle, size_t from = 0)
{
    if (lowerNeedle.empty())
        return from <= s.size() ? from : std::string_view::npos;
    const char first = lowerNeedle[0];
    for (size_t i = from; i < s.size(); ++i) {
        if (lowerAscii(s[i]) == first && matchesNoCase(s, i, lowerNeedle))
            return i;
    }
    return std::string_view::npos;
}

void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at p (1-4), or 0 when the bytes there are not valid UTF-8; in that case
// *invalidLength is the length of the maximal invalid subpart, which becomes one U+FFFD.
size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end, size_t* invalidLength)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        *invalidLength = 1;
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (p + k >= end) {
            *invalidLength = k;
            return 0;
        }
        const unsigned char b = p[k];
        const unsigned char low = (k == 1) ? lo : 0x80;
        const unsigned char high = (k == 1) ? hi : 0xBF;
        if (b < low || b > high) {
            *invalidLength = k;
            return 0;
        }
    }
    return need + 1;
}

// First byte at or after p that is not ASCII (or end), eight bytes at a time.
const unsigned char* skipAscii(const unsigned char* p, const unsigned char* end)
{
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            break;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

// Appends in to out, replacing every invalid UTF-8 subpart with U+FFFD.
void appendValidUtf8(std::string& out, std::string_view in)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* end = p + in.size();
    while (p < end) {
        const unsigned char* run = p;
        size_t invalid = 0;
        while ((p = skipAscii(p, end)) < end) {
            const size_t len = utf8SequenceLength(p, end, &invalid);
            if (len == 0)
                break;
            p += len;
        }
        out.append(reinterpret_cast<const char*>(run), size_t(p - run));
        if (p < end) {
            out += kReplacementChar;
            p += invalid;
        }
    }
}

bool isValidUtf8(std::string_view in)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* end = p + in.size();
    size_t invalid = 0;
    while ((p = skipAscii(p, end)) < end) {
        const size_t len = utf8SequenceLength(p, end, &invalid);
        if (len == 0)
            return false;
        p += len;
    }
    return true;
}

// wxString::FromUTF8 converts in two passes through several whole-text buffers, which costs more than the
// tree walk on a large page; valid input needs none of its checks.
void assignValidUtf8(wxString& result, std::string_view utf8)
{
    size_t units = 0;
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        units += (c & 0xC0) != 0x80;
        units += sizeof(wchar_t) == 2 && c >= 0xF0; // a surrogate pair
    }
    result.clear();
    result.reserve(units);
    wchar_t chunk[4096];
    size_t used = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned char* end = p + utf8.size();
    while (p < end) {
        if (used + 2 > sizeof(chunk) / sizeof(chunk[0])) {
            result.append(chunk, used);
            used = 0;
        }
        const unsigned char lead = *p;
        if (lead < 0x80) {
            chunk[used++] = wchar_t(lead);
            ++p;
            continue;
        }
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (end - p < length)
            break;
        uint32_t cp = lead & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k)
            cp = (cp << 6) | (p[k] & 0x3F);
        p += length;
        if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
            cp -= 0x10000;
            chunk[used++] = wchar_t(0xD800 + (cp >> 10));
            chunk[used++] = wchar_t(0xDC00 + (cp & 0x3FF));
        } else {
            chunk[used++] = wchar_t(cp);
        }
    }
    result.append(chunk, used);
}

// ---------------------------------------------------------------------------------------------------------
// Content type and what kind of body this is.

enum class Kind { Unknown, Html, Xml, Json, Text, Binary };

struct MediaType {
    std::string type;    // lower case, without parameters
    std::string charset; // as given, unquoted
};

MediaType parseContentType(const std::string& header)
{
    MediaType media;
    const std::string_view all(header);
    size_t semi = all.find(';');
    media.type = toLowerAscii(trimAscii(all.substr(0, semi)));
    while (semi != std::string_view::npos) {
        const size_t next = all.find(';', semi + 1);
        const std::string_view param = all.substr(semi + 1, next == std::string_view::npos ? next : next - semi - 1);
        semi = next;
        const size_t eq = param.find('=');
        if (eq == std::string_view::npos || toLowerAscii(trimAscii(param.substr(0, eq))) != "charset")
            continue;
        std::string_view value = trimAscii(param.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        media.charset = std::string(trimAscii(value));
        break;
    }
    return media;
}

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

bool isBinaryType(const std::string& type)
{
    // clang-format off
    static const char* const kBinaryPrefixes[] = {
        "image/", "audio/", "video/", "font/", "model/", "application/vnd.openxmlformats-officedocument.",
        "application/vnd.oasis.opendocument.", "application/vnd.ms-", "application/x-font-"};
    static const std::unordered_set<std::string> kBinaryTypes = {
        "application/octet-stream", "application/pdf", "application/zip", "application/gzip", "application/x-gzip",
        "application/x-tar", "application/x-bzip2", "application/x-xz", "application/x-7z-compressed",
        "application/x-rar-compressed", "application/vnd.rar", "application/zstd", "application/java-archive",
        "application/x-msdownload", "application/x-executable", "application/x-sharedlib", "application/x-dosexec",
        "application/wasm", "application/x-shockwave-flash", "application/msword", "application/postscript",
        "application/ogg", "application/x-iso9660-image", "application/x-apple-diskimage", "application/x-protobuf",
        "application/protobuf", "application/x-bittorrent", "application/vnd.android.package-archive",
        "application/x-debian-package", "application/x-rpm", "application/cbor", "application/msgpack",
        "application/x-msgpack", "application/x-compress", "application/x-lzma", "application/font-woff",
        "application/x-ole-storage"};
    // clang-format on
    for (const char* prefix : kBinaryPrefixes) {
        if (startsWith(type, prefix))
            return true;
    }
    return kBinaryTypes.count(type) != 0 || endsWith(type, "+zip");
}

Kind kindFromType(const std::string& type)
{
    if (type.empty())
        return Kind::Unknown;
    if (isBinaryType(type))
        return Kind::Binary; // before "+xml": image/svg+xml is a picture
    if (type == "text/html" || type == "application/xhtml+xml" || type == "application/vnd.wap.xhtml+xml") {
        return Kind::Html;
    }
    if (type == "text/xml" || type == "application/xml" || endsWith(type, "+xml") || endsWith(type, "/xml")) {
        return Kind::Xml;
    }
    const size_t slash = type.find('/');
    const std::string_view subtype = std::string_view(type).substr(slash == std::string::npos ? 0 : slash + 1);
    if (subtype.find("json") != std::string_view::npos)
        return Kind::Json;
    if (startsWith(type, "text/"))
        return Kind::Text;
    return Kind::Unknown;
}

// Name of the first element after any XML declaration, doctype, comments and white space, lower case.
std::string firstElementName(std::string_view s)
{
    size_t i = 0;
    const size_t limit = std::min(s.size(), size_t(8192));
    while (i < limit) {
        while (i < limit && isAsciiSpace(s[i]))
            ++i;
        if (i >= limit || s[i] != '<')
            return {};
        if (s.compare(i, 4, "<!--") == 0) {
            const size_t end = s.find("-->", i + 4);
            if (end == std::string_view::npos)
                return {};
            i = end + 3;
        } else if (i + 1 < limit && (s[i + 1] == '?' || s[i + 1] == '!')) {
            const size_t end = s.find('>', i + 2);
            if (end == std::string_view::npos)
                return {};
            i = end + 1;
        } else {
            size_t end = i + 1;
            while (end < limit && !isAsciiSpace(s[end]) && s[end] != '>' && s[end] != '/')
                ++end;
            return toLowerAscii(s.substr(i + 1, end - i - 1));
        }
    }
    return {};
}

bool isFeedRoot(const std::string& root)
{
    return root == "rss" || root == "feed" || root == "rdf:rdf";
}

// What an untyped (or vaguely typed) body most likely is.
Kind sniffKind(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && isAsciiSpace(s[i]))
        ++i;
    if (i == s.size())
        return Kind::Text;
    const std::string_view start = s.substr(i);
    if (start[0] == '{' || start[0] == '[')
        return Kind::Json;
    if (start[0] == '<') {
        const std::string root = firstElementName(start);
        if (root == "html")
            return Kind::Html;
        if (isFeedRoot(root))
            return Kind::Xml;
        if (startsWith(start, "<?xml") &&
            findNoCase(start.substr(0, 1024), "<!doctype html") == std::string_view::npos) {
            return Kind::Xml;
        }
        return Kind::Html;
    }
    const std::string_view head = s.substr(0, 4096);
    for (std::string_view tag : {"<html", "<body", "<p>", "<br", "<div", "<table", "<a href"}) {
        if (findNoCase(head, tag) != std::string_view::npos)
            return Kind::Html;
    }
    return Kind::Text;
}

// A short description when the body starts like a well-known binary format.
const char* binarySignature(std::string_view s)
{
    struct Signature {
        std::string_view magic;
        const char* name;
    };
    using namespace std::string_view_literals;
    // clang-format off
    static const Signature kSignatures[] = {
        {"%PDF-"sv, "PDF document"}, {"\x89PNG\r\n\x1a\n"sv, "PNG image"}, {"GIF87a"sv, "GIF image"},
        {"GIF89a"sv, "GIF image"}, {"\xFF\xD8\xFF"sv, "JPEG image"}, {"II*\0"sv, "TIFF image"},
        {"MM\0*"sv, "TIFF image"}, {"\0\0\1\0"sv, "icon"}, {"RIFF"sv, "RIFF media"}, {"OggS"sv, "Ogg media"},
        {"fLaC"sv, "FLAC audio"}, {"ID3\3"sv, "MP3 audio"}, {"ID3\4"sv, "MP3 audio"},
        {"\x1A\x45\xDF\xA3"sv, "Matroska media"}, {"wOFF"sv, "web font"}, {"wOF2"sv, "web font"},
        {"PK\3\4"sv, "ZIP archive"}, {"PK\5\6"sv, "ZIP archive"}, {"\x1F\x8B"sv, "gzip data"},
        {"\xFD" "7zXZ\0"sv, "xz data"}, {"\x28\xB5\x2F\xFD"sv, "zstd data"}, {"7z\xBC\xAF\x27\x1C"sv, "7-Zip archive"},
        {"Rar!\x1A\x07"sv, "RAR archive"}, {"\x7F" "ELF"sv, "executable"},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "Office document"}, {"%!PS-Adobe"sv, "PostScript document"}};
    // clang-format on
    for (const Signature& sig : kSignatures) {
        if (startsWith(s, sig.magic))
            return sig.name;
    }
    if (s.size() >= 12 && s.substr(4, 4) == "ftyp")
        return "MP4 media";
    return nullptr;
}

// Text has few control characters; binary data decoded as text has many (about one byte in ten).
bool looksBinary(std::string_view utf8)
{
    const std::string_view sample = utf8.substr(0, 4096);
    size_t controls = 0;
    for (char ch : sample) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) || c == 0x7F)
            ++controls;
    }
    return controls * 20 > sample.size();
}

// ---------------------------------------------------------------------------------------------------------
// Character sets: everything is converted to valid UTF-8 before parsing.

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
            appendUtf8(out, kHigh[c - 0x80]);
        } else {
            appendUtf8(out, c);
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
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            out += kReplacementChar;
        } else {
            appendUtf8(out, u);
        }
    }
    if (in.size() % 2)
        out += kReplacementChar;
}

#ifdef _WIN32
// Windows has no iconv: its own code pages convert instead, found here by the iconv name.
unsigned windowsCodePage(const std::string& iconvName)
{
    // clang-format off
    static const std::unordered_map<std::string, unsigned> kPages = {
        {"gbk", 936}, {"gb18030", 54936}, {"big5", 950}, {"big5-hkscs", 950}, {"euc-jp", 20932},
        {"iso-2022-jp", 50220}, {"macintosh", 10000}, {"x-mac-cyrillic", 10007}, {"koi8-r", 20866},
        {"koi8-u", 21866}, {"iso-8859-2", 28592}, {"iso-8859-3", 28593}, {"iso-8859-4", 28594},
        {"iso-8859-5", 28595}, {"iso-8859-6", 28596}, {"iso-8859-7", 28597}, {"iso-8859-8", 28598},
        {"iso-8859-9", 28599}, {"iso-8859-13", 28603}, {"iso-8859-15", 28605}};
    // clang-format on
    const std::string name = toLowerAscii(iconvName);
    const auto page = kPages.find(name);
    if (page != kPages.end())
        return page->second;
    // "cp1254", "windows-1251", "ibm866": the number is the code page.
    for (const char* prefix : {"cp", "windows-", "ibm"}) {
        const size_t n = std::strlen(prefix);
        if (name.size() > n && name.compare(0, n, prefix) == 0 &&
            name.find_first_not_of("0123456789", n) == std::string::npos && name.size() - n <= 5)
            return static_cast<unsigned>(std::stoul(name.substr(n)));
    }
    return 0;
}

bool decodeWithIconv(std::string_view in, const std::string& name, std::string& out)
{
    const unsigned page = windowsCodePage(name);
    if (page == 0 || !IsValidCodePage(page) || in.size() > static_cast<size_t>(INT_MAX))
        return false;
    std::wstring wide;
    if (!in.empty()) {
        // Without MB_ERR_INVALID_CHARS, bytes that are no character become a replacement character.
        const int units = MultiByteToWideChar(page, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
        if (units <= 0)
            return false;
        wide.resize(static_cast<size_t>(units));
        MultiByteToWideChar(page, 0, in.data(), static_cast<int>(in.size()), &wide[0], units);
    }
    std::string converted;
    if (!wide.empty()) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                              nullptr, nullptr);
        converted.resize(static_cast<size_t>(std::max(bytes, 0)));
        if (bytes > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &converted[0], bytes,
                                nullptr, nullptr);
    }
    appendValidUtf8(out, converted);
    return true;
}
#else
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
        converted += kReplacementChar;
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
    appendValidUtf8(out, converted);
    return true;
}
#endif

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
        appendValidUtf8(out, in);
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

// ---------------------------------------------------------------------------------------------------------
// Collecting visible text: white space collapsed, blocks on their own lines, no empty lines.

class TextBuilder {
public:
    // Appends valid UTF-8 text. keepLines: line ends in the text start new lines (pre, plain text).
    void append(const char* data, size_t size, bool keepLines = false);
    void append(std::string_view text, bool keepLines = false) { append(text.data(), text.size(), keepLines); }
    void appendCodePoint(uint32_t cp)
    {
        std::string utf8;
        appendUtf8(utf8, cp);
        append(utf8);
    }
    void space() { m_pendingSpace = true; }
    void lineBreak() { m_pendingBreak = true; }
    void reserve(size_t bytes) { m_out.reserve(bytes); }
    std::string& result() { return m_out; }

private:
    void beforeVisible()
    {
        if (m_pendingBreak) {
            if (!m_out.empty())
                m_out += '\n';
        } else if (m_pendingSpace && !m_out.empty() && m_out.back() != '\n') {
            m_out += ' ';
        }
        m_pendingBreak = m_pendingSpace = false;
    }

    std::string m_out;
    bool m_pendingSpace = false;
    bool m_pendingBreak = false;
};

void TextBuilder::append(const char* data, size_t size, bool keepLines)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = p + size;
    while (p < end) {
        const unsigned char* run = p;
        while (p<end&& * p> 0x20 && *p < 0x7F)
            ++p;
        if (p > run) {
            beforeVisible();
            m_out.append(reinterpret_cast<const char*>(run), size_t(p - run));
            continue;
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            if (keepLines && (c == '\n' || c == '\r')) {
                m_pendingBreak = true;
            } else if (c != 0 && c != 0x7F) {
                m_pendingSpace = true; // blanks and other control characters
            }
            ++p;
            continue;
        }
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (len > size_t(end - p))
            len = size_t(end - p);
        const unsigned char b1 = len > 1 ? p[1] : 0;
        const unsigned char b2 = len > 2 ? p[2] : 0;
        enum { Visible, Blank, Invisible, NewLine } what = Visible;
        if (c == 0xC2) {
            if (b1 == 0xA0 || (b1 >= 0x80 && b1 <= 0x9F))
                what = Blank; // no-break space, C1 controls
            else if (b1 == 0xAD)
                what = Invisible; // soft hyphen
        } else if (c == 0xE2 && b1 == 0x80) {
            if (b2 <= 0x8A || b2 == 0xAF)
                what = Blank; // en/em/thin/... spaces
            else if (b2 <= 0x8F || (b2 >= 0xAA && b2 <= 0xAE))
                what = Invisible; // zero width, direction marks
            else if (b2 == 0xA8 || b2 == 0xA9)
                what = keepLines ? NewLine : Blank;
        } else if (c == 0xE2 && b1 == 0x81) {
            if (b2 == 0x9F)
                what = Blank;
            else if (b2 >= 0xA0 && b2 <= 0xAF)
                what = Invisible; // word joiner, invisible operators
        } else if (c == 0xE3 && b1 == 0x80 && b2 == 0x80) {
            what = Blank; // ideographic space
        } else if (c == 0xEF && b1 == 0xBB && b2 == 0xBF) {
            what = Invisible; // zero width no-break space / stray byte order mark
        }
        if (what == Visible) {
            beforeVisible();
            m_out.append(reinterpret_cast<const char*>(p), len);
        } else if (what == Blank) {
            m_pendingSpace = true;
        } else if (what == NewLine) {
            m_pendingBreak = true;
        }
        p += len;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Preparing markup for libxml2.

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

// Readies decoded markup for libxml2: removes control characters, caps attributes per tag and, for XML,
// normalizes references. Returns markup itself when nothing needed changing, else storage.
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

// Text inside XML or JSON that is itself HTML (an RSS item's description, for example).
bool looksLikeMarkup(std::string_view s)
{
    for (size_t pos = s.find('<'); pos != std::string_view::npos; pos = s.find('<', pos + 1)) {
        if (pos + 1 < s.size() && (isAsciiAlpha(s[pos + 1]) || s[pos + 1] == '/' || s[pos + 1] == '!'))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// libxml2 plumbing.

// Limits for the HTML parse running on this thread; callbacks from libxml2 find it here.
struct ParseBudget {
    void* context = nullptr; // the parser being limited
    long long work = 0;
    long elements = 0;
    bool stopped = false;
};
thread_local ParseBudget* t_parseBudget = nullptr;

ParseBudget* budgetFor(void* parserContext)
{
    return t_parseBudget != nullptr && t_parseBudget->context == parserContext ? t_parseBudget : nullptr;
}

void stopParsing(ParseBudget& budget, void* parserContext)
{
    if (!budget.stopped) {
        budget.stopped = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(parserContext));
    }
}

void ignoreGenericError(void*, const char*, ...) {}

void countParseError(void*, xmlErrorPtr error)
{
    ParseBudget* budget = error != nullptr ? budgetFor(error->ctxt) : nullptr;
    if (budget == nullptr)
        return;
    const auto* ctxt = static_cast<xmlParserCtxtPtr>(error->ctxt);
    // These two come after a search of the whole stack of open elements (for an end tag, for <body>).
    const bool searchedOpenElements =
        error->code == XML_ERR_TAG_NAME_MISMATCH || error->code == XML_HTML_STRUCURE_ERROR;
    budget->work += 1 + (searchedOpenElements && ctxt->nameNr > 0 ? ctxt->nameNr : 0);
    if (budget->work > kMaxParseWork)
        stopParsing(*budget, error->ctxt);
}

// libxml2's error handlers are per thread (Debian builds it with thread support): install ours for the
// duration of one extraction on the calling thread, so nothing is printed, and put the old ones back.
class LibxmlErrorScope {
public:
    LibxmlErrorScope()
        : m_oldGeneric(xmlGenericError), m_oldGenericContext(xmlGenericErrorContext),
          m_oldStructured(xmlStructuredError), m_oldStructuredContext(xmlStructuredErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
        xmlSetStructuredErrorFunc(nullptr, countParseError);
    }
    ~LibxmlErrorScope()
    {
        xmlSetGenericErrorFunc(m_oldGenericContext, m_oldGeneric);
        xmlSetStructuredErrorFunc(m_oldStructuredContext, m_oldStructured);
    }
    LibxmlErrorScope(const LibxmlErrorScope&) = delete;
    LibxmlErrorScope& operator=(const LibxmlErrorScope&) = delete;

private:
    xmlGenericErrorFunc m_oldGeneric;
    void* m_oldGenericContext;
    xmlStructuredErrorFunc m_oldStructured;
    void* m_oldStructuredContext;
};

// How an HTML element affects the text around it.
enum class Role : unsigned char { Inline, Block, Cell, LineBreak, Preformatted, Hidden };

Role htmlRole(const xmlChar* rawName)
{
    static const std::unordered_map<std::string_view, Role> kRoles = [] {
        std::unordered_map<std::string_view, Role> roles;
        // clang-format off
        for (const char* name : {"script", "style", "noscript", "template", "head", "title", "iframe", "datalist",
                                 "object", "embed", "meta", "link", "base"})
            roles[name] = Role::Hidden;
        for (const char* name : {"html", "body", "p", "div", "li", "ul", "ol", "dl", "dt", "dd", "tr", "table", "thead",
                                 "tbody", "tfoot", "caption", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "section",
                                 "article", "header", "footer", "nav", "main", "aside", "blockquote", "form",
                                 "fieldset", "legend", "address", "figure", "figcaption", "option", "optgroup",
                                 "center", "details", "summary", "dialog", "dir", "menu", "hgroup", "noframes",
                                 "frameset", "frame", "search", "colgroup"})
            roles[name] = Role::Block;
        // clang-format on
        for (const char* name : {"pre", "listing", "xmp", "plaintext"})
            roles[name] = Role::Preformatted;
        roles["td"] = roles["th"] = Role::Cell;
        roles["br"] = Role::LineBreak;
        return roles;
    }();
    if (rawName == nullptr)
        return Role::Inline;
    const auto found = kRoles.find(reinterpret_cast<const char*>(rawName));
    return found == kRoles.end() ? Role::Inline : found->second;
}

// The tree holds only what the walk reads: attributes other than hidden and style, comments and the text of
// scripts and style sheets are never stored. That saves most of the parser's allocations on real pages.
void startElementKeepingVisibility(void* ctx, const xmlChar* name, const xmlChar** atts)
{
    if (ParseBudget* budget = budgetFor(ctx)) {
        if (++budget->elements > kMaxElements) {
            stopParsing(*budget, ctx);
            return;
        }
    }
    const xmlChar* kept[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    size_t count = 0;
    for (size_t i = 0; atts != nullptr && atts[i] != nullptr && count < 4; i += 2) {
        const char* attribute = reinterpret_cast<const char*>(atts[i]);
        if (std::strcmp(attribute, "hidden") == 0 || std::strcmp(attribute, "style") == 0) {
            kept[count++] = atts[i];
            kept[count++] = atts[i + 1];
        }
    }
    xmlSAX2StartElement(ctx, name, count > 0 ? kept : nullptr);
}

void ignoreScriptText(void*, const xmlChar*, int) {}

// Blank text right after a block-level element, or first inside one, cannot separate words: the block boundary
// already does. Leaving it out keeps about a fifth of all text nodes out of the tree.
void charactersWithoutLayoutBlanks(void* ctx, const xmlChar* ch, int len)
{
    const xmlNode* parent = static_cast<htmlParserCtxtPtr>(ctx)->node;
    bool blank = parent != nullptr;
    for (int i = 0; blank && i < len; ++i)
        blank = ch[i] == ' ' || ch[i] == '\n' || ch[i] == '\t' || ch[i] == '\r';
    if (blank) {
        const xmlNode* before = parent->last ? parent->last : parent;
        if (before->type == XML_ELEMENT_NODE) {
            const Role role = htmlRole(before->name);
            if (role != Role::Inline && role != Role::Hidden)
                return;
        }
    }
    xmlSAX2Characters(ctx, ch, len);
}

void initLibxmlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The hidden attribute, or an inline style with display:none / visibility:hidden.
bool hiddenByAttributes(const xmlNode* node)
{
    for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
        const char* name = reinterpret_cast<const char*>(attr->name);
        if (std::strcmp(name, "hidden") == 0)
            return true;
        if (std::strcmp(name, "style") != 0 || attr->children == nullptr || attr->children->content == nullptr) {
            continue;
        }
        std::string style;
        for (const char* c = reinterpret_cast<const char*>(attr->children->content); *c; ++c) {
            if (!isAsciiSpace(*c))
                style += lowerAscii(*c);
        }
        if (style.find("display:none") != std::string::npos || style.find("visibility:hidden") != std::string::npos) {
            return true;
        }
    }
    return false;
}

const char kXhtmlNamespace[] = "http://www.w3.org/1999/xhtml";

bool isXhtml(const xmlNode* node)
{
    return node->ns != nullptr && node->ns->href != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), kXhtmlNamespace) == 0;
}

class Extractor {
public:
    explicit Extractor(TextBuilder& out) : m_out(out) {}
    ~Extractor()
    {
        if (m_htmlContext)
            htmlFreeParserCtxt(m_htmlContext);
    }
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    void html(const std::string& markup);
    bool xml(const std::string& markup); // false when the XML gave no document at all
    void json(std::string_view json);
    void plain(std::string_view text) { m_out.append(text, true); }

private:
    void walk(xmlNode* first, bool xmlDocument);
    bool enter(xmlNode* node, bool xmlDocument);
    void leave(xmlNode* node, bool xmlDocument);
    void appendEmbedded(std::string_view text);
    void appendDecodingEntities(std::string_view text);

    TextBuilder& m_out;
    LibxmlErrorScope m_errors;
    htmlParserCtxtPtr m_htmlContext = nullptr;
    int m_preDepth = 0;
};

void Extractor::html(const std::string& markup)
{
    std::string storage;
    const std::string& prepared = prepareMarkup(markup, false, storage);
    if (prepared.empty() || prepared.size() > kMaxBodyBytes)
        return;
    if (m_htmlContext == nullptr) {
        m_htmlContext = htmlNewParserCtxt();
        if (m_htmlContext == nullptr)
            return;
        if (m_htmlContext->sax == nullptr) {
            htmlFreeParserCtxt(m_htmlContext);
            m_htmlContext = nullptr;
            return;
        }
        m_htmlContext->sax->startElement = startElementKeepingVisibility;
        m_htmlContext->sax->characters = charactersWithoutLayoutBlanks;
        m_htmlContext->sax->cdataBlock = ignoreScriptText; // left null, the text would go to characters()
        m_htmlContext->sax->comment = nullptr;
    }
    ParseBudget budget;
    budget.context = m_htmlContext;
    ParseBudget* const outerBudget = t_parseBudget;
    t_parseBudget = &budget;
    // XML_PARSE_HUGE lifts the nesting limit of 256, beyond which libxml2 silently drops the rest of the page
    // (old pages with hundreds of unclosed <font> tags reach it). HTML has no entity declarations to expand.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_NODEFDTD | HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
    // The input is UTF-8 by now; without naming it, libxml2 would read non-ASCII bytes as ISO-8859-1.
    xmlDocPtr doc = htmlCtxtReadMemory(m_htmlContext, prepared.data(), int(prepared.size()), nullptr, "UTF-8", options);
    t_parseBudget = outerBudget;
    if (budget.stopped) {
        htmlFreeParserCtxt(m_htmlContext); // not reused after being stopped half-way
        m_htmlContext = nullptr;
    }
    if (doc == nullptr)
        return;
    m_out.lineBreak();
    walk(doc->children, false);
    m_out.lineBreak();
    xmlFreeDoc(doc);
}

bool Extractor::xml(const std::string& markup)
{
    std::string storage;
    const std::string& prepared = prepareMarkup(markup, true, storage);
    if (prepared.empty() || prepared.size() > kMaxBodyBytes)
        return false;
    // No XML_PARSE_NOENT, DTDLOAD or HUGE: entities stay unexpanded, nothing is loaded, libxml2's limits hold.
    const int options =
        XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
    xmlDocPtr doc = xmlReadMemory(prepared.data(), int(prepared.size()), nullptr, "UTF-8", options);
    if (doc == nullptr)
        return false;
    walk(doc->children, true);
    m_out.lineBreak();
    xmlFreeDoc(doc);
    return true;
}

// Iterative, so that deeply nested documents cannot overflow the stack.
void Extractor::walk(xmlNode* first, bool xmlDocument)
{
    if (first == nullptr)
        return;
    xmlNode* const stop = first->parent;
    xmlNode* node = first;
    while (node) {
        const bool descend = enter(node, xmlDocument);
        if (descend && node->children) {
            node = node->children;
            continue;
        }
        if (descend)
            leave(node, xmlDocument);
        while (node && node->next == nullptr) {
            node = node->parent;
            if (node == stop || node == nullptr)
                return;
            leave(node, xmlDocument);
        }
        node = node->next;
    }
}

bool Extractor::enter(xmlNode* node, bool xmlDocument)
{
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
        if (node->content == nullptr)
            return false;
        const char* text = reinterpret_cast<const char*>(node->content);
        if (xmlDocument && (node->parent == nullptr || !isXhtml(node->parent))) {
            appendEmbedded(text);
        } else {
            m_out.append(text, std::strlen(text), m_preDepth > 0);
        }
        return false;
    }
    case XML_ELEMENT_NODE: {
        if (xmlDocument && !isXhtml(node)) {
            m_out.lineBreak();
            return true;
        }
        const Role role = htmlRole(node->name);
        if (role == Role::Hidden || (node->properties && hiddenByAttributes(node)))
            return false;
        switch (role) {
        case Role::Block:
            m_out.lineBreak();
            break;
        case Role::Cell:
            m_out.space();
            break;
        case Role::LineBreak:
            m_out.lineBreak();
            break;
        case Role::Preformatted:
            m_out.lineBreak();
            ++m_preDepth;
            break;
        default:
            break;
        }
        return true;
    }
    default:
        return false; // comments, processing instructions, doctype, entity references
    }
}

void Extractor::leave(xmlNode* node, bool xmlDocument)
{
    if (node->type != XML_ELEMENT_NODE)
        return;
    if (xmlDocument && !isXhtml(node)) {
        m_out.lineBreak();
        return;
    }
    switch (htmlRole(node->name)) {
    case Role::Block:
    case Role::LineBreak:
        m_out.lineBreak();
        break;
    case Role::Cell:
        m_out.space();
        break;
    case Role::Preformatted:
        m_out.lineBreak();
        --m_preDepth;
        break;
    default:
        break;
    }
}

// Text of an XML element or JSON value: HTML inside it is read by the HTML rules, entities are decoded.
void Extractor::appendEmbedded(std::string_view text)
{
    if (looksLikeMarkup(text)) {
        // Parsing HTML here starts a new document; keep the surrounding walk's <pre> state out of it.
        const int savedPreDepth = m_preDepth;
        m_preDepth = 0;
        html(std::string(text));
        m_preDepth = savedPreDepth;
    } else {
        appendDecodingEntities(text);
    }
}

void Extractor::appendDecodingEntities(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t amp = text.find('&', pos);
        m_out.append(text.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos));
        if (amp == std::string_view::npos)
            return;
        pos = amp + 1;
        size_t end = amp + 1;
        uint32_t value = 0;
        if (end < text.size() && text[end] == '#') {
            ++end;
            const bool hex = end < text.size() && (text[end] == 'x' || text[end] == 'X');
            if (hex)
                ++end;
            const size_t digits = end;
            uint32_t v = 0;
            while (end < text.size() && end - digits < 8 && (hex ? isHexDigit(text[end]) : isAsciiDigit(text[end]))) {
                v = hex ? v * 16 + uint32_t(hexValue(text[end])) : v * 10 + uint32_t(text[end] - '0');
                ++end;
            }
            if (end > digits && end < text.size() && text[end] == ';') {
                value = (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) ? 0xFFFD : v;
            }
        } else {
            while (end < text.size() && end - amp <= 32 && (isAsciiAlpha(text[end]) || isAsciiDigit(text[end])))
                ++end;
            if (end > amp + 1 && end < text.size() && text[end] == ';') {
                const std::string name(text.substr(amp + 1, end - amp - 1));
                if (const htmlEntityDesc* entity = htmlEntityLookup(BAD_CAST name.c_str()))
                    value = entity->value;
                else if (name == "apos")
                    value = '\'';
            }
        }
        if (value != 0) {
            m_out.appendCodePoint(value);
            pos = end + 1;
        } else {
            m_out.append("&");
        }
    }
}

// Appends the string values (not the keys) of a JSON document, one per line. Never recursive: any byte
// sequence is read in one pass, malformed or not.
void Extractor::json(std::string_view s)
{
    std::string value;
    size_t i = 0;
    while (i < s.size()) {
        const void* quote = std::memchr(s.data() + i, '"', s.size() - i);
        if (quote == nullptr)
            break;
        i = size_t(static_cast<const char*>(quote) - s.data()) + 1;
        value.clear();
        while (i < s.size() && s[i] != '"') {
            if (s[i] != '\\') {
                const size_t run = s.find_first_of("\"\\", i);
                const size_t end = run == std::string_view::npos ? s.size() : run;
                value.append(s.data() + i, end - i);
                i = end;
                continue;
            }
            if (++i >= s.size())
                break;
            const char esc = s[i++];
            switch (esc) {
            case 'n':
                value += '\n';
                break;
            case 't':
                value += '\t';
                break;
            case 'r':
                value += '\r';
                break;
            case 'b':
                value += '\b';
                break;
            case 'f':
                value += '\f';
                break;
            case 'u': {
                auto readHex4 = [&](size_t at, uint32_t& out) {
                    if (at + 4 > s.size())
                        return false;
                    out = 0;
                    for (size_t k = at; k < at + 4; ++k) {
                        if (!isHexDigit(s[k]))
                            return false;
                        out = out * 16 + uint32_t(hexValue(s[k]));
                    }
                    return true;
                };
                uint32_t unit = 0;
                if (!readHex4(i, unit)) {
                    value += 'u';
                    break;
                }
                i += 4;
                uint32_t low = 0;
                if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u' &&
                    readHex4(i + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                    appendUtf8(value, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    i += 6;
                } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                    value += kReplacementChar;
                } else if (unit != 0) {
                    appendUtf8(value, unit);
                }
                break;
            }
            default:
                value += esc;
                break; // \" \\ \/ and anything unknown
            }
        }
        ++i; // closing quote
        size_t next = i;
        while (next < s.size() && isAsciiSpace(s[next]))
            ++next;
        if (next < s.size() && s[next] == ':')
            continue; // an object key
        m_out.lineBreak();
        appendEmbedded(value);
        m_out.lineBreak();
    }
}

// ---------------------------------------------------------------------------------------------------------

// Whether a charset label means UTF-8.
bool isUtf8Label(const std::string& rawLabel)
{
    std::string iconvName;
    return encodingOf(normalizeLabel(rawLabel), iconvName) == Encoding::Utf8;
}

// The body as valid UTF-8: the body itself when it already is, else a converted copy in storage. The charset
// comes from a byte order mark, then the Content-Type header, then the document's own declaration (meta tag or
// XML declaration); otherwise UTF-8. Names nobody knows are skipped.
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
        if (bomLength == 0 && isUtf8Label(label) && isValidUtf8(body)) {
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

ExtractedText failure(const wxString& problem)
{
    ExtractedText result;
    result.problem = problem;
    return result;
}

} // namespace

ExtractedText extractText(const std::string& body, const std::string& contentType)
{
    if (body.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        return failure("empty page");
    if (body.size() > kMaxBodyBytes)
        return failure("page too large");

    const MediaType media = parseContentType(contentType);
    Kind kind = kindFromType(media.type);
    if (kind == Kind::Binary)
        return failure("not a text page (" + wxString::FromUTF8(media.type) + ")");
    if (const char* signature = binarySignature(body)) {
        return failure(wxString("not a text page (looks like ") + signature + ")");
    }

    std::string converted;
    const std::string& utf8 = decodeBody(body, media.charset, kind, converted);
    if (looksBinary(utf8)) {
        return failure(media.type.empty()
                           ? wxString("not a text page (binary data)")
                           : "not a text page (binary data sent as " + wxString::FromUTF8(media.type) + ")");
    }

    const bool sniffed = kind == Kind::Unknown;
    if (sniffed) {
        kind = sniffKind(utf8);
    } else if (kind == Kind::Html || kind == Kind::Xml) {
        // Feeds served as text/html and XHTML served as XML: the content decides.
        const std::string root = firstElementName(utf8);
        if (kind == Kind::Html && isFeedRoot(root))
            kind = Kind::Xml;
        if (kind == Kind::Xml && root == "html")
            kind = Kind::Html;
    }

    initLibxmlOnce();
    TextBuilder out;
    out.reserve(utf8.size()); // text is rarely longer than its markup; reserved pages never written cost nothing
    {
        Extractor extractor(out);
        switch (kind) {
        case Kind::Xml:
            // A broken "feed" that gave nothing is read as HTML rather than given up.
            if (!extractor.xml(utf8) || out.result().empty())
                extractor.html(utf8);
            break;
        case Kind::Json:
            extractor.json(utf8);
            // Text that merely looked like JSON (no type, starts with '[') stays text.
            if (sniffed && out.result().empty())
                extractor.plain(utf8);
            break;
        case Kind::Text:
            extractor.plain(utf8);
            break;
        default:
            extractor.html(utf8);
            break;
        }
    }

    std::string& text = out.result();
    if (!isValidUtf8(text)) {
        std::string repaired;
        appendValidUtf8(repaired, text);
        text.swap(repaired);
    }
    ExtractedText result;
    assignValidUtf8(result.text, text); // in place: wxString has no move assignment
    if (text.empty())
        result.problem = "no visible text";
    return result;
}
