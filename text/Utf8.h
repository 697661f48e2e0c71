// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 checks and conversions shared by the whole program. Depends on wx base only.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

// U+FFFD, the replacement character, in UTF-8.
inline constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Whether in is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValid(std::string_view in);

// Appends in to out, replacing every maximal invalid subpart with U+FFFD.
void appendValid(std::string& out, std::string_view in);

// Appends the UTF-8 form of the code point cp (at most U+10FFFF).
void appendCodePoint(std::string& out, uint32_t cp);

// Sets result to valid UTF-8 text, faster than wxString::FromUTF8 on large texts.
void assignValid(wxString& result, std::string_view valid);

} // namespace utf8
