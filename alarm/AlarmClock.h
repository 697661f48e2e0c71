// alarm/: the alarm clock object, the tick and delay decisions, the condition walk and the check program's protocol and runner; wx base only.
// The alarm clock's whole state and every decision about it: arming, repeat days, the timer
// ticks, the condition check's start and outcome, ringing, snoozing and what the window shows.
// The time is always a parameter; nothing here touches a window, a timer or the network.
#pragma once

#include "alarm/AlarmLogic.h"

#include <wx/arrstr.h>
#include <wx/string.h>

// What the window must do after a call, in this order: append the log lines, stop or start the
// things named. Everything not named stays as it is.
struct AlarmSteps {
    wxArrayString log;         // each text begins with "\n"
    bool cancelCheck = false;  // end the running check; its result is not wanted
    bool startCheck = false;   // start a check of the conditions
    double checkBudgetSeconds = 0; // how long that check may take
    bool ring = false;         // loop the alarm sound and show the "Alarm!" box
    // Sentences for desktop notifications, one each, when the armed alarm's check has ended: it
    // could not reach a page, it delayed the alarm, it switched it off. None for a plain ring or
    // a test run.
    wxArrayString notify;
};

// What the window shows: the alarm-state label, the armed-time spins and the tray tooltip.
struct AlarmView {
    enum class Colour { Yellow, Red };
    wxString label;
    Colour colour = Colour::Red;
    int hour = 0;   // the armed time (delayed or as set)
    int minute = 0;
    wxString tooltip;
};

// Days of the week as a set of bits, Monday the lowest. 0 means a one-shot alarm.
namespace repeat_days {
constexpr int kNone = 0;
constexpr int kMonday = 1 << 0;
constexpr int kFriday = 1 << 4;
constexpr int kSaturday = 1 << 5;
constexpr int kSunday = 1 << 6;
constexpr int kWeekdays = 0x1f;
constexpr int kAll = 0x7f;
bool includes(int days, int weekday); // weekday: Monday = 0
} // namespace repeat_days

class AlarmClock {
public:
    static constexpr int kSnoozeMinutes = 9;

    // Shows a stored time in the armed-time spins without arming.
    void restore(int hour, int minute, int repeatDays);
    // "Set Alarm" (automatic: the auto-start at launch). The time is the user's; days are a set
    // of repeat days. An out-of-range time (from a hand-edited store) does not arm.
    AlarmSteps arm(int hour, int minute, int repeatDays, bool automatic, const WallClock& now);
    // The 30-second timer could not be started: no ticks will come.
    void timerFailed();
    // A tick of the 30-second timer at `now`, `second` seconds into that minute.
    AlarmSteps tick(const WallClock& now, int second);
    // "Test Alarm": runs the check at once; whatever it finds never changes the real alarm.
    AlarmSteps testRun(const WallClock& now);
    // The running check could not reach a page.
    void connectionFailure();
    // The running check has decided. `now` is when it finished.
    AlarmSteps checkFinished(const CheckResult& result, const WallClock& now);
    // The user dismissed the "Alarm!" box, or asked to hear it again in kSnoozeMinutes.
    AlarmSteps dismiss(const WallClock& now);
    AlarmSteps snooze(const WallClock& now, int second);

    AlarmView view(const WallClock& now) const;
    // Whether ticks are still needed: a ring or a snooze is to come.
    bool timerNeeded() const { return m_armed || m_snoozed; }

    bool armed() const { return m_armed; }
    bool checkRunning() const { return m_checkRunning; }
    bool sounding() const { return m_sounding; }
    bool snoozed() const { return m_snoozed; }
    // True while the running check is a test run's.
    bool testAlarm() const { return m_checkRunning && m_checkIsTest; }
    // Today's alarm was switched off by a posted cancellation.
    bool completeCancelled() const { return m_completeCancelled; }
    int repeatDays() const { return m_repeatDays; }
    int setHour() const { return m_setHour; }
    int setMinute() const { return m_setMinute; }

private:
    AlarmSteps startRealCheck(const WallClock& now, int second);
    AlarmSteps startRinging(bool real);
    // After the day's outcome (a ring dismissed, a cancellation): the next chosen day, or off.
    void afterOutcome(const WallClock& now, AlarmSteps* steps);
    bool delayed() const;

    bool m_armed = false;
    bool m_automatic = false;
    bool m_timerError = false;
    int m_setHour = 0;   // as the user set it
    int m_setMinute = 0;
    int m_hour = 0;      // the armed time: the set time, or where a delay moved it
    int m_minute = 0;
    int m_repeatDays = repeat_days::kNone;
    AlarmTracker m_tracker;

    bool m_checkRunning = false;
    bool m_checkIsTest = false;
    WallClock m_checkNow; // the minute the running check began at

    bool m_sounding = false;
    bool m_ringIsReal = false; // the ring belongs to the armed alarm, not to a test run
    bool m_snoozed = false;
    bool m_snoozeIsReal = false;
    long long m_snoozeUntilSecond = 0; // wall-clock seconds

    bool m_connectionFailure = false;
    bool m_checkFailedPage = false; // the running check could not reach a page
    bool m_completeCancelled = false;
    long long m_cancelledDay = 0; // the day (in days since 1970) the cancellation came
};
