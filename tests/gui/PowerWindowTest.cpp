// SPDX-License-Identifier: GPL-3.0-or-later
// The main window keeps the computer's wake-up timer on the next ring (the real kernel timer, held
// by this process, which runs as root), keeps the computer awake through a stand-in logind, and
// reports an alarm the computer slept through.
#include "AlarmWindowFixture.h"

#include "power/WakeTimer.h"

#include "../unit/PowerTestSupport.h"

#include <unistd.h>

namespace {

// The start of the minute `seconds` from now, on the real clock: the wake-up timer is real, so the
// window's clock must not be far in the past.
std::time_t minuteFromNow(int seconds)
{
    const std::time_t t = std::time(nullptr) + seconds;
    return t - t % 60;
}

// The same wall-clock time `days` later.
std::time_t daysLater(std::time_t moment, int days)
{
    std::tm tm{};
    localtime_r(&moment, &tm);
    tm.tm_mday += days;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string hourMinute(std::time_t moment)
{
    std::tm tm{};
    localtime_r(&moment, &tm);
    return std::to_string(tm.tm_hour) + ":" + (tm.tm_min < 10 ? "0" : "") + std::to_string(tm.tm_min);
}

// Answers the "Alarm!" box with OK once `ready` has returned.
class AnswerWhen : public wxExpectModal<wxMessageDialog> {
public:
    explicit AnswerWhen(std::function<bool()> ready) : wxExpectModal<wxMessageDialog>(wxID_OK), m_ready(std::move(ready)) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        EXPECT_EQ(dlg->GetMessage(), "Alarm!");
        m_ready();
        return wxID_OK;
    }

private:
    std::function<bool()> m_ready;
};

class PowerWindow : public AlarmWindow {
protected:
    void armFor(std::time_t ring, std::initializer_list<int> days = {})
    {
        std::tm tm{};
        localtime_r(&ring, &tm);
        arm(tm.tm_hour, tm.tm_min, days);
        pumpEvents(50); // the window sets the timer once the handler has returned
    }
};

} // namespace

TEST_F(PowerWindow, TheWakeUpTimerFollowsTheNextRingAndGoesWhenNothingIsLeft)
{
    g_now = std::time(nullptr);
    const std::time_t ring = minuteFromNow(3 * 3600);
    armFor(ring);
    EXPECT_EQ(frame->wakeTimer().holder(), WakeTimer::Holder::ThisProcess);
    EXPECT_TRUE(holdsTimerFor(getpid(), ring - 120));
    EXPECT_EQ(countOf(log(), "This computer may sleep"), 0) << log().utf8_str();

    // A delay found at the armed minute moves the timer with the ring.
    addCondition(false, 2, 0, "Center School 2 Hour Delay", pageUrl("<p>Center School 2 Hour Delay</p>"));
    g_now = ring + 2;
    tick();
    ASSERT_TRUE(settle());
    pumpEvents(50);
    EXPECT_EQ(tooltip(), "Belfrost: delayed to " + hourMinute(ring + 2 * 3600));
    EXPECT_TRUE(holdsTimerFor(getpid(), ring + 2 * 3600 - 120));

    // At the delayed time it rings (the notice is spent); a snooze sets the timer for its end.
    g_now = ring + 2 * 3600 + 1;
    tick();
    settleRinging(wxID_CANCEL);
    pumpEvents(50);
    EXPECT_TRUE(holdsTimerFor(getpid(), ring + 2 * 3600 + 9 * 60 - 120));

    // The snooze ends, the alarm rings once more and is answered: nothing is left to ring.
    g_now = ring + 2 * 3600 + 9 * 60 + 5;
    tick();
    settleRinging(wxID_OK);
    pumpEvents(50);
    EXPECT_EQ(label(), "Offline");
    EXPECT_TRUE(alarmTimers(getpid()).empty());
    EXPECT_EQ(frame->wakeTimer().holder(), WakeTimer::Holder::None);
}

