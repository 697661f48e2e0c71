// The alarm in the real main window: arming, test runs, real ticks, sounding, re-entry, failures.
#include "alarm/AlarmLogic.h"
#include "alarm/DataFiles.h"
#include "conditions/CancellationCondition.h"
#include "conditions/Settings.h"
#include "ui/BelfrostFrm.h"
#include "ui/CancellationTaskBar.h"

#include "../unit/TestServer.h"
#include "../unit/TestSupport.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/testing.h>
#include <wx/uri.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

std::tm localNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Keeps a test away from a minute boundary, so "now" is the same minute throughout.
void awayFromMinuteEnd()
{
    const std::tm tm = localNow();
    if (tm.tm_sec >= 45)
        pumpEvents((61 - tm.tm_sec) * 1000);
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

int refusedPort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

int countOf(const wxString& haystack, const wxString& needle)
{
    int n = 0;
    for (size_t at = haystack.find(needle); at != wxString::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

} // namespace

class AlarmWindow : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (home.dir() + "/played.raw").c_str(), 1);
        home.writeFile("config/Belfrost.conf", "[conditions]\nnum=0\n");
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
        completeCancelled = false;
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        pumpEvents(50);
    }

    std::string pageUrl(const std::string& html, const char* route = "text")
    {
        return server.url(std::string("/") + route + "?type=text/html&body=" + percentEncode(html));
    }

    void addCondition(bool complete, int hr, int min, const wxString& phrase, const std::string& url)
    {
        CancellationCondition(complete, hr, min, phrase, wxString::FromUTF8(url)).WriteConfig(config, -1);
        settings::commit(*config);
    }

    void testRun()
    {
        wxCommandEvent click(wxEVT_BUTTON, ID_BUTTESTPAGE);
        frame->ProcessWindowEvent(click);
    }

    // A tick from the alarm timer itself.
    void tick()
    {
        wxTimerEvent event(*frame->timerAlarm);
        frame->ProcessWindowEvent(event);
    }

    void armForNow()
    {
        const std::tm now = localNow();
        frame->spinAlarmHour->SetValue(now.tm_hour);
        frame->spinAlarmMinute->SetValue(now.tm_min);
        wxCommandEvent click(wxEVT_BUTTON, ID_BUTSETALARM);
        frame->ProcessWindowEvent(click);
    }

    wxString log() const { return frame->memoLog->GetValue(); }

    TempHome home;
    TestServer server;
    BelfrostFrm* frame = nullptr;
};

TEST_F(AlarmWindow, ArmingSavesTheTimeAndStartsTheTimer)
{
    frame->spinAlarmHour->SetValue(7);
    frame->spinAlarmMinute->SetValue(5);
    frame->checkAutoStart->SetValue(false);
    wxCommandEvent click(wxEVT_BUTTON, ID_BUTSETALARM);
    frame->ProcessWindowEvent(click);
    EXPECT_EQ(frame->spinArmedHour->GetValue(), 7);
    EXPECT_EQ(frame->spinArmedMinute->GetValue(), 5);
    EXPECT_EQ(frame->lblAlarmSet->GetLabel(), "Armed");
    EXPECT_EQ(frame->lblAlarmSet->GetBackgroundColour(), wxColour(255, 255, 0));
    EXPECT_TRUE(frame->timerAlarm->IsRunning());
    EXPECT_EQ(frame->timerAlarm->GetInterval(), 30000);
    // Saved to disk at once.
    const std::string file = readWholeFile(home.configFile());
    EXPECT_NE(file.find("hour=7\n"), std::string::npos);
    EXPECT_NE(file.find("minute=5\n"), std::string::npos);
    EXPECT_NE(file.find("autoStart=0\n"), std::string::npos);
}

TEST_F(AlarmWindow, ATestRunWithAMatchingPageLogsTheDelayAndKeepsTheArmedTime)
{
    awayFromMinuteEnd();
    frame->spinArmedHour->SetValue(5);
    frame->spinArmedMinute->SetValue(55);
    addCondition(false, 1, 30, "Center School 2 Hour Delay", pageUrl("<p><b>Center</b> School 2&nbsp;Hour Delay</p>"));
    const std::tm now = localNow();
    testRun();
    int h = 0, m = 0;
    addDelay(now.tm_hour, now.tm_min, 90, &h, &m);
    EXPECT_NE(log().Find("\n\nAlarm Test\n-------------------\nAlarm Time Reached...\nChecking Conditions..."),
              wxNOT_FOUND);
    EXPECT_NE(log().Find("\n1 hour(s) 30 minute(s) delay.\nAlarm Delayed to " + wxString::Format("%d:%d.", h, m)),
              wxNOT_FOUND)
        << log().utf8_str();
    EXPECT_EQ(frame->spinArmedHour->GetValue(), 5);
    EXPECT_EQ(frame->spinArmedMinute->GetValue(), 55);
    EXPECT_FALSE(testAlarm);
    // The raw page is kept beside the program.
    EXPECT_EQ(home.readFile("BelfrostTmp.html"), "<p><b>Center</b> School 2&nbsp;Hour Delay</p>");
}

