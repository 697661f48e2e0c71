// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm clock object through whole mornings: each case is a script of user actions, timer
// ticks and check results at given times, with what the clock must ask for and show after each.
#include "alarm/AlarmClock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// March 2024: the 8th is a Friday, the 11th a Monday.
WallClock at(int day, int hour, int minute)
{
    // Month and year are fixed here, so a test names a moment by day, hour and minute. Days far
    // enough apart cross a weekend: 8 to 11 runs from Friday to Monday, which the repeat-day cases
    // rely on.
    return WallClock::fromDate(2024, 3, day, hour, minute);
}

// A default-built result stands for a check that found nothing. The tests depend on its default
// kind not being Match, because such a result has to make a pending alarm ring.
CheckResult noMatch()
{
    return CheckResult{};
}

// With `cancel` set the result switches the alarm off for the day, and the delay no longer
// matters: one script passes match(90, true) and still expects "Off for Today" instead of a ring
// at 8:00.
CheckResult match(int delayMinutes, bool cancel = false)
{
    CheckResult r;
    r.kind = CheckResult::Kind::Match;
    r.delayMinutes = delayMinutes;
    r.completeCancellation = cancel;
    r.index = 0;
    r.phrase = "Center School";
    r.url = "http://closings.example/a";
    r.description = "Center School -- test";
    return r;
}

// Selects the AlarmClock call that the test body makes for a step. Quiet is the odd one: it stands
// for a whole stretch of ticks, not a single call.
enum class Do { Arm, Tick, Test, Finish, Dismiss, Snooze, Quiet };

// One action together with what must follow from it. The bool expectations default to false and
// are compared for every action except Quiet, so leaving one out asserts that the clock does not
// ask for it. The optional ones are compared when set; an empty one is normally not checked at
// all, with `notice` as the exception.
struct Step {
    Do what;
    WallClock now;
    // Second within the minute of `now`. Tick, Finish and Snooze pass it on, and the other actions
    // ignore it.
    int second = 0;
    CheckResult result{};        // Finish
    int repeatDays = 0;          // Arm
    int hour = 6, minute = 30;   // Arm
    // The end is exclusive: the last tick comes at second 30 of the minute before. A script can
    // therefore follow with its own tick at `until`, the one expected to start a check or ring.
    WallClock until{};           // Quiet: ticks twice a minute from `now` up to `until`, asking nothing
    // What the clock must ask for after this step.
    bool startCheck = false;
    bool ring = false;
    bool cancelCheck = false;
    bool pause = false;    // the sound stops, the box stays
    bool resume = false;   // the sound starts again under the box
    // When empty, a Tick step must send no notification, while for the other actions nothing is
    // asserted. A check that ends in a delay does send one, and the scripts need not spell it out.
    std::optional<std::string> notice{};  // the one desktop notification sent, if any
    // Carries no day, so 6:30 today and 6:30 on Monday compare equal. Pair it with a tooltip
    // expectation where the day matters.
    std::optional<std::string> next{};    // nextRing(now) as "H:MM", or "none"
    // Setting this also makes the test body check whether the label's colour is yellow.
    std::optional<std::string> label{};   // view(now) afterwards
    std::optional<std::string> tooltip{};
    std::optional<std::string> logs{};    // one of the logged lines contains this
    std::optional<std::pair<int, int>> shown{}; // the armed-time spins
};

// The defaults match those in Step, so most scripts arm for 6:30 without repeat days. With a time
// already past, as in arming at 21:00 on the 7th, the alarm belongs to the next day.
Step arm(WallClock now, int days = 0, int hour = 6, int minute = 30)
{
    // Only the first two members are given; the rest take their default initializers, which means
    // no expectations yet. The order of the first two members in Step therefore matters to all
    // these builders.
    Step s{Do::Arm, now};
    s.repeatDays = days;
    s.hour = hour;
    s.minute = minute;
    return s;
}

Step tick(WallClock now, int second = 0)
{
    Step s{Do::Tick, now};
    s.second = second;
    return s;
}

// Use it for time in which nothing may start or sound. Chaining flag or log expectations onto it
// has no use, since the test body skips the flags and has no log for such a step; label and
// tooltip do work and are read at `until`.
Step quiet(WallClock from, WallClock until)
{
    Step s{Do::Quiet, from};
    s.until = until;
    return s;
}

// Ends a check with the given result. It leaves `second` at 0, so rounds and snoozes in the
// scripts are counted from the full minute in which the check finished.
Step finish(WallClock now, CheckResult r)
{
    Step s{Do::Finish, now};
    s.result = r;
    return s;
}

Step test(WallClock now)
{
    return Step{Do::Test, now};
}

Step dismiss(WallClock now)
{
    return Step{Do::Dismiss, now};
}

// The second counts, because a snooze lasts whole minutes from the exact moment it is pressed.
// Pressed at 6:30:20 with nine minutes, it ends at 6:39:20: the tick at 6:39:10 asks for nothing
// and the one at 6:39:40 rings.
Step snooze(WallClock now, int second)
{
    Step s{Do::Snooze, now};
    s.second = second;
    return s;
}

// Expectation helpers, chained onto a step.
Step checks(Step s)
{
    // The helpers take the step by value and hand back the changed copy, so they nest in whatever
    // order reads best. The innermost call is the action and the outer ones add what is expected
    // of it.
    s.startCheck = true;
    return s;
}
Step rings(Step s)
{
    s.ring = true;
    return s;
}
Step cancels(Step s)
{
    // Means the clock wants the running check abandoned. It can come together with a new check, as
    // when the alarm time arrives during a test run: cancels(checks(tick(...))).
    s.cancelCheck = true;
    return s;
}
Step shows(Step s, const char* label, const char* tooltip = nullptr)
{
    s.label = label;
    // Without a tooltip argument the member stays empty and the tooltip is not compared. Assigning
    // a null pointer to the string would be undefined behaviour.
    if (tooltip)
        s.tooltip = tooltip;
    return s;
}
Step logs(Step s, const char* part)
{
    // Matched as a substring of all lines the step logged, so a short distinctive part is enough.
    // A second call on the same step replaces the first part.
    s.logs = part;
    return s;
}
Step pauses(Step s)
{
    s.pause = true;
    return s;
}
Step resumes(Step s)
{
    s.resume = true;
    return s;
}
Step notifies(Step s, const char* sentence)
{
    s.notice = sentence;
    return s;
}
Step nextAt(Step s, const char* minute)
{
    s.next = minute;
    return s;
}
Step spins(Step s, int hour, int minute)
{
    s.shown = std::make_pair(hour, minute);
    return s;
}

