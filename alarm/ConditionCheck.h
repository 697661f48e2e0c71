// SPDX-License-Identifier: GPL-3.0-or-later
// The conditions as a check gets them, and the walk newest first that decides which one, if any,
// was found: the one rule for the alarm, Test Alarm, Check Now and the command line. No GUI
// dependencies; the pages are fetched elsewhere.
#pragma once

#include "conditions/CancellationCondition.h"

#include <functional>
#include <vector>

// One stored condition as a check sees it.
struct ConditionRecord {
    int index = -1; // where it is stored
    CancellationCondition condition{false, -1, -1, wxString(), wxString()};
    // Its delay already moved this occurrence of the alarm: found again, it does not decide.
    bool spent = false;
};

// The conditions stored in `config` now, newest first, as a check gets them: every group below the
// count, enabled or not. *countFound is false when the store holds no count.
std::vector<ConditionRecord> conditionRecords(wxConfigBase& config, bool* countFound);

// A delay that has moved an occurrence of the alarm, known by the condition it came from (by what
// it says, as the stored list may change meanwhile).
struct AppliedDelay {
    wxString url;
    wxString phrase;
    int delayMinutes = 0;
};

// Whether the record's condition is the one that gave `delay`.
bool gave(const ConditionRecord& record, const AppliedDelay& delay);

struct CheckResult {
    enum class Kind { CountMissing, NoMatch, Match };
    Kind kind = Kind::NoMatch;
    int index = -1;               // the matched condition
    int delayMinutes = 0;         // hr * 60 + min of the matched condition, as stored
    bool completeCancellation = false;
    wxString phrase;              // its phrase and address
    wxString url;
    wxString description;         // its one-line description
    int notChecked = 0;           // enabled conditions whose pages were not heard in time
};

// The result that the condition of `record` was found.
CheckResult matchOf(const ConditionRecord& record, int notChecked = 0);

// Seconds the whole walk may take, so that the decision falls inside the armed minute.
constexpr double kCheckBudgetSeconds = 50.0;

// The second of the armed minute by which a check started by a timer tick has decided, even when
// its program has to be stopped: the alarm rings inside the armed minute.
constexpr int kCheckDecidedBySecond = 57;
// How long past its budget a check program may run before it is stopped.
constexpr double kCheckGraceSeconds = 2.0;

// The budget for a check that starts `second` seconds into a minute. A timer tick comes at most
// 30 s into the armed minute; such a check, grace included, has decided by kCheckDecidedBySecond.
// A later one (a late tick after a sleep) gets half the full budget, and a test run all of it.
double checkBudgetForSecond(int second);

// How far the check has got with one condition's page.
enum class PageState {
    Awaited,  // not fetched yet, or being fetched (again)
    Found,    // the phrase is on it
    NotFound, // the page was read and the phrase is not on it, or it could not be fetched
};

// The walk newest first: the first enabled condition found whose delay is not spent decides. While
// the page of a newer enabled condition is still awaited there is no decision yet. `pages` says how
// far each condition (by index) has got; records must be newest first.
struct WalkDecision {
    bool decided = false;
    const ConditionRecord* found = nullptr; // null: nothing found, the alarm rings
};
WalkDecision walkNewestFirst(const std::vector<ConditionRecord>& newestFirst,
                             const std::function<PageState(int index)>& pages);
