// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the conditions editor in a real event loop: building, adding and its refusals, ticking,
// deleting and moving, closing and opening again, and what reaches the settings file.
#include "ui/SetCasesFrm.h"

#include "ui/Accessibility.h"

#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/unit/TestServer.h"
#include "tests/unit/TestSupport.h"
#include "ui/BelfrostFrm.h"

#include <gtest/gtest.h>

#include <wx/modalhook.h>
#include <wx/testing.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace {

std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

std::string group(int index, const std::string& text, int enabled = 1)
{
    return conditionGroupText(index, text, enabled, 5);
}

const std::string kThree = conditionCountLine(3) + group(0, "a") + group(1, "b", 0) + group(2, "c");

// Answers every modal box with OK instead of showing it, and counts them.
class ModalCounter : public wxModalDialogHook {
public:
    ModalCounter() { Register(); }
    ~ModalCounter() override { Unregister(); }
    int shown = 0;

protected:
    int Enter(wxDialog*) override
    {
        ++shown;
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// A message box over the editor, answered with OK: its caption, its message and its icon.
class ExpectBox : public wxExpectModal<wxMessageDialog> {
public:
    ExpectBox(wxWindow* editor, const wxString& caption, const wxString& message, long icon)
        : wxExpectModal<wxMessageDialog>(wxID_OK), m_editor(editor), m_caption(caption), m_message(message),
          m_icon(icon)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        // Its parent is the window it is raised with (the box was built before the editor was shown).
        EXPECT_EQ(dlg->GetParent(), m_editor);
        EXPECT_EQ(dlg->GetMessage(), m_message);
        EXPECT_EQ(dlg->GetCaption(), m_caption);
        EXPECT_EQ(dlg->GetMessageDialogStyle() & (wxICON_MASK | wxYES_NO | wxCANCEL), m_icon);
        return wxExpectModal<wxMessageDialog>::OnInvoked(dlg);
    }

private:
    wxWindow* m_editor;
    wxString m_caption, m_message;
    long m_icon;
};

// The "Invalid URL" box, which also says what a valid address looks like.
class ExpectInvalidUrlBox : public ExpectBox {
public:
    explicit ExpectInvalidUrlBox(wxWindow* editor)
        : ExpectBox(editor, "Invalid URL", "Error: Invalid URL", wxICON_ERROR)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        EXPECT_NE(dlg->GetExtendedMessage().Find("http:// or https://"), wxNOT_FOUND);
        return ExpectBox::OnInvoked(dlg);
    }
};

class SetCasesFrmTest : public testing::Test {
protected:
    void TearDown() override
    {
        closeEditor();
        delete config;
        config = nullptr;
    }

    // Opens the store over the settings file, first writing the file when text is given.
    void openStore(const std::string& fileText = "")
    {
        if (!fileText.empty())
            home.writeFile("config/Belfrost.conf", fileText);
        wxArrayString problems;
        config = new DurableFileConfig(home.configFile(), "", &problems);
        ASSERT_TRUE(problems.empty()) << problems[0];
    }
    // Closes the store and opens it again from its file, as the next start of the program does.
    void restartStore()
    {
        delete config;
        config = nullptr;
        openStore();
    }
    // The file as another reader (the next alarm check after a crash) sees it, without the store saving first.
    std::string dumpOnDisk()
    {
        wxArrayString problems;
        return dumpConditions(*openSettingsStore(home, &problems));
    }

    // Opens the editor as the main window does.
    void openEditor()
    {
        ASSERT_FALSE(setCasesFrmOpen);
        setCasesFrmOpen = true;
        mySetCasesFrm = new SetCasesFrm(nullptr, 1, "Set Cancellation Cases", wxDefaultPosition, wxDefaultSize,
                                        wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX, kCheckProgram);
        mySetCasesFrm->Show();
        ed = mySetCasesFrm;
        pumpEvents(30);
    }
    // Closes it as its close box does and waits until the window is gone.
    void closeEditor()
    {
        if (!setCasesFrmOpen)
            return;
        wxWeakRef<SetCasesFrm> window(mySetCasesFrm);
        mySetCasesFrm->Close();
        EXPECT_FALSE(setCasesFrmOpen);
        EXPECT_TRUE(pumpUntil([&] { return !window; }, 3000)) << "the editor was not destroyed";
        ed = nullptr;
    }

    // Clicks a button where no box is expected: one that shows anyway is answered and fails the test.
    void click(wxButton* button)
    {
        ModalCounter boxes;
        clickShowingBoxes(button);
        EXPECT_EQ(boxes.shown, 0) << "a box was shown after " << u8(button->GetLabel());
    }
    void clickShowingBoxes(wxButton* button)
    {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    void tick(unsigned row, bool on)
    {
        ed->listBoxDelay->Check(row, on);
        wxCommandEvent event(wxEVT_CHECKLISTBOX, ed->listBoxDelay->GetId());
        event.SetInt(static_cast<int>(row));
        event.SetEventObject(ed->listBoxDelay);
        ed->listBoxDelay->GetEventHandler()->ProcessEvent(event);
    }
    void setCompleteCancellation(bool on)
    {
        ed->checkCancel->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, ed->checkCancel->GetId());
        event.SetInt(on);
        event.SetEventObject(ed->checkCancel);
        ed->checkCancel->GetEventHandler()->ProcessEvent(event);
    }
    void fill(const wxString& url, int hr, int min, const wxString& phrase)
    {
        ed->txtUrl->SetValue(url);
        ed->spinHr->SetValue(hr);
        ed->spinMin->SetValue(min);
        ed->txtDelay->SetValue(phrase);
    }
    // The rows as "phrase+" (ticked) or "phrase-", the selected one marked with "*", top first.
    std::string rows()
    {
        std::string out;
        for (unsigned r = 0; r < ed->listBoxDelay->GetCount(); ++r) {
            const wxString text = ed->listBoxDelay->GetString(r);
            out += std::string(out.empty() ? "" : " ") + (ed->listBoxDelay->IsSelected(r) ? "*" : "") +
                   u8(text.substr(0, text.find(" -- "))) + (ed->listBoxDelay->IsChecked(r) ? "+" : "-");
        }
        return out;
    }

