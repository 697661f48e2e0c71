// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm in the real main window, with the time of day set by the test and the check run by
// the real check program against a local server: arming, test runs, ticks, ringing, snoozing,
// repeat days and a check program that fails.
#include "AlarmWindowFixture.h"

#include "../unit/SessionBus.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>

TEST_F(AlarmWindow, ArmingSavesTheTimeAndStartsTheTimer)
{
    frame->checkAutoStart->SetValue(false);
    arm(7, 5, {0, 2, 4});
    EXPECT_EQ(frame->spinArmedHour->GetValue(), 7);
    EXPECT_EQ(frame->spinArmedMinute->GetValue(), 5);
    EXPECT_EQ(label(), "Armed");
    EXPECT_TRUE(yellow());
    EXPECT_TRUE(frame->timerAlarm->IsRunning());
    EXPECT_EQ(frame->timerAlarm->GetInterval(), 30000);
    EXPECT_EQ(tooltip(), "Belfrost: rings 7:05 tomorrow"); // Thursday evening; Friday is chosen
    // Saved to disk at once.
    const std::string file = readWholeFile(home.configFile());
    for (const char* line : {"hour=7\n", "minute=5\n", "autoStart=0\n", "repeatDays=21\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line << " in " << file;
}

TEST_F(AlarmWindow, ATestRunWithAMatchingPageLogsTheDelayAndKeepsTheArmedAlarm)
{
    arm(5, 55);
    addCondition(false, 1, 30, "Center School 2 Hour Delay", pageUrl("<p><b>Center</b> School 2&nbsp;Hour Delay</p>"));
    setNow(7, 21, 10, 40);
    click(ID_BUTTESTPAGE);
    EXPECT_TRUE(frame->alarmClock().testAlarm());
    ASSERT_TRUE(settle());
    EXPECT_NE(log().Find("\n\nAlarm Test\n-------------------\nAlarm Time Reached...\nChecking Conditions..."),
              wxNOT_FOUND);
    EXPECT_NE(log().Find("\n1 hour(s) 30 minute(s) delay.\nAlarm Delayed to 22:40."), wxNOT_FOUND) << log().utf8_str();
    EXPECT_EQ(frame->spinArmedHour->GetValue(), 5);
    EXPECT_EQ(frame->spinArmedMinute->GetValue(), 55);
    EXPECT_FALSE(frame->alarmClock().testAlarm());
    EXPECT_TRUE(frame->timerAlarm->IsRunning());
    EXPECT_EQ(label(), "Armed");
    // The raw page is kept in the user's cache folder.
    EXPECT_EQ(home.readFile(TempHome::pageCopy()), "<p><b>Center</b> School 2&nbsp;Hour Delay</p>");
}

TEST_F(AlarmWindow, AnEveningTestRunThatRingsKeepsTheMorningAlarm)
{
    addCondition(false, 2, 0, "Snow Day", pageUrl("<p>All schools open</p>"));
    arm(6, 30);
    click(ID_BUTTESTPAGE);
    settleRinging();
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 1);
    EXPECT_TRUE(frame->timerAlarm->IsRunning());
    EXPECT_EQ(label(), "Armed");
    EXPECT_TRUE(yellow());
    EXPECT_EQ(tooltip(), "Belfrost: rings 6:30 tomorrow");

    setNow(8, 6, 30, 2);
    tick();
    EXPECT_TRUE(frame->alarmClock().checkRunning()); // the tick has returned; the check goes on
    settleRinging();
    EXPECT_EQ(countOf(log(), "\nAlarm Time Reached..."), 2);
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 2);
    // Nothing more will ring, and the window says so.
    EXPECT_EQ(label(), "Offline");
    EXPECT_FALSE(yellow());
    EXPECT_FALSE(frame->timerAlarm->IsRunning());
    EXPECT_EQ(tooltip(), "Belfrost: not armed");
}

