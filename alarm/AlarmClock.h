// SPDX-License-Identifier: GPL-3.0-or-later
// alarm/: the alarm clock object, the tick and delay decisions, the condition walk and the check program's protocol and runner; wx base only.
// The alarm clock's whole state and every decision about it: arming, repeat days, the timer
// ticks, the condition check's start and outcome, ringing, snoozing, missed alarms, the next ring
// and what the window shows. The time is always a parameter; nothing here touches a window, a
// timer or the network.
#pragma once

#include "alarm/AlarmLogic.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <optional>
#include <vector>

// What the window must do after a call, in this order: append the log lines, start the sound,
// send the notifications, stop or start the things named. Everything not named stays as it is.
struct AlarmSteps {
    enum class Timer { Keep, Start, Stop };
    wxArrayString log;         // each text begins with "\n"
    bool cancelCheck = false;  // end the running check; its result is not wanted
    bool startCheck = false;   // start a check of the conditions
    double checkBudgetSeconds = 0; // how long that check may take
    bool ring = false;         // loop the alarm sound and show the "Alarm!" box
    // A round of the ring ended unanswered: stop the sound, the "Alarm!" box stays up.
    bool pauseSound = false;
    // The pause between rounds is over: loop the sound again under the box that is still up.
    bool resumeSound = false;
    // The ring's own notification ("Alarm — 6:30", with "Stop" and "Snooze"), sent with `ring`.
    wxString ringNotice;
    Timer timer = Timer::Keep; // the 30-second timer: ticks are needed, or no longer
    // Sentences for desktop notifications: the armed alarm's check could not reach a page, delayed
    // the alarm or switched it off, or the alarm was missed. None for a plain ring or a test run.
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

// "N minutes", "1 minute": the one place where a count of minutes is put into words.
wxString minutesText(int minutes);
// The "Alarm!" box's snooze button: "Snooze 9 minutes".
wxString snoozeButtonText(int minutes);

class AlarmClock {
public:
    // Where the alarm stands. Exactly one at a time.
    enum class Phase {
        NotArmed,
        Armed,      // waiting for the set time (of a chosen day)
        Checking,   // the armed minute came; the conditions are being checked
        Delayed,    // a check moved the alarm later; waiting for that time
        Sounding,   // the "Alarm!" box is up for the armed alarm
        Snoozed,    // the armed alarm sounds again at the snooze's end
        OffForToday // a posted cancellation switched today's alarm off
    };
    // A test run ("Test Alarm") beside the phase: it never changes the armed alarm.
    enum class TestRun { None, Checking, Sounding, Snoozed };

    // An alarm nobody answers sounds this many rounds, with a snooze's pause between them.
    static constexpr int kRingRounds = 3;
    // How late an alarm may still ring after the computer slept through its time.
    static constexpr int kDefaultLateLimitMinutes = 60;

    // Shows a stored time in the armed-time spins without arming.
    void restore(int hour, int minute, int repeatDays);
    // Minutes after which an alarm whose time passed unseen (the computer slept) is not rung
    // but reported as missed; 0 rings however late.
    void setLateLimit(int minutes) { m_lateLimitMinutes = minutes < 0 ? 0 : minutes; }
    // How long one round of an unanswered ring sounds, and how long a snooze (and the pause between
    // two rounds) lasts; each at least a minute. A ring already under way keeps its round's end.
    void setRingTimes(int ringMinutes, int snoozeMinutes);
    int snoozeMinutes() const { return m_snoozeMinutes; }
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
    AlarmSteps checkFinished(const CheckResult& result, const WallClock& now, int second = 0);
    // The user dismissed the "Alarm!" box, or asked to hear it again in snoozeMinutes().
    AlarmSteps dismiss(const WallClock& now);
    AlarmSteps snooze(const WallClock& now, int second);

    AlarmView view(const WallClock& now) const;
    // The minute the armed alarm will next sound, or none. While its check runs or it sounds,
    // a minute not after `now`. Test runs do not count: they never change the armed alarm.
    std::optional<WallClock> nextRing(const WallClock& now) const;