    TempHome home;
    SetCasesFrm* ed = nullptr;
};

TEST_F(SetCasesFrmTest, BuildsItsWindowAndControls)
{
    openStore(kThree);
    openEditor();
    EXPECT_EQ(ed->GetTitle(), "Cancellation Conditions");
    EXPECT_EQ(ed->GetId(), 1);
    EXPECT_TRUE(ed->GetIcon().IsOk());
    EXPECT_FALSE(ed->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(ed->HasFlag(wxMAXIMIZE_BOX));

    const struct {
        wxWindow* control;
        int id;
        const char* name;
        const char* label;
    } controls[] = {
        {ed->panelCases, 1001, "panel", ""},
        {ed->butSet, 1002, "butSet", "Set"},
        {ed->spinHr, 1003, "wxSpinCtrl", nullptr},
        {ed->spinMin, 1004, "wxSpinCtrl", nullptr},
        {ed->txtDelay, 1005, "txtDelay", nullptr},
        {ed->lblHr, 1007, "lblHr", "Hour"},
        {ed->lblMin, 1008, "lblMin", "Minute"},
        {ed->lblCancelText, 1009, "lblCancelText", "Cancellation Text"},
        {ed->txtUrl, 1010, "txtUrl", nullptr},
        {ed->listBoxDelay, 1016, "listBoxDelay", nullptr},
        {ed->checkCancel, 1017, "checkCancel", "Complelete Cancellation"},
        {ed->checkLoose, 1025, "checkLoose", "Ignore case, spaces and punctuation"},
        {ed->lblUrl, 1018, "lblUrl", "URL"},
        {ed->butDeleteCondition, 1019, "butDeleteCondition", "Delete Condition"},
        {ed->butUp, 1020, "butUp", "Up"},
        {ed->butDown, 1021, "butDown", "Down"},
        {ed->butCheckNow, 1022, "butCheckNow", "Check Now"},
        {ed->txtAnswer, 1024, "txtAnswer", nullptr},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->GetId(), c.id);
        EXPECT_EQ(c.control->GetName(), c.name);
        if (c.label) {
            EXPECT_EQ(c.control->GetLabel(), c.label);
        }
        if (c.control != ed->panelCases) {
            EXPECT_EQ(c.control->GetParent(), ed->panelCases);
        }
    }
    EXPECT_EQ(ed->spinHr->GetMin(), 0);
    EXPECT_EQ(ed->spinHr->GetMax(), 24);
    EXPECT_EQ(ed->spinMin->GetMin(), 0);
    EXPECT_EQ(ed->spinMin->GetMax(), 59);
    EXPECT_EQ(ed->spinHr->GetValue(), 0);
    EXPECT_EQ(ed->spinMin->GetValue(), 0);
    EXPECT_TRUE(ed->spinHr->IsEnabled());
    EXPECT_TRUE(ed->spinMin->IsEnabled());
    EXPECT_FALSE(ed->checkCancel->GetValue());
    // A new condition finds its phrase ignoring case, spaces and punctuation unless told otherwise.
    EXPECT_TRUE(ed->checkLoose->GetValue());
    EXPECT_EQ(ed->txtDelay->GetValue(), "");
    EXPECT_TRUE(ed->listBoxDelay->HasFlag(wxLB_SINGLE));

    // The caret stands after "http://" with nothing selected.
    EXPECT_EQ(ed->txtUrl->GetValue(), "http://");
    long from = -1, to = -1;
    ed->txtUrl->GetSelection(&from, &to);
    EXPECT_EQ(from, 7);
    EXPECT_EQ(to, 7);
    EXPECT_EQ(ed->txtUrl->GetInsertionPoint(), 7);

    // The list: newest condition on top, ticks from the stored flags, nothing selected.
    EXPECT_EQ(rows(), "c+ b- a+");
    EXPECT_EQ(ed->listBoxDelay->GetString(0), "c -- Delay 3 hr(s), 5 min -- http://host/2");
}