TEST_F(AlarmWindow, NoMatchSoundsUntilTheAlarmIsDismissed)
{
    addCondition(false, 1, 0, "Snow Day", pageUrl("<p>All schools open</p>"));
    const std::string played = home.dir() + "/played.raw";
    class HearIt : public wxExpectModal<wxMessageDialog> {
    public:
        explicit HearIt(std::string path) : wxExpectModal<wxMessageDialog>(wxID_OK), m_path(std::move(path)) {}
        mutable std::uintmax_t heard = 0;

    protected:
        int OnInvoked(wxMessageDialog* dlg) const override
        {
            EXPECT_EQ(dlg->GetMessage(), "Alarm!");
            pumpEvents(1500);
            std::error_code ec;
            heard = std::filesystem::file_size(m_path, ec);
            return wxID_OK;
        }

    private:
        std::string m_path;
    };
    HearIt expectation(played);
    click(ID_BUTTESTPAGE);
    wxTEST_DIALOG(ASSERT_TRUE(settle()), expectation);
    EXPECT_NE(log().Find("\nSounding Alarm."), wxNOT_FOUND);
    // 1.5 s of 16-bit sound is far more than nothing, and after the dismissal nothing more plays.
    EXPECT_GT(expectation.heard, 20000u);
    std::error_code ec;
    const auto after = std::filesystem::file_size(played, ec);
    pumpEvents(500);
    EXPECT_EQ(std::filesystem::file_size(played, ec), after);
}

TEST_F(AlarmWindow, AMissingSoundFileStillShowsTheAlarm)
{
    close();
    FrameServices noSound = services();
    noSound.dataDirectories = {wxString::FromUTF8(home.dir() + "/no-such-dir")};
    open(noSound);
    click(ID_BUTTESTPAGE);
    settleRinging();
    EXPECT_NE(log().Find("alarm.wav"), wxNOT_FOUND) << log().utf8_str();
    EXPECT_NE(log().Find("\nSounding Alarm."), wxNOT_FOUND);
}

TEST_F(AlarmWindow, AFailedFetchIsReportedAndTheAlarmRings)
{
    // A missing page fails at once; it is not tried again.
    addCondition(false, 2, 0, "Delay", server.url("/status/404"));
    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    settleRinging();
    EXPECT_EQ(countOf(log(), "\nCONNECTION FAILURE\nCould not fetch http://127.0.0.1:"), 1) << log().utf8_str();
    EXPECT_EQ(countOf(log(), " again in "), 0) << log().utf8_str();
    EXPECT_NE(log().Find("\nSounding Alarm."), wxNOT_FOUND);
    // After the ring nothing is armed; the failure was in the log and on the label until then.
    EXPECT_EQ(label(), "Offline");
}

TEST_F(AlarmWindow, ATickOrTestRunDuringACheckStartsNoSecondCheck)
{
    addCondition(false, 1, 0, "never there", server.url("/slow?seconds=2&body=x"));
    arm(6, 30);
    setNow(8, 6, 30, 1);
    tick();
    ASSERT_TRUE(frame->alarmClock().checkRunning());
    setNow(8, 6, 30, 31);
    tick();
    click(ID_BUTTESTPAGE);
    settleRinging();
    EXPECT_EQ(countOf(log(), "\nAlarm Time Reached..."), 1) << log().utf8_str();
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 1);
    EXPECT_EQ(countOf(log(), "\nA check is already running"), 1);
}

TEST_F(AlarmWindow, ARealTickMovesTheArmedTimeOnce)
{
    addCondition(false, 2, 0, "2 Hour Delay", pageUrl("<p>Center School 2 Hour Delay</p>"));
    arm(6, 30);
    setNow(8, 6, 30, 3);
    tick();
    ASSERT_TRUE(settle());
    EXPECT_EQ(frame->spinArmedHour->GetValue(), 8);
    EXPECT_EQ(frame->spinArmedMinute->GetValue(), 30);
    EXPECT_TRUE(frame->timerAlarm->IsRunning());
    EXPECT_EQ(tooltip(), "Belfrost: delayed to 8:30");
    setNow(8, 6, 30, 33);
    tick(); // the second tick of the same minute finds the armed time moved
    EXPECT_FALSE(frame->alarmClock().checkRunning());
    EXPECT_EQ(countOf(log(), "\nAlarm Time Reached..."), 1);
}

