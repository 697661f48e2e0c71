// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as built: controls, welcome text, menus, label states, geometry, start-up settings.
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "ui/Accessibility.h"
#include "ui/BelfrostFrm.h"
#include "ui/CancellationTaskBar.h"
#include "ui/LogRouting.h"
#include "ui/SetCasesFrm.h"
#include "Version.h"

#include "../unit/TestSupport.h"
#include "GuiTestSupport.h"
#include "MainWindowFixture.h"

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/log.h>
#include <wx/testing.h>

#include <filesystem>
#include <set>

namespace {

// The entire log of a first start, compared character for character, so the program's wording and
// this text have to change together. It is plain ASCII, so its size in bytes is also its length in
// characters; tests below rely on that when they cut it off the log with Mid() to print just what
// was added.
const char* const kWelcome =
    "Welcome to Belfrost!\n"
    "The purpose of this program is to automatically detect a cancellation due to weather or other conditions and "
    "reset your alarm accordingly.\n"
    "\n"
    "Program operation is easy.  First, set the time that you want to be woken up.  Then click \"Set Alarm.\"  Next, "
    "click \"Cancellation Conditions\" to tell Belfrost what websites it can detect a cancellation from.  "
    "Once that window opens, find a website that posts cancellations (TV news stations are good for this.)  Input "
    "that URL in the URL box.  Don't forget to include the \"http://\"  Next, in the \"Cancellation Text\" box, type "
    "the "
    "text that Belfrost should attempt to detect on the website.  Often this is like \"Name_Of_Program "
    "Canceled\"  Finally, set the amount of time that the alarm should be delayed by or check the \"Complete "
    "Cancellation\" box to turn off the alarm.  To finish, click \"Set\" and enter another condition or close the "
    "window.  Now, as long as Belfrost is running, your computer is connected to the internet, and your "
    "sound is on, an alarm will ring accordingly.\n"
    "----------------------------------------\n"
    "Begin Program Output\n"
    "----------------------------------------\n";

} // namespace


// Nothing is written into the temporary home before open(), so these are the values the window
// takes when no settings are stored. The log must equal the welcome text exactly: any notice added
// at start-up fails here.
TEST_F(MainWindow, FreshStartShowsTheWelcomeAndAnUnarmedAlarm)
{
    open();
    EXPECT_EQ(std::string(log().utf8_str()), kWelcome);
    EXPECT_EQ(frame->GetTitle(), "Belfrost");
    EXPECT_EQ(frame->lblAlarmSet->GetLabel(), "Offline");
    EXPECT_EQ(frame->lblAlarmSet->GetBackgroundColour(), *wxRED);
    EXPECT_EQ(frame->lblAlarmSet->GetForegroundColour(), wxColour(0, 0, 0));
    EXPECT_EQ(frame->lblAlarmSet->GetFont().GetPointSize(), 18);
    EXPECT_FALSE(frame->timerAlarm->IsRunning());
    // The box is ticked by default although nothing is armed: without a stored autoStart the timer
    // stays stopped.
    EXPECT_TRUE(frame->checkAutoStart->GetValue());

    // One row for each spin control. The two inputs stop at the last valid hour and minute, 23 and
    // 59. The two armed ones are disabled displays with a range up to 100, wide enough to show a
    // stored value that is no time of day.
    struct Spin {
        wxSpinCtrl* spin;
        int id, max;
        bool enabled;
    } spins[] = {{frame->spinAlarmHour, 1004, 23, true},
                 {frame->spinAlarmMinute, 1005, 59, true},
                 {frame->spinArmedHour, 1010, 100, false},
                 {frame->spinArmedMinute, 1011, 100, false}};
    for (const auto& s : spins) {
        SCOPED_TRACE(s.id);
        EXPECT_EQ(s.spin->GetId(), s.id);
        EXPECT_EQ(s.spin->GetValue(), 0);
        EXPECT_EQ(s.spin->GetMin(), 0);
        EXPECT_EQ(s.spin->GetMax(), s.max);
        EXPECT_EQ(s.spin->IsEnabled(), s.enabled);
        EXPECT_TRUE(s.spin->IsShown());
    }

    // Held as wxWindow pointers so that buttons, labels and check boxes go through the same
    // checks. The window name repeats the member's name, and a change of id, label, name or parent
    // is reported under that name by the trace below.
    struct Labelled {
        wxWindow* window;
        int id;
        const char* label;
        const char* name;
    } controls[] = {
        {frame->butSetAlarm, 1003, "Set Alarm", "butSetAlarm"},
        {frame->lblAlarmSet, 1008, "Offline", "lblAlarmSet"},
        {frame->lblStatus, 1009, "Status", "lblStatus"},
        {frame->checkAutoStart, 1013, "Automatically Start Alarm", "checkAutoStart"},
        {frame->butSetCases, 1019, "Cancellation Conditions", "butSetCases"},
        {frame->butTestPage, 1021, "Test Alarm", "butTestPage"},
        {frame->lblAlarmTime, 1022, "Set Alarm:", "lblAlarmTime"},
        {frame->lblAlarmCurrentlySetFor, 1023, "Alarm Currently Set For:", "lblAlarmCurrentlySetFor"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.window->GetId(), c.id);
        EXPECT_EQ(c.window->GetLabel(), c.label);
        EXPECT_EQ(c.window->GetName(), c.name);
        EXPECT_EQ(c.window->GetParent(), frame->panelMain);
    }
    EXPECT_EQ(frame->memoLog->GetName(), "memoLog");
    EXPECT_TRUE(frame->memoLog->IsMultiLine());
    EXPECT_TRUE(frame->memoLog->IsEditable());
    EXPECT_EQ(frame->panelMain->GetId(), 1001);
}

