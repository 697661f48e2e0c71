// SPDX-License-Identifier: GPL-3.0-or-later
// text/: fetched bodies into visible text (kind, charset, HTML, feeds, JSON); needs libxml2, iconv, wx base, no GUI.
#pragma once

#include <wx/string.h>

#include <string>

struct ExtractedText {
    wxString text;      // visible words in document order; blocks separated by "\n"
    wxString problem;   // non-empty when the body gave no usable text (e.g. "binary content (image/png)")
    bool builtByScript = false; // an HTML page with scripts and almost no visible text: its text is built by them
};

// An HTML page that shows fewer characters than this and carries scripts is taken to build its text with them.
constexpr size_t kNearlyEmptyTextChars = 100;

// contentType is the Content-Type header as sent (may be empty, may carry "; charset=...").
// Reads HTML and XHTML, XML feeds (RSS, Atom; HTML inside them too), JSON (its string values) and plain text;
// images, PDFs and other binary bodies give no text and a problem such as "not a text page (image/png)".
// Safe to call from several threads at once.
ExtractedText extractText(const std::string& body, const std::string& contentType);
