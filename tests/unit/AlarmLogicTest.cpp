// SPDX-License-Identifier: GPL-3.0-or-later
// When a tick reaches the armed minute, the delay arithmetic and what a finished check decides.
#include "alarm/AlarmLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Exercises the minute-counting clock, the tracker that notices an armed minute, the delay
// addition, the decision after a check and the sentence describing a verdict, on times built from
// literals. The order the tests follow is: arm a tracker, feed it ticks in time order, store the
// occurrence of the reaching tick as its base, then pass the check result, the current time and
// that base to the decision. When the outcome moves the armed time, the next tick is given the new
// hour and minute. A tracker remembers earlier ticks, so each case starts with its own. This
// function makes failed action comparisons print a word instead of raw bytes.
static void PrintTo(TickOutcome::Action action, std::ostream* os)
{
    *os << (action == TickOutcome::Action::Sound   ? "Sound"
            : action == TickOutcome::Action::Delay ? "Delay"
                                                   : "Deactivate");
}

namespace {

// Days of March 2024 keep every case on a plain calendar.
WallClock at(int day, int hour, int minute)
{
    // The count has no time zone, so 2:30 on day 10 exists here even where clocks jump from 1:59
    // to 3:00 that night.
    return WallClock::fromDate(2024, 3, day, hour, minute);
}

// Takes the clock by value, so the caller's copy stays as it was. Negative minutes step back, and
// midnight needs no special care: at(5, 0, 10) plus -45 is at(4, 23, 25).
WallClock plus(WallClock w, long long minutes)
{
    w.minutes += minutes;
    return w;
}

// Used only in failure messages. Hours and minutes are not padded, so five past nine shows as 9:5,
// as in the log lines the decision tests expect.
std::string text(const WallClock& w)
{
    // Days are numbered from 1 March 2024: at(6, 0, 40) lies 7240 minutes after at(1, 0, 0), 7240
    // / 1440 is 5, and adding 1 gives day 6.
    const long long day = (w.minutes - at(1, 0, 0).minutes) / (24 * 60) + 1;
    return "day " + std::to_string(day) + " " + std::to_string(w.hour()) + ":" + std::to_string(w.minute());
}

} // namespace

