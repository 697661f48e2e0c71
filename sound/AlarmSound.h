// sound/: playing alarm.wav in a loop and the fallbacks (a built-in tone, the system bell); SDL2 loaded on first use here, the library's sound class on Windows.
// Looped playback of the alarm sound. No GUI dependencies; the backend is chosen per platform.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <memory>

class AlarmSound {
public:
    virtual ~AlarmSound() = default;

    // Starts looping the WAV file at wavPath, in the background. If the file cannot be loaded,
    // a built-in tone loops instead. Returns false when no audio output could be opened at all
    // (nothing plays). Each problem is described by one line in lastProblems() (without "\n").
    virtual bool startLooped(const wxString& wavPath) = 0;
    // Stops whatever startLooped started; harmless when nothing plays.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual wxArrayString lastProblems() const = 0;

    static std::unique_ptr<AlarmSound> create();
};