// A named run of steps on one clock. The steps build on each other's state and their times have to
// move forward, as a real clock would.
struct Script {
    // Becomes part of the test's name, so it must be unique among the scripts and hold only
    // characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    std::vector<Step> steps;
    // Length of one round of sound. With 10 here and 9 below, an alarm that starts at 6:30 pauses
    // at 6:40, sounds again at 6:49, pauses at 6:59, sounds at 7:08 and gives up at 7:18: three
    // rounds and two pauses, 48 minutes.
    int ringMinutes = 10;
    // Serves both as the length of a snooze and as the pause between two unanswered rounds.
    // Scripts that end in two numbers override both members: "1, 2" gives sound at 6:30, 6:33 and
    // 6:36 and silence for good at 6:37.
    int snoozeMinutes = 9;
};

using namespace repeat_days;

// clang-format off
std::vector<Script> scripts()
{
    // In each script a check is started by a tick or a test run and answered by a later finish
    // step, as the clock itself only asks for the check. A time passed to quiet as its end is
    // usually repeated in the next step, where the check or ring is due. When adding a script,
    // give every step that starts, rings, pauses, resumes or cancels something its helper, because
    // a missing one fails the step.
    return {
        {"EveningTestRunThenTheMorningRings", {
            arm(at(7, 21, 0)),
            checks(test(at(7, 21, 5))),
            rings(finish(at(7, 21, 5), noMatch())),
            shows(dismiss(at(7, 21, 6)), "Armed", "Belfrost: rings 6:30 tomorrow"),
            quiet(at(7, 21, 6), at(8, 6, 30)),
            checks(tick(at(8, 6, 30), 4)),
            rings(finish(at(8, 6, 30), noMatch())),
            shows(dismiss(at(8, 6, 31)), "Offline", "Belfrost: not armed"),
            quiet(at(8, 6, 31), at(10, 7, 0)),
        }},
        {"TestRunNeverChangesTheRealAlarm", {
            arm(at(7, 21, 0)),
            checks(test(at(7, 21, 5))),
            spins(shows(finish(at(7, 21, 5), match(120)), "Armed", "Belfrost: rings 6:30 tomorrow"), 6, 30),
            checks(test(at(7, 21, 6))),
            shows(finish(at(7, 21, 6), match(0, true)), "Armed", "Belfrost: rings 6:30 tomorrow"),
            quiet(at(7, 21, 6), at(8, 6, 30)),
            checks(tick(at(8, 6, 30))),
        }},
        {"ARingWithNoRepeatDayLeavesItOff", {
            arm(at(8, 6, 0)),
            shows(tick(at(8, 6, 10)), "Armed", "Belfrost: rings 6:30 today"),
            checks(tick(at(8, 6, 30))),
            shows(rings(finish(at(8, 6, 30), noMatch())), "Armed", "Belfrost: ringing"),
            spins(shows(dismiss(at(8, 6, 32)), "Offline", "Belfrost: not armed"), 6, 30),
            quiet(at(8, 6, 32), at(12, 7, 0)),
        }},
        {"MondayToFridayFromAFridayRingArmsMonday", {
            arm(at(8, 6, 0), kWeekdays),
            checks(tick(at(8, 6, 30))),
            rings(finish(at(8, 6, 30), noMatch())),
            logs(shows(dismiss(at(8, 6, 31)), "Armed", "Belfrost: rings 6:30 Monday"),
                 "The alarm is set again for Monday 6:30."),
            quiet(at(8, 6, 31), at(11, 6, 30)),
            checks(tick(at(11, 6, 30), 10)),
        }},
        {"DelayedRingWithRepeatRearmsAtTheSetTime", {
            arm(at(10, 20, 0), kWeekdays),
            checks(tick(at(11, 6, 30))),
            spins(shows(finish(at(11, 6, 30), match(120)), "Armed", "Belfrost: delayed to 8:30"), 8, 30),
            quiet(at(11, 6, 31), at(11, 8, 30)),
            checks(tick(at(11, 8, 30))),
            logs(rings(finish(at(11, 8, 30), match(120))), "not delaying again"),
            spins(shows(dismiss(at(11, 8, 33)), "Armed", "Belfrost: rings 6:30 tomorrow"), 6, 30),
            quiet(at(11, 8, 33), at(12, 6, 30)),
            checks(tick(at(12, 6, 30))),
        }},
        {"DelayPastMidnightBelongsToTheDayItDelays", {
            // Repeat on Fridays only; Friday 23:30 delayed by an hour rings on Saturday 0:30.
            arm(at(8, 20, 0), kFriday, 23, 30),
            checks(tick(at(8, 23, 30))),
            shows(finish(at(8, 23, 30), match(60)), "Armed", "Belfrost: delayed to 0:30"),
            quiet(at(8, 23, 31), at(9, 0, 30)),
            checks(tick(at(9, 0, 30))),
            rings(finish(at(9, 0, 30), noMatch())),
            shows(dismiss(at(9, 0, 31)), "Armed", "Belfrost: rings 23:30 Friday"),
        }},
        {"CompleteCancellationWithRepeatArmsTheNextChosenDay", {
            arm(at(8, 6, 0), kWeekdays),
            checks(tick(at(8, 6, 30))),
            logs(shows(finish(at(8, 6, 31), match(0, true)), "Off for Today", "Belfrost: rings 6:30 Monday"),
                 "The alarm is set again for Monday 6:30."),
            shows(quiet(at(8, 6, 31), at(11, 6, 30)), "Armed", "Belfrost: rings 6:30 today"),
            checks(tick(at(11, 6, 30))),
        }},
        {"CompleteCancellationWithoutRepeatIsOffForTheDay", {
            arm(at(8, 6, 0)),
            checks(tick(at(8, 6, 30))),
            logs(shows(finish(at(8, 6, 30), match(90, true)), "Off for Today", "Belfrost: off for today"),
                 "Alarm Deactivated."),
            quiet(at(8, 6, 31), at(9, 7, 0)),
            shows(tick(at(9, 7, 0)), "Offline", "Belfrost: not armed"),
            shows(arm(at(9, 7, 0)), "Armed", "Belfrost: rings 6:30 tomorrow"),
        }},
        {"SnoozeRingsAgainNineMinutesLaterWithoutACheck", {
            arm(at(8, 6, 0)),
            checks(tick(at(8, 6, 30), 5)),
            rings(finish(at(8, 6, 30), noMatch())),
            logs(shows(snooze(at(8, 6, 30), 20), "Snoozed", "Belfrost: snoozed until 6:39"), "6:39"),
            quiet(at(8, 6, 31), at(8, 6, 39)),
            tick(at(8, 6, 39), 10),
            logs(rings(tick(at(8, 6, 39), 40)), "Snooze over"),
            finish(at(8, 6, 39), noMatch()),  // no check is running: a stray word asks for nothing
            shows(dismiss(at(8, 6, 40)), "Offline", "Belfrost: not armed"),
            quiet(at(8, 6, 40), at(9, 7, 0)),
        }},
        {"ArmingAgainEndsASnooze", {
            arm(at(8, 6, 0)),
            checks(tick(at(8, 6, 30))),
            rings(finish(at(8, 6, 30), noMatch())),
            snooze(at(8, 6, 31), 0),
            shows(arm(at(8, 6, 32), kNone, 7, 15), "Armed", "Belfrost: rings 7:15 today"),
            quiet(at(8, 6, 32), at(8, 7, 15)),
            checks(tick(at(8, 7, 15))),
        }},
        {"LateTickWithRepeatRingsOnceLate", {
            arm(at(8, 22, 0), kWeekdays),
            logs(checks(tick(at(11, 7, 10))), "checking 40 minute(s) late"),
            rings(finish(at(11, 7, 10), noMatch())),
            dismiss(at(11, 7, 11)),
            quiet(at(11, 7, 11), at(12, 6, 30)),
            checks(tick(at(12, 6, 30))),
        }},
        {"ArmingDuringARunningCheckSetsItsResultAside", {
            arm(at(8, 6, 0)),
            checks(tick(at(8, 6, 30))),
            logs(cancels(arm(at(8, 6, 30))), "set again during the check"),
            finish(at(8, 6, 30), noMatch()),           // the cancelled check's late word changes nothing
            checks(tick(at(8, 6, 30), 30)),            // armed for the same minute: checked anew
        }},
        {"TheAlarmTimeStopsARunningTestRun", {
            arm(at(8, 6, 0)),
            checks(test(at(8, 6, 29))),
            logs(cancels(checks(tick(at(8, 6, 30), 3))), "test run was stopped"),
            shows(finish(at(8, 6, 30), match(60)), "Armed", "Belfrost: delayed to 7:30"),
        }},
        // An alarm nobody answers: three rounds of ringMinutes with a snooze's pause between them,
        // then silence with the box still up, told in the log and a notification.
        {"AnUnansweredAlarmRingsThreeRoundsThenFallsSilent", {
            arm(at(8, 6, 0)),
            checks(tick(at(8, 6, 30), 5)),
            nextAt(shows(rings(finish(at(8, 6, 30), noMatch())), "Armed", "Belfrost: ringing"), "6:30"),
            tick(at(8, 6, 39), 30),                                 // 9 min 30 s: still the first round
            nextAt(shows(logs(pauses(tick(at(8, 6, 40), 0)), "No answer in 10 minutes: the alarm pauses and sounds again at 6:49."),
                         "Armed", "Belfrost: rings again at 6:49"), "6:49"),
            tick(at(8, 6, 48), 30),
            logs(resumes(tick(at(8, 6, 49), 0)), "round 2 of 3"),
            tick(at(8, 6, 58), 30),
            pauses(tick(at(8, 6, 59), 0)),
            logs(resumes(tick(at(8, 7, 8), 0)), "round 3 of 3"),
            tick(at(8, 7, 17), 30),
            nextAt(shows(notifies(logs(pauses(tick(at(8, 7, 18), 0)), "\nThe 6:30 alarm was not answered."),
                                  "The 6:30 alarm was not answered."), "Offline", "Belfrost: not armed"), "none"),
            quiet(at(8, 7, 19), at(8, 9, 0)),                       // the box is still up; nothing more sounds
            shows(dismiss(at(8, 9, 0)), "Offline", "Belfrost: not armed"),
        }},
        {"ShortRoundsFollowTheSettings", {
            arm(at(8, 6, 0)),
            checks(tick(at(8, 6, 30))),
            rings(finish(at(8, 6, 30), noMatch())),
            logs(pauses(tick(at(8, 6, 31))), "No answer in 1 minute: the alarm pauses and sounds again at 6:33."),
            tick(at(8, 6, 32)),
            resumes(tick(at(8, 6, 33))),
            pauses(tick(at(8, 6, 34))),
            resumes(tick(at(8, 6, 36))),
            notifies(pauses(tick(at(8, 6, 37))), "The 6:30 alarm was not answered."),
        }, 1, 2},
        // Left unanswered on a Friday, the box stays up over the weekend: Monday's alarm still rings,
        // and the box that is up answers it.
        {"AnUnansweredRingDoesNotHoldTheNextChosenDay", {
            arm(at(8, 6, 0), kWeekdays),
            checks(tick(at(8, 6, 30))),
            rings(finish(at(8, 6, 30), noMatch())),
            pauses(tick(at(8, 6, 31))),
            resumes(tick(at(8, 6, 32))),
            pauses(tick(at(8, 6, 33))),
            resumes(tick(at(8, 6, 34))),
            nextAt(shows(logs(notifies(pauses(tick(at(8, 6, 35))), "The 6:30 alarm was not answered."),
                              "The alarm is set again for Monday 6:30."), "Armed", "Belfrost: rings 6:30 Monday"),
                   "6:30"),
            quiet(at(8, 6, 35), at(11, 6, 30)),
            checks(tick(at(11, 6, 30))),
            rings(finish(at(11, 6, 30), noMatch())),
            shows(dismiss(at(11, 6, 31)), "Armed", "Belfrost: rings 6:30 tomorrow"),
        }, 1, 1},
        // A snooze during a pause between rounds is an answer: the snooze's ring starts at round one.
        {"SnoozingInAPauseStartsTheRoundsAgain", {
            arm(at(8, 6, 0)),
            checks(tick(at(8, 6, 30))),
            rings(finish(at(8, 6, 30), noMatch())),
            pauses(tick(at(8, 6, 35))),
            shows(snooze(at(8, 6, 36), 0), "Snoozed", "Belfrost: snoozed until 6:41"),
            quiet(at(8, 6, 36), at(8, 6, 41)),
            logs(rings(tick(at(8, 6, 41))), "Snooze over"),
            tick(at(8, 6, 45), 30),                                  // a full round again, not what was left
            pauses(tick(at(8, 6, 46))),
        }, 5, 5},
        // A test run's ring has its rounds too; giving up on it leaves the armed alarm alone.
        {"AnUnansweredTestRunFallsSilentAndTheAlarmStillRings", {
            arm(at(7, 21, 0)),
            checks(test(at(7, 21, 5))),
            rings(finish(at(7, 21, 5), noMatch())),
            pauses(tick(at(7, 21, 6))),
            resumes(tick(at(7, 21, 7))),
            pauses(tick(at(7, 21, 8))),
            resumes(tick(at(7, 21, 9))),
            shows(notifies(pauses(tick(at(7, 21, 10))), "The 21:05 alarm was not answered."), "Armed",
                  "Belfrost: rings 6:30 tomorrow"),
            quiet(at(7, 21, 10), at(8, 6, 30)),
            checks(tick(at(8, 6, 30))),
            rings(finish(at(8, 6, 30), noMatch())),
            shows(dismiss(at(8, 6, 31)), "Offline", "Belfrost: not armed"),
        }, 1, 1},
        {"OnlyOneCheckAtATime", {
            arm(at(8, 6, 0)),
            checks(test(at(8, 6, 0))),
            logs(test(at(8, 6, 0)), "already running"),
            rings(finish(at(8, 6, 1), noMatch())),
            logs(test(at(8, 6, 1)), "sounding"),
        }},
    };
}
// clang-format on

