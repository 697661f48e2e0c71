// SPDX-License-Identifier: GPL-3.0-or-later
// What kind of body a page is: from its Content-Type header, or sniffed from its first bytes.
#include "text/ContentKind.h"

#include "text/Ascii.h"

#include <wx/translation.h>

#include <algorithm>
#include <unordered_set>

namespace text {

// Classifies a page body by two separate routes, one from the header and one from the bytes. On
// the header route, parseContentType splits the header text and its lower-case type goes to
// kindFromType, which compares exactly and so relies on that lower-casing. On the byte route,
// sniffKind judges the start of the text, asking firstElementName and isFeedRoot about markup,
// while binarySignature and looksBinary test for data that is no text at all. Nothing is kept
// between calls except constant tables, so the functions can be called in any order.
MediaType parseContentType(const std::string& header)
{
    MediaType media;
    const std::string_view all(header);
    size_t semi = all.find(';');
    // Without a semicolon, semi is npos: substr takes the whole header and the loop below never
    // runs. `Text/HTML; Charset="UTF-8"` gives type "text/html" and charset "UTF-8".
    media.type = toLowerAscii(trimAscii(all.substr(0, semi)));
    while (semi != std::string_view::npos) {
        const size_t next = all.find(';', semi + 1);
        const std::string_view param = all.substr(semi + 1, next == std::string_view::npos ? next : next - semi - 1);
        // Advanced before the test below, so that its continue goes on to the next parameter
        // instead of reading this one forever.
        semi = next;
        const size_t eq = param.find('=');
        if (eq == std::string_view::npos || toLowerAscii(trimAscii(param.substr(0, eq))) != "charset")
            continue;
        std::string_view value = trimAscii(param.substr(eq + 1));
        // The length test keeps front() and back() off an empty value, and keeps a lone quote from
        // counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        media.charset = std::string(trimAscii(value));
        break;
    }
    return media;
}

namespace {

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
    // The suffix catches ZIP-based formats that the table doesn't name, such as
    // application/epub+zip.
    return kBinaryTypes.count(type) != 0 || endsWith(type, "+zip");
}

} // namespace

// The order of the tests decides types that fit several of them: text/html must be met before the
// general "text/" test, and so must text/json, which becomes Json.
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
    // A type without a slash is searched whole. Searching for "json" anywhere in the subtype also
    // accepts forms such as application/ld+json.
    const std::string_view subtype = std::string_view(type).substr(slash == std::string::npos ? 0 : slash + 1);
    if (subtype.find("json") != std::string_view::npos)
        return Kind::Json;
    if (startsWith(type, "text/"))
        return Kind::Text;
    return Kind::Unknown;
}

// Each round skips white space and one comment, declaration or doctype, then looks again. The
// result is empty when other text comes first, when a skipped item is never closed, or when no
// element starts within the limit.
std::string firstElementName(std::string_view s)
{
    size_t i = 0;
    const size_t limit = std::min(s.size(), size_t(8192));
    while (i < limit) {
        while (i < limit && isAsciiSpace(s[i]))
            ++i;
        if (i >= limit || s[i] != '<')
            return {};
        // Tested before the general "<!" case, because a comment may contain '>' and ends only at
        // "-->".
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
            // Stopping at '/' makes `<rss/>` give "rss". A namespace prefix stays in the name, so
            // `<rdf:RDF>` gives "rdf:rdf", the form isFeedRoot compares with.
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

// Never answers Unknown or Binary: a blank body, or one that matches nothing, is Text.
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
        // An XML declaration alone doesn't settle it, since XHTML may carry one too. With an HTML
        // doctype near the start the body stays Html even if its first element is `<body>`;
        // without the declaration, an unfamiliar root is also read as Html.
        if (startsWith(start, "<?xml") &&
            findNoCase(start.substr(0, 1024), "<!doctype html") == std::string_view::npos) {
            return Kind::Xml;
        }
        return Kind::Html;
    }
    // The body starts with plain text here, but may still be an HTML fragment, such as
    // "Error<br>Try again". Tags left open in the list also match with attributes or a slash after
    // them.
    const std::string_view head = s.substr(0, 4096);
    for (std::string_view tag : {"<html", "<body", "<p>", "<br", "<div", "<table", "<a href"}) {
        if (findNoCase(head, tag) != std::string_view::npos)
            return Kind::Html;
    }
    return Kind::Text;
}

