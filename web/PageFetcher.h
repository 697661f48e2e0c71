// SPDX-License-Identifier: GPL-3.0-or-later
// web/: fetching a page over HTTP(S) and the one address check; depends on libcurl and wx base.
// Fetching one page over HTTP(S): the result type, the limits and the interface the condition
// check uses. No GUI dependencies.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <string>

namespace fetch_limits {
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTransferTimeoutSeconds = 20;
constexpr std::size_t kMaxBodyBytes = 8u * 1024u * 1024u;
constexpr long kMaxRedirects = 10;
// Longer addresses are refused before any request is made.
constexpr std::size_t kMaxAddressLength = 8000;
} // namespace fetch_limits

struct FetchLimits {
    long connectTimeoutSeconds = fetch_limits::kConnectTimeoutSeconds;
    long transferTimeoutSeconds = fetch_limits::kTransferTimeoutSeconds;
    std::size_t maxBodyBytes = fetch_limits::kMaxBodyBytes;
    long maxRedirects = fetch_limits::kMaxRedirects;
};

struct FetchResult {
    bool ok = false;          // a body arrived with a status below 400, within every limit
    long httpStatus = 0;      // last status seen, 0 when none
    std::string body;         // raw bytes (decoded from gzip/deflate if the server compressed it)
    std::string contentType;  // the Content-Type header of the final answer, as sent
    std::string effectiveUrl; // where the redirects ended
    wxString failureReason;   // when !ok: short and human, e.g. "HTTP 404", "timed out after 20 s"
    bool transient = false;   // when !ok: the cause may pass (no name, refused, timed out, HTTP 5xx),
                              // so trying again a little later can succeed
};

class PageFetcher {
public:
    virtual ~PageFetcher() = default;
    // Blocks until the page has arrived or the attempt has failed. Safe to call from any thread.
    virtual FetchResult fetch(const wxString& url) = 0;
};
