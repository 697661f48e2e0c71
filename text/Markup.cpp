// SPDX-License-Identifier: GPL-3.0-or-later
// Reads HTML through libxml2 into visible text: the parser's limits and hooks, and the walk of the tree.
#include "text/Markup.h"

#include "text/Ascii.h"
#include "text/MarkupRewrite.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace text {

namespace {


// Work allowed for one HTML parse, counted in parser errors, each weighted by the open-element depth when it
// follows a search of the element stack. Misplaced end tags deep in a nested document make libxml2 search
// its whole stack each time; legitimate pages stay several orders of magnitude below this.
const long long kMaxParseWork = 64LL * 1000 * 1000;

// Elements kept from one HTML parse. Each costs libxml2 over a hundred bytes, so a body that is nothing but
// tags (8 MB of "<b>") would otherwise take hundreds of megabytes; real pages have a fraction of this.
const long kMaxElements = 1000 * 1000;

// Limits for the HTML parse running on this thread, and what it counts; callbacks from libxml2 find it here.
struct ParseBudget {
    void* context = nullptr; // the parser being limited
    long long work = 0;
    long elements = 0;
    bool stopped = false;
    long scripts = 0; // <script> elements, wherever they stand (the walk never enters <head>)
};
thread_local ParseBudget* t_parseBudget = nullptr;

ParseBudget* budgetFor(void* parserContext)
{
    return t_parseBudget != nullptr && t_parseBudget->context == parserContext ? t_parseBudget : nullptr;
}

void stopParsing(ParseBudget& budget, void* parserContext)
{
    if (!budget.stopped) {
        budget.stopped = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(parserContext));
    }
}

void ignoreGenericError(void*, const char*, ...) {}

void countParseError(void*, xmlErrorPtr error)
{
    ParseBudget* budget = error != nullptr ? budgetFor(error->ctxt) : nullptr;
    if (budget == nullptr)
        return;
    const auto* ctxt = static_cast<xmlParserCtxtPtr>(error->ctxt);
    // These two come after a search of the whole stack of open elements (for an end tag, for <body>).
    const bool searchedOpenElements =
        error->code == XML_ERR_TAG_NAME_MISMATCH || error->code == XML_HTML_STRUCURE_ERROR;
    budget->work += 1 + (searchedOpenElements && ctxt->nameNr > 0 ? ctxt->nameNr : 0);
    if (budget->work > kMaxParseWork)
        stopParsing(*budget, error->ctxt);
}
enum class Role : unsigned char { Inline, Block, Cell, LineBreak, Preformatted, Hidden };

Role htmlRole(const xmlChar* rawName)
{
    static const std::unordered_map<std::string_view, Role> kRoles = [] {
        std::unordered_map<std::string_view, Role> roles;
        // clang-format off
        for (const char* name : {"script", "style", "noscript", "template", "head", "title", "iframe", "datalist",
                                 "object", "embed", "meta", "link", "base"})
            roles[name] = Role::Hidden;
        for (const char* name : {"html", "body", "p", "div", "li", "ul", "ol", "dl", "dt", "dd", "tr", "table", "thead",
                                 "tbody", "tfoot", "caption", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "section",
                                 "article", "header", "footer", "nav", "main", "aside", "blockquote", "form",
                                 "fieldset", "legend", "address", "figure", "figcaption", "option", "optgroup",
                                 "center", "details", "summary", "dialog", "dir", "menu", "hgroup", "noframes",
                                 "frameset", "frame", "search", "colgroup"})
            roles[name] = Role::Block;
        // clang-format on
        for (const char* name : {"pre", "listing", "xmp", "plaintext"})
            roles[name] = Role::Preformatted;
        roles["td"] = roles["th"] = Role::Cell;
        roles["br"] = Role::LineBreak;
        return roles;
    }();
    if (rawName == nullptr)
        return Role::Inline;
    const auto found = kRoles.find(reinterpret_cast<const char*>(rawName));
    return found == kRoles.end() ? Role::Inline : found->second;
}

// The attributes the walk reads: what hides an element, and which options of a drop-down list show.
const char* const kKeptAttributes[] = {"hidden", "style", "selected", "disabled", "multiple", "size"};
constexpr size_t kKeptAttributeCount = sizeof kKeptAttributes / sizeof kKeptAttributes[0];

