// SPDX-License-Identifier: GPL-3.0-or-later
// Reads HTML through libxml2 into visible text; walks parsed XML documents for the feed reader.
#pragma once

#include "text/TextBuilder.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Bodies larger than this are refused: libxml2 takes int sizes and nothing we fetch comes near it.
constexpr size_t kMaxBodyBytes = size_t(1) << 30;

// Initialises libxml2 once per process; call before the first parse.
void initLibxmlOnce();

// libxml2's error handlers are per thread (Debian builds it with thread support): install ours for the
// duration of one extraction on the calling thread, so nothing is printed, and put the old ones back.
class LibxmlErrorScope {
public:
    LibxmlErrorScope();
    ~LibxmlErrorScope();
    LibxmlErrorScope(const LibxmlErrorScope&) = delete;
    LibxmlErrorScope& operator=(const LibxmlErrorScope&) = delete;

private:
    xmlGenericErrorFunc m_oldGeneric;
    void* m_oldGenericContext;
    xmlStructuredErrorFunc m_oldStructured;
    void* m_oldStructuredContext;
};

// Appends the visible text of markup to a TextBuilder. One reader serves one extraction on one thread.
class MarkupReader {
public:
    explicit MarkupReader(TextBuilder& out) : m_out(out) {}
    ~MarkupReader();
    MarkupReader(const MarkupReader&) = delete;
    MarkupReader& operator=(const MarkupReader&) = delete;

    TextBuilder& out() { return m_out; }
    // The <script> elements of the HTML read so far.
    long scripts() const { return m_scripts; }

    // An HTML document or fragment, as valid UTF-8.
    void html(const std::string& markup);
    // A parsed XML document: XHTML elements follow the HTML rules, the text of others goes to embedded().
    void xmlDocument(xmlDoc* doc);
    // Text of an XML element or JSON value: HTML inside it is read by the HTML rules, entities are decoded.
    void embedded(std::string_view text);

private:
    void walk(xmlNode* first, bool xmlDocument);
    bool enter(xmlNode* node, bool xmlDocument);
    void leave(xmlNode* node, bool xmlDocument);
    void appendDecodingEntities(std::string_view text);

    TextBuilder& m_out;
    LibxmlErrorScope m_errors;
    htmlParserCtxtPtr m_htmlContext = nullptr;
    int m_preDepth = 0;
    long m_scripts = 0;
};

} // namespace text