// Each pair is one minute apart across a boundary: a leap day, the same date in a common year, a
// year change, the 1970 epoch and the 2:00 that daylight saving skips in some zones. A conversion
// that went through local time could get the last one wrong.
TEST(WallClock, CountsPlainCalendarMinutes)
{
    struct Case {
        WallClock before;
        WallClock after;
    };
    const Case cases[] = {
        {WallClock::fromDate(2024, 2, 28, 23, 59), WallClock::fromDate(2024, 2, 29, 0, 0)},
        {WallClock::fromDate(2024, 2, 29, 23, 59), WallClock::fromDate(2024, 3, 1, 0, 0)},
        {WallClock::fromDate(2023, 2, 28, 23, 59), WallClock::fromDate(2023, 3, 1, 0, 0)},
        {WallClock::fromDate(2023, 12, 31, 23, 59), WallClock::fromDate(2024, 1, 1, 0, 0)},
        {WallClock::fromDate(1969, 12, 31, 23, 59), WallClock::fromDate(1970, 1, 1, 0, 0)},
        {WallClock::fromDate(2024, 3, 10, 1, 59), WallClock::fromDate(2024, 3, 10, 2, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.after.minutes - c.before.minutes, 1) << text(c.before);
        // The earlier hour is one less than the later, except that hour 0 follows 23.
        EXPECT_EQ(c.before.hour(), c.after.hour() == 0 ? 23 : c.after.hour() - 1);
        EXPECT_EQ(c.before.minute(), 59);
        EXPECT_EQ(c.after.minute(), 0);
    }
    // std::tm counts years from 1900 and months from 0, so month 10 is November.
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 10;
    tm.tm_mday = 3;
    tm.tm_hour = 1;
    tm.tm_min = 30;
    // 1:30 on this date happens twice where clocks fall back that night. The daylight flag must
    // not shift the result: only the displayed fields count.
    tm.tm_isdst = 1;
    const WallClock fromTm = WallClock::fromTm(tm);
    EXPECT_EQ(fromTm.minutes, WallClock::fromDate(2024, 11, 3, 1, 30).minutes);
    EXPECT_EQ(fromTm.hour(), 1);
    EXPECT_EQ(fromTm.minute(), 30);
}

namespace {

// One tick and the answer expected for it. The lateness is the distance from the armed minute to
// the tick, so a tick at 6:50 for 6:30 is 20 late.
struct Tick {
    WallClock now;
    bool reached;
    int late; // checked when reached
};

// The tracker is armed once, at armedAt, and the ticks then run in the listed order against an
// unchanging hour and minute.
struct TickCase {
    const char* name;
    WallClock armedAt;
    int hour;
    int minute;
    std::vector<Tick> ticks;
};

// clang-format off
std::vector<TickCase> tickCases()
{
    // An armed minute is reported by the first tick at or after it, and only once. Arming during
    // 6:30 still counts for that day, while arming at 7:00 waits for day 6. A gap between ticks
    // does not lose the alarm: going from 6:10 to 6:50 reports 6:30 as 20 minutes late, and going
    // from 1:59 to 3:00 reports 2:30 as 30 minutes late.
    return {
        {"ArmedMinuteReachedExactly", at(5, 6, 0), 6, 30,
         {{at(5, 6, 29), false, 0}, {at(5, 6, 30), true, 0}, {at(5, 6, 31), false, 0}}},
        {"HourMatchesMinuteDoesNot", at(5, 6, 0), 6, 30,
         {{at(5, 6, 0), false, 0}, {at(5, 6, 10), false, 0}, {at(5, 6, 29), false, 0}}},
        {"TwoTicksInTheArmedMinute", at(5, 6, 0), 6, 30,
         {{at(5, 6, 30), true, 0}, {at(5, 6, 30), false, 0}, {at(5, 6, 30), false, 0}}},
        {"ArmedInTheArmedMinute", at(5, 6, 30), 6, 30,
         {{at(5, 6, 30), true, 0}, {at(5, 6, 30), false, 0}, {at(5, 6, 31), false, 0}}},
        {"ArmedAfterTheArmedTimeMeansTomorrow", at(5, 7, 0), 6, 30,
         {{at(5, 7, 0), false, 0}, {at(5, 7, 1), false, 0}, {at(6, 6, 29), false, 0}, {at(6, 6, 30), true, 0},
          {at(6, 6, 31), false, 0}}},
        {"SleepOverTheArmedMinute", at(5, 6, 0), 6, 30,
         {{at(5, 6, 10), false, 0}, {at(5, 6, 50), true, 20}, {at(5, 6, 51), false, 0}, {at(5, 7, 30), false, 0}}},
        {"SpringForwardGap", at(10, 1, 0), 2, 30,
         {{at(10, 1, 58), false, 0}, {at(10, 1, 59), false, 0}, {at(10, 3, 0), true, 30}, {at(10, 3, 1), false, 0}}},
        {"LateByThreeHours", at(5, 5, 0), 5, 30,
         {{at(5, 5, 29), false, 0}, {at(5, 8, 30), true, 180}, {at(5, 8, 31), false, 0}}},
        {"Midnight", at(5, 22, 0), 0, 0,
         {{at(5, 23, 59), false, 0}, {at(6, 0, 0), true, 0}, {at(6, 0, 0), false, 0}, {at(6, 0, 1), false, 0}}},
        {"SleepAcrossMidnight", at(5, 22, 0), 0, 10,
         {{at(5, 23, 50), false, 0}, {at(6, 0, 40), true, 30}, {at(6, 0, 41), false, 0}}},
        {"EachDayOnce", at(5, 6, 0), 6, 30,
         {{at(5, 6, 30), true, 0}, {at(5, 12, 0), false, 0}, {at(6, 6, 29), false, 0}, {at(6, 6, 30), true, 0}}},
    };
}
// clang-format on

class TickTable : public ::testing::TestWithParam<TickCase> {};

} // namespace

TEST_P(TickTable, ReachedOnlyWhereExpected)
{
    const TickCase& c = GetParam();
    AlarmTracker tracker;
    // Arming comes before the first tick because it sets the point before which an armed minute is
    // already past.
    tracker.arm(c.armedAt);
    for (const Tick& t : c.ticks) {
        const AlarmTracker::TickCheck r = tracker.onTick(t.now, c.hour, c.minute);
        EXPECT_EQ(r.reached, t.reached) << "tick at " << text(t.now);
        // The details are compared only when both sides say reached; a disagreement has already
        // been reported by the line above.
        if (r.reached && t.reached) {
            EXPECT_EQ(r.lateMinutes, t.late) << "tick at " << text(t.now);
            EXPECT_EQ(r.occurrence.hour(), c.hour);
            EXPECT_EQ(r.occurrence.minute(), c.minute);
            // The occurrence is the armed minute itself, not the time of the tick. For a tick on
            // day 6 at 0:40 that is 30 late, it must be day 6 at 0:10. Later delays are counted
            // from this value.
            EXPECT_EQ(r.occurrence.minutes, t.now.minutes - t.late) << "tick at " << text(t.now);
        }
    }
}

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// plain letters and digits.
INSTANTIATE_TEST_SUITE_P(AlarmTracker, TickTable, ::testing::ValuesIn(tickCases()),
                         [](const ::testing::TestParamInfo<TickCase>& param) { return std::string(param.param.name); });

namespace {

// Ticks twice in every minute from `from` up to (not including) `to`; returns the reaching ticks.
std::vector<std::pair<WallClock, int>> tickThrough(AlarmTracker& tracker, WallClock from, WallClock to, int hour,
                                                   int minute)
{
    // The tracker is taken by reference and keeps its state after the call, so a second call can
    // continue with the same one.
    std::vector<std::pair<WallClock, int>> reached;
    for (WallClock now = from; now.minutes < to.minutes; now.minutes += 1)
        for (int second = 0; second < 2; ++second) {
            // The second pass asks about the same minute again, so an alarm reported twice within
            // a minute shows up as an extra entry.
            const AlarmTracker::TickCheck r = tracker.onTick(now, hour, minute);
            if (r.reached)
                reached.push_back({now, r.lateMinutes});
        }
    return reached;
}

} // namespace

TEST(AlarmTracker, ArmedAfterTheTimeRingsNextDayOnTimeOnly)
{
    AlarmTracker tracker;
    tracker.arm(at(5, 7, 0));
    // This span holds a single 6:30, the one on day 6: it starts after day 5's and ends half an
    // hour before day 7's.
    const auto reached = tickThrough(tracker, at(5, 7, 0), at(7, 6, 0), 6, 30);
    // Must be an ASSERT, because the lines below index the first entry.
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0].first.minutes, at(6, 6, 30).minutes) << text(reached[0].first);
    EXPECT_EQ(reached[0].second, 0);
}