// From the keyboard alone: Tab through the inputs as they belong together and the list's buttons in
// reading order, a name for every control, Space ticks the selected row (and stores its flag, as a
// click does), Escape closes the editor.
TEST_F(SetCasesFrmTest, WorksFromTheKeyboardAndNamesEveryControl)
{
    openStore(kThree);
    openEditor();
    const std::vector<wxWindow*> expected = {
        ed->spinHr, ed->spinMin, ed->checkCancel, ed->txtDelay,           ed->checkLoose, ed->butSet, ed->listBoxDelay,
        ed->butUp,  ed->butDown, ed->butCheckNow, ed->butDeleteCondition, ed->txtAnswer,  ed->txtUrl};
    const std::vector<wxWindow*> visited = tabFrom(ed->txtUrl, expected.size());
    ASSERT_EQ(visited.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(visited[i], expected[i])
            << "Tab " << i + 1 << " went to " << (visited[i] ? visited[i]->GetName() : wxString("nothing"));

    const struct {
        wxWindow* control;
        const char* name;
    } named[] = {
        {ed->txtUrl, "URL"},
        {ed->spinHr, "Delay hour"},
        {ed->spinMin, "Delay minute"},
        {ed->txtDelay, "Cancellation Text"},
        {ed->listBoxDelay, "Conditions"},
        {ed->txtAnswer, "Answer of Check Now"},
        {ed->checkCancel, "Complelete Cancellation"},
        {ed->butCheckNow, "Check Now"},
    };
    for (const auto& n : named)
        EXPECT_EQ(accessibleName(n.control), n.name) << n.control->GetName();
    for (wxWindow* child : ed->panelCases->GetChildren())
        EXPECT_FALSE(accessibleName(child).empty()) << child->GetName() << " has no accessible name";

    ed->listBoxDelay->SetFocus();
    pumpEvents(30);
    pressKey(ed->listBoxDelay, WXK_DOWN);
    pressKey(ed->listBoxDelay, ' ');
    EXPECT_EQ(rows(), "c+ *b+ a+");
    EXPECT_EQ(dumpOnDisk(), "num=3 0:a+ 1:b+ 2:c+");

    wxWeakRef<SetCasesFrm> window(ed);
    ed->txtDelay->SetFocus();
    pumpEvents(30);
    pressKey(ed->txtDelay, WXK_ESCAPE);
    EXPECT_FALSE(setCasesFrmOpen);
    EXPECT_TRUE(pumpUntil([&] { return !window; }, 3000)) << "Escape did not close the editor";
    ed = nullptr;
}

TEST_F(SetCasesFrmTest, ControlsAreWholeAndKeepTheirArrangement)
{
#ifndef __WXGTK__
    GTEST_SKIP() << "measures against GTK's own minimum sizes";
#else
    openStore(kThree);
    openEditor();
    SetCasesFrm* f = ed;
    wxWindow* const grown[] = {f->txtUrl,     f->lblUrl, f->spinHr, f->spinMin, f->checkCancel,   f->txtDelay,
                               f->checkLoose, f->butSet, f->lblHr,  f->lblMin,  f->lblCancelText, f->butDeleteCondition,
                               f->butUp,      f->butDown};
    // GTK's own minimum for each control: below it GTK clips (the spins lose their -/+ buttons).
    using PreferredSize = void (*)(void* widget, int* minimum, int* natural);
    const auto preferredWidth = reinterpret_cast<PreferredSize>(dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_width"));
    const auto preferredHeight =
        reinterpret_cast<PreferredSize>(dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_height"));
    ASSERT_TRUE(preferredWidth && preferredHeight);
    for (wxWindow* w : grown) {
        SCOPED_TRACE(u8(w->GetName() + " " + w->GetLabel()));
        int minWidth = 0, minHeight = 0, natural = 0;
        preferredWidth(w->GetHandle(), &minWidth, &natural);
        preferredHeight(w->GetHandle(), &minHeight, &natural);
        EXPECT_GE(w->GetSize().x, minWidth);
        EXPECT_GE(w->GetSize().y, minHeight);
        // And no smaller than what the library asks for.
        EXPECT_GE(w->GetSize().x, w->GetBestSize().x);
    }
    // Nothing overlaps and everything lies inside the panel, which fills the window.
    std::vector<wxWindow*> all(std::begin(grown), std::end(grown));
    all.push_back(f->listBoxDelay);
    all.push_back(f->butCheckNow);
    all.push_back(f->txtAnswer);
    const wxRect panel(wxPoint(0, 0), f->panelCases->GetSize());
    EXPECT_EQ(f->panelCases->GetSize(), f->GetClientSize());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(panel.Contains(all[i]->GetRect())) << u8(all[i]->GetName());
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_FALSE(all[i]->GetRect().Intersects(all[j]->GetRect()))
                << u8(all[i]->GetName() + " and " + all[j]->GetName());
    }

    const wxRect url = f->txtUrl->GetRect(), hr = f->spinHr->GetRect(), min = f->spinMin->GetRect(),
                 phrase = f->txtDelay->GetRect(), check = f->checkCancel->GetRect(), set = f->butSet->GetRect(),
                 loose = f->checkLoose->GetRect(), list = f->listBoxDelay->GetRect(), up = f->butUp->GetRect(),
                 down = f->butDown->GetRect(), del = f->butDeleteCondition->GetRect();
    // Each caption above its input, the inputs from left to right.
    const std::pair<wxWindow*, wxRect> captions[] = {
        {f->lblUrl, url}, {f->lblHr, hr}, {f->lblMin, min}, {f->lblCancelText, phrase}};
    for (const auto& [caption, input] : captions) {
        EXPECT_EQ(caption->GetRect().x, input.x) << u8(caption->GetLabel());
        EXPECT_LE(caption->GetRect().GetBottom(), input.y) << u8(caption->GetLabel());
    }
    EXPECT_LT(url.GetRight(), hr.x);
    EXPECT_LT(hr.GetRight(), min.x);
    EXPECT_LT(min.GetRight(), phrase.x);
    // The check box of the delay under the spins, that of the search under the phrase on the same line, and
    // "Set" below them at the right end.
    EXPECT_EQ(check.x, hr.x);
    EXPECT_GE(check.y, std::max(hr.GetBottom(), min.GetBottom()));
    EXPECT_EQ(loose.x, phrase.x);
    EXPECT_GE(loose.y, phrase.GetBottom());
    EXPECT_LT(loose.y, check.GetBottom());
    EXPECT_LT(check.y, loose.GetBottom());
    EXPECT_LE(loose.GetRight(), phrase.GetRight());
    EXPECT_EQ(set.GetRight(), phrase.GetRight());
    EXPECT_GE(set.y, std::max(check.GetBottom(), loose.GetBottom()));
    // The list below, "Up" over "Down" to its right, "Delete Condition" under its right end.
    EXPECT_EQ(list.x, url.x);
    EXPECT_GE(list.y, set.GetBottom());
    EXPECT_GT(up.x, list.GetRight());
    EXPECT_EQ(down.x, up.x);
    EXPECT_GT(down.y, up.GetBottom());
    EXPECT_GE(up.y, list.y);
    EXPECT_LE(down.GetBottom(), list.GetBottom());
    EXPECT_GE(del.y, list.GetBottom());
    EXPECT_EQ(del.GetRight(), list.GetRight());
    // "Check Now" under the list's left end, on the line of "Delete Condition"; its answer below.
    const wxRect checkNow = f->butCheckNow->GetRect(), answer = f->txtAnswer->GetRect();
    EXPECT_EQ(checkNow.x, list.x);
    EXPECT_GE(checkNow.y, list.GetBottom());
    EXPECT_LT(checkNow.y, del.GetBottom());
    EXPECT_EQ(answer.x, list.x);
    EXPECT_GE(answer.y, std::max(checkNow.GetBottom(), del.GetBottom()));
    EXPECT_GE(answer.GetRight(), down.GetRight());
    // A not-found answer (four lines of its own, one of them wrapped, and eight of the page) shows
    // whole without scrolling.
    EXPECT_GE(answer.height, 13 * f->txtAnswer->GetCharHeight());
    // It opens at its smallest size, which fits a small screen.
    EXPECT_EQ(f->GetMinSize(), f->GetSize());
    EXPECT_LE(f->GetSize().x, 1024);
    EXPECT_LE(f->GetSize().y, 600);
    // Made larger, the list and the answer take the room; the buttons keep their size.
    const wxSize smallest = f->GetSize();
    f->SetSize(smallest + wxSize(200, 150));
    ASSERT_TRUE(pumpUntil([&] { return f->GetSize() == smallest + wxSize(200, 150); }, 3000))
        << "the window manager did not resize the editor";
    f->panelCases->Layout();
    const wxRect bigList = f->listBoxDelay->GetRect(), bigAnswer = f->txtAnswer->GetRect();
    EXPECT_EQ(bigList.width, list.width + 200);
    EXPECT_EQ(bigAnswer.width, answer.width + 200);
    EXPECT_EQ(bigList.height + bigAnswer.height, list.height + answer.height + 150);
    EXPECT_GT(bigAnswer.height, answer.height);
    EXPECT_EQ(f->butCheckNow->GetSize(), checkNow.GetSize());
    EXPECT_GE(bigAnswer.y, f->butDeleteCondition->GetRect().GetBottom());
    EXPECT_LE(bigAnswer.GetBottom(), f->panelCases->GetSize().y);
#endif
}

// "Set" refuses an input with one box that names the first thing to fix, stores nothing and keeps
// the inputs for correcting.
TEST_F(SetCasesFrmTest, SetSaysWhichInputToFixAndStoresNothing)
{
    const char* const phrase = "Type the Cancellation Text: the words to look for on the page.";
    const char* const delay = "The delay can be at most 23 hours 59 minutes: set Hour to 23 or less.";
    const char* const address = "Type the URL of the page to check, starting with http:// or https://.";
    const struct {
        const char* what;
        const char* url;
        int hr, min;
        const char* phrase;
        const char* message;
    } cases[] = {
        {"empty phrase", "http://x.example/", 1, 0, "", phrase},
        {"hour 24", "http://x.example/", 24, 0, "Closed", delay},
        {"hour 24 and 59 minutes", "http://x.example/", 24, 59, "Closed", delay},
        {"empty address", "", 1, 0, "Closed", address},
        {"address of blanks only", "  \t ", 1, 0, "Closed", address},
        {"empty phrase and invalid address", "not an address", 1, 0, "", phrase},
        {"hour 24 and invalid address", "ftp://x/", 24, 0, "Closed", delay},
    };
    openStore(kThree);
    openEditor();
    const std::string before = dumpOnDisk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.url, c.hr, c.min, c.phrase);
        ed->listBoxDelay->SetSelection(1);
        wxTEST_DIALOG(clickShowingBoxes(ed->butSet), ExpectBox(ed, "Condition Not Added", c.message, wxICON_WARNING));
        EXPECT_EQ(dumpConditions(*config), before);
        EXPECT_EQ(dumpOnDisk(), before);
        EXPECT_EQ(rows(), "c+ *b- a+");
        EXPECT_EQ(ed->txtUrl->GetValue(), c.url);
        EXPECT_EQ(ed->spinHr->GetValue(), c.hr);
        EXPECT_EQ(ed->txtDelay->GetValue(), c.phrase);
    }
}

