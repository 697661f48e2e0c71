// SPDX-License-Identifier: GPL-3.0-or-later
// ASCII-only string helpers for reading markup and headers; bytes above 0x7F pass through untouched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

inline bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isHexDigit(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline int hexValue(char c)
{
    if (isAsciiDigit(c))
        return c - '0';
    return lowerAscii(c) - 'a' + 10;
}

inline bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

inline bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string toLowerAscii(std::string_view s);
std::string_view trimAscii(std::string_view s);

// Position of lowerNeedle in s at or after from, ignoring ASCII case; npos when absent.
size_t findNoCase(std::string_view s, std::string_view lowerNeedle, size_t from = 0);

} // namespace text