// Tab goes the way a reader reads: the alarm time, the repeat days, "Set Alarm" and the buttons
// under it, then the check boxes and the log, and from the log round to the hour again.
TEST_F(MainWindow, TabFollowsReadingOrder)
{
    open();
    // The list starts at the minute because the hour has the focus before the first Tab. With the
    // seven day boxes it holds 16 windows and ends at the hour, so the last step proves that the
    // ring closes. The disabled armed spins are not in it.
    std::vector<wxWindow*> expected = {frame->spinAlarmMinute, frame->butAlarmSound};
    expected.insert(expected.end(), std::begin(frame->checkRepeatDay), std::end(frame->checkRepeatDay));
    expected.insert(expected.end(), {frame->butSetAlarm, frame->butSetCases, frame->butTestPage, frame->checkAutoStart,
                                     frame->checkKeepAwake, frame->memoLog, frame->spinAlarmHour});
    // These are real key presses, each followed by a short pump of events. The log is an editable
    // multi-line field, so the step from it to the hour also shows that Tab leaves the field
    // instead of being typed into it.
    const std::vector<wxWindow*> visited = tabFrom(frame->spinAlarmHour, expected.size());
    // Fatal, because the loop below indexes both lists by the same number.
    ASSERT_EQ(visited.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(visited[i], expected[i])
            << "Tab " << i + 1 << " went to " << (visited[i] ? visited[i]->GetName() : wxString("nothing"));
}

// A screen reader hears a name for every control: the fields beside a caption are named after it,
// the others by their own text.
TEST_F(MainWindow, EveryControlHasAnAccessibleName)
{
    open();
    // Spin controls and the log have no text of their own, so their names are spelt out here;
    // buttons and check boxes are expected to be named by their labels. The state label's name is
    // its present text, "Offline" as long as nothing is armed.
    const struct {
        wxWindow* control;
        const char* name;
    } named[] = {
        {frame->spinAlarmHour, "Alarm hour"},
        {frame->spinAlarmMinute, "Alarm minute"},
        {frame->butAlarmSound, "Alarm Sound\u2026"},
        {frame->spinArmedHour, "Alarm currently set for, hour"},
        {frame->spinArmedMinute, "Alarm currently set for, minute"},
        {frame->memoLog, "Program output"},
        {frame->butSetAlarm, "Set Alarm"},
        {frame->butSetCases, "Cancellation Conditions"},
        {frame->butTestPage, "Test Alarm"},
        {frame->checkAutoStart, "Automatically Start Alarm"},
        {frame->checkKeepAwake, "Keep the computer awake while the alarm is set"},
        {frame->checkRepeatDay[0], "Mon"},
        {frame->checkRepeatDay[6], "Sun"},
        {frame->lblAlarmSet, "Offline"},
    };
    for (const auto& n : named)
        EXPECT_EQ(accessibleName(n.control), wxString::FromUTF8(n.name)) << n.control->GetName();
    // A sweep over the panel's children, which also catches a control added later without a row in
    // the table above.
    for (wxWindow* child : frame->panelMain->GetChildren())
        EXPECT_FALSE(accessibleName(child).empty()) << child->GetName() << " has no accessible name";
}

// The menu ids differ from those of the buttons with the same commands; that both lead to the same
// result is tested in MenuItemsRunTheButtonsHandlers.
TEST_F(MainWindow, MenusNameTheCommandsOfTheButtons)
{
    open();
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar, frame->menuBarMain);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    // Alt+F and Alt+H open them.
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Help");
    // GetMenuLabel keeps the "&" that marks the access key, and GetMenuLabelText strips it.
    // Checking both tells a lost access key from a wrong word.
    EXPECT_EQ(bar->GetMenuLabelText(0), "File");
    EXPECT_EQ(bar->GetMenuLabelText(1), "Help");
    // Positions count separators as well, so an item inserted in the middle shifts every row after
    // it. The File menu has six commands and two separators, which gives the count of 8 checked
    // below.
    struct Item {
        int menu, pos, id;
        const char* label;
        wxItemKind kind;
    } items[] = {{0, 0, 1025, "&Set Alarm", wxITEM_NORMAL},
                 {0, 1, 1026, "Set Cancellation &Conditions", wxITEM_NORMAL},
                 {0, 2, 1027, "&Test Alarm", wxITEM_NORMAL},
                 {0, 3, ID_MNU_ALARMSOUND, "Alarm &Sound\u2026", wxITEM_NORMAL},
                 {0, 4, wxID_SEPARATOR, "", wxITEM_SEPARATOR},
                 {0, 5, ID_MNU_STARTATLOGIN, "Start Belfrost when I &log in", wxITEM_CHECK},
                 {0, 6, wxID_SEPARATOR, "", wxITEM_SEPARATOR},
                 {0, 7, 1029, "E&xit", wxITEM_NORMAL},
                 {1, 0, 1031, "&About Belfrost", wxITEM_NORMAL}};
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 8u);
    EXPECT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 1u);
    for (const auto& i : items) {
        wxMenuItem* item = bar->GetMenu(i.menu)->FindItemByPosition(i.pos);
        EXPECT_EQ(item->GetId(), i.id);
        EXPECT_EQ(item->GetItemLabel(), wxString::FromUTF8(i.label));
        EXPECT_EQ(item->GetKind(), i.kind);
    }
}

