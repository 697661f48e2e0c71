// SPDX-License-Identifier: GPL-3.0-or-later
// The check program's work: every enabled condition's page fetched at the same time, each read into
// text and searched for its phrase, and the walk newest first deciding as soon as it can. No page
// may silence another: a page that hangs costs only its own time. No GUI dependencies.
#pragma once

#include "alarm/CheckAnswer.h"
#include "alarm/ConditionCheck.h"
#include "web/PageFetcher.h"

#include <functional>
#include <string>
#include <vector>

// What the check tells as it goes.
struct PageCheckEvents {
    std::function<void(const wxString& text)> log;   // a log-pane text, beginning with "\n"
    std::function<void(const wxString& text)> label; // the alarm-state label, on red
    std::function<void(int index, bool ok, const wxString& reason)> fetch; // each fetch's end
    std::function<void(const std::string& body)> page; // each page that arrived, as sent
};

struct PageCheckOptions {
    double budgetSeconds = kCheckBudgetSeconds;
    // A page that failed for a passing reason is tried again once every page has had its first
    // try, no sooner than this after its failure, while the budget allows.
    double retryDelaySeconds = 3;
    std::size_t maxTransfers = 8;
    FetchLimits limits;
    std::string extraCaFile; // as for CurlFetcher
};

// Checks the conditions (newest first) and decides. Conditions whose pages were not heard in time
// are named in the log, one line each, and count as not found.
CheckResult checkPages(const std::vector<ConditionRecord>& newestFirst, const PageCheckOptions& options,
                       const PageCheckEvents& events);

// "Check Now": the one condition's page, fetched once (the user is waiting), and the answer.
CheckResult checkInDetail(const ConditionRecord& record, const PageCheckOptions& options,
                          const PageCheckEvents& events, CheckAnswer* answer);