TEST_F(SetCasesFrmTest, SetShowsInvalidUrlAndStoresNothing)
{
    openStore(kThree);
    openEditor();
    const std::string before = dumpOnDisk();
    for (const char* url : {"http://", "https://", "ftp://x.example/", "x.example/closings", "http://exa mple.com/",
                            "http:/x.example", "javascript:alert(1)"}) {
        SCOPED_TRACE(url);
        fill(url, 2, 30, "Closed");
        wxTEST_DIALOG(clickShowingBoxes(ed->butSet), ExpectInvalidUrlBox(ed));
        EXPECT_EQ(dumpOnDisk(), before);
        EXPECT_EQ(rows(), "c+ b- a+");
        EXPECT_EQ(ed->txtUrl->GetValue(), url);
    }
}

TEST_F(SetCasesFrmTest, SetAddsAnEnabledConditionAsTheTopRow)
{
    openStore();
    settings::loadStartupSettings(*config); // the two disabled first-run samples
    openEditor();
    ASSERT_EQ(rows(), "Center School Cancelled- Center School 2 Hour Delay-");
    ed->listBoxDelay->SetSelection(1);

    // The address is trimmed; the phrase is kept with its blanks.
    fill("  https://news.example/closings \t", 2, 30, " Snow Day ");
    // Click "Set" with the mouse, through the event table.
    ed->Raise();
    pumpEvents(100);
    ModalCounter boxes;
    wxUIActionSimulator mouse;
    mouse.MouseMove(ed->butSet->ClientToScreen(wxPoint(ed->butSet->GetSize().x / 2, ed->butSet->GetSize().y / 2)));
    pumpEvents(50);
    mouse.MouseClick();
    ASSERT_TRUE(pumpUntil([&] { return ed->listBoxDelay->GetCount() == 3 || boxes.shown > 0; }, 3000))
        << "the click did not add";
    ASSERT_EQ(boxes.shown, 0);

    EXPECT_EQ(rows(), " Snow Day  (any case)+ Center School Cancelled- *Center School 2 Hour Delay-");
    EXPECT_EQ(ed->listBoxDelay->GetString(0),
              " Snow Day  (any case) -- Delay 2 hr(s), 30 min -- https://news.example/closings");
    EXPECT_EQ(dumpOnDisk(), "num=3 0:Center School 2 Hour Delay- 1:Center School Cancelled- 2: Snow Day +");
    const CancellationCondition stored(config, 2);
    EXPECT_EQ(stored.url, "https://news.example/closings");
    EXPECT_EQ(stored.hr, 2);
    EXPECT_EQ(stored.min, 30);
    EXPECT_FALSE(stored.completeCancellation);
    EXPECT_EQ(stored.match, MatchMode::Loose);
    // The inputs keep their values for the next condition.
    EXPECT_EQ(ed->txtUrl->GetValue(), "  https://news.example/closings \t");
    EXPECT_EQ(ed->txtDelay->GetValue(), " Snow Day ");
    EXPECT_EQ(ed->spinHr->GetValue(), 2);
}

