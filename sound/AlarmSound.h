// SPDX-License-Identifier: GPL-3.0-or-later
// sound/: playing alarm.wav in a loop and the fallbacks (a built-in tone, the system bell); SDL2 loaded on first use here, the library's sound class on Windows.
// Looped playback of the alarm sound. No GUI dependencies; the backend is chosen per platform.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <memory>

// What to play and how.
struct SoundChoice {
    wxString file;        // the user's sound; empty: the built-in sound
    wxString builtIn;     // the built-in alarm.wav
    int volume = 100;     // 0-100 as heard: see perceivedGain()
    int fadeSeconds = 0;  // rises from silence to `volume` over this long
    int limitSeconds = 0; // stops by itself after this long; 0 loops until stop()
};

// The factor a sample is multiplied by at `volume` (0-100, fractions allowed): a straight line in
// decibels from -40 dB at 1 to 0 dB at 100, which the ear hears as even steps; 0 is silent.
double perceivedGain(double volume);

class AlarmSound {
public:
    virtual ~AlarmSound() = default;

    // Starts the chosen sound in the background: the user's file when it is usable, otherwise the
    // built-in alarm.wav (a line in lastProblems() names the file and the reason), and when that cannot
    // be loaded a built-in tone. A file that fails while playing gives way to the built-in sound the same
    // way. Returns false when no audio output could be opened at all (nothing plays). Each problem is
    // one line in lastProblems() (without "\n").
    virtual bool start(const SoundChoice& choice) = 0;
    // The built-in sound at wavPath, looped at full volume.
    bool startLooped(const wxString& wavPath)
    {
        SoundChoice choice;
        choice.builtIn = wavPath;
        return start(choice);
    }
    // Stops whatever startLooped started; harmless when nothing plays.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual wxArrayString lastProblems() const = 0;

    static std::unique_ptr<AlarmSound> create();
    // Why `path` cannot be the alarm sound, in words that follow "cannot be used: ", or empty when it
    // can. Reads the whole file; the answer is remembered while the file is unchanged, so that the ring
    // starts at once.
    static wxString fileProblem(const wxString& path);
    // The file chooser's filter: the kinds of file this platform plays.
    static wxString fileFilter();
};