class AlarmClockScripts : public ::testing::TestWithParam<Script> {};

// Adds no separator between lines. The expected texts that begin with "\n" rely on the logged
// lines bringing their own line break, and a search can match across two neighbouring lines.
std::string joined(const wxArrayString& lines)
{
    std::string all;
    for (const wxString& l : lines)
        all += l.utf8_string();
    return all;
}

} // namespace

TEST_P(AlarmClockScripts, FollowTheScript)
{
    // A fresh clock for each script, so no state leaks from one to the next. The ring times are
    // set before the first step, so that they hold for the whole run.
    AlarmClock clock;
    clock.setRingTimes(GetParam().ringMinutes, GetParam().snoozeMinutes);
    int n = 0;
    for (const Step& s : GetParam().steps) {
        ++n;
        // Adds the step's position, counted from 1, to any failure message inside the loop. The
        // script's name alone would not tell which of its many similar steps failed.
        SCOPED_TRACE("step " + std::to_string(n));
        // Starts out empty for each step and stays so for Quiet, whose ticks are judged one by one
        // inside its own case.
        AlarmSteps out;
        switch (s.what) {
        case Do::Arm:
            // The `false` marks an arming by the user. With `true` the label would read "Armed
            // (Auto)" instead of the "Armed" that the scripts expect.
            out = clock.arm(s.hour, s.minute, s.repeatDays, false, s.now);
            break;
        case Do::Tick:
            out = clock.tick(s.now, s.second);
            break;
        case Do::Test:
            out = clock.testRun(s.now);
            break;
        case Do::Finish:
            out = clock.checkFinished(s.result, s.now, s.second);
            break;
        case Do::Dismiss:
            out = clock.dismiss(s.now);
            break;
        case Do::Snooze:
            out = clock.snooze(s.now, s.second);
            break;
        case Do::Quiet:
            // `minutes` keeps counting across midnight, so a stretch may span days: from 21:06 on
            // the 7th to 6:30 on the 8th is 564 minutes, which makes 1128 ticks at seconds 0 and
            // 30.
            for (WallClock w = s.now; w.minutes < s.until.minutes; w.minutes += 1)
                for (int second : {0, 30}) {
                    const AlarmSteps t = clock.tick(w, second);
                    // A fatal assertion leaves the test at the first tick that asks for something.
                    // The clock's state would no longer fit the script, and the remaining steps
                    // and ticks would only add misleading failures. The message gives the
                    // simulated moment, since one step can cover thousands of ticks.
                    ASSERT_FALSE(t.startCheck || t.ring || t.pauseSound || t.resumeSound) << "at " << w.hour() << ":" << w.minute() << " day "
                                                         << weekdayOf(w) << ": " << joined(t.log);
                }
            break;
        }
        const std::string log = joined(out.log);
        // The flags of a Quiet step are left out here because `out` was never filled; comparing
        // them would pass without proving anything.
        if (s.what != Do::Quiet) {
            EXPECT_EQ(out.startCheck, s.startCheck) << log;
            EXPECT_EQ(out.ring, s.ring) << log;
            EXPECT_EQ(out.cancelCheck, s.cancelCheck) << log;
            EXPECT_EQ(out.pauseSound, s.pause) << log;
            EXPECT_EQ(out.resumeSound, s.resume) << log;
            if (s.notice) {
                // Fatal, because the next line reads element 0, which does not exist when nothing
                // was sent.
                ASSERT_EQ(out.notify.size(), 1u) << log;
                EXPECT_EQ(out.notify[0].utf8_string(), *s.notice);
            } else if (s.what == Do::Tick) {
                // Ticks are where an unexpected notification would come from nowhere for the user,
                // so silence is asserted for them even when the script says nothing about it.
                EXPECT_TRUE(out.notify.empty()) << log;
            }
        }
        if (s.next) {
            const std::optional<WallClock> next = clock.nextRing(s.now);
            // The minute is padded and the hour is not, giving "6:05" rather than "6:5" or
            // "06:05". An empty optional turns into "none", the text scripts use for nothing left
            // to ring.
            EXPECT_EQ(next ? std::to_string(next->hour()) + ":" + (next->minute() < 10 ? "0" : "") +
                                 std::to_string(next->minute())
                           : std::string("none"),
                      *s.next);
        }
        // A Quiet step is viewed at its end, although the last tick came half a minute earlier.
        // That shows what has changed through the passing of time alone, such as "Off for Today"
        // turning into "Armed" by Monday.
        const WallClock viewAt = s.what == Do::Quiet ? s.until : s.now;
        const AlarmView view = clock.view(viewAt);
        if (s.label) {
            EXPECT_EQ(view.label.utf8_string(), *s.label);
            const bool yellow = *s.label == "Armed" || *s.label == "Snoozed" || *s.label == "Armed (Auto)";
            // Compares two truths, so it works in both directions: the three labels named above
            // must be yellow, and others such as "Offline" or "Off for Today" must not be.
            EXPECT_EQ(view.colour == AlarmView::Colour::Yellow, yellow) << "label " << *s.label;
        }
        if (s.tooltip) {
            EXPECT_EQ(view.tooltip.utf8_string(), *s.tooltip);
        }
        if (s.logs) {
            EXPECT_NE(log.find(*s.logs), std::string::npos) << "log: " << log;
        }
        if (s.shown) {
            EXPECT_EQ(view.hour, s.shown->first);
            EXPECT_EQ(view.minute, s.shown->second);
        }
        // Whatever started the check, a test run or the alarm time, the log must announce it and
        // the check must be given some time to run. A budget of zero would end it before it could
        // look at a page.
        if (s.startCheck) {
            EXPECT_NE(log.find("\nChecking Conditions..."), std::string::npos) << log;
            EXPECT_GT(out.checkBudgetSeconds, 0.0);
        }
        if (s.ring) {
            EXPECT_NE(log.find("\nSounding Alarm."), std::string::npos) << log;
            // rfind with position 0 can match only at the very start, so a result of 0 means
            // "begins with". The dash is outside ASCII, which is why the notice is compared in its
            // UTF-8 form.
            EXPECT_EQ(out.ringNotice.utf8_string().rfind("Alarm \u2014 ", 0), 0u) << out.ringNotice.utf8_string();
        }
    }
}

