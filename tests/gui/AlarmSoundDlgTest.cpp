// SPDX-License-Identifier: GPL-3.0-or-later
// "Alarm Sound…" in the real main window: a chosen file is checked at once and refused with the
// reason, "Play" plays the choice through SDL's disk driver and "Stop" ends it, OK stores the choice
// (the window's snooze button and ring follow it) and Cancel stores nothing.
#include "AlarmWindowFixture.h"

#include "sound/AlarmSound.h"
#include "ui/AlarmSoundDlg.h"
#include "ui/Accessibility.h"

#include <functional>

namespace {

// Runs `meanwhile` while the "Alarm Sound…" dialog is up, then answers it.
class InSoundDialog : public wxExpectModalBase<AlarmSoundDlg, InSoundDialog> {
public:
    InSoundDialog(int answer, std::function<void(AlarmSoundDlg*)> meanwhile)
        : m_answer(answer), m_meanwhile(std::move(meanwhile))
    {
    }

protected:
    int OnInvoked(AlarmSoundDlg* dlg) const override
    {
        m_meanwhile(dlg);
        if (m_answer == wxID_OK) {
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK); // what the OK button does before the dialog ends
            dlg->ProcessWindowEvent(ok);
        }
        return m_answer;
    }

private:
    int m_answer;
    std::function<void(AlarmSoundDlg*)> m_meanwhile;
};

void press(wxButton* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

std::uintmax_t sizeOf(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

} // namespace

TEST_F(AlarmWindow, TheSoundDialogChoosesRefusesPlaysStopsAndStoresOnOK)
{
    const std::string good = home.dir() + "/wake up.ogg";
    const std::string quiet = home.dir() + "/quiet.wav";
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 '" + good + "' synth 1 sine 440").c_str()), 0);
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + quiet + "' synth 1 sine 440 vol -70dB").c_str()), 0);
    const std::string played = home.dir() + "/played.raw";

    InSoundDialog dialog(wxID_OK, [&](AlarmSoundDlg* dlg) {
        EXPECT_EQ(dlg->soundName->GetLabel(), "Built-in");
        EXPECT_EQ(dlg->sliderVolume->GetValue(), 100);
        EXPECT_EQ(dlg->spinSnooze->GetValue(), 9);
        // The fields beside a caption are heard by it.
        EXPECT_EQ(accessibleName(dlg->sliderVolume), "Volume");
        EXPECT_EQ(accessibleName(dlg->spinFade), "Fade in (seconds)");
        EXPECT_EQ(accessibleName(dlg->spinRing), "Ring for (minutes)");
        EXPECT_EQ(accessibleName(dlg->spinSnooze), "Snooze (minutes)");
        press(dlg->butChooseFile);                  // the chooser offers the kinds of sound; this one is cancelled
        dlg->fileChosen(wxString::FromUTF8(quiet)); // refused, the choice stays
        EXPECT_EQ(dlg->refusal->GetLabel(), "quiet.wav cannot be used: it is silent.");
        EXPECT_EQ(dlg->soundName->GetLabel(), "Built-in");
        dlg->fileChosen(wxString::FromUTF8(good));
        EXPECT_EQ(dlg->refusal->GetLabel(), "");
        EXPECT_EQ(dlg->soundName->GetLabel(), wxString::FromUTF8(good));

        dlg->sliderVolume->SetValue(40);
        dlg->spinFade->SetValue(5);
        dlg->spinRing->SetValue(3);
        dlg->spinSnooze->SetValue(1);
        press(dlg->butPlay);
        ASSERT_NE(dlg->playing(), nullptr);
        EXPECT_EQ(dlg->playProblem->GetLabel(), "");
        EXPECT_TRUE(pumpUntil([&] { return sizeOf(played) > 22050u; }, 10000)) << sizeOf(played);
        press(dlg->butStop);
        EXPECT_EQ(dlg->playing(), nullptr);
        const auto stopped = sizeOf(played);
        pumpEvents(400);
        EXPECT_EQ(sizeOf(played), stopped);
    });
    // GTK's own file chooser fills in its path only once it has read the folder: the test answers it
    // with Cancel after looking at what it offers, and gives the dialog the chosen paths itself.
    class Chooser : public wxExpectModalBase<wxFileDialog, Chooser> {
    protected:
        int OnInvoked(wxFileDialog* chooser) const override
        {
            for (const char* kind : {"*.wav", "*.ogg", "*.flac", "*.mp3"})
                EXPECT_NE(chooser->GetWildcard().Find(kind), wxNOT_FOUND) << kind;
            return wxID_CANCEL;
        }
    } chooser;
    wxTEST_DIALOG(click(ID_BUTALARMSOUND), dialog, chooser);

    const std::string file = readWholeFile(home.configFile());
    for (const std::string& line :
         {"soundFile=" + good + "\n", std::string("volume=40\n"), std::string("fadeSeconds=5\n"),
          std::string("ringMinutes=3\n"), std::string("snoozeMinutes=1\n")})
        EXPECT_NE(file.find(line), std::string::npos) << line << " in " << file;
    EXPECT_EQ(frame->alarmClock().snoozeMinutes(), 1);

    // Cancel, from the File menu, stores nothing, even after a change.
    InSoundDialog cancelled(wxID_CANCEL, [&](AlarmSoundDlg* dlg) {
        EXPECT_EQ(dlg->soundName->GetLabel(), wxString::FromUTF8(good));
        EXPECT_EQ(dlg->sliderVolume->GetValue(), 40);
        press(dlg->butBuiltIn);
        dlg->spinSnooze->SetValue(20);
    });
    wxCommandEvent menu(wxEVT_MENU, ID_MNU_ALARMSOUND);
    wxTEST_DIALOG(frame->ProcessWindowEvent(menu), cancelled);
    EXPECT_EQ(readWholeFile(home.configFile()), file);

    // The ring plays the stored file: no line about the sound, and the box offers "Snooze 1 minute".
    arm(6, 30);
    setNow(8, 6, 30, 0);
    tick();
    class Box : public wxExpectModal<wxMessageDialog> {
    public:
        Box() : wxExpectModal<wxMessageDialog>(wxID_OK) {}

    protected:
        int OnInvoked(wxMessageDialog* dlg) const override
        {
            EXPECT_EQ(dlg->GetCancelLabel(), "Snooze 1 minute");
            return wxID_OK;
        }
    } box;
    wxTEST_DIALOG(ASSERT_TRUE(settle()), box);
    EXPECT_EQ(log().Find("The alarm sound"), wxNOT_FOUND) << log().utf8_str();
    EXPECT_EQ(log().Find("alarm.wav"), wxNOT_FOUND) << log().utf8_str();
}

// A file that was fine when chosen but is gone at ring time: the built-in sound, and one line naming it.
TEST_F(AlarmWindow, AChosenFileGoneByTheRingGivesTheBuiltInSoundAndOneLine)
{
    close();
    home.writeFile("config/Belfrost.conf", "soundFile=" + home.dir() + "/gone.flac\n[conditions]\nnum=0\n");
    open(services());
    click(ID_BUTTESTPAGE);
    settleRinging();
    EXPECT_EQ(countOf(log(), "\nThe alarm sound " + wxString::FromUTF8(home.dir()) +
                                 "/gone.flac cannot be played: it is missing; playing the built-in sound instead."),
              1)
        << log().utf8_str();
    EXPECT_NE(log().Find("\nSounding Alarm."), wxNOT_FOUND);
}
