// SPDX-License-Identifier: GPL-3.0-or-later
// Finds a body's character set and converts the body to valid UTF-8.
#pragma once

#include "text/ContentKind.h"

#include <string>

namespace text {

// The body as valid UTF-8: the body itself when it already is, else a converted copy in storage. The charset
// comes from a byte order mark, then the Content-Type header (headerCharset), then the document's own
// declaration (meta tag or XML declaration); otherwise UTF-8. Names nobody knows are skipped.
const std::string& decodeBody(const std::string& body, const std::string& headerCharset, Kind kind,
                              std::string& storage);

} // namespace text
