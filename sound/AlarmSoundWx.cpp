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

    bool startLooped(const wxString& wavPath) override
    {
        stop();
        problems_.clear();
        wxLogNull noPopups;  // failures are reported through lastProblems()

        if (!wxFileExists(wavPath) || !sound_.Create(wavPath)) {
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

#endif // __WXMSW__