// "Start Belfrost when I log in" shows whether an autostart entry exists each time the menu opens,
// and its handler writes or removes the entry, asking first about a file edited by hand.
TEST_F(MainWindow, StartAtLoginFollowsTheAutostartFile)
{
    // The name the program writes today. The older name below counts as enabled too, so the tick
    // has to follow both files, and unticking has to remove both.
    const std::string entry = home.dir() + "/config/autostart/org.belfrost.Belfrost.desktop";
    const std::string oldEntry = home.dir() + "/config/autostart/belfrost-autostart.desktop";
    home.writeFile("config/autostart/belfrost-autostart.desktop",
                   "[Desktop Entry]\nType=Application\nName=Belfrost\nComment=Start the Belfrost alarm clock at "
                   "login (copy this file to ~/.config/autostart to enable it)\nExec=belfrost --minimized\n"
                   "Icon=belfrost\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    open();
    wxMenuItem* item = frame->menuBarMain->FindItem(ID_MNU_STARTATLOGIN);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->IsChecked()); // the file the README had users copy counts

    // Sends the event the toolkit sends when the File menu opens. The tick is refreshed in answer
    // to it, so a file changed from outside shows after this call.
    const auto openMenu = [&] {
        wxMenuEvent opened(wxEVT_MENU_OPEN, 0, frame->menuBarMain->GetMenu(0));
        frame->ProcessWindowEvent(opened);
    };
    // The toolkit flips the check mark, then sends the command with the new state.
    const auto choose = [&](bool checked) {
        // The tick has to change before the event goes out, as it does with a real click.
        // Otherwise a handler that puts the tick back after a "No" could not be told from one that
        // does nothing.
        item->Check(checked);
        wxCommandEvent chosen(wxEVT_MENU, ID_MNU_STARTATLOGIN);
        chosen.SetInt(checked ? 1 : 0);
        frame->ProcessWindowEvent(chosen);
    };

    // No dialog is expected here, as the copied file is unedited. A question at this point would
    // have no hook to answer it, and the test would hang in the modal loop.
    choose(false);
    EXPECT_FALSE(item->IsChecked());
    EXPECT_FALSE(std::filesystem::exists(oldEntry));
    EXPECT_FALSE(std::filesystem::exists(entry));

    choose(true);
    EXPECT_TRUE(item->IsChecked());
    // The leading line break pins Exec to the start of a line, and the trailing one in the next
    // check pins the option to the end of its line.
    EXPECT_NE(readWholeFile(entry).find("\nExec="), std::string::npos);
    EXPECT_NE(readWholeFile(entry).find(" --minimized\n"), std::string::npos);

    // Removed behind the program's back: the menu shows it when it next opens.
    std::filesystem::remove(entry);
    openMenu();
    EXPECT_FALSE(item->IsChecked());
    home.writeFile("config/autostart/org.belfrost.Belfrost.desktop", "[Desktop Entry]\nExec=belfrost --my-way\n");
    openMenu();
    EXPECT_TRUE(item->IsChecked());

    // A hand-edited entry: "No" keeps it and the tick, "Yes" removes it.
    class Answer : public wxExpectModal<wxMessageDialog> {
    public:
        // Takes the button to answer with and the path the question must name, so one class serves
        // both the "No" and the "Yes" run.
        Answer(int answer, std::string path) : wxExpectModal<wxMessageDialog>(answer), m_path(std::move(path)) {}

    protected:
        int OnInvoked(wxMessageDialog* dlg) const override
        {
            EXPECT_EQ(dlg->GetTitle(), "Belfrost");
            EXPECT_NE(dlg->GetMessage().utf8_string().find(m_path), std::string::npos) << dlg->GetMessage();
            // wxYES_NO is two bits, wxYES and wxNO. Comparing the masked value with the whole
            // constant demands both; a plain non-zero test would pass with one of them.
            EXPECT_EQ(dlg->GetMessageDialogStyle() & wxYES_NO, wxYES_NO); // a question, answered yes or no
            // The base class returns the answer given to the constructor, which the handler
            // receives as the result of ShowModal().
            return wxExpectModal<wxMessageDialog>::OnInvoked(dlg);
        }

    private:
        std::string m_path;
    };
    // choose() has already cleared the tick when the question appears, so a ticked item afterwards
    // means that the handler restored it. The file is then compared whole, to show that it was not
    // rewritten either.
    wxTEST_DIALOG(choose(false), Answer(wxID_NO, entry));
    EXPECT_TRUE(item->IsChecked());
    EXPECT_EQ(readWholeFile(entry), "[Desktop Entry]\nExec=belfrost --my-way\n");
    wxTEST_DIALOG(choose(false), Answer(wxID_YES, entry));
    EXPECT_FALSE(item->IsChecked());
    EXPECT_FALSE(std::filesystem::exists(entry));
}

