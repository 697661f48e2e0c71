// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 checks and conversions shared by the whole program.
#include "text/Utf8.h"

#include <cstring>

namespace utf8 {

namespace {

// Length of the valid UTF-8 sequence at p (1-4), or 0 when the bytes there are not valid UTF-8; in that case
// *invalidLength is the length of the maximal invalid subpart, which becomes one U+FFFD.
size_t sequenceLength(const unsigned char* p, const unsigned char* end, size_t* invalidLength)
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

} // namespace

bool isValid(std::string_view in)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* end = p + in.size();
    size_t invalid = 0;
    while ((p = skipAscii(p, end)) < end) {
        const size_t len = sequenceLength(p, end, &invalid);
        if (len == 0)
            return false;
        p += len;
    }
    return true;
}

void appendValid(std::string& out, std::string_view in)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* end = p + in.size();
    while (p < end) {
        const unsigned char* run = p;
        size_t invalid = 0;
        while ((p = skipAscii(p, end)) < end) {
            const size_t len = sequenceLength(p, end, &invalid);
            if (len == 0)
                break;
            p += len;
        }
        out.append(reinterpret_cast<const char*>(run), size_t(p - run));
        if (p < end) {
            out += kReplacement;
            p += invalid;
        }
    }
}

void appendCodePoint(std::string& out, uint32_t cp)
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

// wxString::FromUTF8 converts in two passes through several whole-text buffers, which costs more than the
// tree walk on a large page; valid input needs none of its checks.
void assignValid(wxString& result, std::string_view valid)
{
    size_t units = 0;
    for (const char ch : valid) {
        const unsigned char c = static_cast<unsigned char>(ch);
        units += (c & 0xC0) != 0x80;
        units += sizeof(wchar_t) == 2 && c >= 0xF0; // a surrogate pair
    }
    result.clear();
    result.reserve(units);
    wchar_t chunk[4096];
    size_t used = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(valid.data());
    const unsigned char* end = p + valid.size();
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

} // namespace utf8