TEST(AlarmTracker, FallBackHourDoesNotRingTwice)
{
    // The wall clock runs 00:50..01:59, then 01:00..01:59 again, then on to 03:00.
    for (int armedMinute : {0, 30, 59}) {
        AlarmTracker tracker;
        tracker.arm(at(3, 0, 50));
        const auto reached = tickThrough(tracker, at(3, 0, 50), at(3, 2, 0), 1, armedMinute);
        // Starts at 1:00 although the last tick was 1:59, so the same tracker sees time go
        // backwards. The armed minutes 0, 30 and 59 cover the start, middle and end of the
        // repeated hour.
        const auto repeated = tickThrough(tracker, at(3, 1, 0), at(3, 3, 0), 1, armedMinute);
        ASSERT_EQ(reached.size(), 1u) << "armed 1:" << armedMinute;
        EXPECT_EQ(reached[0].first.minutes, at(3, 1, armedMinute).minutes);
        EXPECT_EQ(reached[0].second, 0);
        // The message reads the first entry of a list that should be empty. That works because
        // GoogleTest evaluates the streamed text only when the check fails.
        EXPECT_TRUE(repeated.empty()) << "armed 1:" << armedMinute << " rang again at " << text(repeated[0].first);
    }
}

TEST(AlarmTracker, OutOfRangeArmedTimeIsNeverReached)
{
    // Such values must not roll over into a valid time: 24:30 is not 0:30 of the next day, 6:60 is
    // not 7:00 and 6:-1 is not 5:59.
    const std::pair<int, int> armed[] = {{24, 0}, {24, 30}, {25, 0},    {100, 0}, {6, 60},
                                         {6, 99}, {0, 100}, {100, 100}, {-1, 0},  {6, -1}};
    for (const auto& [hour, minute] : armed) {
        AlarmTracker tracker;
        tracker.arm(at(5, 0, 0));
        const auto reached = tickThrough(tracker, at(5, 0, 0), at(7, 0, 0), hour, minute);
        EXPECT_TRUE(reached.empty()) << "armed " << hour << ":" << minute << " reached at " << text(reached[0].first);
    }
    // The same two days do reach an in-range time, once a day.
    AlarmTracker tracker;
    tracker.arm(at(5, 0, 0));
    // Guards against the loop above passing merely because the scan finds nothing. 23:59 is the
    // last minute of each day, and the excluded end at day 7 0:00 still leaves both in the span.
    EXPECT_EQ(tickThrough(tracker, at(5, 0, 0), at(7, 0, 0), 23, 59).size(), 2u);
}