    Phase phase() const { return m_phase; }
    TestRun testRunState() const { return m_test; }
    bool armed() const;
    bool checkRunning() const { return m_phase == Phase::Checking || m_test == TestRun::Checking; }
    // The "Alarm!" box is up (its sound may be paused between rounds, or over).
    bool sounding() const { return m_phase == Phase::Sounding || m_test == TestRun::Sounding; }
    // Where the ring under the box stands; Ringing when no box is up.
    enum class Round { Ringing, Paused, Unanswered };
    Round round() const { return m_round; }
    int roundNumber() const { return m_roundNumber; }
    // True while the running check is a test run's.
    bool testAlarm() const { return m_test == TestRun::Checking; }
    int repeatDays() const { return m_repeatDays; }
    // The delays that have moved the current occurrence of the alarm: found again, they do not
    // decide its next check.
    const std::vector<AppliedDelay>& appliedDelays() const { return m_appliedDelays; }
    int setHour() const { return m_setHour; }
    int setMinute() const { return m_setMinute; }

private:
    // What the label reports beside the phase, until the alarm is armed again or its day's outcome.
    enum class Trouble { None, TimerError, ConnectionFailure };

    AlarmSteps startCheck(const WallClock& now, int second, bool test);
    AlarmSteps startRinging(bool test, const WallClock& now, int second);
    // Moves the ring under the box to its next round, or pause, when the current one's time is up.
    void nextRound(const WallClock& now, int second, AlarmSteps* steps);
    // The alarm due at `due` was slept through until `now`, past the late limit: told, not rung.
    void missed(const WallClock& due, const WallClock& now, AlarmSteps* steps);
    // After the day's outcome (a ring answered, a cancellation, a missed alarm): the next chosen
    // day, or `otherwise` when the alarm does not repeat.
    void afterOutcome(const WallClock& now, Phase otherwise, AlarmSteps* steps);
    // The set time's next occurrence on a chosen day, as the tracker sees it.
    WallClock nextSetTime() const;
    bool ticksNeeded() const;
    // Adds the timer step that the state now asks for.
    AlarmSteps& settle(AlarmSteps& steps) const;

    Phase m_phase = Phase::NotArmed;
    TestRun m_test = TestRun::None;
    Trouble m_trouble = Trouble::None;
    bool m_automatic = false;
    int m_lateLimitMinutes = kDefaultLateLimitMinutes;
    int m_ringMinutes = 10;
    int m_snoozeMinutes = 9;
    int m_setHour = 0;   // as the user set it
    int m_setMinute = 0;
    int m_hour = 0;      // the armed time: the set time, or where a delay moved it
    int m_minute = 0;
    int m_repeatDays = repeat_days::kNone;
    AlarmTracker m_tracker;
    std::vector<AppliedDelay> m_appliedDelays; // Delayed, and its check

    WallClock m_checkBegan;          // Checking, or a test run's check: the minute it began at
    bool m_checkFailedPage = false;  // that check could not reach a page
    long long m_snoozeUntilSecond = 0;     // Snoozed: wall-clock seconds
    long long m_testSnoozeUntilSecond = 0; // a test run's snooze
    long long m_cancelledDay = 0;    // OffForToday: the day (in days since 1970) it came
    // The ring under the "Alarm!" box. Its rounds are a sub-state of the box being up (Sounding, or
    // a test run's Sounding) rather than phases of their own: whether it sounds or pauses, the same
    // box answers it, and the armed alarm's phase and the test run keep meaning what they meant.
    // An unanswered ring no longer holds the armed alarm: see nextRound().
    Round m_round = Round::Ringing;
    int m_roundNumber = 0;           // 1 to kRingRounds
    long long m_roundEndSecond = 0;  // when the round, or the pause, ends
    wxString m_ringName;             // "6:30": the alarm the ring is for
};