TEST_F(SetCasesFrmTest, CompleteCancellationDisablesTheSpinsAndStillStoresThem)
{
    openStore();
    openEditor();
    fill("http://x.example/", 5, 15, "Closed");
    setCompleteCancellation(true);
    EXPECT_FALSE(ed->spinHr->IsEnabled());
    EXPECT_FALSE(ed->spinMin->IsEnabled());
    EXPECT_EQ(ed->spinHr->GetValue(), 5);
    EXPECT_EQ(ed->spinMin->GetValue(), 15);

    click(ed->butSet);
    EXPECT_EQ(ed->listBoxDelay->GetString(0), "Closed (any case) -- Complete Cancellation -- http://x.example/");
    EXPECT_TRUE(ed->listBoxDelay->IsChecked(0));
    {
        wxArrayString problems;
        DurableFileConfig onDisk(home.configFile(), "", &problems);
        const CancellationCondition stored(&onDisk, 0);
        EXPECT_TRUE(stored.completeCancellation);
        EXPECT_EQ(stored.hr, 5);
        EXPECT_EQ(stored.min, 15);
        EXPECT_TRUE(stored.enabled);
    }

    setCompleteCancellation(false);
    EXPECT_TRUE(ed->spinHr->IsEnabled());
    EXPECT_TRUE(ed->spinMin->IsEnabled());
    EXPECT_EQ(ed->spinHr->GetValue(), 5);
}

// "Ignore case, spaces and punctuation" is written with the other fields on "Set": ticked, as the editor opens,
// the condition is loose; unticked, exact. A phrase of spaces and punctuation alone has nothing left for the
// loose search to look for: refused with the reason while the box is ticked, stored when it is not.
TEST_F(SetCasesFrmTest, TheSearchIsWrittenWithTheCondition)
{
    const char* const noWords = "The Cancellation Text has no words: ignoring case, spaces and punctuation, nothing is "
                                "left of it to look for. Type a word of the page, or untick \"Ignore case, spaces and "
                                "punctuation\".";
    openStore();
    openEditor();
    fill("http://x.example/", 2, 0, "Center School 2 Hour Delay");
    click(ed->butSet);
    ed->checkLoose->SetValue(false);
    fill("http://y.example/", 1, 0, "North School Closed");
    click(ed->butSet);
    EXPECT_EQ(rows(), "North School Closed+ Center School 2 Hour Delay (any case)+");

    ed->checkLoose->SetValue(true);
    const std::string before = dumpOnDisk();
    for (const char* phrase : {" - ", "\xE2\x80\x93 ... !", "\xC2\xA0"}) {
        SCOPED_TRACE(phrase);
        fill("http://z.example/", 0, 30, wxString::FromUTF8(phrase));
        wxTEST_DIALOG(clickShowingBoxes(ed->butSet), ExpectBox(ed, "Condition Not Added", noWords, wxICON_WARNING));
        EXPECT_EQ(dumpOnDisk(), before);
        EXPECT_TRUE(ed->checkLoose->GetValue());
    }
    ed->checkLoose->SetValue(false);
    click(ed->butSet);

    wxArrayString problems;
    DurableFileConfig onDisk(home.configFile(), "", &problems);
    const struct {
        int index;
        const char* phrase;
        long match;
    } stored[] = {{0, "Center School 2 Hour Delay", 1}, {1, "North School Closed", 0}, {2, "\xC2\xA0", 0}};
    for (const auto& c : stored) {
        SCOPED_TRACE(c.index);
        long match = -1;
        EXPECT_TRUE(onDisk.Read(conditionKey(c.index, "match"), &match));
        EXPECT_EQ(match, c.match);
        EXPECT_EQ(u8(CancellationCondition(&onDisk, c.index).text), c.phrase);
    }
}

TEST_F(SetCasesFrmTest, TickingWritesTheFlagsOfTheConditionsBehindTheRows)
{
    // Group 1 has no phrase and so no row; its flag is left alone.
    openStore(conditionCountLine(4) + group(0, "a") + group(1, "", 1) + group(2, "c", 0) + group(3, "d"));
    openEditor();
    ASSERT_EQ(rows(), "d+ c- a+");
    tick(0, false);
    EXPECT_EQ(dumpOnDisk(), "num=4 0:a+ 1:+ 2:c- 3:d-");
    tick(1, true);
    tick(2, false);
    EXPECT_EQ(dumpOnDisk(), "num=4 0:a- 1:+ 2:c+ 3:d-");
    EXPECT_EQ(rows(), "d- c+ a-");
}