TEST(AddDelay, KnownCases)
{
    struct Case {
        int hour, minute, delay, newHour, newMinute;
    };
    // 6:50 plus 135 is 410 + 135 = 545 minutes, or 9:05. The rows with the largest delay expect it
    // to be one minute short of a day: from 0:00 it gives 23:59, and from 23:59 it wraps to 23:58.
    const Case cases[] = {
        {6, 0, 60, 7, 0},    {23, 30, 45, 0, 15},
        {6, 50, 135, 9, 5},  {23, 59, kMaxDelayMinutes, 23, 58},
        {12, 34, 0, 12, 34}, {0, 0, kMaxDelayMinutes, 23, 59},
        {23, 0, 60, 0, 0},   {22, 59, 61, 0, 0},
        {0, 59, 1, 1, 0},
    };
    for (const Case& c : cases) {
        // No valid time holds -1, so a result that was never written fails the comparison.
        int h = -1, m = -1;
        addDelay(c.hour, c.minute, c.delay, &h, &m);
        EXPECT_EQ(h, c.newHour) << c.hour << ":" << c.minute << " + " << c.delay;
        EXPECT_EQ(m, c.newMinute) << c.hour << ":" << c.minute << " + " << c.delay;
    }
}

TEST(AddDelay, EveryTimeAndDelayWrapsLikeAClock)
{
    // Both loops stop after five mismatches, so a broken addition does not flood the output with
    // up to two million failures.
    int failures = 0;
    for (int start = 0; start < 24 * 60 && failures < 5; ++start)
        for (int delay = 0; delay <= kMaxDelayMinutes && failures < 5; ++delay) {
            int h = -1, m = -1;
            addDelay(start / 60, start % 60, delay, &h, &m);
            // 23:50 plus 90 is 1430 + 90 = 1520, which leaves 80 after removing a day, so 1:20.
            const int expected = (start + delay) % (24 * 60);
            if (h != expected / 60 || m != expected % 60) {
                ++failures;
                ADD_FAILURE() << start / 60 << ":" << start % 60 << " + " << delay << " gave " << h << ":" << m;
            }
        }
}

