// SPDX-License-Identifier: GPL-3.0-or-later
// The windows in the user's language. This binary runs once per language, the language given by
// LC_ALL as a user's session gives it: French, German and Spanish with the build's catalogues, and
// Hebrew (he_IL.UTF-8), written right to left, which Belfrost has no catalogue for.
#include "files/Translations.h"
#include "settings/Settings.h"
#include "ui/BelfrostFrm.h"
#include "ui/CancellationTaskBar.h"
#include "ui/SetCasesFrm.h"

#include "../unit/TestSupport.h"
#include "GuiTestSupport.h"
#include "MainWindowFixture.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/stockitem.h>
#include <wx/uilocale.h>

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The program's first step, with the catalogues this build made.
class UserLanguage : public testing::Environment {
public:
    void SetUp() override { notes = useUserLanguage({BELFROST_BINARY_DIR "/locale"}); }
    static std::vector<wxString> notes;
};
std::vector<wxString> UserLanguage::notes;
const auto* const registered = testing::AddGlobalTestEnvironment(new UserLanguage);

std::string languageOfSession()
{
    const char* all = std::getenv("LC_ALL");
    return all ? all : "";
}

// Where GTK placed `w`, in its top-level window's pixels as they are on screen (the library's own
// rectangles are not mirrored in a right-to-left window).
wxRect placed(wxWindow* w)
{
    using Translate = int (*)(void*, void*, int, int, int*, int*);
    using Extent = int (*)(void*);
    static const auto translate =
        reinterpret_cast<Translate>(dlsym(RTLD_DEFAULT, "gtk_widget_translate_coordinates"));
    static const auto width = reinterpret_cast<Extent>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_width"));
    static const auto height = reinterpret_cast<Extent>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_height"));
    if (!translate || !width || !height)
        return wxRect();
    int x = 0, y = 0;
    translate(w->GetHandle(), wxGetTopLevelParent(w)->GetHandle(), 0, 0, &x, &y);
    return wxRect(x, y, width(w->GetHandle()), height(w->GetHandle()));
}

// The children of `panel` as placed: every one whole inside the panel, none over another, and
// those with a text (buttons, check boxes, captions) at least as large as their text needs.
void expectRoomForEveryControl(wxWindow* panel)
{
    const wxRect area = placed(panel);
    ASSERT_FALSE(area.IsEmpty());
    std::vector<wxWindow*> all;
    for (wxWindow* w : panel->GetChildren()) {
        if (w->IsShown())
            all.push_back(w);
    }
    for (wxWindow* w : all) {
        SCOPED_TRACE(std::string(w->GetName().utf8_str()) + " \"" + std::string(w->GetLabel().utf8_str()) + "\"");
        if (wxDynamicCast(w, wxButton) || wxDynamicCast(w, wxCheckBox) || wxDynamicCast(w, wxStaticText)) {
            const wxSize best = w->GetBestSize();
            EXPECT_GE(placed(w).width, best.x);
            EXPECT_GE(placed(w).height, best.y);
        }
        EXPECT_TRUE(area.Contains(placed(w))) << placed(w).x << "," << placed(w).y;
        for (wxWindow* other : all) {
            if (other != w) {
                EXPECT_FALSE(placed(w).Intersects(placed(other))) << other->GetName().utf8_str();
            }
        }
    }
}

class LanguageWindow : public MainWindow {
protected:
    SetCasesFrm* openEditor()
    {
        wxCommandEvent click(wxEVT_BUTTON, frame->butSetCases->GetId());
        frame->butSetCases->GetEventHandler()->ProcessEvent(click);
        pumpEvents(200);
        return setCasesFrmOpen ? mySetCasesFrm : nullptr;
    }
};

// A text of the program as the session's catalogue has it, and not the English one.
void expectTranslated(const wxString& shown, const char* english)
{
    EXPECT_EQ(shown, wxGetTranslation(english)) << english;
    EXPECT_NE(shown, english);
}

class Translated : public LanguageWindow {};

TEST_F(Translated, TheWindowsSpeakTheLanguageAndTheirTextsFit)
{
    // The library's own "Cancel", from its catalogue (wx3.2-i18n), in each language tested.
    const std::map<std::string, std::string> cancel = {
        {"fr_FR.UTF-8", "&Annuler"}, {"de_DE.UTF-8", "Ab&brechen"}, {"es_ES.UTF-8", "&Cancelar"}};
    const auto language = cancel.find(languageOfSession());
    ASSERT_NE(language, cancel.end()) << "run with LC_ALL set to one of the translated languages";
    EXPECT_TRUE(UserLanguage::notes.empty());
    EXPECT_EQ(wxGetStockLabel(wxID_CANCEL).utf8_string(), language->second);

    open();
    expectTranslated(frame->butSetAlarm->GetLabel(), "Set Alarm");
    expectTranslated(frame->butSetCases->GetLabel(), "Cancellation Conditions");
    expectTranslated(frame->butTestPage->GetLabel(), "Test Alarm");
    expectTranslated(frame->lblAlarmSet->GetLabel(), "Offline");
    expectTranslated(frame->GetMenuBar()->GetMenuLabel(0), "&File");
    EXPECT_TRUE(frame->memoLog->GetValue().StartsWith(wxGetTranslation("Welcome to Belfrost!")));
    EXPECT_FALSE(frame->memoLog->GetValue().StartsWith("Welcome"));
    expectRoomForEveryControl(frame->panelMain);

    SetCasesFrm* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    expectTranslated(editor->GetTitle(), "Cancellation Conditions");
    expectTranslated(editor->butCheckNow->GetLabel(), "Check Now");
    expectTranslated(editor->checkLoose->GetLabel(), "Ignore case, spaces and punctuation");
    expectRoomForEveryControl(editor->panelCases);
}

class RightToLeft : public LanguageWindow {};

TEST_F(RightToLeft, TheMainWindowIsMirroredWithoutOverlaps)
{
    ASSERT_EQ(languageOfSession(), "he_IL.UTF-8") << "run with LC_ALL=he_IL.UTF-8";
    open();
    EXPECT_EQ(frame->GetLayoutDirection(), wxLayout_RightToLeft);
    // Read from the right: the time inputs, the state label, then the buttons at the left edge.
    EXPECT_LT(placed(frame->butSetAlarm).GetRight(), placed(frame->lblAlarmSet).GetLeft());
    EXPECT_LT(placed(frame->lblAlarmSet).GetRight(), placed(frame->spinAlarmHour).GetLeft());
    EXPECT_LT(placed(frame->checkRepeatDay[6]).GetRight(), placed(frame->checkRepeatDay[0]).GetLeft());
    expectRoomForEveryControl(frame->panelMain);

    SetCasesFrm* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetLayoutDirection(), wxLayout_RightToLeft);
    EXPECT_LT(placed(editor->spinHr).GetRight(), placed(editor->txtUrl).GetLeft());
    expectRoomForEveryControl(editor->panelCases);
}

} // namespace