const char* binarySignature(std::string_view s)
{
    struct Signature {
        // A view with its own length, because some signatures contain zero bytes, at which a C
        // string would end. Literals such as "\x7F" "ELF" are split because a \x escape would
        // swallow the hex digit that follows.
        std::string_view magic;
        const char* name;
    };
    using namespace std::string_view_literals;
    // clang-format off
    // The names are marked for translation and shown translated where the page is told of.
    static const Signature kSignatures[] = {
        {"%PDF-"sv, wxTRANSLATE("PDF document")},
        {"\x89PNG\r\n\x1a\n"sv, wxTRANSLATE("PNG image")},
        {"GIF87a"sv, wxTRANSLATE("GIF image")},
        {"GIF89a"sv, wxTRANSLATE("GIF image")},
        {"\xFF\xD8\xFF"sv, wxTRANSLATE("JPEG image")},
        {"II*\0"sv, wxTRANSLATE("TIFF image")},
        {"MM\0*"sv, wxTRANSLATE("TIFF image")},
        {"\0\0\1\0"sv, wxTRANSLATE("icon")},
        {"RIFF"sv, wxTRANSLATE("RIFF media")},
        {"OggS"sv, wxTRANSLATE("Ogg media")},
        {"fLaC"sv, wxTRANSLATE("FLAC audio")},
        {"ID3\3"sv, wxTRANSLATE("MP3 audio")},
        {"ID3\4"sv, wxTRANSLATE("MP3 audio")},
        {"\x1A\x45\xDF\xA3"sv, wxTRANSLATE("Matroska media")},
        {"wOFF"sv, wxTRANSLATE("web font")},
        {"wOF2"sv, wxTRANSLATE("web font")},
        {"PK\3\4"sv, wxTRANSLATE("ZIP archive")},
        {"PK\5\6"sv, wxTRANSLATE("ZIP archive")},
        {"\x1F\x8B"sv, wxTRANSLATE("gzip data")},
        {"\xFD" "7zXZ\0"sv, wxTRANSLATE("xz data")},
        {"\x28\xB5\x2F\xFD"sv, wxTRANSLATE("zstd data")},
        {"7z\xBC\xAF\x27\x1C"sv, wxTRANSLATE("7-Zip archive")},
        {"Rar!\x1A\x07"sv, wxTRANSLATE("RAR archive")},
        {"\x7F" "ELF"sv, wxTRANSLATE("executable")},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, wxTRANSLATE("Office document")},
        {"%!PS-Adobe"sv, wxTRANSLATE("PostScript document")}};
    // clang-format on
    for (const Signature& sig : kSignatures) {
        if (startsWith(s, sig.magic))
            return sig.name;
    }
    // This mark follows four other bytes, so the prefix table can't hold it. The length test also
    // keeps substr from throwing on a very short body.
    if (s.size() >= 12 && s.substr(4, 4) == "ftyp")
        return wxTRANSLATE("MP4 media");
    return nullptr;
}

bool looksBinary(std::string_view utf8)
{
    const std::string_view sample = utf8.substr(0, 4096);
    size_t controls = 0;
    for (char ch : sample) {
        // Where char is signed, the bytes of non-ASCII UTF-8 characters would be negative and pass
        // as control characters below 0x20.
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) || c == 0x7F)
            ++controls;
    }
    // True above one control character in twenty, in whole numbers: in a full sample of 4096
    // bytes, 204 give 4080 and pass as text, 205 give 4100 and don't. Empty text compares 0 with 0
    // and is not binary.
    return controls * 20 > sample.size();
}

} // namespace text