TEST_F(AlarmWindow, CompleteCancellationSwitchesTheAlarmOffForTheDay)
{
    addCondition(true, 0, 0, "Center School Cancelled", pageUrl("<p>Center School Cancelled</p>"));

    click(ID_BUTTESTPAGE); // a test run reports it but changes nothing
    ASSERT_TRUE(settle());
    EXPECT_EQ(countOf(log(), "\nAlarm Deactivated."), 1);
    EXPECT_NE(frame->alarmClock().phase(), AlarmClock::Phase::OffForToday);

    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    ASSERT_TRUE(settle());
    EXPECT_EQ(countOf(log(), "\nAlarm Deactivated."), 2);
    EXPECT_NE(log().Find("Center School Cancelled -- Complete Cancellation"), wxNOT_FOUND);
    EXPECT_EQ(frame->alarmClock().phase(), AlarmClock::Phase::OffForToday);
    EXPECT_EQ(label(), "Off for Today");
    EXPECT_FALSE(yellow());
    EXPECT_FALSE(frame->timerAlarm->IsRunning());

    arm(7, 0);
    EXPECT_NE(frame->alarmClock().phase(), AlarmClock::Phase::OffForToday);
    EXPECT_EQ(label(), "Armed");
}

// The window shows what the alarm clock says to notify, in order; without a notification service it
// logs one line, once, and goes on.
TEST_F(AlarmWindow, NotificationsForADelayAndAnUnreachablePage)
{
    std::vector<std::string> shown;
    bool serviceAnswers = true;
    notifier = [&](const wxString& text) {
        shown.push_back(text.utf8_string());
        return serviceAnswers;
    };
    // Checked newest first: the missing page, then the delay.
    addCondition(false, 2, 0, "Center School 2 Hour Delay", pageUrl("<p>Center School 2 Hour Delay</p>"));
    addCondition(false, 1, 0, "Valley High Closed", server.url("/status/404"));
    const std::vector<std::string> expected{
        "A page of your conditions could not be reached: the alarm rings unless another condition is found.",
        "Center School 2 Hour Delay found: alarm moved to 8:30"};
    const wxString noService = "\nNo desktop notification service answered";

    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    ASSERT_TRUE(settle());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(countOf(log(), noService), 0);

    // Two more mornings without a service: the notifications are tried, one line is logged.
    serviceAnswers = false;
    for (int day : {9, 10}) {
        SCOPED_TRACE(day);
        shown.clear();
        setNow(day, 6, 0, 0);
        arm(6, 30);
        setNow(day, 6, 30, 0);
        tick();
        ASSERT_TRUE(settle());
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(countOf(log(), noService), 1) << log().utf8_str();
    }

    // A test run and a plain ring notify nothing.
    shown.clear();
    click(ID_BUTTESTPAGE);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(shown.empty());
    notifier = nullptr;
}

// A notification service that takes the call and never answers holds nothing up: the alarm rings and sounds
// while its notification is still unanswered.
TEST_F(AlarmWindow, ANotificationServiceThatNeverAnswersDoesNotHoldUpTheRing)
{
    PrivateSessionBus bus;
    bus.startNotificationService("silent");
    close();
    FrameServices desktop = services();
    desktop.notify = nullptr; // the desktop's service
    open(desktop);
    addCondition(false, 1, 0, "Valley High Closed", server.url("/status/404"));
    const std::string unreachable =
        "A page of your conditions could not be reached: the alarm rings unless another condition is found.";
    const std::string played = home.dir() + "/played.raw";
    class HearIt : public wxExpectModal<wxMessageDialog> {
    public:
        HearIt(std::string path, PrivateSessionBus& service)
            : wxExpectModal<wxMessageDialog>(wxID_OK), m_path(std::move(path)), m_service(service)
        {
        }
        mutable std::chrono::steady_clock::time_point shownAt;
        mutable std::uintmax_t heard = 0;
        mutable std::vector<std::string> callsMeanwhile;

    protected:
        int OnInvoked(wxMessageDialog* dlg) const override
        {
            shownAt = std::chrono::steady_clock::now();
            EXPECT_EQ(dlg->GetMessage(), "Alarm!");
            pumpEvents(1000);
            std::error_code ec;
            heard = std::filesystem::file_size(m_path, ec);
            callsMeanwhile = m_service.notificationCalls();
            return wxID_OK;
        }

    private:
        std::string m_path;
        PrivateSessionBus& m_service;
    };
    HearIt expectation(played, bus);
    arm(6, 30);
    setNow(8, 6, 30, 0);
    const auto tickedAt = std::chrono::steady_clock::now();
    tick();
    wxTEST_DIALOG(ASSERT_TRUE(settle()), expectation);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(expectation.shownAt - tickedAt);
    std::cout << "figures: the Alarm! box came " << waited.count() << " ms after the tick, with "
              << expectation.heard << " bytes of sound played in the next second\n";
    // The check of a missing page takes well under a second; the service's reply time is 25 s.
    EXPECT_LT(waited.count(), 10000);
    EXPECT_GT(expectation.heard, 20000u);
    // The ring's own notification and the sentence about the page, both sent without waiting.
    ASSERT_EQ(expectation.callsMeanwhile.size(), 2u);
    EXPECT_EQ(std::count_if(expectation.callsMeanwhile.begin(), expectation.callsMeanwhile.end(),
                            [&](const std::string& call) { return call.find(unreachable) != std::string::npos; }),
              1);
    EXPECT_EQ(std::count_if(expectation.callsMeanwhile.begin(), expectation.callsMeanwhile.end(),
                            [&](const std::string& call) { return call.find("\tAlarm \u2014 6:30\t") != std::string::npos; }),
              1);
    EXPECT_EQ(log().Find("No desktop notification service answered"), wxNOT_FOUND);
}

