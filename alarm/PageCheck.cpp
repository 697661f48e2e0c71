// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching the conditions' pages at once, retrying passing failures last, and deciding newest first.
#include "alarm/PageCheck.h"

#include "text/PhraseMatch.h"
#include "text/TextExtract.h"
#include "web/CurlFetcher.h"
#include "web/CurlMultiFetcher.h"

#include <wx/translation.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace {

struct Page {
    const ConditionRecord* record = nullptr;
    PageState state = PageState::Awaited;
    bool triedOnce = false;
    double retryAt = -1; // a passing failure waits here to be tried again; -1: none
    wxString lastFailure;
};

void tell(const std::function<void(const wxString&)>& to, const wxString& text)
{
    if (to)
        to(text);
}

// The page's visible text; a page with none is told once.
ExtractedText textOf(const wxString& url, const FetchResult& result, const PageCheckEvents& events)
{
    if (events.page)
        events.page(result.body);
    ExtractedText extracted = extractText(result.body, result.contentType);
    if (!extracted.problem.empty())
        // TRANSLATORS: %1$s is the page's address, %2$s why it has no text, e.g. "empty page".
        tell(events.log, "\n" + wxString::Format(_("No text found at %1$s: %2$s."), url, extracted.problem));
    return extracted;
}

void tellFailure(const wxString& url, const wxString& reason, const PageCheckEvents& events)
{
    // TRANSLATORS: written in capitals as a warning.
    tell(events.log, wxString("\n") + _("CONNECTION FAILURE"));
    tell(events.label, _("CONNECTION FAILURE"));
    // TRANSLATORS: %1$s is the page's address, %2$s why it could not be fetched, e.g. "timed out after 20 s".
    tell(events.log, "\n" + wxString::Format(_("Could not fetch %1$s: %2$s."), url, reason));
}

} // namespace

CheckResult checkPages(const std::vector<ConditionRecord>& newestFirst, const PageCheckOptions& options,
                       const PageCheckEvents& events)
{
    const double deadline = monotonicSeconds() + options.budgetSeconds;
    // Each page keeps its own limits; at the deadline whatever is still running is given up.
    CurlMultiFetcher fetcher(options.maxTransfers, options.extraCaFile);
    std::map<int, Page> pages;
    for (const ConditionRecord& record : newestFirst) {
        if (!record.condition.enabled || pages.count(record.index))
            continue;
        pages[record.index].record = &record;
        fetcher.add(record.index, record.condition.url, options.limits);
    }
    const auto stateOf = [&](int index) {
        const auto page = pages.find(index);
        return page == pages.end() ? PageState::NotFound : page->second.state;
    };

    WalkDecision decision = walkNewestFirst(newestFirst, stateOf);
    while (!decision.decided) {
        double now = monotonicSeconds();
        if (now >= deadline)
            break;
        // Passing failures go last: only once every page has had its first try.
        const bool everyPageTried =
            std::all_of(pages.begin(), pages.end(), [](const auto& p) { return p.second.triedOnce; });
        double wait = deadline - now;
        for (auto& [index, page] : pages) {
            if (page.retryAt < 0 || !everyPageTried)
                continue;
            if (page.retryAt <= now) {
                page.retryAt = -1;
                fetcher.add(index, page.record->condition.url, options.limits);
            } else {
                wait = std::min(wait, page.retryAt - now);
            }
        }
        if (fetcher.pending() == 0) { // only retries are left, none due yet
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            continue;
        }
        for (const auto& [index, result] : fetcher.wait(wait)) {
            Page& page = pages[index];
            const CancellationCondition& c = page.record->condition;
            page.triedOnce = true;
            if (events.fetch)
                events.fetch(index, result.ok, result.failureReason);
            if (result.ok) {
                page.state = phraseFound(textOf(c.url, result, events).text, c.text, c.match) ? PageState::Found
                                                                                              : PageState::NotFound;
                continue;
            }
            page.lastFailure = result.failureReason;
            now = monotonicSeconds();
            if (result.transient && deadline - now - options.retryDelaySeconds >= 1.0) {
                page.retryAt = now + options.retryDelaySeconds;
                // TRANSLATORS: %1$s is the page's address, %2$s why it failed, e.g. "connection refused".
                tell(events.log, "\n" + wxString::Format(_("Trying %1$s again in a few seconds: %2$s."), c.url,
                                                         result.failureReason));
                continue;
            }
            page.state = PageState::NotFound;
            tellFailure(c.url, result.failureReason, events);
        }
        decision = walkNewestFirst(newestFirst, stateOf);
    }
    fetcher.clear();

    int notChecked = 0;
    if (!decision.decided) {
        for (const ConditionRecord& record : newestFirst) {
            auto page = pages.find(record.index);
            if (page == pages.end() || page->second.state != PageState::Awaited)
                continue;
            ++notChecked;
            page->second.state = PageState::NotFound;
            const wxString why = page->second.lastFailure.empty()
                                     ? _("its page did not answer")
                                     // TRANSLATORS: %s is why the page failed, e.g. "connection refused".
                                     : wxString::Format(_("its page failed: %s"), page->second.lastFailure);
            // TRANSLATORS: %1$s is the condition's description: its phrase, what it does and its page's address;
            // %2$s why it was not checked, "its page did not answer" or "its page failed: ...".
            tell(events.log, "\n" + wxString::Format(_("No time left to check %1$s (%2$s); it counts as not found."),
                                                     record.condition.GetDescription(), why));
        }
        decision = walkNewestFirst(newestFirst, stateOf);
    }
    if (decision.found)
        return matchOf(*decision.found, notChecked);
    CheckResult none;
    none.notChecked = notChecked;
    return none;
}

CheckResult checkInDetail(const ConditionRecord& record, const PageCheckOptions& options,
                          const PageCheckEvents& events, CheckAnswer* answer)
{
    const CancellationCondition& c = record.condition;
    FetchLimits limits = options.limits;
    const long budget = std::max(1L, static_cast<long>(std::floor(options.budgetSeconds)));
    limits.transferTimeoutSeconds = std::clamp(budget, 1L, limits.transferTimeoutSeconds);
    limits.connectTimeoutSeconds = std::clamp(budget, 1L, limits.connectTimeoutSeconds);
    const FetchResult result = CurlFetcher(limits, options.extraCaFile).fetch(c.url);
    if (events.fetch)
        events.fetch(record.index, result.ok, result.failureReason);
    *answer = CheckAnswer();
    if (!result.ok) {
        tellFailure(c.url, result.failureReason, events);
        answer->reason = result.failureReason;
        return CheckResult();
    }
    const ExtractedText extracted = textOf(c.url, result, events);
    *answer = answerForPage(extracted.text, c.text, c.match);
    answer->builtByScript = extracted.builtByScript;
    return answer->found ? matchOf(record) : CheckResult();
}