// The events go straight to the frame and are handled before ProcessWindowEvent returns, so
// results can be checked at once. The test run is the exception: it finishes later, in the event
// loop.
TEST_F(MainWindow, MenuItemsRunTheButtonsHandlers)
{
    open();
    frame->spinAlarmHour->SetValue(7);
    frame->spinAlarmMinute->SetValue(5);
    wxCommandEvent setAlarm(wxEVT_MENU, 1025);
    frame->ProcessWindowEvent(setAlarm);
    EXPECT_EQ(frame->lblAlarmSet->GetLabel(), "Armed");
    EXPECT_EQ(frame->spinArmedHour->GetValue(), 7);
    EXPECT_TRUE(frame->timerAlarm->IsRunning());

    wxCommandEvent cases(wxEVT_MENU, 1026);
    frame->ProcessWindowEvent(cases);
    EXPECT_TRUE(setCasesFrmOpen);
    SetCasesFrm* first = mySetCasesFrm;
    wxCommandEvent button(wxEVT_BUTTON, 1019);
    frame->ProcessWindowEvent(button); // a second request is ignored
    EXPECT_EQ(mySetCasesFrm, first);

    // With no conditions a test run ends in the alarm.
    config->DeleteAll();
    // The alarm's dialog comes up from the event loop, not inside the menu handler, so the wait
    // has to be within the macro, whose hook lasts just as long as this block. pumpUntil asks its
    // condition before it dispatches anything, so the wait relies on the check having started when
    // the handler returns. It gives up after 60000 ms.
    wxTEST_DIALOG(
        {
            wxCommandEvent test(wxEVT_MENU, 1027);
            frame->ProcessWindowEvent(test);
            const AlarmClock& clock = frame->alarmClock();
            EXPECT_TRUE(pumpUntil([&] { return !clock.checkRunning() && !clock.sounding(); }, 60000));
        },
        wxExpectModal<wxMessageDialog>(wxID_OK).Describe("the alarm"));
    EXPECT_NE(log().Find("\n\nAlarm Test\n-------------------\nAlarm Time Reached...\nChecking Conditions..."),
              wxNOT_FOUND);
}

