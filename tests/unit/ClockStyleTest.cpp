// SPDX-License-Identifier: GPL-3.0-or-later
// The 12- and 24-hour clocks: the formatter and its log variant, the hour fields' AM/PM conversion,
// the decision from a locale's time format, and the times the alarm writes on a 12-hour clock.
#include "alarm/AlarmClock.h"
#include "alarm/AlarmLogic.h"
#include "alarm/ClockStyle.h"

#include <gtest/gtest.h>

namespace {

ClockStyle twelveHour(const char* am = "AM", const char* pm = "PM")
{
    ClockStyle style;
    style.twelveHour = true;
    style.amWord = am;
    style.pmWord = pm;
    return style;
}

TEST(ClockStyle, WritesTimesOnEitherClock)
{
    const ClockStyle twelve = twelveHour();
    const ClockStyle twentyFour;
    const struct {
        int hour, minute;
        const char* twelve;
        const char* twelveLog;
        const char* twentyFour;
        const char* twentyFourLog;
    } cases[] = {
        {0, 5, "12:05 AM", "12:5 AM", "0:05", "0:5"},
        {0, 0, "12:00 AM", "12:0 AM", "0:00", "0:0"},
        {8, 5, "8:05 AM", "8:5 AM", "8:05", "8:5"},
        {11, 59, "11:59 AM", "11:59 AM", "11:59", "11:59"},
        {12, 0, "12:00 PM", "12:0 PM", "12:00", "12:0"},
        {13, 7, "1:07 PM", "1:7 PM", "13:07", "13:7"},
        {18, 30, "6:30 PM", "6:30 PM", "18:30", "18:30"},
        {23, 59, "11:59 PM", "11:59 PM", "23:59", "23:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute);
        EXPECT_EQ(twelve.clock(c.hour, c.minute), c.twelve);
        EXPECT_EQ(twelve.logClock(c.hour, c.minute), c.twelveLog);
        EXPECT_EQ(twentyFour.clock(c.hour, c.minute), c.twentyFour);
        EXPECT_EQ(twentyFour.logClock(c.hour, c.minute), c.twentyFourLog);
    }
    // The locale's own words; an hour that is no time of day is written as it is, never as AM or PM.
    EXPECT_EQ(twelveHour("a.m.", "p.m.").clock(18, 30), "6:30 p.m.");
    EXPECT_EQ(twelveHour("a.m.", "p.m.").logClock(0, 5), "12:5 a.m.");
    EXPECT_EQ(twelve.clock(24, 0), "24:00");
    EXPECT_EQ(twelve.logClock(-1, 3), "-1:3");
}

TEST(ClockStyle, HourFieldsConvertBothWays)
{
    const struct {
        int hour;     // 0-23
        int shown;    // 1-12
        bool pm;
    } cases[] = {{0, 12, false}, {1, 1, false}, {11, 11, false}, {12, 12, true}, {13, 1, true}, {23, 11, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hour);
        const HalfDayHour half = toHalfDay(c.hour);
        EXPECT_EQ(half.hour, c.shown);
        EXPECT_EQ(half.pm, c.pm);
        EXPECT_EQ(fromHalfDay(c.shown, c.pm), c.hour);
    }
    // Every hour of the day comes back as itself, through a field value of 1-12.
    for (int hour = 0; hour < 24; ++hour) {
        const HalfDayHour half = toHalfDay(hour);
        EXPECT_GE(half.hour, 1) << hour;
        EXPECT_LE(half.hour, 12) << hour;
        EXPECT_EQ(fromHalfDay(half.hour, half.pm), hour);
    }
}

TEST(ClockStyle, TheLocalesTimeFormatDecidesTheClock)
{
    const struct {
        const char* format;
        bool twelveHour;
    } cases[] = {
        {"%r", true},             // glibc's en_US
        {"%I:%M:%S %p", true},    // what wx makes of Windows' h:mm:ss tt
        {"%l:%M %p", true},
        {"%-I:%M", true},
        {"%OI:%M", true},
        {"%H:%M:%S", false},      // the C locale
        {"%T", false},            // fr_FR
        {"%R", false},
        {"%k.%M", false},
        {"%%I %H:%M", false},     // a literal "%I"
        {"h:mm:ss tt", true},     // a Windows format as the system gives it
        {"hh:mm", true},
        {"HH:mm:ss", false},
        {"H:mm 'h'", false},      // a literal h
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(ClockStyle::fromTimeFormat(c.format, "AM", "PM").twelveHour, c.twelveHour);
    }
    const ClockStyle words = ClockStyle::fromTimeFormat("%r", "vorm.", "nachm.");
    EXPECT_EQ(words.clock(18, 30), "6:30 nachm.");
    // A locale without words for the halves of the day still shows two that differ.
    const ClockStyle none = ClockStyle::fromTimeFormat("%r", "", "");
    EXPECT_EQ(none.clock(0, 5), "12:05 AM");
    EXPECT_EQ(none.clock(12, 5), "12:05 PM");
}

// The program's style, set for one test and put back to the 24-hour clock the other tests expect.
class TwelveHourAlarm : public testing::Test {
protected:
    void SetUp() override { setClockStyle(twelveHour()); }
    void TearDown() override { setClockStyle(ClockStyle()); }

    static CheckResult delayFound(int minutes)
    {
        CheckResult r;
        r.kind = CheckResult::Kind::Match;
        r.delayMinutes = minutes;
        r.index = 0;
        r.phrase = "Center School";
        r.url = "http://closings.example/a";
        r.description = "Center School -- test";
        return r;
    }
};

bool logged(const wxArrayString& log, const wxString& line)
{
    for (const wxString& text : log)
        if (text == line)
            return true;
    return false;
}

// March 2024: the 7th is a Thursday.
TEST_F(TwelveHourAlarm, TheAlarmWritesItsTimesOnTheUsersClock)
{
    AlarmClock clock;
    const WallClock evening = WallClock::fromDate(2024, 3, 7, 21, 0);
    clock.arm(18, 30, repeat_days::kNone, false, evening);
    EXPECT_EQ(clock.view(evening).tooltip, "Belfrost: rings 6:30 PM tomorrow");
    EXPECT_EQ(clock.view(evening).hour, 18); // the armed-time fields convert it themselves

    // A delay from 11:30 AM past noon: the log keeps its numbers, the notification and tooltip their
    // leading zero.
    clock.arm(11, 30, repeat_days::kNone, false, evening);
    const WallClock morning = WallClock::fromDate(2024, 3, 8, 11, 30);
    ASSERT_TRUE(clock.tick(morning, 0).startCheck);
    const AlarmSteps delayed = clock.checkFinished(delayFound(35), morning);
    EXPECT_TRUE(logged(delayed.log, "\nAlarm Delayed to 12:5 PM."));
    EXPECT_TRUE(logged(delayed.log, "\nThe delay counts from the armed time 11:30 AM."));
    ASSERT_EQ(delayed.notify.size(), 1u);
    EXPECT_EQ(delayed.notify[0], "Center School found: alarm moved to 12:05 PM");
    EXPECT_EQ(clock.view(morning).tooltip, "Belfrost: delayed to 12:05 PM");

    const WallClock noon = WallClock::fromDate(2024, 3, 8, 12, 5);
    ASSERT_TRUE(clock.tick(noon, 0).startCheck);
    const AlarmSteps rings = clock.checkFinished(CheckResult{}, noon);
    EXPECT_TRUE(rings.ring);
    EXPECT_EQ(rings.ringNotice, wxString::FromUTF8("Alarm \u2014 12:05 PM"));
    const AlarmSteps snoozed = clock.snooze(noon, 0);
    EXPECT_TRUE(logged(snoozed.log, "\nSnoozing: the alarm sounds again at 12:14 PM."));
}

TEST_F(TwelveHourAlarm, ATestRunsDelayIsLoggedWithoutLeadingZeros)
{
    const TickOutcome outcome = decideAfterCheck(delayFound(125), WallClock::fromDate(2024, 3, 8, 6, 0), true, nullptr);
    EXPECT_TRUE(logged(outcome.log, "\nAlarm Delayed to 8:5 AM."));
}

} // namespace
