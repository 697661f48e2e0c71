// SPDX-License-Identifier: GPL-3.0-or-later
// The walk over the conditions newest first, and what a found condition means.
#include "alarm/ConditionCheck.h"

#include "conditions/ConditionList.h"

#include <algorithm>
#include <climits>

// Conditions are loaded from the configuration into records, a walk picks the record that decides,
// and its fields are copied into a result. The walk keeps no state between calls, so it can be
// repeated as pages arrive. Its decision points into the caller's vector, which must stay alive
// and unchanged while that pointer is used.
double checkBudgetForSecond(int second)
{
    const double left = kCheckDecidedBySecond - kCheckGraceSeconds - second;
    // Second 0 leaves 55, capped to 50; second 20 leaves 35; second 45 leaves 10, raised to 25.
    return std::clamp(left, kCheckBudgetSeconds / 2, kCheckBudgetSeconds);
}

bool gave(const ConditionRecord& record, const AppliedDelay& delay)
{
    const CancellationCondition& c = record.condition;
    // A complete cancellation has no delay to match. Totals are compared, so 1 h 30 min equals 0 h
    // 90 min.
    return !c.completeCancellation && c.url == delay.url && c.text == delay.phrase &&
           static_cast<long long>(c.hr) * 60 + c.min == delay.delayMinutes;
}

CheckResult matchOf(const ConditionRecord& record, int notChecked)
{
    const CancellationCondition& c = record.condition;
    CheckResult result;
    result.kind = CheckResult::Kind::Match;
    result.index = record.index;
    // Hand-edited values can be huge; the sum must not overflow.
    const long long delay = static_cast<long long>(c.hr) * 60 + c.min;
    result.delayMinutes = static_cast<int>(std::clamp<long long>(delay, INT_MIN, INT_MAX));
    result.completeCancellation = c.completeCancellation;
    result.phrase = c.text;
    result.url = c.url;
    result.description = c.GetDescription();
    result.notChecked = notChecked;
    return result;
}

WalkDecision walkNewestFirst(const std::vector<ConditionRecord>& newestFirst,
                             const std::function<PageState(int index)>& pages)
{
    WalkDecision decision;
    for (const ConditionRecord& record : newestFirst) {
        // Skipped before its page is asked about, so a disabled condition cannot hold up the
        // decision.
        if (!record.condition.enabled)
            continue;
        switch (pages(record.index)) {
        case PageState::Awaited:
            return decision; // a newer condition may still decide
        case PageState::Found:
            // A delay this occurrence has already had is found again: older conditions decide.
            if (record.spent && !record.condition.completeCancellation)
                continue;
            decision.decided = true;
            decision.found = &record;
            return decision;
        case PageState::NotFound:
            break;
        }
    }
    // Also reached with no records at all. An undecided walk has a null found too, so decided must
    // be tested first.
    decision.decided = true;
    return decision;
}

std::vector<ConditionRecord> conditionRecords(wxConfigBase& config, bool* countFound)
{
    *countFound = conditionCountStored(config);
    std::vector<ConditionRecord> records;
    // Nothing sorts the records later: the walk relies on the order given here.
    for (int index : storedConditionIndices(config)) {
        ConditionRecord record;
        record.index = index;
        record.condition = CancellationCondition(&config, index);
        records.push_back(record);
    }
    return records;
}
