// SPDX-License-Identifier: GPL-3.0-or-later
// The main window where the user's locale reads times on a 12-hour clock. Registered on its own, under
// LC_ALL=en_US.UTF-8; the program chooses the user's locale at start-up, as the set-up does here.
#include "alarm/ClockStyle.h"

#include "AlarmWindowFixture.h"

#include <wx/uilocale.h>

class TwelveHourWindow : public AlarmWindow {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wxUILocale::UseDefault());
        setClockStyle(ClockStyle::fromLocale());
        ASSERT_TRUE(clockStyle().twelveHour) << "run under LC_ALL=en_US.UTF-8, not "
                                             << wxUILocale::GetCurrent().GetName().utf8_string();
        AlarmWindow::SetUp();
    }

    void setInputs(int hour, int minute, bool pm)
    {
        frame->spinAlarmHour->SetValue(hour);
        frame->spinAlarmMinute->SetValue(minute);
        frame->choiceAlarmHalf->SetSelection(pm ? 1 : 0);
    }

    // The armed-time display as it reads: "6:30 PM".
    wxString armedShown() const
    {
        return wxString::Format("%d:%02d ", frame->spinArmedHour->GetValue(), frame->spinArmedMinute->GetValue()) +
               frame->choiceArmedHalf->GetStringSelection();
    }
};

TEST_F(TwelveHourWindow, SixThirtyPmThroughTheInputsIsStoredAsEighteen)
{
    ASSERT_NE(frame->choiceAlarmHalf, nullptr);
    ASSERT_NE(frame->choiceArmedHalf, nullptr);
    EXPECT_EQ(frame->spinAlarmHour->GetMin(), 1);
    EXPECT_EQ(frame->spinAlarmHour->GetMax(), 12);
    ASSERT_EQ(frame->choiceAlarmHalf->GetCount(), 2u);
    EXPECT_EQ(frame->choiceAlarmHalf->GetString(0), "AM");
    EXPECT_EQ(frame->choiceAlarmHalf->GetString(1), "PM");
    EXPECT_FALSE(frame->choiceArmedHalf->IsEnabled());
    // The half of the day comes after the minutes, for the eye and for Tab.
    EXPECT_LT(frame->spinAlarmMinute->GetRect().GetRight(), frame->choiceAlarmHalf->GetRect().GetLeft());
    EXPECT_LT(frame->choiceAlarmHalf->GetRect().GetRight(), frame->butAlarmSound->GetRect().GetLeft());
    EXPECT_LT(frame->butAlarmSound->GetRect().GetRight(), frame->lblAlarmSet->GetRect().GetLeft());
    EXPECT_LT(frame->spinArmedMinute->GetRect().GetRight(), frame->choiceArmedHalf->GetRect().GetLeft());
    // GTK gives the focus to a button inside the choice, which the library does not name: one Tab from the
    // minutes goes there, the next to "Sound…".
    const std::vector<wxWindow*> visited = tabFrom(frame->spinAlarmMinute, 2);
    ASSERT_EQ(visited.size(), 2u);
    EXPECT_NE(visited[0], frame->butAlarmSound);
    EXPECT_EQ(visited[1], frame->butAlarmSound);

    frame->checkAutoStart->SetValue(false);
    setInputs(6, 30, true);
    click(ID_BUTSETALARM);
    EXPECT_NE(readWholeFile(home.configFile()).find("hour=18\n"), std::string::npos) << readWholeFile(home.configFile());
    EXPECT_EQ(frame->alarmClock().setHour(), 18);
    EXPECT_EQ(armedShown(), "6:30 PM");
    EXPECT_EQ(label(), "Armed");
    EXPECT_EQ(tooltip(), "Belfrost: rings 6:30 PM tomorrow"); // Thursday 9 PM

    // 12 AM is midnight, the same inputs read back on the next start.
    setInputs(12, 5, false);
    click(ID_BUTSETALARM);
    EXPECT_NE(readWholeFile(home.configFile()).find("hour=0\n"), std::string::npos) << readWholeFile(home.configFile());
    EXPECT_EQ(armedShown(), "12:05 AM");
    EXPECT_EQ(tooltip(), "Belfrost: rings 12:05 AM tomorrow");
}

TEST_F(TwelveHourWindow, StoredHoursShowAsTwelveHourInputs)
{
    const struct {
        int hour;
        int shown;
        const char* half;
        const char* tooltip;
    } cases[] = {
        {0, 12, "AM", "Belfrost: rings 12:05 AM tomorrow"},
        {12, 12, "PM", "Belfrost: rings 12:05 PM tomorrow"},
        {23, 11, "PM", "Belfrost: rings 11:05 PM today"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hour);
        close();
        home.writeFile("config/Belfrost.conf",
                       wxString::Format("hour=%d\nminute=5\nautoStart=1\n[conditions]\nnum=0\n", c.hour).utf8_string());
        open(services());
        EXPECT_EQ(frame->spinAlarmHour->GetValue(), c.shown);
        EXPECT_EQ(frame->choiceAlarmHalf->GetStringSelection(), c.half);
        EXPECT_EQ(armedShown(), wxString::Format("%d:05 %s", c.shown, c.half));
        EXPECT_EQ(label(), "Armed (Auto)");
        EXPECT_EQ(tooltip(), c.tooltip);
        // Armed again from the restored inputs, the stored hour stays what it was.
        click(ID_BUTSETALARM);
        EXPECT_NE(readWholeFile(home.configFile()).find(wxString::Format("hour=%d\n", c.hour).utf8_string()),
                  std::string::npos);
    }
}

TEST_F(TwelveHourWindow, ADelayPastNoonMovesTheArmedTimeToPm)
{
    std::vector<std::string> notices;
    notifier = [&](const wxString& text) {
        notices.push_back(text.utf8_string());
        return true;
    };
    addCondition(false, 0, 35, "Center School Delay", pageUrl("<p>Center School Delay</p>"));
    setInputs(11, 30, false);
    click(ID_BUTSETALARM);
    setNow(8, 11, 30, 3);
    tick();
    ASSERT_TRUE(settle());
    EXPECT_EQ(armedShown(), "12:05 PM");
    EXPECT_EQ(tooltip(), "Belfrost: delayed to 12:05 PM");
    EXPECT_NE(log().Find("\nAlarm Delayed to 12:5 PM.\nThe delay counts from the armed time 11:30 AM."), wxNOT_FOUND)
        << log().utf8_str();
    EXPECT_EQ(notices, std::vector<std::string>{"Center School Delay found: alarm moved to 12:05 PM"});
    // The inputs keep the time the user set.
    EXPECT_EQ(frame->spinAlarmHour->GetValue(), 11);
    EXPECT_EQ(frame->choiceAlarmHalf->GetStringSelection(), "AM");
}
