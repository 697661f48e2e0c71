// SPDX-License-Identifier: GPL-3.0-or-later
// What kind of body a page is: from its Content-Type header, or sniffed from its first bytes.
#pragma once

#include <string>
#include <string_view>

namespace text {

enum class Kind { Unknown, Html, Xml, Json, Text, Binary };

struct MediaType {
    std::string type;    // lower case, without parameters
    std::string charset; // as given, unquoted
};

MediaType parseContentType(const std::string& header);

// The kind a media type names; Unknown when it is empty or says too little.
Kind kindFromType(const std::string& type);

// Name of the first element after any XML declaration, doctype, comments and white space, lower case.
std::string firstElementName(std::string_view s);

// Whether an element of that name (lower case) is the root of an RSS, Atom or RDF feed.
bool isFeedRoot(const std::string& root);

// What an untyped (or vaguely typed) body most likely is.
Kind sniffKind(std::string_view s);

// A short description when the body starts like a well-known binary format, else nullptr. It is in
// English, marked for translation: wxGetTranslation() gives it in the user's language.
const char* binarySignature(std::string_view s);

// Whether decoded text has as many control characters as binary data read as text.
bool looksBinary(std::string_view utf8);

} // namespace text
