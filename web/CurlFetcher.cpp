// SPDX-License-Identifier: GPL-3.0-or-later
// Fetches one page with libcurl under the limits of FetchLimits and says briefly why a fetch failed.
#include "web/CurlFetcher.h"
#include "web/CurlTransfer.h"

#include <utility>

CurlFetcher::CurlFetcher(FetchLimits limits, std::string extraCaFile)
    : m_limits(CurlTransfer::sensible(limits)), m_extraCaFile(std::move(extraCaFile))
{
}

FetchResult CurlFetcher::fetch(const wxString& url)
{
    CurlTransfer transfer(url, m_limits, m_extraCaFile);
    if (!transfer.handle())
        return transfer.result();
    return transfer.finish(curl_easy_perform(transfer.handle()));
}