// The tree holds only what the walk reads: other attributes, comments and the text of scripts and style sheets
// are never stored. That saves most of the parser's allocations on real pages.
void startElementKeepingVisibility(void* ctx, const xmlChar* name, const xmlChar** atts)
{
    if (ParseBudget* budget = budgetFor(ctx)) {
        if (++budget->elements > kMaxElements) {
            stopParsing(*budget, ctx);
            return;
        }
        if (name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), "script") == 0)
            ++budget->scripts;
    }
    const xmlChar* kept[2 * kKeptAttributeCount + 1] = {};
    size_t count = 0;
    for (size_t i = 0; atts != nullptr && atts[i] != nullptr && count < 2 * kKeptAttributeCount; i += 2) {
        const char* attribute = reinterpret_cast<const char*>(atts[i]);
        for (const char* wanted : kKeptAttributes) {
            if (std::strcmp(attribute, wanted) == 0) {
                kept[count++] = atts[i];
                kept[count++] = atts[i + 1];
                break;
            }
        }
    }
    xmlSAX2StartElement(ctx, name, count > 0 ? kept : nullptr);
}

void ignoreScriptText(void*, const xmlChar*, int) {}

// Blank text right after a block-level element, or first inside one, cannot separate words: the block boundary
// already does. Leaving it out keeps about a fifth of all text nodes out of the tree.
void charactersWithoutLayoutBlanks(void* ctx, const xmlChar* ch, int len)
{
    const xmlNode* parent = static_cast<htmlParserCtxtPtr>(ctx)->node;
    bool blank = parent != nullptr;
    for (int i = 0; blank && i < len; ++i)
        blank = ch[i] == ' ' || ch[i] == '\n' || ch[i] == '\t' || ch[i] == '\r';
    if (blank) {
        const xmlNode* before = parent->last ? parent->last : parent;
        if (before->type == XML_ELEMENT_NODE) {
            const Role role = htmlRole(before->name);
            if (role != Role::Inline && role != Role::Hidden)
                return;
        }
    }
    xmlSAX2Characters(ctx, ch, len);
}
bool hiddenByAttributes(const xmlNode* node)
{
    for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
        const char* name = reinterpret_cast<const char*>(attr->name);
        if (std::strcmp(name, "hidden") == 0)
            return true;
        if (std::strcmp(name, "style") != 0 || attr->children == nullptr || attr->children->content == nullptr) {
            continue;
        }
        std::string style;
        for (const char* c = reinterpret_cast<const char*>(attr->children->content); *c; ++c) {
            if (!isAsciiSpace(*c))
                style += lowerAscii(*c);
        }
        if (style.find("display:none") != std::string::npos || style.find("visibility:hidden") != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool isNamed(const xmlNode* node, const char* name)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

const xmlAttr* findAttribute(const xmlNode* node, const char* name)
{
    for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
        if (std::strcmp(reinterpret_cast<const char*>(attr->name), name) == 0)
            return attr;
    }
    return nullptr;
}

// The drop-down list (or list box) an option belongs to: its parent, or the parent of its group.
const xmlNode* owningSelect(const xmlNode* option)
{
    const xmlNode* parent = option->parent;
    if (isNamed(parent, "optgroup"))
        parent = parent->parent;
    return isNamed(parent, "select") ? parent : nullptr;
}

// A list box shows several rows: a select with "multiple", or a size above 1.
bool isListBox(const xmlNode* select)
{
    if (findAttribute(select, "multiple") != nullptr)
        return true;
    const xmlAttr* size = findAttribute(select, "size");
    if (size == nullptr || size->children == nullptr || size->children->content == nullptr)
        return false;
    const char* value = reinterpret_cast<const char*>(size->children->content);
    while (isAsciiSpace(*value))
        ++value;
    long rows = 0;
    for (; isAsciiDigit(*value) && rows <= 1; ++value)
        rows = rows * 10 + (*value - '0');
    return rows > 1;
}

// Its address marks an option that shows, in the node's application field, which libxml2 leaves to us.
char kShownOption;

// Marks the options of `select` that a browser shows as text: in a drop-down list the one it shows while closed
// (the last marked selected, else the first that is not disabled), in a list box those marked selected. The
// others are choices offered, not what the page says: a status found only among them must never switch the
// alarm off.
void markShownOptions(const xmlNode* select)
{
    std::vector<xmlNode*> options;
    for (xmlNode* child = select->children; child; child = child->next) {
        if (isNamed(child, "option")) {
            options.push_back(child);
        } else if (isNamed(child, "optgroup")) {
            for (xmlNode* inGroup = child->children; inGroup; inGroup = inGroup->next) {
                if (isNamed(inGroup, "option"))
                    options.push_back(inGroup);
            }
        }
    }
    std::vector<xmlNode*> shown;
    for (xmlNode* option : options) {
        if (findAttribute(option, "selected") != nullptr)
            shown.push_back(option);
    }
    if (!isListBox(select)) {
        if (!shown.empty()) {
            shown.erase(shown.begin(), shown.end() - 1);
        } else {
            const auto enabled = std::find_if(options.begin(), options.end(),
                                              [](xmlNode* o) { return findAttribute(o, "disabled") == nullptr; });
            if (enabled != options.end())
                shown.push_back(*enabled);
        }
    }
    for (xmlNode* option : shown)
        option->_private = &kShownOption;
}

const char kXhtmlNamespace[] = "http://www.w3.org/1999/xhtml";

bool isXhtml(const xmlNode* node)
{
    return node->ns != nullptr && node->ns->href != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), kXhtmlNamespace) == 0;
}
} // namespace

void initLibxmlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}


LibxmlErrorScope::LibxmlErrorScope()
    : m_oldGeneric(xmlGenericError), m_oldGenericContext(xmlGenericErrorContext),
      m_oldStructured(xmlStructuredError), m_oldStructuredContext(xmlStructuredErrorContext)
{
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    xmlSetStructuredErrorFunc(nullptr, countParseError);
}

LibxmlErrorScope::~LibxmlErrorScope()
{
    xmlSetGenericErrorFunc(m_oldGenericContext, m_oldGeneric);
    xmlSetStructuredErrorFunc(m_oldStructuredContext, m_oldStructured);
}

MarkupReader::~MarkupReader()
{
    if (m_htmlContext)
        htmlFreeParserCtxt(m_htmlContext);
}

void MarkupReader::html(const std::string& markup)
{
    std::string storage;
    const std::string& prepared = prepareMarkup(markup, false, storage);
    if (prepared.empty() || prepared.size() > kMaxBodyBytes)
        return;
    if (m_htmlContext == nullptr) {
        m_htmlContext = htmlNewParserCtxt();
        if (m_htmlContext == nullptr)
            return;
        if (m_htmlContext->sax == nullptr) {
            htmlFreeParserCtxt(m_htmlContext);
            m_htmlContext = nullptr;
            return;
        }
        m_htmlContext->sax->startElement = startElementKeepingVisibility;
        m_htmlContext->sax->characters = charactersWithoutLayoutBlanks;
        m_htmlContext->sax->cdataBlock = ignoreScriptText; // left null, the text would go to characters()
        m_htmlContext->sax->comment = nullptr;
    }
    ParseBudget budget;
    budget.context = m_htmlContext;
    ParseBudget* const outerBudget = t_parseBudget;
    t_parseBudget = &budget;
    // XML_PARSE_HUGE lifts the nesting limit of 256, beyond which libxml2 silently drops the rest of the page
    // (old pages with hundreds of unclosed <font> tags reach it). HTML has no entity declarations to expand.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_NODEFDTD | HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
    // The input is UTF-8 by now; without naming it, libxml2 would read non-ASCII bytes as ISO-8859-1.
    xmlDocPtr doc = htmlCtxtReadMemory(m_htmlContext, prepared.data(), int(prepared.size()), nullptr, "UTF-8", options);
    t_parseBudget = outerBudget;
    m_scripts += budget.scripts;
    if (budget.stopped) {
        htmlFreeParserCtxt(m_htmlContext); // not reused after being stopped half-way
        m_htmlContext = nullptr;
    }
    if (doc == nullptr)
        return;
    m_out.lineBreak();
    walk(doc->children, false);
    m_out.lineBreak();
    xmlFreeDoc(doc);
}

void MarkupReader::xmlDocument(xmlDoc* doc)
{
    walk(doc->children, true);
    m_out.lineBreak();
}