TEST_F(SetCasesFrmTest, DeleteRemovesTheSelectedConditionAndClosesTheGap)
{
    const struct {
        const char* what;
        int row;
        std::string stored;
        std::string rows;
    } cases[] = {
        {"bottom row", 2, "num=2 0:b- 1:c+", "c+ b-"},
        {"middle row", 1, "num=2 0:a+ 1:c+", "c+ a+"},
        {"top row", 0, "num=2 0:a+ 1:b-", "b- a+"},
        {"no row", wxNOT_FOUND, "num=3 0:a+ 1:b- 2:c+", "c+ b- a+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        closeEditor();
        delete config;
        openStore(kThree);
        openEditor();
        if (c.row != wxNOT_FOUND)
            ed->listBoxDelay->SetSelection(c.row);
        click(ed->butDeleteCondition);
        EXPECT_EQ(dumpOnDisk(), c.stored);
        EXPECT_EQ(rows(), c.rows);
    }
    // Down to an empty list, where there is nothing left to do.
    for (int i = 0; i < 3; ++i) {
        ed->listBoxDelay->SetSelection(0);
        click(ed->butDeleteCondition);
    }
    EXPECT_EQ(dumpOnDisk(), "num=0");
    EXPECT_EQ(rows(), "");
    click(ed->butDeleteCondition);
    click(ed->butUp);
    click(ed->butDown);
    EXPECT_EQ(dumpOnDisk(), "num=0");
}

TEST_F(SetCasesFrmTest, UpAndDownMoveTheSelectedConditionAndTheSelectionFollows)
{
    const struct {
        const char* what;
        int row;
        bool up;
        std::string stored;
        std::string rows;
    } cases[] = {
        {"up from the bottom", 2, true, "num=3 0:b- 1:a+ 2:c+", "c+ *a+ b-"},
        {"up from the middle", 1, true, "num=3 0:a+ 1:c+ 2:b-", "*b- c+ a+"},
        {"up at the top", 0, true, "num=3 0:a+ 1:b- 2:c+", "*c+ b- a+"},
        {"down from the top", 0, false, "num=3 0:a+ 1:c+ 2:b-", "b- *c+ a+"},
        {"down from the middle", 1, false, "num=3 0:b- 1:a+ 2:c+", "c+ a+ *b-"},
        {"down at the bottom", 2, false, "num=3 0:a+ 1:b- 2:c+", "c+ b- *a+"},
        {"up without a selection", wxNOT_FOUND, true, "num=3 0:a+ 1:b- 2:c+", "c+ b- a+"},
        {"down without a selection", wxNOT_FOUND, false, "num=3 0:a+ 1:b- 2:c+", "c+ b- a+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        closeEditor();
        delete config;
        openStore(kThree);
        openEditor();
        if (c.row != wxNOT_FOUND)
            ed->listBoxDelay->SetSelection(c.row);
        click(c.up ? ed->butUp : ed->butDown);
        EXPECT_EQ(dumpOnDisk(), c.stored);
        EXPECT_EQ(rows(), c.rows);
    }

    // Whole conditions move, not only their phrases.
    closeEditor();
    delete config;
    openStore(kThree);
    openEditor();
    ed->listBoxDelay->SetSelection(2);
    click(ed->butUp);
    click(ed->butUp);
    EXPECT_EQ(rows(), "*a+ c+ b-");
    EXPECT_EQ(ed->listBoxDelay->GetString(0), "a -- Delay 1 hr(s), 5 min -- http://host/0");
    EXPECT_EQ(ed->listBoxDelay->GetString(2), "b -- Delay 2 hr(s), 5 min -- http://host/1");
}

// A hand-edited file: a count above the groups, a gap and a group without a phrase.
TEST_F(SetCasesFrmTest, HandEditedStoreOpensAndStaysConsistent)
{
    openStore(conditionCountLine(8) + group(0, "a") + group(2, "", 0) + group(3, "c") + group(5, "d"));
    openEditor();
    ASSERT_EQ(rows(), "d+ c+ a+");

    ed->listBoxDelay->SetSelection(2);
    click(ed->butUp);
    EXPECT_EQ(dumpOnDisk(), "num=8 0:c+ 2:- 3:a+ 5:d+");
    EXPECT_EQ(rows(), "d+ *a+ c+");

    click(ed->butDown);
    click(ed->butDown); // at the bottom: nothing
    EXPECT_EQ(rows(), "d+ c+ *a+");

    tick(1, false);
    EXPECT_EQ(dumpOnDisk(), "num=8 0:a+ 2:- 3:c- 5:d+");

    ed->listBoxDelay->SetSelection(0);
    click(ed->butDeleteCondition);
    EXPECT_EQ(dumpOnDisk(), "num=7 0:a+ 2:- 3:c-");
    EXPECT_EQ(rows(), "c- a+");

    fill("http://n.example/", 0, 5, "n");
    click(ed->butSet);
    EXPECT_EQ(dumpOnDisk(), "num=8 0:a+ 2:- 3:c- 7:n+");
    EXPECT_EQ(rows(), "n (any case)+ c- a+");

    ed->listBoxDelay->SetSelection(2);
    click(ed->butDeleteCondition);
    EXPECT_EQ(dumpOnDisk(), "num=7 1:- 2:c- 6:n+");
    EXPECT_EQ(rows(), "n (any case)+ c-");
}

TEST_F(SetCasesFrmTest, ClosedEditorOpensAgainWithTheListRebuilt)
{
    openStore();
    openEditor();
    fill("http://one.example/", 1, 0, "one");
    click(ed->butSet);
    fill("http://two.example/", 0, 45, "two");
    click(ed->butSet);
    tick(1, false);
    closeEditor();
    EXPECT_FALSE(setCasesFrmOpen);

    openEditor();
    EXPECT_EQ(rows(), "two (any case)+ one (any case)-");
    EXPECT_EQ(ed->txtUrl->GetValue(), "http://");
    EXPECT_EQ(ed->txtDelay->GetValue(), "");
    closeEditor();

    // After a restart of the program the same list comes back from the file.
    restartStore();
    openEditor();
    EXPECT_EQ(rows(), "two (any case)+ one (any case)-");
    EXPECT_EQ(ed->listBoxDelay->GetString(0), "two (any case) -- Delay 0 hr(s), 45 min -- http://two.example/");
}

TEST_F(SetCasesFrmTest, UnusualTextIsStoredAndShownExactly)
{
    const wxString longAddress = "http://example.com/" + wxString('z', 10000 - 19);
    const struct {
        const char* what;
        wxString phrase;
        wxString url;
    } cases[] = {
        {"non-ASCII", wxString::FromUTF8("été Straße 中文 🌨 closed"),
         wxString::FromUTF8("http://bücher.example/中文?q=é")},
        {"quotes, slashes, percent", "\"Snow\" 'day' a/b\\c 100% %s %d", "http://x.example/a%20b?c=\"d\""},
        {"10,000-character address", "long", longAddress},
    };
    openStore();
    openEditor();
    for (const auto& c : cases) {
        fill(c.url, 1, 2, c.phrase);
        click(ed->butSet);
    }
    // A pasted line break: whatever the text box holds is what is stored.
    fill("http://x.example/", 1, 2, "first line\nsecond line");
    const wxString pasted = ed->txtDelay->GetValue();
    click(ed->butSet);

    closeEditor();
    restartStore();
    openEditor();
    ASSERT_EQ(ed->listBoxDelay->GetCount(), 4u);
    EXPECT_EQ(u8(ed->listBoxDelay->GetString(0)),
              u8(pasted + " (any case) -- Delay 1 hr(s), 2 min -- http://x.example/"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].what);
        const wxString expected = cases[i].phrase + " (any case) -- Delay 1 hr(s), 2 min -- " + cases[i].url;
        EXPECT_EQ(u8(ed->listBoxDelay->GetString(3 - i)), u8(expected));
        const CancellationCondition stored(config, i);
        EXPECT_EQ(u8(stored.text), u8(cases[i].phrase));
        EXPECT_EQ(u8(stored.url), u8(cases[i].url));
    }
}

// The program may end (from the tray) while a box of the editor is up: the main window's exit path
// destroys the editor, which must end its box, and the handler that showed it must not touch the
// destroyed window.
TEST_F(SetCasesFrmTest, DestroyedWhileABoxShowsEndsTheBox)
{
    const struct {
        const char* box;
        const char* url;
        const char* phrase;
    } cases[] = {{"Invalid URL", "ftp://x.example/", "Closed"}, {"Condition Not Added", "http://x.example/", ""}};
    openStore(kThree);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        openEditor();
        fill(c.url, 1, 0, c.phrase);
        wxWeakRef<SetCasesFrm> window(ed);

        bool destroyed = false;
        wxTimer exitPath;
        exitPath.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (setCasesFrmOpen) {
                mySetCasesFrm->Destroy();
                setCasesFrmOpen = false;
                destroyed = true;
            }
        });
        exitPath.StartOnce(300);
        // A box that is never ended would hang the run: end the process with a message instead.
        wxTimer watchdog;
        watchdog.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            std::fprintf(stderr, "A box of the editor was still up 10 s after its window was destroyed\n");
            std::_Exit(2);
        });
        watchdog.StartOnce(10300);

        const auto start = std::chrono::steady_clock::now();
        clickShowingBoxes(ed->butSet); // shows the real box; returns once the box has ended
        watchdog.Stop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ed = nullptr;

        // The box ended because its window went (the watchdog above guards against one that stays).
        EXPECT_TRUE(destroyed);
        EXPECT_GE(seconds, 0.25);
        EXPECT_TRUE(pumpUntil([&] { return !window; }, 3000));
        EXPECT_EQ(dumpOnDisk(), "num=3 0:a+ 1:b- 2:c+");
    }
}

