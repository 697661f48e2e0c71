// SPDX-License-Identifier: GPL-3.0-or-later
// Readies decoded markup for libxml2, and tells text that holds markup from text that does not.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Removes control characters, caps the attributes of each start tag and, for XML, turns every reference
// into a numeric one. Returns markup itself when nothing needed changing, else storage.
const std::string& prepareMarkup(const std::string& markup, bool xml, std::string& storage);

// Whether text inside XML or JSON is itself HTML (an RSS item's description, for example).
bool looksLikeMarkup(std::string_view s);

} // namespace text
