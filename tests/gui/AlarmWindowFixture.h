// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window under test, with the time of day set by the test, this build's check program
// against a local server, and the window's notifications recorded.
#pragma once

#include "alarm/AlarmLogic.h"
#include "conditions/CancellationCondition.h"
#include "files/DataFiles.h"
#include "settings/Settings.h"
#include "ui/BelfrostFrm.h"
#include "ui/CancellationTaskBar.h"

#include "../unit/TestServer.h"
#include "../unit/TestSupport.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/testing.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>


// The window's clock: what the test says it is.
inline std::time_t g_now = 0;

// March 2024 in local time: the 8th is a Friday, the 11th a Monday.
inline void setNow(int day, int hour, int minute, int second = 0)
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

inline std::string percentEncode(const std::string& s)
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

inline int countOf(const wxString& haystack, const wxString& needle)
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


class AlarmWindow : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (home.dir() + "/played.raw").c_str(), 1);
        home.writeFile("config/Belfrost.conf", "[conditions]\nnum=0\n");
        setNow(7, 21, 0);
        open(services());
    }

    // The window's services: the test's clock and notifications, this build's programs.
    FrameServices services()
    {
        FrameServices s = testServices(home.dir());
        s.now = [] { return g_now; };
        s.notify = [this](const wxString& text) { return notifier ? notifier(text) : true; };
        return s;
    }

    void open(FrameServices s)
    {
        frame = new BelfrostFrm(nullptr, 1, "Belfrost", wxDefaultPosition, wxDefaultSize,
                                wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX, std::move(s));
        frame->Show();
        pumpEvents(50);
    }

    void close()
    {
        if (frame) {
            frame->timerAlarm->Stop();
            frame->Destroy();
            frame = nullptr;
        }
        delete myTaskBarIcon;
        myTaskBarIcon = nullptr;
        delete config;
        config = nullptr;
        pumpEvents(50);
    }

    void TearDown() override
    {
        close();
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
    // How the window's notifications are shown; unset: taken as shown.
    std::function<bool(const wxString&)> notifier;
};

