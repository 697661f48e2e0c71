// SPDX-License-Identifier: GPL-3.0-or-later
// Windows backend of AlarmSound: loops the alarm sound with wxSound.
#ifdef __WXMSW__

#include "sound/AlarmSound.h"
#include "sound/AlarmSoundTone.h"

#include <wx/arrstr.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/sound.h>
#include <wx/translation.h>

#include <cstdint>
#include <vector>

namespace {

class WxAlarmSound : public AlarmSound {
public:
    ~WxAlarmSound() override { stop(); }

    // Volume, fade and the time limit are not applied here yet: the library's sound plays a WAV file
    // as it is.
    bool start(const SoundChoice& choice) override
    {
        stop();
        problems_.clear();
        wxLogNull noPopups;  // failures are reported through lastProblems()

        bool loaded = false;
        if (!choice.file.empty()) {
            const wxString problem = fileProblem(choice.file);
            loaded = problem.empty() && sound_.Create(choice.file);
            if (!loaded)
                problems_.Add(wxString::Format(
                    // TRANSLATORS: %1$s is the sound file's name, %2$s why it cannot be played, e.g. "it is silent".
                    _("The alarm sound %1$s cannot be played: %2$s; playing the built-in sound instead."), choice.file,
                    problem.empty() ? _("it is not a WAV file that Windows plays") : problem));
        }
        const wxString& wavPath = choice.builtIn;
        if (!loaded && (!wxFileExists(wavPath) || !sound_.Create(wavPath))) {
            // TRANSLATORS: %1$s is the sound file's name, %2$s why it could not be loaded.
            problems_.Add(
                wxString::Format(_("Could not load alarm sound %1$s: %2$s; playing the built-in tone instead."),
                                 wavPath, _("not a readable WAV file")));
            toneWav_ = alarmToneWav();  // kept alive while the sound may still read it
            if (!sound_.Create(toneWav_.size(), toneWav_.data())) {
                problems_.Add(_("No audio output could be opened: the built-in tone was not accepted"));
                return false;
            }
        }
        if (!sound_.Play(wxSOUND_ASYNC | wxSOUND_LOOP)) {
            problems_.Add(_("No audio output could be opened: the sound could not be played"));
            return false;
        }
        playing_ = true;
        return true;
    }

    void stop() override
    {
        if (playing_) {
            wxSound::Stop();
            playing_ = false;
        }
    }

    bool isPlaying() const override { return playing_; }

    wxArrayString lastProblems() const override { return problems_; }

private:
    wxSound sound_;
    std::vector<std::uint8_t> toneWav_;
    bool playing_ = false;
    wxArrayString problems_;
};

} // namespace

std::unique_ptr<AlarmSound> AlarmSound::create()
{
    return std::make_unique<WxAlarmSound>();
}

// Only WAV here: the other kinds need a decoder that is not built for Windows yet.
wxString AlarmSound::fileProblem(const wxString& path)
{
    if (!wxFileExists(path))
        return _("it is missing");
    if (!path.Lower().EndsWith(".wav"))
        return _("on Windows only WAV files can be played");
    wxLogNull noPopups;
    wxSound probe;
    if (!probe.Create(path))
        return _("it is not a WAV file that Windows plays");
    return wxString();
}

wxString AlarmSound::fileFilter()
{
    // TRANSLATORS: a choice of the file dialog; the pattern in brackets stays as it is.
    return _("WAV files (*.wav)") + "|*.wav;*.WAV";
}

#endif // __WXMSW__
