// The walk over the stored conditions, newest first, that decides whether a posted delay or
// cancellation applies. No GUI dependencies: the page download is a parameter.
#pragma once

#include "conditions/CancellationCondition.h"

#include <functional>

struct CheckResult {
    enum class Kind { CountMissing, NoMatch, Match };
    Kind kind = Kind::NoMatch;
    int delayMinutes = 0;         // hr * 60 + min of the matched condition, as stored
    bool completeCancellation = false;
    int index = -1;               // the matched condition
    wxString description;         // its one-line description
    int notChecked = 0;           // enabled conditions skipped because the time ran out
};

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

struct CheckEnvironment {
    // Returns the page's visible text, or "" after a failure it has reported itself. The second
    // argument is the most time in seconds the download may take.
    std::function<wxString(const wxString& url, long timeoutSeconds)> download;
    // Optional: told the index of the condition whose page `download` fetches next.
    std::function<void(int index)> willDownload;
    // A monotonic clock in seconds.
    std::function<double()> seconds;
    // Appends one line (beginning with "\n") to the log.
    std::function<void(const wxString&)> log;
    double budgetSeconds = kCheckBudgetSeconds;
};

CheckResult walkConditions(wxConfigBase& config, const CheckEnvironment& env);
