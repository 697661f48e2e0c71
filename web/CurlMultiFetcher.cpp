// SPDX-License-Identifier: GPL-3.0-or-later
// Many transfers at once on one libcurl multi handle.
#include "web/CurlMultiFetcher.h"
#include "web/CurlTransfer.h"

#include <wx/translation.h>

#include <algorithm>
#include <chrono>
#include <cmath>

// Runs queued page fetches side by side on one libcurl multi handle. Adding a fetch only queues
// it; waiting moves queued fetches into free slots, drives libcurl and returns the ended ones
// under their callers' ids. Running transfers are keyed by their easy handle, because libcurl
// names a finished transfer by it. Transfers advance only inside wait(), so the caller has to keep
// calling it until nothing is pending.
double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// At least one slot is kept: with none, queued fetches would never start and wait() would return
// empty lists.
CurlMultiFetcher::CurlMultiFetcher(std::size_t maxTransfers, std::string extraCaFile)
    : m_maxTransfers(std::max<std::size_t>(maxTransfers, 1)), m_extraCaFile(std::move(extraCaFile))
{
    if (CurlTransfer::libraryReady())
        m_multi = curl_multi_init();
}

CurlMultiFetcher::~CurlMultiFetcher()
{
    clear();
    if (m_multi)
        curl_multi_cleanup(m_multi);
}

void CurlMultiFetcher::add(int id, const wxString& url, const FetchLimits& limits)
{
    m_queue.push_back(Queued{id, url, limits});
}

void CurlMultiFetcher::clear()
{
    // Each handle leaves the multi handle before its transfer, which owns it, is destroyed.
    for (auto& running : m_running)
        curl_multi_remove_handle(m_multi, running.first);
    m_running.clear();
    m_queue.clear();
}

void CurlMultiFetcher::startQueued(std::vector<std::pair<int, FetchResult>>* ended)
{
    while (m_running.size() < m_maxTransfers && !m_queue.empty()) {
        Queued next = std::move(m_queue.front());
        m_queue.pop_front();
        auto transfer = std::make_unique<CurlTransfer>(next.url, next.limits, m_extraCaFile);
        CURL* handle = transfer->handle();
        // A refused fetch takes no slot and the loop goes on. A transfer without a handle brings
        // its own reason, such as a bad address; the other two cases get the general one below.
        if (!handle || !m_multi || curl_multi_add_handle(m_multi, handle) != CURLM_OK) {
            FetchResult refused = transfer->result();
            if (refused.failureReason.empty())
                refused.failureReason = _("could not start the network library");
            ended->emplace_back(next.id, std::move(refused));
            continue;
        }
        m_running.emplace(handle, Running{next.id, std::move(transfer)});
    }
}

std::vector<std::pair<int, FetchResult>> CurlMultiFetcher::wait(double seconds)
{
    std::vector<std::pair<int, FetchResult>> ended;
    const double until = monotonicSeconds() + std::max(0.0, seconds);
    for (;;) {
        startQueued(&ended);
        // Nothing running here means the queue is empty too, as there is at least one slot.
        if (!ended.empty() || m_running.empty())
            return ended;
        int stillRunning = 0;
        curl_multi_perform(m_multi, &stillRunning);
        int queuedMessages = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queuedMessages)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* handle = message->easy_handle;
            // The code is copied now because removing the handle invalidates the message.
            const CURLcode code = message->data.result;
            auto found = m_running.find(handle);
            if (found == m_running.end())
                continue;
            curl_multi_remove_handle(m_multi, handle);
            // finish() still reads from the handle, so the erase that destroys the transfer comes
            // after it.
            ended.emplace_back(found->second.id, found->second.transfer->finish(code));
            m_running.erase(found);
        }
        if (!ended.empty()) {
            startQueued(&ended); // the freed slots go to the next pages at once
            return ended;
        }
        const double left = until - monotonicSeconds();
        if (left <= 0)
            return ended;
        // Rounded up so that a last 0.4 ms polls for 1 ms instead of spinning at 0; one poll lasts
        // at most 1000 ms.
        const int pollMs = static_cast<int>(std::ceil(std::min(left, 1.0) * 1000));
        curl_multi_poll(m_multi, nullptr, 0, pollMs, nullptr);
    }
}