// Each script becomes a separate test, listed and run under its own name through the naming
// function. One failing script therefore does not keep the others from running.
INSTANTIATE_TEST_SUITE_P(AlarmClock, AlarmClockScripts, ::testing::ValuesIn(scripts()),
                         [](const ::testing::TestParamInfo<Script>& param) { return std::string(param.param.name); });

TEST(AlarmClock, TheCheckBudgetEndsInsideTheArmedMinuteWhateverSecondTheTickCame)
{
    // Covers every second at which the tick might arrive, each with a new clock, since a clock
    // whose check has started would not start another one for the same alarm.
    for (int second = 0; second < 60; ++second) {
        AlarmClock clock;
        clock.arm(6, 30, 0, false, at(8, 6, 0));
        const AlarmSteps out = clock.tick(at(8, 6, 30), second);
        ASSERT_TRUE(out.startCheck) << second;
        if (second <= 30) { // the timer's ticks come at most 30 s into the armed minute
            // Tick second, budget and grace together must stay within 57 seconds, so the outcome
            // falls in the armed minute. At second 30, combined with the lower bound of 25 below,
            // this leaves at most 2 seconds for kCheckGraceSeconds.
            EXPECT_LE(second + out.checkBudgetSeconds + kCheckGraceSeconds, 57.0) << second;
        }
        // Holds for all 60 seconds, also where the upper bound is not asserted. A tick at second
        // 59 with 25 seconds to look necessarily runs into the next minute, and that is accepted
        // in favour of a usable check.
        EXPECT_GE(out.checkBudgetSeconds, 25.0) << second; // a late tick still gets time to look
    }
}