TEST_F(MainWindow, AboutShowsTheVersion)
{
    open();
    class ExpectAbout : public wxExpectModal<wxMessageDialog> {
    public:
        ExpectAbout() : wxExpectModal<wxMessageDialog>(wxID_OK) {}

    protected:
        // Called in place of showing the dialog, which exists and can be inspected but never
        // appears. The value returned is what ShowModal() gives to the caller.
        int OnInvoked(wxMessageDialog* dlg) const override
        {
            EXPECT_EQ(dlg->GetTitle(), "Abuot Belfrost");
            EXPECT_TRUE(dlg->GetMessage().StartsWith("Belfrost v. " BELFROST_VERSION "\n"));
            // It names where the documentation is installed, a place the install puts it, and the licence.
            EXPECT_EQ(dlg->GetMessage().AfterFirst('\n').BeforeFirst('\n'),
                      "Documentation: " BELFROST_DOC_DIR "/README.md");
            EXPECT_NE(dlg->GetMessage().Find("GNU General Public License, version 3 or (at your choice) any later "
                                             "version"),
                      wxNOT_FOUND);
            return wxID_OK;
        }
    };
    wxTEST_DIALOG(
        {
            wxCommandEvent about(wxEVT_MENU, 1031);
            frame->ProcessWindowEvent(about);
        },
        ExpectAbout());
    // Opening the box must leave the log untouched: it is still the welcome text and nothing more.
    EXPECT_EQ(log(), wxString::FromUTF8(kWelcome));
}

