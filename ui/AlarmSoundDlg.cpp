// SPDX-License-Identifier: GPL-3.0-or-later
// The "Alarm Sound…" dialog's controls.
#include "ui/AlarmSoundDlg.h"

#include "files/Translations.h"
#include "sound/AlarmSound.h"
#include "ui/Accessibility.h"

#include <wx/filedlg.h>
#include <wx/sizer.h>

// Builds the dialog on top of m_editor, which starts from the stored settings and holds the choice
// while the dialog is open. A file or the built-in sound goes to the editor as soon as it is
// picked, but the volume and the minutes stay in their controls until takeNumbers() copies them,
// which Play and OK both do first. Since Play has already changed the editor, a cancelled dialog
// may leave chosen() different from what is stored, and the caller reads it only after OK. Play
// creates m_sound at its first use and later plays reuse it.
AlarmSoundDlg::AlarmSoundDlg(wxWindow* parent, const settings::SoundSettings& stored, const wxString& builtIn)
    : wxDialog(parent, wxID_ANY, trUtf8("Alarm Sound\u2026")), m_editor(stored, &AlarmSound::fileProblem),
      m_builtIn(builtIn)
{
    const settings::SoundSettings& s = m_editor.chosen();
    soundName = new wxStaticText(this, wxID_ANY, m_editor.soundName(), wxDefaultPosition, wxSize(320, -1),
                                 wxST_ELLIPSIZE_START, "soundName");
    butChooseFile = new wxButton(this, wxID_ANY, trUtf8("Choose File\u2026"), wxDefaultPosition,
                                 wxDefaultSize, 0, wxDefaultValidator, "butChooseFile");
    butBuiltIn =
        new wxButton(this, wxID_ANY, _("Built-in"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "butBuiltIn");
    refusal = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(420, -1), 0, "refusal");
    refusal->SetForegroundColour(*wxRED);
    sliderVolume =
        new wxSlider(this, wxID_ANY, s.volume, settings::kVolume.min, settings::kVolume.max, wxDefaultPosition,
                     wxSize(240, -1), wxSL_HORIZONTAL | wxSL_LABELS, wxDefaultValidator, "sliderVolume");
    // One maker for the three number inputs, so that each takes its limits from the same settings
    // range and starts at the stored value.
    const auto spin = [this](int value, const RangedIntSetting& range, const char* name) {
        return new wxSpinCtrl(this, wxID_ANY, wxString::Format("%d", value), wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, range.min, range.max, value, name);
    };
    spinFade = spin(s.fadeSeconds, settings::kFadeSeconds, "spinFade");
    spinRing = spin(s.ringMinutes, settings::kRingMinutes, "spinRing");
    spinSnooze = spin(s.snoozeMinutes, settings::kSnoozeMinutes, "spinSnooze");
    butPlay = new wxButton(this, wxID_ANY, _("Play"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "butPlay");
    butStop = new wxButton(this, wxID_ANY, _("Stop"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "butStop");
    playProblem = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(420, -1), 0, "playProblem");

    auto* file = new wxBoxSizer(wxHORIZONTAL);
    file->Add(new wxStaticText(this, wxID_ANY, _("Sound:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    file->Add(soundName, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    file->Add(butChooseFile, 0, wxRIGHT, 4);
    file->Add(butBuiltIn, 0);

    auto* numbers = new wxFlexGridSizer(2, 8, 8);
    const auto row = [&](const wxString& caption, wxWindow* control) {
        numbers->Add(new wxStaticText(this, wxID_ANY, caption), 0, wxALIGN_CENTER_VERTICAL);
        numbers->Add(control, 0, wxALIGN_CENTER_VERTICAL);
        // A screen reader hears the caption, without its colon (French writes a space before it).
        wxString name = caption;
        // "Volume :" becomes "Volume " once the colon is gone, and the Trim() in the last line
        // then takes the space. "Volume:" needs only the colon removed.
        name.Trim();
        if (name.EndsWith(":"))
            name.RemoveLast();
        setAccessibleName(control, name.Trim());
    };
    row(_("Volume:"), sliderVolume);
    row(_("Fade in (seconds):"), spinFade);
    row(_("Ring for (minutes):"), spinRing);
    row(_("Snooze (minutes):"), spinSnooze);

    auto* listen = new wxBoxSizer(wxHORIZONTAL);
    listen->Add(butPlay, 0, wxRIGHT, 4);
    listen->Add(butStop, 0);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(file, 0, wxEXPAND | wxALL, 12);
    all->Add(refusal, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
    all->Add(numbers, 0, wxALL, 12);
    all->Add(listen, 0, wxLEFT | wxRIGHT, 12);
    all->Add(playProblem, 0, wxEXPAND | wxALL, 12);
    all->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 12);
    // The refusal and playProblem labels are still empty here. Their fixed width of 420 is already
    // counted in the fitted size, so a sentence that appears later has room across.
    SetSizerAndFit(all);

    butChooseFile->Bind(wxEVT_BUTTON, &AlarmSoundDlg::chooseFile, this);
    butBuiltIn->Bind(wxEVT_BUTTON, &AlarmSoundDlg::chooseBuiltIn, this);
    butPlay->Bind(wxEVT_BUTTON, &AlarmSoundDlg::play, this);
    butStop->Bind(wxEVT_BUTTON, &AlarmSoundDlg::stop, this);
    // The numbers are taken before Skip() lets wxDialog handle OK itself. Without Skip() that
    // handling would not run and the dialog would stay open.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent& event) {
            takeNumbers();
            event.Skip();
        },
        wxID_OK);
}

AlarmSoundDlg::~AlarmSoundDlg()
{
    // m_sound is null if Play was never pressed. Otherwise the preview must not go on after its
    // dialog is gone.
    if (m_sound)
        m_sound->stop();
}

const AlarmSound* AlarmSoundDlg::playing() const
{
    // The object stays after its sound has ended, so the pointer alone does not tell whether
    // anything is playing.
    return m_sound && m_sound->isPlaying() ? m_sound.get() : nullptr;
}

void AlarmSoundDlg::chooseFile(wxCommandEvent& WXUNUSED(event))
{
    wxFileDialog chooser(this, _("Choose the alarm sound"), "", "", AlarmSound::fileFilter(),
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (chooser.ShowModal() == wxID_OK)
        fileChosen(chooser.GetPath());
}

void AlarmSoundDlg::fileChosen(const wxString& path)
{
    // The editor answers with the reason for a refusal, or with an empty text when it takes the
    // file, so this one call also clears an earlier refusal.
    refusal->SetLabel(m_editor.chooseFile(path));
    showChoice();
}

void AlarmSoundDlg::chooseBuiltIn(wxCommandEvent& WXUNUSED(event))
{
    m_editor.chooseBuiltIn();
    refusal->SetLabel("");
    showChoice();
}

void AlarmSoundDlg::takeNumbers()
{
    // The controls send nothing to the editor while they are moved, so this must run before
    // anything reads the numbers from it.
    m_editor.setVolume(sliderVolume->GetValue());
    m_editor.setFadeSeconds(spinFade->GetValue());
    m_editor.setRingMinutes(spinRing->GetValue());
    m_editor.setSnoozeMinutes(spinSnooze->GetValue());
}

void AlarmSoundDlg::play(wxCommandEvent& WXUNUSED(event))
{
    // The preview must use what the controls show now, not what the editor held at the last Play.
    takeNumbers();
    if (!m_sound)
        m_sound = AlarmSound::create();
    // The problems are read after start() because they describe that attempt. A sound can start
    // and still report one, for instance when the built-in sound played instead of the chosen
    // file, so both results are looked at.
    const bool started = m_sound->start(m_editor.preview(m_builtIn));
    const wxArrayString problems = m_sound->lastProblems();
    playProblem->SetLabel(problems.empty() ? wxString() : problems[0]);
    // Silence with no reason given would leave the user without an explanation, so a general
    // sentence stands in for it.
    if (!started && problems.empty())
        playProblem->SetLabel(_("No audio output could be opened."));
}

void AlarmSoundDlg::stop(wxCommandEvent& WXUNUSED(event))
{
    if (m_sound)
        m_sound->stop();
}

void AlarmSoundDlg::showChoice()
{
    soundName->SetLabel(m_editor.soundName());
    // The new name can have another width, so the sizer places the row again.
    Layout();
}