TEST_F(AlarmWindow, ArmingDuringACheckSetsAsideItsResult)
{
    addCondition(true, 0, 0, "Center School Cancelled",
                 server.url("/slow?seconds=1&type=text/html&body=Center%20School%20Cancelled"));
    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    ASSERT_TRUE(frame->alarmClock().checkRunning());
    arm(7, 0); // the user sets the alarm again while the page is being fetched
    ASSERT_TRUE(settle());
    EXPECT_NE(log().Find("\nThe alarm was set again during the check"), wxNOT_FOUND) << log().utf8_str();
    EXPECT_EQ(countOf(log(), "\nAlarm Deactivated."), 0);
    EXPECT_NE(frame->alarmClock().phase(), AlarmClock::Phase::OffForToday);
    EXPECT_TRUE(frame->timerAlarm->IsRunning());
    EXPECT_EQ(label(), "Armed");
}

TEST_F(AlarmWindow, SnoozeRingsAgainNineMinutesLaterWithoutANewCheck)
{
    arm(6, 30);
    setNow(8, 6, 30, 5);
    tick();
    settleRinging(wxID_CANCEL); // "Snooze 9 minutes"
    EXPECT_EQ(label(), "Snoozed");
    EXPECT_TRUE(frame->timerAlarm->IsRunning());
    EXPECT_EQ(tooltip(), "Belfrost: snoozed until 6:39");
    setNow(8, 6, 38, 30);
    tick();
    EXPECT_FALSE(frame->alarmClock().sounding());
    setNow(8, 6, 39, 6);
    tick();
    settleRinging(wxID_OK);
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 2);
    EXPECT_EQ(countOf(log(), "\nChecking Conditions..."), 1);
    EXPECT_EQ(label(), "Offline");
    EXPECT_FALSE(frame->timerAlarm->IsRunning());
}

TEST_F(AlarmWindow, MondayToFridayRingOnFridayArmsMonday)
{
    setNow(8, 6, 0); // a Friday
    arm(6, 30, {0, 1, 2, 3, 4});
    setNow(8, 6, 30, 1);
    tick();
    settleRinging();
    EXPECT_NE(log().Find("\nThe alarm is set again for Monday 6:30."), wxNOT_FOUND) << log().utf8_str();
    EXPECT_EQ(label(), "Armed");
    EXPECT_TRUE(frame->timerAlarm->IsRunning());
    EXPECT_EQ(tooltip(), "Belfrost: rings 6:30 Monday");
    setNow(9, 6, 30, 1); // Saturday
    tick();
    EXPECT_FALSE(frame->alarmClock().checkRunning());
    setNow(11, 6, 30, 1); // Monday
    tick();
    EXPECT_TRUE(frame->alarmClock().checkRunning());
    settleRinging();
}

TEST_F(AlarmWindow, ACheckProgramThatCrashesStillLetsTheAlarmRing)
{
    const std::string fake = home.dir() + "/crashing-check";
    std::ofstream(fake) << "#!/bin/sh\ncat >/dev/null\nkill -SEGV $$\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    close();
    FrameServices crashing = services();
    crashing.checkProgram = wxString::FromUTF8(fake);
    open(crashing);
    addCondition(false, 2, 0, "2 Hour Delay", pageUrl("<p>Center School 2 Hour Delay</p>"));
    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    settleRinging();
    EXPECT_EQ(countOf(log(), "counting as nothing found"), 1) << log().utf8_str();
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 1);
}

