// SPDX-License-Identifier: GPL-3.0-or-later
// The "Alarm Sound…" dialog's decisions.
#include "sound/AlarmSoundEditor.h"

#include <wx/filename.h>
#include <wx/translation.h>

#include <algorithm>
#include <utility>

namespace {

int within(int v, const RangedIntSetting& setting)
{
    return std::clamp(v, setting.min, setting.max);
}

} // namespace

AlarmSoundEditor::AlarmSoundEditor(const settings::SoundSettings& stored, Checker check)
    : m_chosen(stored), m_check(std::move(check))
{
}

wxString AlarmSoundEditor::chooseFile(const wxString& path)
{
    const wxString problem = m_check(path);
    if (!problem.empty())
        // TRANSLATORS: %1$s is the sound file's name, %2$s why, e.g. "it is silent".
        return wxString::Format(_("%1$s cannot be used: %2$s."), wxFileName(path).GetFullName(), problem);
    m_chosen.soundFile = path;
    return wxString();
}

void AlarmSoundEditor::setVolume(int volume)
{
    m_chosen.volume = within(volume, settings::kVolume);
}

void AlarmSoundEditor::setFadeSeconds(int seconds)
{
    m_chosen.fadeSeconds = within(seconds, settings::kFadeSeconds);
}

void AlarmSoundEditor::setRingMinutes(int minutes)
{
    m_chosen.ringMinutes = within(minutes, settings::kRingMinutes);
}

void AlarmSoundEditor::setSnoozeMinutes(int minutes)
{
    m_chosen.snoozeMinutes = within(minutes, settings::kSnoozeMinutes);
}

wxString AlarmSoundEditor::soundName() const
{
    // TRANSLATORS: the alarm sound when no file of the user's is chosen: the sound that comes with Belfrost.
    return m_chosen.soundFile.empty() ? _("Built-in") : m_chosen.soundFile;
}

SoundChoice AlarmSoundEditor::preview(const wxString& builtIn) const
{
    SoundChoice choice;
    choice.file = m_chosen.soundFile;
    choice.builtIn = builtIn;
    choice.volume = m_chosen.volume;
    choice.fadeSeconds = m_chosen.fadeSeconds;
    choice.limitSeconds = kPlaySeconds;
    return choice;
}
