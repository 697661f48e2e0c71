// SPDX-License-Identifier: GPL-3.0-or-later
// Windows backend of AlarmSound: loops the alarm sound with wxSound.
#ifdef __WXMSW__

#include "sound/AlarmSound.h"
#include "sound/AlarmSoundTone.h"

#include <wx/arrstr.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/sound.h>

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
                problems_.Add("The alarm sound " + choice.file + " cannot be played: " +
                              (problem.empty() ? wxString("it is not a WAV file that Windows plays") : problem) +
                              "; playing the built-in sound instead.");
        }
        const wxString& wavPath = choice.builtIn;
        if (!loaded && (!wxFileExists(wavPath) || !sound_.Create(wavPath))) {
            problems_.Add("Could not load alarm sound " + wavPath +
                          ": not a readable WAV file; playing the built-in tone instead.");
            toneWav_ = alarmToneWav();  // kept alive while the sound may still read it
            if (!sound_.Create(toneWav_.size(), toneWav_.data())) {
                problems_.Add("No audio output could be opened: the built-in tone was not accepted");
                return false;
            }
        }
        if (!sound_.Play(wxSOUND_ASYNC | wxSOUND_LOOP)) {
            problems_.Add("No audio output could be opened: the sound could not be played");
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
        return "it is missing";
    if (!path.Lower().EndsWith(".wav"))
        return "on Windows only WAV files can be played";
    wxLogNull noPopups;
    wxSound probe;
    if (!probe.Create(path))
        return "it is not a WAV file that Windows plays";
    return wxString();
}

wxString AlarmSound::fileFilter()
{
    return "WAV files (*.wav)|*.wav;*.WAV";
}

#endif // __WXMSW__
