// SPDX-License-Identifier: GPL-3.0-or-later
// Character set conversion through Windows' code pages (Windows has no iconv).
#include "text/Transcode.h"

#include "text/Ascii.h"
#include "text/Utf8.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace text {

namespace {

// The Windows code page of a character set name; 0 when there is none.
unsigned codePageOf(const std::string& name)
{
    // clang-format off
    static const std::unordered_map<std::string, unsigned> kPages = {
        {"gbk", 936}, {"gb18030", 54936}, {"big5", 950}, {"big5-hkscs", 950}, {"euc-jp", 20932},
        {"iso-2022-jp", 50220}, {"macintosh", 10000}, {"x-mac-cyrillic", 10007}, {"koi8-r", 20866},
        {"koi8-u", 21866}, {"iso-8859-2", 28592}, {"iso-8859-3", 28593}, {"iso-8859-4", 28594},
        {"iso-8859-5", 28595}, {"iso-8859-6", 28596}, {"iso-8859-7", 28597}, {"iso-8859-8", 28598},
        {"iso-8859-9", 28599}, {"iso-8859-13", 28603}, {"iso-8859-15", 28605}};
    // clang-format on
    const std::string lower = toLowerAscii(name);
    const auto page = kPages.find(lower);
    if (page != kPages.end())
        return page->second;
    // "cp1254", "windows-1251", "ibm866": the number is the code page.
    for (const char* prefix : {"cp", "windows-", "ibm"}) {
        const size_t n = std::strlen(prefix);
        if (lower.size() > n && lower.size() - n <= 5 && lower.compare(0, n, prefix) == 0 &&
            lower.find_first_not_of("0123456789", n) == std::string::npos)
            return static_cast<unsigned>(std::stoul(lower.substr(n)));
    }
    return 0;
}

// Appends UTF-16 code units as UTF-8; a surrogate without its partner becomes U+FFFD.
void appendUtf16(std::string& out, const uint16_t* units, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        const uint32_t unit = units[k];
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < count && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
            utf8::appendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (units[k + 1] - 0xDC00));
            ++k;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += utf8::kReplacement;
        } else {
            utf8::appendCodePoint(out, unit);
        }
    }
}

void appendUtf16Bytes(std::string& out, std::string_view in, bool bigEndian)
{
    std::vector<uint16_t> units(in.size() / 2);
    for (size_t k = 0; k < units.size(); ++k) {
        const auto first = static_cast<unsigned char>(in[2 * k]);
        const auto second = static_cast<unsigned char>(in[2 * k + 1]);
        units[k] = static_cast<uint16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    appendUtf16(out, units.data(), units.size());
    if (in.size() % 2 != 0)
        out += utf8::kReplacement; // cut in the middle of a unit
}

} // namespace

bool transcodeToUtf8(std::string_view in, const std::string& name, std::string& out)
{
    if (name == "UTF-16LE" || name == "UTF-16BE") {
        appendUtf16Bytes(out, in, name == "UTF-16BE");
        return true;
    }
    const unsigned page = codePageOf(name);
    if (page == 0 || !IsValidCodePage(page) || in.size() > static_cast<size_t>(INT_MAX))
        return false;
    if (in.empty())
        return true;
    // Without MB_ERR_INVALID_CHARS, bytes that are no character become a replacement character; windows-1252's
    // undefined bytes become the control characters of the same number.
    const int count = MultiByteToWideChar(page, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (count <= 0)
        return false;
    std::vector<wchar_t> wide(static_cast<size_t>(count));
    MultiByteToWideChar(page, 0, in.data(), static_cast<int>(in.size()), wide.data(), count);
    static_assert(sizeof(wchar_t) == sizeof(uint16_t), "Windows' wide characters are UTF-16 units");
    std::vector<uint16_t> units(wide.begin(), wide.end());
    appendUtf16(out, units.data(), units.size());
    return true;
}

} // namespace text