// The delay notice stays on its page all morning; a closing posted on an older condition's page
// after the armed minute still switches the alarm off at the delayed time. A delay of 0:00 rings.
TEST_F(AlarmWindow, AClosingPostedAfterADelayStillSwitchesTheAlarmOff)
{
    std::ofstream(server.rootDir() + "/closings.html") << "<p>All schools open</p>";
    std::ofstream(server.rootDir() + "/delays.html") << "<p>Center School 2 Hour Delay</p>";
    addCondition(true, 0, 0, "Center School Closed", server.url("/page/closings.html"));
    addCondition(false, 2, 0, "Center School 2 Hour Delay", server.url("/page/delays.html"));
    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    ASSERT_TRUE(settle());
    EXPECT_EQ(tooltip(), "Belfrost: delayed to 8:30");

    std::ofstream(server.rootDir() + "/closings.html") << "<p>Center School Closed</p>";
    setNow(8, 8, 30, 0);
    tick();
    ASSERT_TRUE(settle());
    EXPECT_EQ(label(), "Off for Today") << log().utf8_str();
    EXPECT_EQ(countOf(log(), "\nAlarm Deactivated."), 1);
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 0);
}

TEST_F(AlarmWindow, AFoundDelayOfNoTimeRings)
{
    addCondition(false, 0, 0, "Center School On Time", pageUrl("<p>Center School On Time</p>"));
    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    settleRinging();
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 1);
    EXPECT_EQ(countOf(log(), "Alarm Delayed"), 0);
}

namespace {

// Answers the "Alarm!" box after running `meanwhile` while it is up.
class WhileTheBoxIsUp : public wxExpectModal<wxMessageDialog> {
public:
    WhileTheBoxIsUp(int answer, std::function<void(wxMessageDialog*)> meanwhile)
        : wxExpectModal<wxMessageDialog>(answer), m_answer(answer), m_meanwhile(std::move(meanwhile))
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        EXPECT_EQ(dlg->GetMessage(), "Alarm!");
        m_meanwhile(dlg);
        return m_answer;
    }

private:
    int m_answer;
    std::function<void(wxMessageDialog*)> m_meanwhile;
};

// Whether SDL's disk driver is still writing what is played: the sound goes on.
bool soundGoesOn(const std::string& played)
{
    std::error_code ec;
    pumpEvents(200);
    const auto before = std::filesystem::file_size(played, ec);
    pumpEvents(500);
    return std::filesystem::file_size(played, ec) > before;
}

} // namespace

// The settings' ring and snooze minutes drive the window: the sound stops after each round with the
// box still up and comes back after the pause; after the third round it stays silent, and the log
// and a notification say so. A value out of range is read at its nearest end with one log line.
TEST_F(AlarmWindow, AnUnansweredAlarmPausesBetweenRoundsAndFallsSilentAfterTheThird)
{
    close();
    home.writeFile("config/Belfrost.conf", "ringMinutes=1\nsnoozeMinutes=0\n[conditions]\nnum=0\n");
    std::vector<std::string> notices;
    notifier = [&](const wxString& text) {
        notices.push_back(text.utf8_string());
        return true;
    };
    open(services());
    EXPECT_EQ(countOf(log(), "\nThe setting snoozeMinutes=0 is outside 1 to 60; 1 is used."), 1) << log().utf8_str();
    const std::string played = home.dir() + "/played.raw";
    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    WhileTheBoxIsUp expectation(wxID_OK, [&](wxMessageDialog* box) {
        EXPECT_EQ(box->GetCancelLabel(), "Snooze 1 minute");
        EXPECT_TRUE(soundGoesOn(played));
        const struct {
            int minute;
            bool sounds;
            const char* tooltip;
        } rounds[] = {
            {31, false, "Belfrost: rings again at 6:32"}, {32, true, "Belfrost: ringing"},
            {33, false, "Belfrost: rings again at 6:34"}, {34, true, "Belfrost: ringing"},
            {35, false, "Belfrost: not armed"},
        };
        for (const auto& r : rounds) {
            SCOPED_TRACE(r.minute);
            setNow(8, 6, r.minute, 0);
            tick();
            EXPECT_EQ(soundGoesOn(played), r.sounds);
            EXPECT_EQ(tooltip(), r.tooltip);
        }
        EXPECT_TRUE(frame->alarmClock().sounding()); // the box is still up
        setNow(8, 6, 50, 0);
        tick();
        EXPECT_FALSE(soundGoesOn(played));
    });
    wxTEST_DIALOG(ASSERT_TRUE(settle()), expectation);
    EXPECT_EQ(countOf(log(), "\nThe alarm sounds again (round "), 2) << log().utf8_str();
    EXPECT_EQ(countOf(log(), "\nThe 6:30 alarm was not answered."), 1) << log().utf8_str();
    EXPECT_EQ(std::count(notices.begin(), notices.end(), "The 6:30 alarm was not answered."), 1);
    EXPECT_EQ(label(), "Offline");
}