// Iterative, so that deeply nested documents cannot overflow the stack.
void MarkupReader::walk(xmlNode* first, bool xmlDocument)
{
    if (first == nullptr)
        return;
    xmlNode* const stop = first->parent;
    xmlNode* node = first;
    while (node) {
        const bool descend = enter(node, xmlDocument);
        if (descend && node->children) {
            node = node->children;
            continue;
        }
        if (descend)
            leave(node, xmlDocument);
        while (node && node->next == nullptr) {
            node = node->parent;
            if (node == stop || node == nullptr)
                return;
            leave(node, xmlDocument);
        }
        node = node->next;
    }
}

bool MarkupReader::enter(xmlNode* node, bool xmlDocument)
{
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
        if (node->content == nullptr)
            return false;
        const char* text = reinterpret_cast<const char*>(node->content);
        if (xmlDocument && (node->parent == nullptr || !isXhtml(node->parent))) {
            embedded(text);
        } else {
            m_out.append(text, std::strlen(text), m_preDepth > 0);
        }
        return false;
    }
    case XML_ELEMENT_NODE: {
        if (xmlDocument && !isXhtml(node)) {
            m_out.lineBreak();
            return true;
        }
        const Role role = htmlRole(node->name);
        if (role == Role::Hidden || (node->properties && hiddenByAttributes(node)))
            return false;
        if (isNamed(node, "select"))
            markShownOptions(node);
        else if (isNamed(node, "option") && owningSelect(node) != nullptr && node->_private != &kShownOption)
            return false;
        switch (role) {
        case Role::Block:
            m_out.lineBreak();
            break;
        case Role::Cell:
            m_out.space();
            break;
        case Role::LineBreak:
            m_out.lineBreak();
            break;
        case Role::Preformatted:
            m_out.lineBreak();
            ++m_preDepth;
            break;
        default:
            break;
        }
        return true;
    }
    default:
        return false; // comments, processing instructions, doctype, entity references
    }
}

void MarkupReader::leave(xmlNode* node, bool xmlDocument)
{
    if (node->type != XML_ELEMENT_NODE)
        return;
    if (xmlDocument && !isXhtml(node)) {
        m_out.lineBreak();
        return;
    }
    switch (htmlRole(node->name)) {
    case Role::Block:
    case Role::LineBreak:
        m_out.lineBreak();
        break;
    case Role::Cell:
        m_out.space();
        break;
    case Role::Preformatted:
        m_out.lineBreak();
        --m_preDepth;
        break;
    default:
        break;
    }
}

void MarkupReader::embedded(std::string_view text)
{
    if (looksLikeMarkup(text)) {
        // Parsing HTML here starts a new document; keep the surrounding walk's <pre> state out of it.
        const int savedPreDepth = m_preDepth;
        m_preDepth = 0;
        html(std::string(text));
        m_preDepth = savedPreDepth;
    } else {
        appendDecodingEntities(text);
    }
}

void MarkupReader::appendDecodingEntities(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t amp = text.find('&', pos);
        m_out.append(text.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos));
        if (amp == std::string_view::npos)
            return;
        pos = amp + 1;
        size_t end = amp + 1;
        uint32_t value = 0;
        if (end < text.size() && text[end] == '#') {
            ++end;
            const bool hex = end < text.size() && (text[end] == 'x' || text[end] == 'X');
            if (hex)
                ++end;
            const size_t digits = end;
            uint32_t v = 0;
            while (end < text.size() && end - digits < 8 && (hex ? isHexDigit(text[end]) : isAsciiDigit(text[end]))) {
                v = hex ? v * 16 + uint32_t(hexValue(text[end])) : v * 10 + uint32_t(text[end] - '0');
                ++end;
            }
            if (end > digits && end < text.size() && text[end] == ';') {
                value = (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) ? 0xFFFD : v;
            }
        } else {
            while (end < text.size() && end - amp <= 32 && (isAsciiAlpha(text[end]) || isAsciiDigit(text[end])))
                ++end;
            if (end > amp + 1 && end < text.size() && text[end] == ';') {
                const std::string name(text.substr(amp + 1, end - amp - 1));
                if (const htmlEntityDesc* entity = htmlEntityLookup(BAD_CAST name.c_str()))
                    value = entity->value;
                else if (name == "apos")
                    value = '\'';
            }
        }
        if (value != 0) {
            m_out.appendCodePoint(value);
            pos = end + 1;
        } else {
            m_out.append("&");
        }
    }
}

// Appends the string values (not the keys) of a JSON document, one per line. Never recursive: any byte

} // namespace text