TEST(AlarmClock, SavedTimeThatIsNotATimeOfDayDoesNotArm)
{
    // The first element spells out its type so that the list can be deduced; the others then
    // follow as plain braces. 24:00 and 6:60 sit just past the valid range, -1 lies below it, and
    // the rest are far outside.
    for (const auto& [hour, minute] : {std::pair{24, 0}, {30, 0}, {6, 60}, {-1, 5}, {100, 100}}) {
        AlarmClock clock;
        // Armed automatically and with all days chosen, so that the impossible time is the one
        // thing that can keep the alarm off.
        clock.arm(hour, minute, kAll, true, at(8, 6, 0));
        EXPECT_FALSE(clock.armed()) << hour << ":" << minute;
        EXPECT_FALSE(clock.nextRing(at(8, 6, 0)).has_value());
        const AlarmView view = clock.view(at(8, 6, 0));
        EXPECT_EQ(view.label, "Offline");
        // The view hands back the numbers as they were given, neither clamped nor reset, even
        // though the alarm is off. Code that puts them into a control has to cope with values out
        // of range.
        EXPECT_EQ(view.hour, hour);
        EXPECT_EQ(view.minute, minute);
    }
}

TEST(AlarmClock, AutomaticArmingAndTimerFailureShowThemselves)
{
    AlarmClock clock;
    clock.arm(6, 30, 0, true, at(8, 5, 0));
    EXPECT_EQ(clock.view(at(8, 5, 0)).label, "Armed (Auto)");
    EXPECT_EQ(clock.view(at(8, 5, 0)).colour, AlarmView::Colour::Yellow);
    // After this the error label takes the place of "Armed (Auto)", and the tick at the armed time
    // starts no check.
    clock.timerFailed();
    EXPECT_EQ(clock.view(at(8, 5, 0)).label, "TIMER ERROR");
    EXPECT_EQ(clock.view(at(8, 5, 0)).colour, AlarmView::Colour::Red);
    EXPECT_FALSE(clock.tick(at(8, 6, 30), 0).startCheck);
}

TEST(AlarmClock, ConnectionFailureStaysOnTheLabelWhileADelayIsPending)
{
    AlarmClock clock;
    clock.arm(6, 30, 0, false, at(8, 6, 0));
    ASSERT_TRUE(clock.tick(at(8, 6, 30), 0).startCheck);
    // Reported while the check is still running, before its result is in. The label changes at
    // once and does not wait for checkFinished.
    clock.connectionFailure();
    EXPECT_EQ(clock.view(at(8, 6, 30)).label, "CONNECTION FAILURE");
    clock.checkFinished(match(60), at(8, 6, 30));
    const AlarmView delayed = clock.view(at(8, 6, 31));
    // The failure outlives the end of the check that met it. The label keeps the warning while the
    // tooltip carries the new time, 6:30 plus 60 minutes, so neither piece of information hides
    // the other.
    EXPECT_EQ(delayed.label, "CONNECTION FAILURE");
    EXPECT_EQ(delayed.tooltip, "Belfrost: delayed to 7:30");
    ASSERT_TRUE(clock.tick(at(8, 7, 30), 0).startCheck);
    ASSERT_TRUE(clock.checkFinished(noMatch(), at(8, 7, 30)).ring);
    clock.dismiss(at(8, 7, 31));
    // Once the delayed alarm has rung and been dismissed, the failure is gone from the label; it
    // does not stick to a clock that has nothing armed.
    EXPECT_EQ(clock.view(at(8, 7, 31)).label, "Offline");
}