// The check programs this process started that are still running (not yet ended).
int runningCheckPrograms()
{
    int count = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat))
            continue;
        // pid (comm) state ppid ...
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(belfrost-check)") == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self && state != "Z")
            ++count;
    }
    return count;
}

class CheckNowTest : public SetCasesFrmTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }
    void SetUp() override
    {
        std::ofstream(server.rootDir() + "/notice.html")
            << "<html><body><h1>Closings</h1><p>Today: Center School 2 Hour Delay</p></body></html>";
        std::ofstream(server.rootDir() + "/shouting.html")
            << "<html><body><h1>Closings</h1><p>CENTER SCHOOL - 2 HOUR DELAY</p><p>North School open</p></body></html>";
    }
    // A stored condition; no "match" entry when match is negative.
    std::string condition(int index, const std::string& phrase, const std::string& url, int enabled, int match = -1)
    {
        return "[conditions/" + std::to_string(index) + "]\ntext=" + phrase + "\nhr=2\nmin=0\n"
               "completeCancellation=0\nurl=" + url + "\nenabled=" + std::to_string(enabled) + "\n" +
               (match < 0 ? "" : "match=" + std::to_string(match) + "\n");
    }
    void selectRow(int row)
    {
        ed->listBoxDelay->SetSelection(row);
    }
    void doubleClickRow(int row)
    {
        ed->listBoxDelay->SetSelection(row);
        wxCommandEvent event(wxEVT_LISTBOX_DCLICK, ed->listBoxDelay->GetId());
        event.SetInt(row);
        event.SetEventObject(ed->listBoxDelay);
        ed->listBoxDelay->GetEventHandler()->ProcessEvent(event);
    }
    // The busy state while the check runs.
    void expectBusy()
    {
        EXPECT_TRUE(ed->checking());
        EXPECT_FALSE(ed->butCheckNow->IsEnabled());
        EXPECT_EQ(ed->butCheckNow->GetLabel(), "Checking...");
        EXPECT_TRUE(ed->busyCheck->IsShown());
        EXPECT_TRUE(ed->busyCheck->IsRunning());
        EXPECT_TRUE(ed->txtAnswer->GetValue().StartsWith("Checking "));
    }
    void expectIdle()
    {
        EXPECT_FALSE(ed->checking());
        EXPECT_TRUE(ed->butCheckNow->IsEnabled());
        EXPECT_EQ(ed->butCheckNow->GetLabel(), "Check Now");
        EXPECT_FALSE(ed->busyCheck->IsShown());
    }

    TestServer server;
};