// The ring's notification, "Alarm — 6:30" with "Stop" and "Snooze", against a stand-in notification
// service: "Snooze" there ends the box and the sound, and the alarm rings again after the snooze (a
// click on an id the service never gave does nothing); an answer in the box closes the notification.
TEST_F(AlarmWindow, SnoozeInTheRingsNotificationStopsTheSoundAndItRingsAgainAfterTheSnooze)
{
    PrivateSessionBus bus;
    bus.startNotificationService("act");
    close();
    home.writeFile("config/Belfrost.conf", "snoozeMinutes=2\n[conditions]\nnum=0\n");
    FrameServices desktop = services();
    desktop.notify = nullptr; // the desktop's service
    open(desktop);
    const std::string played = home.dir() + "/played.raw";
    WhileTheBoxIsUp snoozedThere(wxID_OK, [&](wxMessageDialog*) {
        // The box's own answer (OK) comes after the notification's and is not taken.
        EXPECT_TRUE(pumpUntil([&] { return log().Find("\nSnoozed from the notification.") != wxNOT_FOUND; }, 10000));
    });
    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    wxTEST_DIALOG(ASSERT_TRUE(settle()), snoozedThere);
    EXPECT_EQ(label(), "Snoozed");
    EXPECT_EQ(tooltip(), "Belfrost: snoozed until 6:32");
    EXPECT_FALSE(soundGoesOn(played));
    std::vector<std::string> calls = bus.notificationCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("Notify\tBelfrost\t", 0), 0u) << calls[0];
    EXPECT_NE(calls[0].find("\tAlarm \u2014 6:30\tSnooze rings it again in 2 minutes.\tstop|Stop|snooze|Snooze\t0\t"),
              std::string::npos)
        << calls[0];

    // Two minutes later it rings again, with a notification of its own.
    setNow(8, 6, 31, 30);
    tick();
    EXPECT_FALSE(frame->alarmClock().sounding());
    WhileTheBoxIsUp again(wxID_OK, [&](wxMessageDialog*) {
        EXPECT_TRUE(soundGoesOn(played));
        EXPECT_TRUE(pumpUntil([&] { return countOf(log(), "\nSnoozed from the notification.") == 2; }, 10000));
    });
    setNow(8, 6, 32, 0);
    tick();
    wxTEST_DIALOG(ASSERT_TRUE(settle()), again);
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 2);
    calls = bus.notificationCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.find("\tAlarm \u2014 6:30\t") != std::string::npos; }),
              2);
    EXPECT_EQ(label(), "Snoozed");
}

TEST_F(AlarmWindow, AnAnswerInTheBoxClosesTheRingsNotification)
{
    PrivateSessionBus bus;
    bus.startNotificationService("record");
    close();
    FrameServices desktop = services();
    desktop.notify = nullptr;
    open(desktop);
    WhileTheBoxIsUp shown(wxID_OK, [&](wxMessageDialog*) {
        EXPECT_TRUE(pumpUntil([&] { return bus.notificationCalls().size() == 1; }, 10000));
        pumpEvents(300); // the service's answer, with its number
    });
    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    wxTEST_DIALOG(ASSERT_TRUE(settle()), shown);
    EXPECT_TRUE(pumpUntil([&] { return bus.notificationCalls().size() == 2; }, 10000));
    const std::vector<std::string> calls = bus.notificationCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].find("\tAlarm \u2014 6:30\t"), std::string::npos) << calls[0];
    EXPECT_EQ(calls[1], "Close\t1");
    EXPECT_EQ(log().Find("from the notification"), wxNOT_FOUND);
    EXPECT_EQ(label(), "Offline");
}
