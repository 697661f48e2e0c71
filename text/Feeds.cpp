// SPDX-License-Identifier: GPL-3.0-or-later
// Reads XML documents (RSS, Atom and other XML, with the HTML inside them) and JSON (its string values).
#include "text/Feeds.h"

#include "text/Ascii.h"
#include "text/MarkupRewrite.h"
#include "text/Utf8.h"

#include <libxml/parser.h>

#include <cstdint>
#include <cstring>

namespace text {

bool readXml(MarkupReader& reader, const std::string& markup)
{
    std::string storage;
    const std::string& prepared = prepareMarkup(markup, true, storage);
    if (prepared.empty() || prepared.size() > kMaxBodyBytes)
        return false;
    // No XML_PARSE_NOENT, DTDLOAD or HUGE: entities stay unexpanded, nothing is loaded, libxml2's limits hold.
    const int options =
        XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
    xmlDocPtr doc = xmlReadMemory(prepared.data(), int(prepared.size()), nullptr, "UTF-8", options);
    if (doc == nullptr)
        return false;
    reader.xmlDocument(doc);
    xmlFreeDoc(doc);
    return true;
}

// Never recursive: any byte sequence is read in one pass, malformed or not. A JSON library stops at the first
// error, and pages cut short or with a lone surrogate escape would lose their text; this scanner keeps it.
void readJson(MarkupReader& reader, std::string_view s)
{
    std::string value;
    size_t i = 0;
    while (i < s.size()) {
        const void* quote = std::memchr(s.data() + i, '"', s.size() - i);
        if (quote == nullptr)
            break;
        i = size_t(static_cast<const char*>(quote) - s.data()) + 1;
        value.clear();
        while (i < s.size() && s[i] != '"') {
            if (s[i] != '\\') {
                const size_t run = s.find_first_of("\"\\", i);
                const size_t end = run == std::string_view::npos ? s.size() : run;
                value.append(s.data() + i, end - i);
                i = end;
                continue;
            }
            if (++i >= s.size())
                break;
            const char esc = s[i++];
            switch (esc) {
            case 'n':
                value += '\n';
                break;
            case 't':
                value += '\t';
                break;
            case 'r':
                value += '\r';
                break;
            case 'b':
                value += '\b';
                break;
            case 'f':
                value += '\f';
                break;
            case 'u': {
                auto readHex4 = [&](size_t at, uint32_t& out) {
                    if (at + 4 > s.size())
                        return false;
                    out = 0;
                    for (size_t k = at; k < at + 4; ++k) {
                        if (!isHexDigit(s[k]))
                            return false;
                        out = out * 16 + uint32_t(hexValue(s[k]));
                    }
                    return true;
                };
                uint32_t unit = 0;
                if (!readHex4(i, unit)) {
                    value += 'u';
                    break;
                }
                i += 4;
                uint32_t low = 0;
                if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u' &&
                    readHex4(i + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                    utf8::appendCodePoint(value, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    i += 6;
                } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                    value += utf8::kReplacement;
                } else if (unit != 0) {
                    utf8::appendCodePoint(value, unit);
                }
                break;
            }
            default:
                value += esc;
                break; // \" \\ \/ and anything unknown
            }
        }
        ++i; // closing quote
        size_t next = i;
        while (next < s.size() && isAsciiSpace(s[next]))
            ++next;
        if (next < s.size() && s[next] == ':')
            continue; // an object key
        reader.out().lineBreak();
        reader.embedded(value);
        reader.out().lineBreak();
    }
}

} // namespace text