TEST_F(AlarmWindow, NoMatchSoundsUntilTheAlarmIsDismissed)
{
    addCondition(false, 1, 0, "Snow Day", pageUrl("<p>All schools open</p>"));
    armForNow();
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
    wxTEST_DIALOG(testRun(), expectation);
    EXPECT_NE(log().Find("\nSounding Alarm."), wxNOT_FOUND);
    EXPECT_FALSE(frame->timerAlarm->IsRunning());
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
    wxTEST_DIALOG(testRun(), wxExpectModal<wxMessageDialog>(wxID_OK));
    EXPECT_NE(log().Find("alarm.wav"), wxNOT_FOUND) << log().utf8_str();
    EXPECT_NE(log().Find("\nSounding Alarm."), wxNOT_FOUND);
}

TEST_F(AlarmWindow, AFailedFetchIsReportedAndTheAlarmRings)
{
    addCondition(false, 2, 0, "Delay",
                 "http://127.0.0.1:" + std::to_string(refusedPort()) + "/closings");
    wxTEST_DIALOG(testRun(), wxExpectModal<wxMessageDialog>(wxID_OK));
    EXPECT_NE(log().Find("\nCONNECTION FAILURE\nCould not fetch http://127.0.0.1:"), wxNOT_FOUND) << log().utf8_str();
    EXPECT_EQ(frame->lblAlarmSet->GetLabel(), "CONNECTION FAILURE");
    EXPECT_EQ(frame->lblAlarmSet->GetBackgroundColour(), *wxRED);
    EXPECT_NE(log().Find("\nSounding Alarm."), wxNOT_FOUND);
}

TEST_F(AlarmWindow, ATickOrTestRunDuringACheckDoesNothing)
{
    awayFromMinuteEnd();
    addCondition(false, 1, 0, "never there", server.url("/slow?seconds=2&body=x"));
    armForNow();
    // Queued now, dispatched while the check waits for the slow page.
    wxTheApp->CallAfter([this] { tick(); });
    wxTheApp->CallAfter([this] { testRun(); });
    wxTEST_DIALOG(tick(), wxExpectModal<wxMessageDialog>(wxID_OK));
    EXPECT_EQ(countOf(log(), "\nAlarm Time Reached..."), 1) << log().utf8_str();
    EXPECT_EQ(countOf(log(), "\nSounding Alarm."), 1);
    EXPECT_EQ(countOf(log(), "\nA check is already running"), 1);
}

TEST_F(AlarmWindow, ARealTickMovesTheArmedTimeOnce)
{
    awayFromMinuteEnd();
    addCondition(false, 2, 0, "2 Hour Delay", pageUrl("<p>Center School 2 Hour Delay</p>"));
    armForNow();
    const std::tm now = localNow();
    tick();
    int h = 0, m = 0;
    addDelay(now.tm_hour, now.tm_min, 120, &h, &m);
    EXPECT_EQ(frame->spinArmedHour->GetValue(), h);
    EXPECT_EQ(frame->spinArmedMinute->GetValue(), m);
    EXPECT_TRUE(frame->timerAlarm->IsRunning());
    tick(); // the second tick of the same minute finds the armed time moved
    EXPECT_EQ(countOf(log(), "\nAlarm Time Reached..."), 1);
}

TEST_F(AlarmWindow, CompleteCancellationSwitchesTheAlarmOffUntilItIsArmedAgain)
{
    awayFromMinuteEnd();
    addCondition(true, 0, 0, "Center School Cancelled", pageUrl("<p>Center School Cancelled</p>"));

    testRun(); // a test run reports it but changes nothing
    EXPECT_EQ(countOf(log(), "\nAlarm Deactivated."), 1);
    EXPECT_FALSE(completeCancelled);

    armForNow();
    tick();
    EXPECT_EQ(countOf(log(), "\nAlarm Deactivated."), 2);
    EXPECT_NE(log().Find("Center School Cancelled -- Complete Cancellation"), wxNOT_FOUND);
    EXPECT_TRUE(completeCancelled);
    EXPECT_EQ(frame->lblAlarmSet->GetLabel(), "Armed");
    const wxString before = log();
    tick();
    EXPECT_EQ(log(), before);

    armForNow();
    EXPECT_FALSE(completeCancelled);
}

TEST_F(AlarmWindow, ArmingDuringACheckSetsAsideItsResult)
{
    awayFromMinuteEnd();
    addCondition(true, 0, 0, "Center School Cancelled",
                 server.url("/slow?seconds=1&type=text/html&body=Center%20School%20Cancelled"));
    armForNow();
    // The user sets the alarm again while the page is being fetched.
    wxTheApp->CallAfter([this] {
        wxCommandEvent click(wxEVT_BUTTON, ID_BUTSETALARM);
        frame->ProcessWindowEvent(click);
    });
    tick();
    EXPECT_NE(log().Find("\nThe alarm was set again during the check"), wxNOT_FOUND) << log().utf8_str();
    EXPECT_EQ(countOf(log(), "\nAlarm Deactivated."), 0);
    EXPECT_FALSE(completeCancelled);
    EXPECT_TRUE(frame->timerAlarm->IsRunning());
}
