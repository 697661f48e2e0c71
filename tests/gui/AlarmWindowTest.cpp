// The alarm in the real main window, with the time of day set by the test and the check run by
// the real check program against a local server: arming, test runs, ticks, ringing, snoozing,
// repeat days and a check program that fails.
#include "alarm/AlarmLogic.h"
#include "alarm/CheckRunner.h"
#include "files/DataFiles.h"
#include "conditions/CancellationCondition.h"
#include "settings/Settings.h"
#include "ui/BelfrostFrm.h"
#include "ui/CancellationTaskBar.h"

#include "../unit/SessionBus.h"
#include "../unit/TestServer.h"
#include "../unit/TestSupport.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/testing.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The window's clock: what the test says it is.
std::time_t g_now = 0;

// March 2024 in local time: the 8th is a Friday, the 11th a Monday.
void setNow(int day, int hour, int minute, int second = 0)
{
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    g_now = std::mktime(&tm);
}

std::string percentEncode(const std::string& s)
{
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.')
            out += static_cast<char>(c);
        else {
            snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

int countOf(const wxString& haystack, const wxString& needle)
{
    int n = 0;
    for (size_t at = haystack.find(needle); at != wxString::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

// Answers each "Alarm!" box with the given button, counting them.
class AnswerAlarm : public wxExpectModal<wxMessageDialog> {
public:
    explicit AnswerAlarm(int answer) : wxExpectModal<wxMessageDialog>(answer), m_answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        EXPECT_EQ(dlg->GetMessage(), "Alarm!");
        return m_answer;
    }

private:
    int m_answer;
};

} // namespace

class AlarmWindow : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (home.dir() + "/played.raw").c_str(), 1);
        home.writeFile("config/Belfrost.conf", "[conditions]\nnum=0\n");
        setNow(7, 21, 0);
        BelfrostFrm::setTimeSource([] { return g_now; });
        frame = new BelfrostFrm(nullptr);
        frame->Show();
        pumpEvents(50);
    }

    void TearDown() override
    {
        setDataDirectoryOverride("");
        frame->timerAlarm->Stop();
        frame->Destroy();
        delete myTaskBarIcon;
        myTaskBarIcon = nullptr;
        delete config;
        config = nullptr;
        BelfrostFrm::setTimeSource(nullptr);
        BelfrostFrm::setNotifier(nullptr);
        CheckRunner::setProgramForTests(BELFROST_BINARY_DIR "/belfrost-check");
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        pumpEvents(50);
    }

    std::string pageUrl(const std::string& html)
    {
        return server.url("/text?type=text/html&body=" + percentEncode(html));
    }

    void addCondition(bool complete, int hr, int min, const wxString& phrase, const std::string& url)
    {
        CancellationCondition(complete, hr, min, phrase, wxString::FromUTF8(url)).WriteConfig(config, -1);
        settings::commit(*config);
    }

    void click(int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        frame->ProcessWindowEvent(event);
    }

    void arm(int hour, int minute, std::initializer_list<int> days = {})
    {
        frame->spinAlarmHour->SetValue(hour);
        frame->spinAlarmMinute->SetValue(minute);
        for (int d = 0; d < 7; ++d)
            frame->checkRepeatDay[d]->SetValue(std::find(days.begin(), days.end(), d) != days.end());
        click(ID_BUTSETALARM);
    }

    // A tick from the alarm timer itself; it returns before the check has decided.
    void tick()
    {
        wxTimerEvent event(*frame->timerAlarm);
        frame->ProcessWindowEvent(event);
    }

    // Runs the event loop until no check is running and no "Alarm!" box is up or about to be.
    bool settle()
    {
        const AlarmClock& clock = frame->alarmClock();
        return pumpUntil([&] { return !clock.checkRunning() && !clock.sounding(); }, 90000);
    }

    // Settles, answering every "Alarm!" box that comes with `answer`; returns how many came.
    void settleRinging(int answer = wxID_OK)
    {
        AnswerAlarm expectation(answer);
        wxTEST_DIALOG(ASSERT_TRUE(settle()), expectation);
    }

    wxString log() const { return frame->memoLog->GetValue(); }
    wxString label() const { return frame->lblAlarmSet->GetLabel(); }
    bool yellow() const { return frame->lblAlarmSet->GetBackgroundColour() == wxColour(255, 255, 0); }
    wxString tooltip() const { return myTaskBarIcon ? myTaskBarIcon->tooltip() : wxString("(no tray icon)"); }

    TempHome home;
    TestServer server;
    BelfrostFrm* frame = nullptr;
};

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
    // The raw page is kept beside the program.
    EXPECT_EQ(home.readFile("BelfrostTmp.html"), "<p><b>Center</b> School 2&nbsp;Hour Delay</p>");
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
    setDataDirectoryOverride(home.dir() + "/no-such-dir");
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
    EXPECT_FALSE(frame->alarmClock().completeCancelled());

    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    ASSERT_TRUE(settle());
    EXPECT_EQ(countOf(log(), "\nAlarm Deactivated."), 2);
    EXPECT_NE(log().Find("Center School Cancelled -- Complete Cancellation"), wxNOT_FOUND);
    EXPECT_TRUE(frame->alarmClock().completeCancelled());
    EXPECT_EQ(label(), "Off for Today");
    EXPECT_FALSE(yellow());
    EXPECT_FALSE(frame->timerAlarm->IsRunning());

    arm(7, 0);
    EXPECT_FALSE(frame->alarmClock().completeCancelled());
    EXPECT_EQ(label(), "Armed");
}

// The window shows what the alarm clock says to notify, in order; without a notification service it
// logs one line, once, and goes on.
TEST_F(AlarmWindow, NotificationsForADelayAndAnUnreachablePage)
{
    std::vector<std::string> shown;
    bool serviceAnswers = true;
    BelfrostFrm::setNotifier([&](const wxString& text) {
        shown.push_back(text.utf8_string());
        return serviceAnswers;
    });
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
    BelfrostFrm::setNotifier(nullptr);
}

// A notification service that takes the call and never answers holds nothing up: the alarm rings and sounds
// while its notification is still unanswered.
TEST_F(AlarmWindow, ANotificationServiceThatNeverAnswersDoesNotHoldUpTheRing)
{
    PrivateSessionBus bus;
    bus.startNotificationService("silent");
    BelfrostFrm::setNotifier(nullptr); // the desktop's service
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
    ASSERT_EQ(expectation.callsMeanwhile.size(), 1u);
    EXPECT_NE(expectation.callsMeanwhile[0].find(unreachable), std::string::npos) << expectation.callsMeanwhile[0];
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
    EXPECT_FALSE(frame->alarmClock().completeCancelled());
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
    CheckRunner::setProgramForTests(wxString::FromUTF8(fake));
    addCondition(false, 2, 0, "2 Hour Delay", pageUrl("<p>Center School 2 Hour Delay</p>"));
    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    settleRinging();
    EXPECT_EQ(countOf(log(), "counting as nothing found"), 1) << log().utf8_str();
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 1);
}