namespace {

// Serves as a marker for finding the log line that names the condition. The delay written in it is
// only text: the cases set their own minutes, and the expected times follow those.
const char* const kDescription = "Center School 2 Hour Delay -- Delay 2 hr(s), 15 min -- http://news.example.test/d";

CheckResult match(int delayMinutes, bool cancel = false)
{
    CheckResult r;
    r.kind = CheckResult::Kind::Match;
    r.delayMinutes = delayMinutes;
    r.completeCancellation = cancel;
    r.index = 3;
    r.description = kDescription;
    return r;
}

CheckResult noMatch()
{
    // Relies on a default-constructed result meaning that nothing matched.
    return CheckResult{};
}

CheckResult countMissing()
{
    // Not a match either, so the table expects the alarm to sound and the log to leave out any
    // mention of a delay.
    CheckResult r;
    r.kind = CheckResult::Kind::CountMissing;
    return r;
}

// A tracker whose first check ran for the armed minute `armed`, as the tick leaves it.
AlarmTracker trackerArmedFor(const WallClock& armed)
{
    AlarmTracker t;
    // Arming 45 minutes early puts the armed minute ahead of the tracker, so the next tick reaches
    // it on time.
    t.arm(plus(armed, -45));
    const AlarmTracker::TickCheck tick = t.onTick(armed, armed.hour(), armed.minute());
    EXPECT_TRUE(tick.reached);
    // The base comes from the occurrence the tick reports. Without it the tracker would have no
    // armed time to count delays from.
    t.setBaseIfUnset(tick.occurrence);
    return t;
}

using Action = TickOutcome::Action;

std::vector<std::string> lines(const TickOutcome& out)
{
    // Converted to UTF-8 strings so the log can be compared with plain literals and printed by
    // GoogleTest.
    std::vector<std::string> v;
    for (const wxString& l : out.log)
        v.push_back(l.utf8_string());
    return v;
}

bool contains(const std::vector<std::string>& v, const std::string& line)
{
    // Compares whole lines, so the expected text must include the leading newline.
    return std::find(v.begin(), v.end(), line) != v.end();
}

int linesWith(const std::vector<std::string>& v, const std::string& part)
{
    int n = 0;
    // Adds one per line holding the text, however often it occurs there. The search is
    // case-sensitive.
    for (const std::string& l : v)
        n += l.find(part) != std::string::npos;
    return n;
}

// The armed time may differ from now: a late tick or an already delayed alarm is decided at one
// time but counted from another.
struct DecideCase {
    const char* name;
    CheckResult check;
    WallClock now;
    bool testRun;
    std::optional<WallClock> armed; // the tracker's base; none for a tracker never armed
    Action action;
    bool moveArmedTime;
    bool setCompleteCancelled;
    int newHour, newMinute;              // checked for Delay
    std::vector<std::string> exactLines; // each must be among the log lines
    bool namesCondition;                 // one line names the deciding condition
};

// clang-format off
std::vector<DecideCase> decideCases()
{
    // In a real tick the delay counts from the armed time: 120 minutes found at 7:10 for 6:30
    // gives 8:30, not 9:10. If that end is not after now, the alarm sounds, as with 30 minutes at
    // 7:10. A test run counts from now instead and neither moves the armed time nor records a
    // cancellation. A cancellation wins over a delay, and a delay of zero or less sounds.
    const std::optional<WallClock> neverArmed;
    return {
        // name, check, now, test run, armed for, action, move, cancelled, new time, lines, names condition
        {"NoMatchSounds", noMatch(), at(5, 6, 30), false, at(5, 6, 30),
         Action::Sound, false, false, 0, 0, {}, false},
        {"CountMissingSounds", countMissing(), at(5, 6, 30), false, at(5, 6, 30),
         Action::Sound, false, false, 0, 0, {}, false},
        {"DelayInARealTick", match(135), at(5, 6, 50), false, at(5, 6, 50),
         Action::Delay, true, false, 9, 5, {"\n2 hour(s) 15 minute(s) delay.", "\nAlarm Delayed to 9:5."}, true},
        {"DelayPastMidnight", match(45), at(5, 23, 30), false, at(5, 23, 30),
         Action::Delay, true, false, 0, 15, {"\n0 hour(s) 45 minute(s) delay.", "\nAlarm Delayed to 0:15."}, true},
        {"ZeroDelaySounds", match(0), at(5, 6, 30), false, at(5, 6, 30),
         Action::Sound, false, false, 0, 0, {}, true},
        {"NegativeDelaySounds", match(-30), at(5, 6, 30), false, at(5, 6, 30),
         Action::Sound, false, false, 0, 0, {}, true},
        {"ZeroDelayInATestRunSounds", match(0), at(5, 14, 0), true, neverArmed,
         Action::Sound, false, false, 0, 0, {}, true},
        {"NegativeDelayInATestRunSounds", match(-90), at(5, 14, 0), true, neverArmed,
         Action::Sound, false, false, 0, 0, {}, true},
        {"CancellationInARealTick", match(0, true), at(5, 6, 30), false, at(5, 6, 30),
         Action::Deactivate, false, true, 0, 0, {"\nAlarm Deactivated."}, true},
        {"CancellationWinsOverDelay", match(120, true), at(5, 6, 30), false, at(5, 6, 30),
         Action::Deactivate, false, true, 0, 0, {"\nAlarm Deactivated."}, true},
        {"CancellationInATestRun", match(0, true), at(5, 14, 0), true, at(5, 6, 30),
         Action::Deactivate, false, false, 0, 0, {}, true},
        {"DelayInATestRunCountsFromNow", match(60), at(5, 10, 20), true, at(5, 6, 30),
         Action::Delay, false, false, 11, 20, {"\n1 hour(s) 0 minute(s) delay.", "\nAlarm Delayed to 11:20."}, true},
        {"DelayInATestRunNeverArmed", match(90), at(5, 23, 50), true, neverArmed,
         Action::Delay, false, false, 1, 20, {"\nAlarm Delayed to 1:20."}, true},
        {"PostedDelayFoundAtArmedTime", match(120), at(5, 6, 30), false, at(5, 6, 30),
         Action::Delay, true, false, 8, 30, {"\nAlarm Delayed to 8:30."}, true},
        {"SameNoticeAgainAtTheDelayedTimeSounds", match(120), at(5, 8, 30), false, at(5, 6, 30),
         Action::Sound, false, false, 0, 0, {}, true},
        {"LongerNoticePostedLaterCountsFromArmedTime", match(180), at(5, 7, 30), false, at(5, 6, 30),
         Action::Delay, true, false, 9, 30, {"\n3 hour(s) 0 minute(s) delay.", "\nAlarm Delayed to 9:30."}, true},
        {"LateTickCountsFromArmedTime", match(120), at(5, 7, 10), false, at(5, 6, 30),
         Action::Delay, true, false, 8, 30, {"\nAlarm Delayed to 8:30."}, true},
        {"LateTickAfterTheDelayEndedSounds", match(30), at(5, 7, 10), false, at(5, 6, 30),
         Action::Sound, false, false, 0, 0, {}, true},
        {"LateAcrossMidnight", match(60), at(6, 0, 10), false, at(5, 23, 30),
         Action::Delay, true, false, 0, 30, {"\nAlarm Delayed to 0:30."}, true},
        {"MinutesBeyondAnHourAsStored", match(0 * 60 + 500), at(5, 6, 30), false, at(5, 6, 30),
         Action::Delay, true, false, 14, 50, {"\n8 hour(s) 20 minute(s) delay.", "\nAlarm Delayed to 14:50."}, true},
    };
}
// clang-format on

class DecideTable : public ::testing::TestWithParam<DecideCase> {};

} // namespace

