// SPDX-License-Identifier: GPL-3.0-or-later
// Waking the computer and keeping it awake on Windows: a waitable timer created with resume, and the
// thread's execution state. Under Wine the calls are accepted but nothing is resumed or kept awake,
// so these prove the calls, not their effect.
#include "power/SleepInhibitor.h"
#include "power/WakeTimer.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(WakeTimerWindows, AWaitableTimerThatResumesTheComputerIsSetAndReleased)
{
    WakeTimer timer(WakeTimer::Options{});
    const std::time_t moment = std::time(nullptr) + 3600;
    timer.set(moment);
    EXPECT_EQ(timer.holder(), WakeTimer::Holder::ThisProcess);
    EXPECT_EQ(timer.moment(), moment);
    // Set, and either able to wake the computer or saying that it cannot: never refused outright.
    const std::string notice = timer.notice();
    EXPECT_TRUE(notice.empty() || notice == WakeTimer::noWakeClockNotice()) << notice;
    timer.set(moment + 600);
    EXPECT_EQ(timer.holder(), WakeTimer::Holder::ThisProcess);
    timer.release();
    EXPECT_EQ(timer.holder(), WakeTimer::Holder::None);
    EXPECT_EQ(timer.notice(), "");
}

TEST(SleepInhibitorWindows, TheSystemIsRequiredUntilEveryHoldIsReleased)
{
    std::vector<std::string> refusals;
    SleepInhibitor armed([&](const std::string& s) { refusals.push_back(s); });
    SleepInhibitor sounding([&](const std::string& s) { refusals.push_back(s); });
    armed.hold("Alarm set for 6:30");
    sounding.hold("The alarm is sounding");
    EXPECT_TRUE(armed.granted());
    EXPECT_TRUE(sounding.granted());
    armed.release();
    EXPECT_FALSE(armed.granted());
    EXPECT_TRUE(sounding.granted());
    sounding.release();
    EXPECT_TRUE(refusals.empty());
}
