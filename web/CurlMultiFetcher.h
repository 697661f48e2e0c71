// SPDX-License-Identifier: GPL-3.0-or-later
// Fetches many pages at once over libcurl's multi interface, each under the limits of FetchLimits,
// with a fixed number of transfers running at most: open files and memory stay bounded however
// many pages there are. Not for use from several threads.
#pragma once

#include "web/PageFetcher.h"

#include <curl/curl.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CurlTransfer;

class CurlMultiFetcher {
public:
    static constexpr std::size_t kMaxTransfers = 8;

    // extraCaFile: as for CurlFetcher.
    explicit CurlMultiFetcher(std::size_t maxTransfers = kMaxTransfers, std::string extraCaFile = std::string());
    ~CurlMultiFetcher();
    CurlMultiFetcher(const CurlMultiFetcher&) = delete;
    CurlMultiFetcher& operator=(const CurlMultiFetcher&) = delete;

    // Queues a fetch of `url`, known by `id`; it starts once fewer than the maximum run.
    void add(int id, const wxString& url, const FetchLimits& limits);
    // Runs the transfers for at most `seconds` and returns those that ended meanwhile, as soon as
    // one has; an empty list when the time ran out first or nothing is left.
    std::vector<std::pair<int, FetchResult>> wait(double seconds);
    // Fetches queued or running.
    std::size_t pending() const { return m_queue.size() + m_running.size(); }
    std::size_t running() const { return m_running.size(); }
    // Abandons every queued and running fetch.
    void clear();

private:
    struct Queued {
        int id;
        wxString url;
        FetchLimits limits;
    };
    struct Running {
        int id;
        std::unique_ptr<CurlTransfer> transfer;
    };

    void startQueued(std::vector<std::pair<int, FetchResult>>* ended);

    std::size_t m_maxTransfers;
    std::string m_extraCaFile;
    CURLM* m_multi = nullptr;
    std::deque<Queued> m_queue;
    std::map<CURL*, Running> m_running;
};

// Seconds on a monotonic clock.
double monotonicSeconds();
