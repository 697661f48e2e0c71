// SPDX-License-Identifier: GPL-3.0-or-later
// The "Alarm Sound…" dialog: the sound file (or the built-in sound), its volume and fade, the ring and
// snooze minutes, and "Play"/"Stop" to hear the choice. It shows and forwards; AlarmSoundEditor decides.
#pragma once

#include "sound/AlarmSoundEditor.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <memory>

class AlarmSound;

class AlarmSoundDlg : public wxDialog {
public:
    // `builtIn` is the built-in alarm.wav, which "Play" plays when no file is chosen.
    AlarmSoundDlg(wxWindow* parent, const settings::SoundSettings& stored, const wxString& builtIn);
    ~AlarmSoundDlg() override;

    // What OK stores (read after ShowModal() returned wxID_OK).
    const settings::SoundSettings& chosen() const { return m_editor.chosen(); }
    // The sound "Play" started, while it plays; nullptr otherwise.
    const AlarmSound* playing() const;
    // What "Choose File…" does with the file chooser's answer: takes the file, or shows why it is refused.
    void fileChosen(const wxString& path);

    wxStaticText* soundName;
    wxStaticText* refusal; // why the last chosen file was refused, or empty
    wxButton* butChooseFile;
    wxButton* butBuiltIn;
    wxSlider* sliderVolume;
    wxSpinCtrl* spinFade;
    wxSpinCtrl* spinRing;
    wxSpinCtrl* spinSnooze;
    wxButton* butPlay;
    wxButton* butStop;
    wxStaticText* playProblem; // what "Play" met (the built-in sound played instead), or empty

private:
    void chooseFile(wxCommandEvent& event);
    void chooseBuiltIn(wxCommandEvent& event);
    void play(wxCommandEvent& event);
    void stop(wxCommandEvent& event);
    void takeNumbers();
    void showChoice();

    AlarmSoundEditor m_editor;
    wxString m_builtIn;
    std::unique_ptr<AlarmSound> m_sound;
};
