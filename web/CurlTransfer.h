// SPDX-License-Identifier: GPL-3.0-or-later
// One transfer over libcurl, set up under the limits of FetchLimits (http:// and https:// only,
// timeouts, a body cap, TLS verification), and what its end means. Shared by the fetcher that waits
// for one page and the one that fetches many at once.
#pragma once

#include "web/PageFetcher.h"

#include <curl/curl.h>

#include <memory>
#include <string>

class CurlTransfer {
public:
    // What arrives while the transfer runs.
    struct Download {
        std::string body;
        std::size_t cap = 0;
        bool overCap = false;
        bool headersTooLarge = false;
    };

    // Sets up a transfer of `url`. When the address is refused, or the library cannot start, there
    // is no handle and result() already says why.
    CurlTransfer(const wxString& url, const FetchLimits& limits, const std::string& extraCaFile);
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* handle() const { return m_handle.get(); }
    // The transfer has ended with `code`: reads the answer and says what it means.
    FetchResult finish(CURLcode code);
    // The result of a transfer that never started.
    const FetchResult& result() const { return m_result; }

    // Timeouts of zero or less, a body cap of zero and a negative redirect count become the defaults.
    static FetchLimits sensible(FetchLimits limits);
    // Starts the library once per process; false when it cannot start.
    static bool libraryReady();

private:
    struct EasyDeleter {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };

    FetchLimits m_limits;
    std::string m_address;
    std::string m_caFile;
    std::unique_ptr<CURL, EasyDeleter> m_handle;
    Download m_download;
    char m_error[CURL_ERROR_SIZE] = {};
    FetchResult m_result;
};