// What a desktop notification says: one sentence when the armed alarm's check delays it, switches it
// off or cannot reach a page (once per check); nothing for a plain ring or a test run.
TEST(AlarmClock, NotificationsSayWhatTheAlarmsCheckDid)
{
    // Builds a result whose phrase and description disagree on purpose. If a notification were
    // ever made from the description, the expected sentence would not match.
    const auto found = [](int delay, bool cancel, const char* phrase) {
        CheckResult r = match(delay, cancel);
        r.phrase = phrase; // the phrase travels with the result; the description is not read
        r.description = "a description that does not say it";
        return r;
    };
    const std::string unreachable =
        "A page of your conditions could not be reached: the alarm rings unless another condition is found.";
    struct Case {
        const char* what;
        bool test;
        // How many times connectionFailure is called before the check ends. Two failing pages must
        // still give a single sentence.
        int pagesFailing;
        CheckResult result;
        // Compared as a whole list, so the order counts: the unreachable page is told before the
        // delay that was found. An empty list asserts that nothing is sent.
        std::vector<std::string> notices; // when the check has ended
    };
    // The delay counts from the armed 6:30: 120 minutes give 8:30, and 18 * 60 = 1080 minutes give
    // 0:30 on the next day. The phrase "A -- B" shows that a dash inside a phrase does not cut it
    // short. Test runs repeat the delay, cancellation and failing page with no notices at all.
    const std::vector<Case> cases{
        {"delay", false, 0, found(120, false, "Center School 2 Hour Delay"),
         {"Center School 2 Hour Delay found: alarm moved to 8:30"}},
        {"delay past midnight", false, 0, found(18 * 60, false, "A -- B"), {"A -- B found: alarm moved to 0:30"}},
        {"cancellation", false, 0, found(0, true, "Center School Closed"),
         {"Center School Closed found: alarm switched off for today"}},
        {"plain ring", false, 0, noMatch(), {}},
        {"two pages failed, then a ring", false, 2, noMatch(), {unreachable}},
        {"a page failed, then a delay", false, 1, found(120, false, "Center School 2 Hour Delay"),
         {unreachable, "Center School 2 Hour Delay found: alarm moved to 8:30"}},
        {"test run delay", true, 0, found(120, false, "Center School 2 Hour Delay"), {}},
        {"test run cancellation", true, 0, found(0, true, "Center School Closed"), {}},
        {"test run page failed", true, 1, noMatch(), {}},
    };
    const auto sentences = [](const AlarmSteps& steps) {
        std::vector<std::string> out;
        for (const wxString& s : steps.notify)
            out.push_back(s.utf8_string());
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlarmClock clock;
        clock.arm(6, 30, 0, false, at(8, 6, 0));
        // The test run starts at 6:10, well before the alarm is due, so the check that follows
        // belongs to the test and not to the armed alarm.
        const AlarmSteps started = c.test ? clock.testRun(at(8, 6, 10)) : clock.tick(at(8, 6, 30), 0);
        ASSERT_TRUE(started.startCheck);
        // Neither kind of check tells anything at its start; the sentences are held until the
        // result is known.
        EXPECT_TRUE(started.notify.empty());
        for (int i = 0; i < c.pagesFailing; ++i)
            clock.connectionFailure();
        const AlarmSteps finished = clock.checkFinished(c.result, at(8, 6, 30));
        EXPECT_EQ(sentences(finished), c.notices);
        // Without a match the clock rings, also after failing pages: not being able to look must
        // not let the user oversleep. A delay or a cancellation keeps it silent.
        EXPECT_EQ(finished.ring, c.result.kind != CheckResult::Kind::Match);
    }

    // The next check of a repeating alarm starts afresh: the day before's failing page is not told again.
    AlarmClock clock;
    clock.arm(6, 30, repeat_days::kAll, false, at(8, 6, 0));
    ASSERT_TRUE(clock.tick(at(8, 6, 30), 0).startCheck);
    clock.connectionFailure();
    const AlarmSteps first = clock.checkFinished(noMatch(), at(8, 6, 30));
    EXPECT_EQ(sentences(first), std::vector<std::string>{unreachable});
    // Answering the ring closes the first day's alarm, so that the tick on the 9th starts a new
    // check rather than meeting one that still sounds.
    clock.dismiss(at(8, 6, 31));
    ASSERT_TRUE(clock.tick(at(9, 6, 30), 0).startCheck);
    EXPECT_TRUE(clock.checkFinished(noMatch(), at(9, 6, 30)).notify.empty());
}

TEST(AlarmClock, RepeatDaysSkipUnchosenDaysEvenWhenArmedOnOne)
{
    // Armed on a Saturday morning for weekdays: Saturday's and Sunday's 6:30 pass quietly.
    AlarmClock clock;
    clock.arm(6, 30, kWeekdays, false, at(9, 6, 0));
    EXPECT_EQ(clock.view(at(9, 6, 0)).tooltip, "Belfrost: rings 6:30 Monday");
    // One tick a minute from Saturday 6:00 up to but not including Monday 6:30, 2910 in all. Both
    // weekend 6:30s lie inside that stretch.
    for (WallClock w = at(9, 6, 0); w.minutes < at(11, 6, 30).minutes; w.minutes += 1)
        ASSERT_FALSE(clock.tick(w, 0).startCheck) << w.hour() << ":" << w.minute() << " weekday " << weekdayOf(w);
    EXPECT_TRUE(clock.tick(at(11, 6, 30), 0).startCheck);
}

