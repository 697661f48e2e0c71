// SPDX-License-Identifier: GPL-3.0-or-later
// ASCII-only string helpers for reading markup and headers.
#include "text/Ascii.h"

namespace text {

// Lowercases, trims and searches text by ASCII rules alone, one byte at a time. toLowerAscii
// returns a copy, but trimAscii returns a view into the caller's characters, which must outlive
// it.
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

namespace {

// Whether s has lowerNeedle at pos, ignoring ASCII case.
bool matchesNoCase(std::string_view s, size_t pos, std::string_view lowerNeedle)
{
    // Checking pos first keeps the unsigned subtraction from wrapping.
    if (pos > s.size() || s.size() - pos < lowerNeedle.size())
        return false;
    for (size_t k = 0; k < lowerNeedle.size(); ++k) {
        if (lowerAscii(s[pos + k]) != lowerNeedle[k])
            return false;
    }
    return true;
}

} // namespace

// Only s is lowered, so a needle holding an ASCII capital never matches.
size_t findNoCase(std::string_view s, std::string_view lowerNeedle, size_t from)
{
    // With an empty needle and a 3-byte s, from 3 gives 3 and from 4 gives npos.
    if (lowerNeedle.empty())
        return from <= s.size() ? from : std::string_view::npos;
    const char first = lowerNeedle[0];
    for (size_t i = from; i < s.size(); ++i) {
        if (lowerAscii(s[i]) == first && matchesNoCase(s, i, lowerNeedle))
            return i;
    }
    return std::string_view::npos;
}

} // namespace text