TEST_P(DecideTable, Outcome)
{
    const DecideCase& c = GetParam();
    const AlarmTracker tracker = c.armed ? trackerArmedFor(*c.armed) : AlarmTracker();

    // A tracker without a base passes null. A test run may still pass a base, which must not
    // affect the result: 60 minutes at 10:20 gives 11:20 even though the base is 6:30.
    const TickOutcome out =
        decideAfterCheck(c.check, c.now, c.testRun, tracker.hasBase() ? &tracker.base() : nullptr);
    const std::vector<std::string> log = lines(out);
    std::string all;
    for (const std::string& l : log)
        all += l;

    EXPECT_EQ(out.action, c.action) << all;
    EXPECT_EQ(out.moveArmedTime, c.moveArmedTime);
    EXPECT_EQ(out.setCompleteCancelled, c.setCompleteCancelled);
    if (c.action == Action::Delay) {
        EXPECT_EQ(out.newHour, c.newHour) << all;
        EXPECT_EQ(out.newMinute, c.newMinute) << all;
    } else {
        // The log must not announce a delay that is not taking place; the next check does the same
        // for switching off.
        EXPECT_EQ(linesWith(log, "Alarm Delayed"), 0) << all;
    }
    if (c.action != Action::Deactivate) {
        EXPECT_EQ(linesWith(log, "Alarm Deactivated"), 0) << all;
    }
    for (const std::string& line : c.exactLines)
        EXPECT_TRUE(contains(log, line)) << "missing line " << line << " in:" << all;
    // Searching backwards from position 0 can only match at the start, so this requires each line
    // to begin with a newline. The lines are joined without separators.
    for (const std::string& line : log)
        EXPECT_EQ(line.rfind("\n", 0), 0u) << "line without a leading newline: " << line;
    if (c.namesCondition) {
        // Exactly one line, so the condition is neither left out nor logged twice.
        EXPECT_EQ(linesWith(log, kDescription), 1) << all;
    }
    if (c.check.kind != CheckResult::Kind::Match) {
        // Both spellings are counted because the search is case-sensitive.
        EXPECT_EQ(linesWith(log, "delay") + linesWith(log, "Delay"), 0) << all;
    }
}