// An alarm whose time the computer slept through is rung only up to the late limit; past it, it is
// reported as missed (log and notification) and, with repeat days, the next chosen day is armed.
TEST(AlarmClock, AnAlarmSleptThroughPastTheLateLimitIsReportedNotRung)
{
    struct Case {
        const char* what;
        // Minutes an alarm may be late and still be checked and rung. Zero switches the limit off:
        // the case at 11:45, more than five hours late, is still checked.
        int limit;         // lateLimitMinutes
        int days;          // repeat days
        WallClock wokeAt;  // the first tick after the sleep
        bool checks;       // rung (after its check) rather than missed
        // Null in the cases that are still checked, so it must not be read before the `checks`
        // branch has left the loop body.
        const char* missed; // the sentence when missed
        const char* tooltipAfter;
    };
    // The limit itself still counts as in time: at 60 minutes, 7:30 is checked and 7:31 is missed.
    // With a limit of 5, 6:36 is already one minute too late. While a late alarm is being checked,
    // the tooltip still gives its set time of 6:30.
    const std::vector<Case> cases{
        {"59 minutes late", 60, kNone, at(8, 7, 29), true, nullptr, "Belfrost: rings 6:30 today"},
        {"60 minutes late", 60, kNone, at(8, 7, 30), true, nullptr, "Belfrost: rings 6:30 today"},
        {"61 minutes late", 60, kNone, at(8, 7, 31), false,
         "Missed the 6:30 alarm: the computer was asleep until 7:31.", "Belfrost: not armed"},
        {"hours late, limit 0", 0, kNone, at(8, 11, 45), true, nullptr, "Belfrost: rings 6:30 today"},
        {"hours late, weekdays", 60, kWeekdays, at(8, 9, 12), false,
         "Missed the 6:30 alarm: the computer was asleep until 9:12.", "Belfrost: rings 6:30 Monday"},
        {"a short limit", 5, kNone, at(8, 6, 36), false,
         "Missed the 6:30 alarm: the computer was asleep until 6:36.", "Belfrost: not armed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlarmClock clock;
        clock.setLateLimit(c.limit);
        clock.arm(6, 30, c.days, false, at(7, 22, 0));
        ASSERT_FALSE(clock.tick(at(8, 6, 20), 0).startCheck); // the last tick before the sleep
        const AlarmSteps woke = clock.tick(c.wokeAt, 12);
        EXPECT_EQ(woke.startCheck, c.checks) << joined(woke.log);
        // Even an alarm that is accepted late goes through its check first; waking up does not
        // ring straight away.
        EXPECT_FALSE(woke.ring);
        if (c.checks) {
            EXPECT_TRUE(woke.notify.empty());
            EXPECT_EQ(clock.view(c.wokeAt).tooltip.utf8_string(), c.tooltipAfter);
            // Has to skip the rest, because `missed` is null here and appending it to a string
            // would be undefined behaviour.
            continue;
        }
        EXPECT_NE(joined(woke.log).find(std::string("\n") + c.missed), std::string::npos) << joined(woke.log);
        ASSERT_EQ(woke.notify.size(), 1u);
        EXPECT_EQ(woke.notify[0].utf8_string(), c.missed);
        EXPECT_EQ(clock.view(c.wokeAt).tooltip.utf8_string(), c.tooltipAfter);
        // Nothing rings later that day, whatever the ticks.
        for (WallClock w = c.wokeAt; w.minutes < at(8, 23, 59).minutes; w.minutes += 1)
            ASSERT_FALSE(clock.tick(w, 30).startCheck || clock.tick(w, 30).ring) << w.hour() << ":" << w.minute();
        // Missing an alarm without repeat days leaves nothing to wait for, so the timer is
        // stopped. With weekdays chosen it is kept going for Monday.
        EXPECT_EQ(woke.timer, c.days == kNone ? AlarmSteps::Timer::Stop : AlarmSteps::Timer::Start);
    }

    // A snooze whose end is slept through counts the same way.
    AlarmClock clock;
    clock.arm(6, 30, kNone, false, at(8, 6, 0));
    ASSERT_TRUE(clock.tick(at(8, 6, 30), 0).startCheck);
    ASSERT_TRUE(clock.checkFinished(noMatch(), at(8, 6, 30)).ring);
    // Ends at 6:40 with the clock's own default of nine minutes. The next tick at 8:00 is 80
    // minutes after that, which is past the default late limit, as neither setting is changed for
    // this clock.
    clock.snooze(at(8, 6, 31), 0);
    const AlarmSteps late = clock.tick(at(8, 8, 0), 0);
    EXPECT_FALSE(late.ring);
    ASSERT_EQ(late.notify.size(), 1u);
    // The sentence names the end of the snooze, 6:40, and not the 6:30 the alarm was set for.
    EXPECT_EQ(late.notify[0].utf8_string(), "Missed the 6:40 alarm: the computer was asleep until 8:00.");
    EXPECT_EQ(clock.phase(), AlarmClock::Phase::NotArmed);
}

// The next ring is what the wake-up timer, the tooltip and the label follow: each phase's answer,
// and none once nothing is left to ring. A test run never changes it.
TEST(AlarmClock, TheNextRingFollowsThePhase)
{
    using Phase = AlarmClock::Phase;
    // Puts the weekday in front, so that the same time on different days can be told apart.
    // Minutes are not padded: 8:05 would read "8:5", which expected texts here have to follow.
    const auto minuteOf = [](const std::optional<WallClock>& w) {
        return w ? std::to_string(weekdayOf(*w)) + " " + std::to_string(w->hour()) + ":" + std::to_string(w->minute())
                 : std::string("none");
    };
    // Friday the 8th is weekday 4, Monday the 11th weekday 0.
    AlarmClock clock;
    EXPECT_EQ(minuteOf(clock.nextRing(at(8, 5, 0))), "none");
    EXPECT_EQ(clock.arm(6, 30, kNone, false, at(8, 5, 0)).timer, AlarmSteps::Timer::Start);
    EXPECT_EQ(clock.phase(), Phase::Armed);
    EXPECT_EQ(minuteOf(clock.nextRing(at(8, 5, 0))), "4 6:30");
    clock.testRun(at(8, 6, 24));
    EXPECT_EQ(minuteOf(clock.nextRing(at(8, 6, 24))), "4 6:30");
    clock.checkFinished(noMatch(), at(8, 6, 24)); // the test rings
    // The test's own snooze would end at 6:34, yet the next ring stays at 6:30: it follows the
    // armed alarm and ignores what the test run does.
    clock.snooze(at(8, 6, 25), 0);                 // until 6:34
    EXPECT_EQ(minuteOf(clock.nextRing(at(8, 6, 25))), "4 6:30");
    EXPECT_EQ(clock.testRunState(), AlarmClock::TestRun::Snoozed);

    ASSERT_TRUE(clock.tick(at(8, 6, 30), 2).startCheck); // the real alarm ends the test's snooze
    EXPECT_EQ(clock.testRunState(), AlarmClock::TestRun::None);
    EXPECT_EQ(clock.phase(), Phase::Checking);
    // During the check the answer is the minute being checked and not yet empty, since the alarm
    // may still ring.
    EXPECT_EQ(minuteOf(clock.nextRing(at(8, 6, 30))), "4 6:30");
    clock.checkFinished(match(120), at(8, 6, 30));
    EXPECT_EQ(clock.phase(), Phase::Delayed);
    EXPECT_EQ(minuteOf(clock.nextRing(at(8, 6, 31))), "4 8:30");
    ASSERT_TRUE(clock.tick(at(8, 8, 30), 0).startCheck);
    ASSERT_TRUE(clock.checkFinished(noMatch(), at(8, 8, 30)).ring);
    EXPECT_EQ(clock.phase(), Phase::Sounding);
    // While sounding, the next ring is the moment asked about: the alarm began at 8:30, but asked
    // at 8:31 the answer is 8:31.
    EXPECT_EQ(minuteOf(clock.nextRing(at(8, 8, 31))), "4 8:31");
    clock.snooze(at(8, 8, 31), 40);
    EXPECT_EQ(clock.phase(), Phase::Snoozed);
    EXPECT_EQ(minuteOf(clock.nextRing(at(8, 8, 32))), "4 8:40");
    // Snoozed at 8:31:40, so it ends at 8:40:40 and second 40 is just enough. It rings directly,
    // with no new check.
    ASSERT_TRUE(clock.tick(at(8, 8, 40), 40).ring);
    const AlarmSteps answered = clock.dismiss(at(8, 8, 41));
    EXPECT_EQ(clock.phase(), Phase::NotArmed);
    EXPECT_EQ(answered.timer, AlarmSteps::Timer::Stop);
    EXPECT_EQ(minuteOf(clock.nextRing(at(8, 8, 41))), "none");

    // With repeat days, every outcome leads to the next chosen day.
    clock.arm(6, 30, kWeekdays, false, at(8, 20, 0));
    // Armed on Friday evening for weekdays, so the next ring skips the weekend to Monday, weekday
    // 0.
    EXPECT_EQ(minuteOf(clock.nextRing(at(8, 20, 0))), "0 6:30");
    ASSERT_TRUE(clock.tick(at(11, 6, 30), 0).startCheck);
    clock.checkFinished(match(0, true), at(11, 6, 30));
    EXPECT_EQ(clock.phase(), Phase::OffForToday);
    // The cancellation uses up Monday only; Tuesday, weekday 1, is already the answer a minute
    // later.
    EXPECT_EQ(minuteOf(clock.nextRing(at(11, 6, 31))), "1 6:30");
    EXPECT_EQ(clock.view(at(11, 6, 31)).label, "Off for Today");
    // No tick lies between this view and the one before. The label changes because the time passed
    // in falls on the next day, so the view must be asked again after midnight to be right.
    EXPECT_EQ(clock.view(at(12, 0, 1)).label, "Armed");
    // Without them, a cancellation leaves nothing to ring.
    clock.arm(6, 30, kNone, false, at(11, 20, 0));
    ASSERT_TRUE(clock.tick(at(12, 6, 30), 0).startCheck);
    // A cancelled alarm without repeat days is finished, so the clock asks for its timer to be
    // stopped as part of the check's outcome.
    EXPECT_EQ(clock.checkFinished(match(0, true), at(12, 6, 30)).timer, AlarmSteps::Timer::Stop);
    EXPECT_EQ(minuteOf(clock.nextRing(at(12, 6, 31))), "none");
}

// The delays that moved today's alarm are remembered until its outcome, so that the check at the
// delayed time can pass over them; a new alarm, or the next day, starts afresh.
TEST(AlarmClock, RemembersTheDelaysThatMovedTheAlarmUntilItsOutcome)
{
    AlarmClock clock;
    clock.arm(6, 30, kAll, false, at(8, 6, 0));
    ASSERT_TRUE(clock.tick(at(8, 6, 30), 0).startCheck);
    // The list is filled when a check ends with a delay, not when the check begins.
    EXPECT_TRUE(clock.appliedDelays().empty());
    CheckResult delay = match(120);
    delay.phrase = "Center School 2 Hour Delay";
    clock.checkFinished(delay, at(8, 6, 30));
    ASSERT_EQ(clock.appliedDelays().size(), 1u);
    // Phrase, page and length are all kept, as the check at the delayed time needs them to
    // recognise the same delay again.
    EXPECT_EQ(clock.appliedDelays()[0].phrase, "Center School 2 Hour Delay");
    EXPECT_EQ(clock.appliedDelays()[0].url, "http://closings.example/a");
    EXPECT_EQ(clock.appliedDelays()[0].delayMinutes, 120);

    // At 8:30 a 3-hour delay posted since moves it again, counted from 6:30.
    ASSERT_TRUE(clock.tick(at(8, 8, 30), 0).startCheck);
    // Counting from the set time gives 6:30 + 180 minutes = 9:30; counting from the delayed time
    // would give 11:30. For the same reason a repeated 120-minute delay at 8:30 moves nothing, and
    // the alarm rings.
    CheckResult later = match(180);
    later.phrase = "Center School 3 Hour Delay";
    clock.checkFinished(later, at(8, 8, 30));
    EXPECT_EQ(clock.view(at(8, 8, 31)).tooltip, "Belfrost: delayed to 9:30");
    // The later delay is added to the first and does not replace it: both may still be posted when
    // the next check looks.
    EXPECT_EQ(clock.appliedDelays().size(), 2u);

    ASSERT_TRUE(clock.tick(at(8, 9, 30), 0).startCheck);
    ASSERT_TRUE(clock.checkFinished(noMatch(), at(8, 9, 30)).ring);
    clock.dismiss(at(8, 9, 31));
    EXPECT_TRUE(clock.appliedDelays().empty()); // tomorrow starts afresh
    ASSERT_TRUE(clock.tick(at(9, 6, 30), 0).startCheck);
    clock.checkFinished(delay, at(9, 6, 30));
    // One entry, not three: the delay found on the 9th is recorded in a list that the dismissal on
    // the 8th had emptied.
    EXPECT_EQ(clock.appliedDelays().size(), 1u);
    // Arming while the delay to 8:30 is pending drops that alarm, and the delays that moved it go
    // with it.
    clock.arm(7, 0, kNone, false, at(9, 6, 31));
    EXPECT_TRUE(clock.appliedDelays().empty());
}

// Every text with a count of minutes takes its words from one place.
TEST(AlarmClock, MinuteCountsReadAsWords)
{
    // One is the single case with the singular word; two lies right beside it, and 60 shows that a
    // full hour is still given in minutes. The first pair names its type so that the list can be
    // deduced.
    for (const auto& [minutes, words] : {std::pair{1, "Snooze 1 minute"}, {2, "Snooze 2 minutes"}, {9, "Snooze 9 minutes"},
                                         {60, "Snooze 60 minutes"}})
        EXPECT_EQ(snoozeButtonText(minutes).utf8_string(), words);
}
