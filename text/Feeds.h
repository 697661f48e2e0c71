// SPDX-License-Identifier: GPL-3.0-or-later
// Reads XML documents (RSS, Atom and other XML, with the HTML inside them) and JSON (its string values).
#pragma once

#include "text/Markup.h"

#include <string>
#include <string_view>

namespace text {

// Appends the text of an XML document; false when the XML gave no document at all.
bool readXml(MarkupReader& reader, const std::string& markup);

// Appends the string values (not the keys) of a JSON document, one per line.
void readJson(MarkupReader& reader, std::string_view json);

} // namespace text