// Each answer a user can get, for the selected row alone (enabled or not), in the editor, while
// the stored conditions stay as they were.
TEST_F(CheckNowTest, AnswersForTheSelectedConditionAlone)
{
    const std::string refused = "http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "/closings";
    const std::string notice = server.url("/page/notice.html"), shouting = server.url("/page/shouting.html");
    openStore(conditionCountLine(6) + condition(0, "Center School 2 Hour Delay", notice, 1) +
              condition(1, "Center School 2 Hour Delay", shouting, 0) +
              condition(2, "South School Closed", shouting, 1) +
              condition(3, "Center School 2 Hour Delay", refused, 1) +
              condition(4, "Center School 2 Hour Delay", shouting, 1, 1) +
              condition(5, "South School Closed", shouting, 1, 1));
    const std::string before = home.readFile("config/Belfrost.conf");
    openEditor();
    ASSERT_EQ(rows(), "South School Closed (any case)+ Center School 2 Hour Delay (any case)+ "
                      "Center School 2 Hour Delay+ South School Closed+ Center School 2 Hour Delay- "
                      "Center School 2 Hour Delay+");

    const struct {
        const char* what;
        int row;
        std::string answer;
    } cases[] = {
        {"found exactly", 5,
         "Page reached: " + notice + "\nPhrase found exactly as written: \"Center School 2 Hour Delay\"\n"
         "On the line: Today: Center School 2 Hour Delay\n"
         "Found at the alarm time, it would delay the alarm by 2 hour(s) 0 minute(s)."},
        {"found only ignoring case, spaces and punctuation", 4,
         "Page reached: " + shouting + "\nPhrase not found exactly as written: \"Center School 2 Hour Delay\"\n"
         "It would be found ignoring case, spaces and punctuation: found as 'CENTER SCHOOL - 2 HOUR DELAY'; the "
         "search of this condition is exact.\n"
         "The page begins:\n  Closings\n  CENTER SCHOOL - 2 HOUR DELAY\n  North School open"},
        {"not found exactly", 3,
         "Page reached: " + shouting + "\nPhrase not found exactly as written: \"South School Closed\"\n"
         "Not even ignoring case, spaces and punctuation.\n"
         "The page begins:\n  Closings\n  CENTER SCHOOL - 2 HOUR DELAY\n  North School open"},
        {"found ignoring case, spaces and punctuation", 1,
         "Page reached: " + shouting + "\nPhrase found ignoring case, spaces and punctuation: \"Center School 2 Hour "
         "Delay\", as 'CENTER SCHOOL - 2 HOUR DELAY'\nOn the line: CENTER SCHOOL - 2 HOUR DELAY\n"
         "Found at the alarm time, it would delay the alarm by 2 hour(s) 0 minute(s)."},
        {"not found ignoring case, spaces and punctuation", 0,
         "Page reached: " + shouting + "\nPhrase not found, not even ignoring case, spaces and punctuation: \"South "
         "School Closed\"\nThe page begins:\n  Closings\n  CENTER SCHOOL - 2 HOUR DELAY\n  North School open"},
        {"unreachable", 2,
         "Page not reached: could not fetch " + refused + ": connection refused.\n"
         "The phrase \"Center School 2 Hour Delay\" could not be looked for."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        selectRow(c.row);
        click(ed->butCheckNow);
        expectBusy();
        ASSERT_TRUE(pumpUntil([&] { return !ed->checking(); }, 60000)) << "no answer within 60 s";
        expectIdle();
        EXPECT_EQ(u8(ed->txtAnswer->GetValue()), c.answer);
        EXPECT_EQ(ed->listBoxDelay->GetSelection(), c.row);
    }
    EXPECT_EQ(home.readFile("config/Belfrost.conf"), before);

    // Without a selection it says what to do, and nothing runs.
    ed->listBoxDelay->SetSelection(wxNOT_FOUND);
    click(ed->butCheckNow);
    EXPECT_FALSE(ed->checking());
    EXPECT_EQ(u8(ed->txtAnswer->GetValue()), "Select a condition in the list first, then click \"Check Now\".");
}

// A double-click checks the row; the editor stays usable meanwhile, and closing it ends the check
// program at once.
TEST_F(CheckNowTest, DoubleClickChecksAndClosingEndsTheCheck)
{
    const std::string slow = server.url("/slow?seconds=60&body=Center%20School%202%20Hour%20Delay");
    openStore(conditionCountLine(1) + condition(0, "Center School 2 Hour Delay", slow, 1));
    openEditor();
    doubleClickRow(0);
    expectBusy();
    ASSERT_TRUE(pumpUntil([] { return runningCheckPrograms() == 1; }, 10000));

    // Usable: a condition is added while the check runs.
    fill(server.url("/page/notice.html"), 1, 0, "North School Closed");
    click(ed->butSet);
    EXPECT_EQ(rows(), "North School Closed (any case)+ *Center School 2 Hour Delay+");
    pumpEvents(300);
    EXPECT_TRUE(ed->checking());

    closeEditor();
    EXPECT_TRUE(pumpUntil([] { return runningCheckPrograms() == 0; }, 5000)) << "the check program still runs";
}

} // namespace
