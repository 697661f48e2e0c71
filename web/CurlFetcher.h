// SPDX-License-Identifier: GPL-3.0-or-later
// PageFetcher over libcurl: http:// and https:// only, with timeouts, a body cap and TLS verification.
#pragma once

#include "web/PageFetcher.h"

#include <string>

class CurlFetcher : public PageFetcher {
public:
    // extraCaFile: a PEM file of certificates to trust instead of the system store (tests use it
    // for their own CA); empty means the system store. Timeouts of zero or less, a body cap of
    // zero and a negative redirect count are replaced by the defaults of FetchLimits.
    explicit CurlFetcher(FetchLimits limits = FetchLimits(), std::string extraCaFile = std::string());

    // One transfer per call on its own handle, so calls from several threads do not interfere.
    FetchResult fetch(const wxString& url) override;

private:
    FetchLimits m_limits;
    std::string m_extraCaFile;
};