TEST_F(MainWindow, ItsSizeIsFixedAndItOpensCentred)
{
    open();
    EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(frame->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_TRUE(frame->HasFlag(wxMINIMIZE_BOX));
    // Equal minimum and maximum sizes hold the window at one size even where a window manager
    // ignores the missing resize border.
    EXPECT_EQ(frame->GetMinSize(), frame->GetMaxSize());
    EXPECT_EQ(frame->GetMinSize(), frame->GetSize());
    // The client area leaves out desktop panels, so the centre is that of the usable space.
    const wxRect screen = wxDisplay(0u).GetClientArea();
    const wxRect r = frame->GetScreenRect();
    // Compares midpoints: a window at 100 that is 800 wide has its centre at 500. The tolerance is
    // 30 pixels across and 40 down.
    EXPECT_NEAR(r.GetLeft() + r.GetWidth() / 2, screen.GetLeft() + screen.GetWidth() / 2, 30);
    EXPECT_NEAR(r.GetTop() + r.GetHeight() / 2, screen.GetTop() + screen.GetHeight() / 2, 40);
}

// The toolkit's own sizes are larger than the fixed geometry; nothing may be clipped or overlap.
TEST_F(MainWindow, EveryControlHasRoomForItsContent)
{
    open();
    std::vector<wxWindow*> all(frame->panelMain->GetChildren().begin(), frame->panelMain->GetChildren().end());
    // Built from a size alone, the rectangle starts at (0, 0). The children's rectangles are
    // relative to the panel as well, so the two can be compared directly.
    const wxRect panel(frame->panelMain->GetClientSize());
    for (wxWindow* w : all) {
        SCOPED_TRACE(std::string(w->GetName().utf8_str()) + " " + std::string(w->GetLabel().utf8_str()));
        // The best size is what the toolkit needs for the present font and text, so this depends
        // on the theme in use. A control smaller than that would have its content cut off.
        const wxSize best = w->GetBestSize();
        EXPECT_GE(w->GetSize().x, best.x);
        EXPECT_GE(w->GetSize().y, best.y);
        EXPECT_TRUE(panel.Contains(w->GetRect()));
        for (wxWindow* other : all) {
            if (other != w) {
                EXPECT_FALSE(w->GetRect().Intersects(other->GetRect())) << other->GetName().utf8_str();
            }
        }
    }
    // The arrangement: inputs left of the label, buttons right of it, the log pane below all.
    EXPECT_LT(frame->spinAlarmMinute->GetRect().GetRight(), frame->lblAlarmSet->GetRect().GetLeft());
    // GetRight() and GetBottom() are the last pixel inside a rectangle, so a control at 10 that is
    // 20 wide ends at 29. One that starts at 30 passes, and one that starts at 29 does not.
    EXPECT_LT(frame->lblAlarmSet->GetRect().GetRight(), frame->butSetAlarm->GetRect().GetLeft());
    EXPECT_LT(frame->butSetAlarm->GetRect().GetBottom(), frame->butSetCases->GetRect().GetTop());
    EXPECT_LT(frame->butSetCases->GetRect().GetBottom(), frame->butTestPage->GetRect().GetTop());
    EXPECT_LT(frame->spinAlarmHour->GetRect().GetBottom(), frame->spinArmedHour->GetRect().GetTop());
    EXPECT_LT(frame->checkAutoStart->GetRect().GetBottom(), frame->memoLog->GetRect().GetTop());
    EXPECT_LT(frame->butTestPage->GetRect().GetBottom(), frame->memoLog->GetRect().GetTop());
}

TEST_F(MainWindow, AutoStartArmsTheSavedTime)
{
    // The file has to be there before open(), because the settings are read as the window starts.
    home.writeFile("config/Belfrost.conf", "hour=6\nminute=45\nautoStart=1\n");
    open();
    EXPECT_EQ(frame->spinAlarmHour->GetValue(), 6);
    EXPECT_EQ(frame->spinAlarmMinute->GetValue(), 45);
    EXPECT_EQ(frame->spinArmedHour->GetValue(), 6);
    EXPECT_EQ(frame->spinArmedMinute->GetValue(), 45);
    EXPECT_EQ(frame->lblAlarmSet->GetLabel(), "Armed (Auto)");
    EXPECT_EQ(frame->lblAlarmSet->GetBackgroundColour(), wxColour(255, 255, 0));
    EXPECT_TRUE(frame->timerAlarm->IsRunning());
    // In milliseconds: the timer fires every half minute and, not being one-shot, goes on until it
    // is stopped.
    EXPECT_EQ(frame->timerAlarm->GetInterval(), 30000);
    EXPECT_FALSE(frame->timerAlarm->IsOneShot());
    EXPECT_TRUE(frame->checkAutoStart->GetValue());
    // Starting with a file that has no conditions must not create their group.
    EXPECT_FALSE(config->HasGroup("/conditions"));
}

// The box shows the stored choice, and "Set Alarm" stores what it shows, so a choice survives.
TEST_F(MainWindow, AutoStartBoxShowsTheStoredChoiceAndSetAlarmKeepsIt)
{
    const struct {
        const char* file;
        bool ticked;
    } cases[] = {
        {"", true},
        {"hour=6\nminute=45\n", true},
        {"hour=6\nminute=45\nautoStart=0\n", false},
        {"hour=6\nminute=45\nautoStart=1\n", true},
        {"[conditions]\nnum=0\nautoStart=0\n", true}, // a key inside a group is not the choice
        {"autoStart=0\n[conditions]\nnum=0\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        home.writeFile("config/Belfrost.conf", c.file);
        open();
        EXPECT_EQ(frame->checkAutoStart->GetValue(), c.ticked);
        wxCommandEvent click(wxEVT_BUTTON, ID_BUTSETALARM);
        frame->ProcessWindowEvent(click);
        // Read while the window is still open, so the click itself must have written the file; the
        // save made when the settings object is deleted comes too late to count. In the row with
        // autoStart=0 inside the group, the file must gain an autoStart=1 it did not have.
        EXPECT_NE(readWholeFile(home.configFile()).find(c.ticked ? "autoStart=1\n" : "autoStart=0\n"),
                  std::string::npos);
        // Closes the window and deletes the settings object, so the next row starts from its own
        // file. The pointer is cleared because the framework calls TearDown() once more after the
        // test, and it would otherwise use a destroyed frame.
        TearDown();
        frame = nullptr;
    }
}

// Here the file has an hour but no autoStart. The box's default tick is not enough to arm: a
// stored choice is needed.
TEST_F(MainWindow, SavedTimeWithoutAutoStartStaysOffline)
{
    home.writeFile("config/Belfrost.conf", "hour=999\n");
    open();
    // The inputs clamp to their ranges; the armed spins hold what they can.
    EXPECT_EQ(frame->spinAlarmHour->GetValue(), 23);
    EXPECT_EQ(frame->spinArmedHour->GetValue(), 100);
    EXPECT_EQ(frame->spinAlarmMinute->GetValue(), 0);
    EXPECT_EQ(frame->lblAlarmSet->GetLabel(), "Offline");
    EXPECT_FALSE(frame->timerAlarm->IsRunning());
}

// Settings files as people have them start the window with their values, arm where auto-start is
// stored on, and say in the log (not in a box) what was done about them.
TEST_F(MainWindow, SettingsFilesPeopleHaveArmTheWindowAndAreLogged)
{
    // The line numbers in the expected texts count from 1 over the whole file, group headers
    // included: the phrase with the byte E9 is the seventh line, after three settings,
    // "[conditions]", "num=1" and "[conditions/0]". That byte followed by a line end is not valid
    // UTF-8, which is why the line needs another reading.
    const struct {
        const char* what;
        std::string file;
        const char* label;
        const char* logged; // "" when nothing is to be said
    } cases[] = {
        {"a line with no key", "hour=6\n=no key\nminute=5\nautoStart=1\n", "Armed (Auto)",
         "(line 2 \"=no key\"): they were set aside"},
        {"an ISO-8859-1 phrase", "hour=6\nminute=5\nautoStart=1\n[conditions]\nnum=1\n[conditions/0]\ntext=Caf\xe9\n",
         "Armed (Auto)", "line 7 was read as ISO-8859-1"},
        {"a byte-order mark and CRLF", "\xEF\xBB\xBFhour=6\r\nminute=5\r\nautoStart=1\r\n", "Armed (Auto)", ""},
        {"auto-start off", "hour=6\nminute=5\nautoStart=0\n", "Offline", ""},
        {"CR-only line ends", "hour=6\rminute=5\rautoStart=1\r", "Armed (Auto)",
         "has lines that end in a CR alone: it was read as such"},
        {"UTF-16 little-endian", utf16WithByteOrderMark("hour=6\nminute=5\nautoStart=1\n", true), "Armed (Auto)",
         "is UTF-16 (little-endian) with a byte-order mark: it was read as such"},
        {"UTF-16 big-endian", utf16WithByteOrderMark("hour=6\r\nminute=5\r\nautoStart=1\r\n", false), "Armed (Auto)",
         "is UTF-16 (big-endian) with a byte-order mark: it was read as such"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        home.writeFile("config/Belfrost.conf", c.file);
        open();
        EXPECT_EQ(frame->lblAlarmSet->GetLabel(), c.label);
        EXPECT_EQ(frame->spinAlarmHour->GetValue(), 6);
        EXPECT_EQ(frame->spinAlarmMinute->GetValue(), 5);
        // Compares two truth values: a notice that names the settings file must be in the log
        // exactly when the row expects one, so a needless notice fails as well as a missing one.
        EXPECT_EQ(log().Find("\nSettings file " + home.configFile()) != wxNOT_FOUND, *c.logged != 0);
        EXPECT_NE(log().Find(c.logged), wxNOT_FOUND) << log().Mid(std::string(kWelcome).size());
        TearDown();
        frame = nullptr;
    }
}

// A stored search the program does not know is said once, when the settings are read at start-up, and not
// again when the conditions are read for the editor; the condition is searched exactly.
TEST_F(MainWindow, AnUnknownStoredSearchIsLoggedOnce)
{
    // The first condition has the unknown value 7, the second the known value 1, so the log must
    // name one and not the other. Neither stores a delay, which the editor's list shows as -1.
    home.writeFile("config/Belfrost.conf", "[conditions]\nnum=2\n[conditions/0]\ntext=Center School Closed\n"
                                           "url=http://x.example/\nenabled=0\nmatch=7\n[conditions/1]\n"
                                           "text=North School Closed\nurl=http://x.example/\nenabled=0\nmatch=1\n");
    const std::string line = "\nThe condition \"Center School Closed\" has match=7, which is not a search Belfrost "
                             "knows; its phrase is looked for exactly as written.";
    // Counts the places where the notice stands in the log at the time of the call, so it can be
    // asked again after the editor has read the conditions.
    const auto times = [&] {
        const std::string text = log().utf8_string();
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    open();
    EXPECT_EQ(times(), 1) << log().Mid(std::string(kWelcome).size());
    EXPECT_EQ(log().Find("North School Closed"), wxNOT_FOUND);

    wxCommandEvent cases(wxEVT_MENU, 1026);
    frame->ProcessWindowEvent(cases);
    ASSERT_TRUE(setCasesFrmOpen);
    pumpEvents(50);
    ASSERT_EQ(mySetCasesFrm->listBoxDelay->GetCount(), 2u);
    // The list runs opposite to the file: group 1 is in row 0. Its match=1 shows as "(any case)",
    // while the condition with the unknown value has no such mark, like an exact search.
    EXPECT_EQ(mySetCasesFrm->listBoxDelay->GetString(0), "North School Closed (any case) -- Delay -1 hr(s), -1 min -- "
                                                         "http://x.example/");
    EXPECT_EQ(mySetCasesFrm->listBoxDelay->GetString(1), "Center School Closed -- Delay -1 hr(s), -1 min -- "
                                                         "http://x.example/");
    EXPECT_EQ(times(), 1);
    // And the log file has it once too.
    const std::string file = readWholeFile(home.logFile());
    // The leading line break is dropped because in the file a time stands before the text. A
    // second search from one character further on must find nothing.
    const size_t first = file.find(line.substr(1));
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(file.find(line.substr(1), first + 1), std::string::npos);
}

// A stored count of conditions out of range is read as the groups stored, and said once in the log.
TEST_F(MainWindow, ACountOfConditionsOutOfRangeIsLoggedAtStart)
{
    // The count is the largest 32-bit signed integer, so it reads as a valid number and is refused
    // for its range alone. One group is stored, hence "the 1 condition" in the notice. The alarm
    // settings above it must still arm the window.
    home.writeFile("config/Belfrost.conf", "hour=6\nminute=5\nautoStart=1\n[conditions]\nnum=2147483647\n"
                                           "[conditions/0]\ntext=Snow Day\nurl=http://host/\nenabled=1\n");
    open();
    EXPECT_EQ(frame->lblAlarmSet->GetLabel(), "Armed (Auto)");
    const wxString line = "\nThe stored number of conditions, 2147483647, is not between 0 and 10000: the 1 "
                          "condition stored is used.";
    EXPECT_NE(log().Find(line), wxNOT_FOUND) << log().Mid(std::string(kWelcome).size());
    // The first and the last occurrence are at the same place, so the line is there once.
    EXPECT_EQ(log().Find(line), log().rfind(line));
}

TEST_F(MainWindow, LibraryMessagesGoToTheLogNotToADialog)
{
    open();
    wxLog* previousLog = wxLog::SetActiveTarget(nullptr); // routing replaces (and deletes) the target
    // The test program's own handler turns every failed assertion into a test failure, so it is
    // taken out here and put back below; otherwise the deliberate wxFAIL_MSG would fail this test.
    auto previousAssert = wxSetAssertHandler(nullptr);
    routeLibraryMessages();
    wxLogError("disk on fire");
    wxFAIL_MSG("an internal check");
    // Makes the log target hand on anything it still holds, before the target is deleted and the
    // log is read.
    wxLog::FlushActive();
    // Deletes the target that routing installed and gives the test program's own back. Both
    // restorations come before the checks, so later tests find the handlers they expect.
    delete wxLog::SetActiveTarget(previousLog);
    wxSetAssertHandler(previousAssert);

    EXPECT_NE(log().Find("\nError: disk on fire"), wxNOT_FOUND);
    EXPECT_NE(log().Find("an internal check"), wxNOT_FOUND);
    const std::string file = readWholeFile(home.logFile());
    EXPECT_NE(file.find(" disk on fire\n"), std::string::npos);
}

TEST_F(MainWindow, EveryLogTextAlsoReachesTheLogFileWithATime)
{
    open();
    frame->logLine("\nAlarm Time Reached...");
    const std::string file = readWholeFile(home.logFile());
    // "YYYY-MM-DD HH:MM:SS Alarm Time Reached..."
    const auto at = file.find(" Alarm Time Reached...\n");
    ASSERT_NE(at, std::string::npos);
    // Guards the subtractions below: the positions are unsigned, and one smaller than 19 would
    // wrap round to a huge index.
    ASSERT_GE(at, 19u);
    // The time is 19 characters long and ends just before the space found, so at - 19 is the first
    // digit of the year. Counted from there, 4 is the dash after the year and 13 the colon after
    // the hour.
    EXPECT_EQ(file[at - 19 + 4], '-');
    EXPECT_EQ(file[at - 19 + 13], ':');
    EXPECT_NE(file.find(" Welcome to Belfrost!\n"), std::string::npos);
}