INSTANTIATE_TEST_SUITE_P(DecideAfterCheck, DecideTable, ::testing::ValuesIn(decideCases()),
                         [](const ::testing::TestParamInfo<DecideCase>& param) { return std::string(param.param.name); });

TEST(DecideAfterCheck, NoticeAlreadyAppliedExplainsWhyItSounds)
{
    // The table has this situation too, but leaves the wording of the explanation unchecked.
    const AlarmTracker tracker = trackerArmedFor(at(5, 6, 30));
    const TickOutcome out = decideAfterCheck(match(120), at(5, 8, 30), false, &tracker.base());
    const std::vector<std::string> log = lines(out);

    std::string all;
    for (const std::string& l : log)
        all += l;

    EXPECT_EQ(out.action, Action::Sound);
    EXPECT_FALSE(out.moveArmedTime);
    // Besides the line naming the condition, one says why the delay is not applied again: the
    // two hours counted from 6:30 ended at 8:30, which is now.
    EXPECT_EQ(linesWith(log, kDescription), 1) << all;
    EXPECT_TRUE(contains(log, "\nThe 2 hour(s) 0 minute(s) delay counted from the armed time 6:30 ended at 8:30; "
                              "not delaying again."))
        << all;
    EXPECT_EQ(linesWith(log, "Alarm Delayed"), 0) << all;
}

TEST(DecideAfterCheck, OutOfRangeStoredDelayGivesAValidTime)
{
    // All of these exceed the limit, the last by a single minute. The test requires a real clock
    // time but does not fix which one.
    const int stored[] = {500 * 60 - 7, 100000, 24 * 60, kMaxDelayMinutes + 1};
    for (int delay : stored) {
        const AlarmTracker tracker = trackerArmedFor(at(5, 6, 30));
        const TickOutcome out = decideAfterCheck(match(delay), at(5, 6, 30), false, &tracker.base());
        const std::vector<std::string> log = lines(out);
        std::string all;
        for (const std::string& l : log)
            all += l;

        ASSERT_EQ(out.action, Action::Delay) << "stored " << delay << ":" << all;
        EXPECT_GE(out.newHour, 0);
        EXPECT_LE(out.newHour, 23);
        EXPECT_GE(out.newMinute, 0);
        EXPECT_LE(out.newMinute, 59);
        // The time announced in the log must be the one handed back in the outcome, or the user
        // would read a different time from the one that gets armed.
        EXPECT_TRUE(contains(log, "\nAlarm Delayed to " + std::to_string(out.newHour) + ":" +
                                      std::to_string(out.newMinute) + "."))
            << all;
        EXPECT_TRUE(out.moveArmedTime);
    }
}