TEST_F(PowerWindow, TheNextRepeatDaySetsItAgainAndExitReleasesIt)
{
    g_now = std::time(nullptr);
    const std::time_t ring = minuteFromNow(3600);
    armFor(ring, {0, 1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(holdsTimerFor(getpid(), ring - 120));
    g_now = ring + 3;
    tick();
    settleRinging(wxID_OK);
    pumpEvents(50);
    EXPECT_TRUE(holdsTimerFor(getpid(), daysLater(ring, 1) - 120));

    frame->Close(true); // Exit
    frame = nullptr;
    pumpEvents(100);
    EXPECT_TRUE(alarmTimers(getpid()).empty());
}

// "Keep the computer awake while the alarm is set" holds a sleep block from arming until the ring
// is answered; the ring holds its own while it sounds.
TEST_F(PowerWindow, InhibitorsHoldWhileARingIsToComeAndWhileItSounds)
{
    StandInLogind logind;
    g_now = std::time(nullptr);
    const std::time_t ring = minuteFromNow(3600);
    frame->checkKeepAwake->SetValue(true);
    wxCommandEvent ticked(wxEVT_CHECKBOX, ID_CHECKKEEPAWAKE);
    ticked.SetInt(1);
    frame->ProcessWindowEvent(ticked);
    EXPECT_NE(readWholeFile(home.configFile()).find("keepAwake=1\n"), std::string::npos);
    pumpEvents(300);
    EXPECT_EQ(logind.record(), ""); // nothing to ring yet: nothing held

    armFor(ring);
    const std::string armed = "inhibit 1 sleep:idle|Belfrost|Alarm set for " + hourMinute(ring) + "|block\n";
    ASSERT_TRUE(pumpUntil([&] { return logind.record() == armed; }, 5000)) << logind.record();

    g_now = ring + 2;
    tick();
    // The "Alarm!" box is answered only once the ring's own block is held.
    const std::string sounding = armed + "inhibit 2 sleep:idle|Belfrost|The alarm is sounding|block\n";
    bool heldWhileSounding = false;
    AnswerWhen answer([&] { return heldWhileSounding = pumpUntil([&] { return logind.record() == sounding; }, 5000); });
    wxTEST_DIALOG(ASSERT_TRUE(settle()), answer);
    EXPECT_TRUE(heldWhileSounding) << logind.record();
    // Answered, and nothing more to ring: both are let go.
    EXPECT_TRUE(pumpUntil(
        [&] {
            const std::string r = logind.record();
            return r.find("released 1") != std::string::npos && r.find("released 2") != std::string::npos;
        },
        5000))
        << logind.record();
    EXPECT_EQ(countOf(log(), "Could not keep the computer awake"), 0) << log().utf8_str();

    // Unticked, an armed alarm holds nothing.
    frame->checkKeepAwake->SetValue(false);
    ticked.SetInt(0);
    frame->ProcessWindowEvent(ticked);
    armFor(minuteFromNow(7200));
    pumpEvents(300);
    EXPECT_EQ(logind.record().find("inhibit 3"), std::string::npos) << logind.record();
}

TEST_F(PowerWindow, ARefusedInhibitorIsLoggedOnce)
{
    StandInLogind logind(true);
    g_now = std::time(nullptr);
    frame->checkKeepAwake->SetValue(true);
    wxCommandEvent ticked(wxEVT_CHECKBOX, ID_CHECKKEEPAWAKE);
    frame->ProcessWindowEvent(ticked);
    armFor(minuteFromNow(3600));
    EXPECT_TRUE(pumpUntil([&] { return countOf(log(), "\nCould not keep the computer awake") == 1; }, 5000))
        << log().utf8_str();
    EXPECT_EQ(label(), "Armed"); // the alarm itself is untouched
}

// An alarm the computer slept through rings only up to the late limit; past it, it is reported.
TEST_F(PowerWindow, AnAlarmSleptThroughPastTheLimitIsReportedNotRung)
{
    std::vector<std::string> shown;
    notifier = [&](const wxString& text) {
        shown.push_back(text.utf8_string());
        return true;
    };
    arm(6, 30);
    setNow(8, 6, 0);
    tick();
    setNow(8, 7, 31, 12); // the next tick, after the computer slept
    tick();
    ASSERT_TRUE(settle());
    EXPECT_NE(log().Find("\nMissed the 6:30 alarm: the computer was asleep until 7:31."), wxNOT_FOUND)
        << log().utf8_str();
    EXPECT_EQ(shown, std::vector<std::string>{"Missed the 6:30 alarm: the computer was asleep until 7:31."});
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 0);
    EXPECT_EQ(label(), "Offline");

    // With the limit at 0 it rings however late.
    settings::write(*config, settings::kLateLimitMinutes, 0);
    setNow(8, 20, 0);
    arm(6, 30);
    setNow(9, 6, 0);
    tick();
    setNow(9, 11, 0);
    tick();
    settleRinging();
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 1);
    EXPECT_NE(log().Find("checking 270 minute(s) late"), wxNOT_FOUND);
}

// Where no timer can wake the computer, the log says so once and the tooltip keeps saying it.
TEST_F(PowerWindow, WhatStandsInTheWayOfWakingIsToldInTheLogAndTooltip)
{
    close();
    FrameServices s = services();
    s.wake.inProcess = false;
    s.wake.helperPath = home.dir() + "/no-such-helper";
    open(s);
    g_now = std::time(nullptr);
    armFor(minuteFromNow(3600));
    const std::string notice = WakeTimer::helperMissingNotice(home.dir() + "/no-such-helper");
    EXPECT_EQ(countOf(log(), "\n" + notice), 1) << log().utf8_str();
    EXPECT_NE(tooltip().Find("\n" + notice), wxNOT_FOUND) << tooltip().utf8_str();
    armFor(minuteFromNow(7200));
    EXPECT_EQ(countOf(log(), "\n" + notice), 1);

    close();
    s = services();
    s.wake.rtcDirectory = home.dir() + "/no-clocks";
    open(s);
    armFor(minuteFromNow(3600));
    EXPECT_NE(tooltip().Find("\n" + WakeTimer::noWakeClockNotice()), wxNOT_FOUND) << tooltip().utf8_str();
    EXPECT_EQ(countOf(log(), "\n" + WakeTimer::noWakeClockNotice()), 1);
    EXPECT_EQ(frame->wakeTimer().holder(), WakeTimer::Holder::ThisProcess); // set all the same
}
