// SPDX-License-Identifier: GPL-3.0-or-later
// The decisions of the "Alarm Sound…" dialog, without the dialog: which file is chosen and whether it
// is refused, the numbers kept in their ranges, what "Play" plays, and what OK stores.
#pragma once

#include "settings/Settings.h"
#include "sound/AlarmSound.h"

#include <wx/string.h>

#include <functional>

class AlarmSoundEditor {
public:
    // Why a file cannot be the alarm sound, or empty when it can (AlarmSound::fileProblem).
    using Checker = std::function<wxString(const wxString& path)>;
    // How long "Play" lets the sound go on.
    static constexpr int kPlaySeconds = 10;

    AlarmSoundEditor(const settings::SoundSettings& stored, Checker check);

    // A file from the file chooser: kept when it can be played, and the refusal to show is empty;
    // otherwise the choice stays as it was and the refusal says why.
    wxString chooseFile(const wxString& path);
    void chooseBuiltIn() { m_chosen.soundFile.clear(); }
    // Each is brought into the setting's range.
    void setVolume(int volume);
    void setFadeSeconds(int seconds);
    void setRingMinutes(int minutes);
    void setSnoozeMinutes(int minutes);

    // "Built-in", or the chosen file's path.
    wxString soundName() const;
    // What "Play" plays: the choice at its volume with its fade, for kPlaySeconds at most.
    SoundChoice preview(const wxString& builtIn) const;
    // What OK stores.
    const settings::SoundSettings& chosen() const { return m_chosen; }

private:
    settings::SoundSettings m_chosen;
    Checker m_check;
};
