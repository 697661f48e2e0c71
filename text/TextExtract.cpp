// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a fetched body (HTML, XML feeds, JSON, plain text) into the text a reader of the page sees: decides
// what the body is, decodes it, and hands it to the reader of its kind.
#include "text/TextExtract.h"

#include "text/Charset.h"
#include "text/ContentKind.h"
#include "text/Feeds.h"
#include "text/Markup.h"
#include "text/TextBuilder.h"
#include "text/Utf8.h"

#include <wx/translation.h>

using namespace text;

namespace {

ExtractedText failure(const wxString& problem)
{
    ExtractedText result;
    result.problem = problem;
    return result;
}

} // namespace

ExtractedText extractText(const std::string& body, const std::string& contentType)
{
    if (body.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        // TRANSLATORS: why no text was found at a page.
        return failure(_("empty page"));
    if (body.size() > kMaxBodyBytes)
        // TRANSLATORS: why no text was found at a page.
        return failure(_("page too large"));

    const MediaType media = parseContentType(contentType);
    Kind kind = kindFromType(media.type);
    if (kind == Kind::Binary)
        // TRANSLATORS: why no text was found at a page; %s is the type the server gave it, e.g. "image/png".
        return failure(wxString::Format(_("not a text page (%s)"), wxString::FromUTF8(media.type)));
    if (const char* signature = binarySignature(body)) {
        // TRANSLATORS: why no text was found at a page; %s is what it seems to be, e.g. "PDF document".
        return failure(wxString::Format(_("not a text page (looks like %s)"), wxGetTranslation(signature)));
    }

    std::string converted;
    const std::string& utf8 = decodeBody(body, media.charset, kind, converted);
    if (looksBinary(utf8)) {
        return failure(
            media.type.empty()
                // TRANSLATORS: why no text was found at a page.
                ? _("not a text page (binary data)")
                // TRANSLATORS: why no text was found at a page; %s is the type the server gave it,
                // e.g. "text/html".
                : wxString::Format(_("not a text page (binary data sent as %s)"), wxString::FromUTF8(media.type)));
    }

    const bool sniffed = kind == Kind::Unknown;
    if (sniffed) {
        kind = sniffKind(utf8);
    } else if (kind == Kind::Html || kind == Kind::Xml) {
        // Feeds served as text/html and XHTML served as XML: the content decides.
        const std::string root = firstElementName(utf8);
        if (kind == Kind::Html && isFeedRoot(root))
            kind = Kind::Xml;
        if (kind == Kind::Xml && root == "html")
            kind = Kind::Html;
    }

    initLibxmlOnce();
    TextBuilder out;
    out.reserve(utf8.size()); // text is rarely longer than its markup; reserved pages never written cost nothing
    long scripts = 0;
    {
        MarkupReader reader(out);
        switch (kind) {
        case Kind::Xml:
            // A broken "feed" that gave nothing is read as HTML rather than given up.
            if (!readXml(reader, utf8) || out.result().empty())
                reader.html(utf8);
            break;
        case Kind::Json:
            readJson(reader, utf8);
            // Text that merely looked like JSON (no type, starts with '[') stays text.
            if (sniffed && out.result().empty())
                out.append(utf8, true);
            break;
        case Kind::Text:
            out.append(utf8, true);
            break;
        default:
            reader.html(utf8);
            break;
        }
        scripts = reader.scripts();
    }

    std::string& text = out.result();
    if (!utf8::isValid(text)) {
        std::string repaired;
        utf8::appendValid(repaired, text);
        text.swap(repaired);
    }
    ExtractedText result;
    utf8::assignValid(result.text, text); // in place: wxString has no move assignment
    if (text.empty())
        // TRANSLATORS: why no text was found at a page.
        result.problem = _("no visible text");
    result.builtByScript = kind == Kind::Html && scripts > 0 && result.text.length() < kNearlyEmptyTextChars;
    return result;
}
