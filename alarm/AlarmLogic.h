// SPDX-License-Identifier: GPL-3.0-or-later
// When a tick reaches the armed minute, and what a finished check does to the alarm. The current
// time is always a parameter. No GUI dependencies.
#pragma once

#include "alarm/ConditionCheck.h"

#include <wx/arrstr.h>

#include <ctime>

// A local wall-clock minute, counted on a plain calendar (no time zone), so that comparisons
// follow the clock on the wall: a DST gap skips minutes, a DST fall-back repeats them.
struct WallClock {
    long long minutes = 0; // minutes since 1970-01-01 00:00 on the wall clock

    static WallClock fromDate(int year, int month, int day, int hour, int minute);
    static WallClock fromTm(const std::tm& tm);
    // The calendar date and time of day, with the seconds at 0 and daylight saving time unknown
    // (tm_isdst -1), ready for mktime.
    std::tm toTm() const;
    int hour() const;
    int minute() const;
};

// The alarm state that the armed-time spins do not hold: where the window for
// "reached" starts, which armed minute was already handled, and the time this alarm was armed
// for, from which every matched delay counts.
class AlarmTracker {
public:
    // Arming at `now`: an armed time equal to now's minute counts as reached, unless
    // `includeNow` is false (arming again right after an alarm in that minute); an earlier one
    // means tomorrow.
    void arm(const WallClock& now, bool includeNow = true);

    struct TickCheck {
        bool reached = false;
        int lateMinutes = 0;      // > 0 when the armed minute passed between two ticks
        WallClock occurrence;     // the armed minute that was reached
    };
    // A timer tick at `now` with the armed time armedHour:armedMinute. Reached when that minute
    // lies after the previous tick (or the arming) and at or before now, and was not handled
    // before (a repeated DST hour does not ring twice).
    TickCheck onTick(const WallClock& now, int armedHour, int armedMinute);

    // The first occurrence of armedHour:armedMinute that a later tick can reach: after the
    // previous tick (or the arming) and not yet handled. Meaningless for an out-of-range time.
    WallClock nextOccurrence(int armedHour, int armedMinute) const;

    // The armed minute that the first check of this alarm ran for; delays count from it.
    bool hasBase() const { return m_hasBase; }
    const WallClock& base() const { return m_base; }
    void setBaseIfUnset(const WallClock& occurrence);

private:
    WallClock m_previous;
    bool m_hasPrevious = false;
    WallClock m_handled;
    bool m_hasHandled = false;
    WallClock m_base;
    bool m_hasBase = false;
};

// The longest delay a condition can give; larger stored values are capped to it.
constexpr int kMaxDelayMinutes = 23 * 60 + 59;

// hour:minute moved later by delayMinutes (0..kMaxDelayMinutes), wrapping past midnight.
void addDelay(int hour, int minute, int delayMinutes, int* newHour, int* newMinute);

struct TickOutcome {
    enum class Action { Sound, Delay, Deactivate };
    Action action = Action::Sound;
    bool moveArmedTime = false; // Delay outside a test run
    bool setCompleteCancelled = false;
    int newHour = 0;
    int newMinute = 0;
    wxArrayString log; // each line begins with "\n"
};

// What the tick does with a finished check. `now` is the minute the tick began at; in a real
// tick `base` is the armed minute this alarm's first check ran for (null in a test run or when
// unknown), from which a delay counts.
TickOutcome decideAfterCheck(const CheckResult& check, const WallClock& now, bool testRun,
                             const WallClock* base);

// What finding `found` at the alarm time would do, in one sentence (Check Now's wording), by the same
// rule as the alarm itself.
wxString describeVerdict(const CheckResult& found);

// Monday = 0 ... Sunday = 6, of the day `w` falls on.
int weekdayOf(const WallClock& w);
