// SPDX-License-Identifier: GPL-3.0-or-later
// Converting text from a named character set to UTF-8 with the platform's own converter: iconv on
// POSIX systems (text/TranscodeIconv.cpp), Windows' code pages on Windows (text/TranscodeWindows.cpp).
#pragma once

#include <string>
#include <string_view>

namespace text {

// The name windows-1252 goes by here. Its five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// control characters of the same number, as browsers read them.
inline constexpr char kWindows1252[] = "CP1252";

// Appends in, read in the character set called name (iconv's names: "CP1252", "UTF-16LE", "UTF-16BE", "GBK",
// "KOI8-R", "ISO-8859-2"...), to out as valid UTF-8. Bytes that are no character in that set become U+FFFD, and
// so does a character cut off at the end. False, with out unchanged, when the platform has no such set.
bool transcodeToUtf8(std::string_view in, const std::string& name, std::string& out);

} // namespace text