TEST(DecideAfterCheck, MorningOfChangingNotices)
{
    // Armed for 06:30. A one-hour notice moves it to 7:30; at 7:30 the notice says three hours, which
    // counts from 06:30; at 9:30 the same three-hour notice is still up and the alarm rings.
    AlarmTracker tracker;
    // At 22:00 on day 5 that day's 6:30 is already past, so the first alarm is due on day 6.
    WallClock last = at(5, 22, 0);
    tracker.arm(last);
    int armedHour = 6, armedMinute = 30;
    struct Step {
        WallClock now;
        int noticeMinutes;
        Action action;
        int hour, minute; // the armed time afterwards
    };
    const Step steps[] = {
        {at(6, 6, 30), 60, Action::Delay, 7, 30},
        {at(6, 7, 30), 180, Action::Delay, 9, 30},
        {at(6, 9, 30), 180, Action::Sound, 9, 30},
    };
    for (const Step& s : steps) {
        // The minutes in between tick without reaching anything.
        for (WallClock w = plus(last, 1); w.minutes < s.now.minutes; w.minutes += 1)
            ASSERT_FALSE(tracker.onTick(w, armedHour, armedMinute).reached) << text(w);
        // The next round of quiet minutes starts right after this step, so the tracker sees every
        // minute once and in order.
        last = s.now;
        const AlarmTracker::TickCheck tick = tracker.onTick(s.now, armedHour, armedMinute);
        ASSERT_TRUE(tick.reached) << text(s.now);
        // Takes effect only in the first step. If 7:30 replaced the base in the second, the
        // three-hour notice would lead to 10:30 instead of 9:30.
        tracker.setBaseIfUnset(tick.occurrence);
        const TickOutcome out = decideAfterCheck(match(s.noticeMinutes), s.now, false, &tracker.base());
        ASSERT_EQ(out.action, s.action) << text(s.now);
        // Carries the new time over to the following ticks. The tracker is not armed again, as the
        // moved alarm still belongs to the same morning.
        if (out.moveArmedTime) {
            armedHour = out.newHour;
            armedMinute = out.newMinute;
        }
        EXPECT_EQ(armedHour, s.hour) << text(s.now);
        EXPECT_EQ(armedMinute, s.minute) << text(s.now);
    }
    // Two moves later the base is still the original armed time.
    EXPECT_EQ(tracker.base().minutes, at(6, 6, 30).minutes);
}

// Check Now says what a found condition would do, by the rule the alarm follows.
TEST(DescribeVerdict, SaysWhatTheAlarmWouldDo)
{
    struct Case {
        int delayMinutes;
        bool cancel;
        const char* says;
    };
    // 150 minutes reads as 2 hours 30, a negative delay is worded like zero, and a cancellation
    // hides a delay of 120. An oversized delay is cut to the limit, so 100000 reads as 23 hours 59
    // minutes.
    const Case cases[] = {
        {150, false, "Found at the alarm time, it would delay the alarm by 2 hour(s) 30 minute(s)."},
        {0, false, "Found at the alarm time, it would not move the alarm: its delay is 0 hours 0 minutes, so the "
                   "alarm rings."},
        {-30, false, "Found at the alarm time, it would not move the alarm: its delay is 0 hours 0 minutes, so the "
                     "alarm rings."},
        {0, true, "Found at the alarm time, it would switch the alarm off for the day."},
        {120, true, "Found at the alarm time, it would switch the alarm off for the day."},
        {100000, false, "Found at the alarm time, it would delay the alarm by 23 hour(s) 59 minute(s)."},
    };
    for (const Case& c : cases) {
        CheckResult found;
        found.kind = CheckResult::Kind::Match;
        found.delayMinutes = c.delayMinutes;
        found.completeCancellation = c.cancel;
        // Compares the whole sentence, so any change of wording has to be made here as well.
        EXPECT_EQ(describeVerdict(found).utf8_string(), c.says) << c.delayMinutes << (c.cancel ? " cancel" : "");
    }
}
