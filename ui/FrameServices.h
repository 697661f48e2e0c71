// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window takes from outside, given to it when it is built, so that tests can give
// their own: the clock, the desktop notifications, the programs it starts, and Exit's first step.
#pragma once

#include "power/WakeTimer.h"

#include <wx/string.h>

#include <ctime>
#include <functional>
#include <vector>

struct FrameServices {
    // The time now; empty: the system's clock.
    std::function<std::time_t()> now;
    // Shows one sentence as a desktop notification and returns false when it could not; empty:
    // the desktop's notification service.
    std::function<bool(const wxString& text)> notify;
    // The check program; empty: the one installed with the window program.
    wxString checkProgram;
    // Where the alarm sound is looked for; empty: the program's data directories.
    std::vector<wxString> dataDirectories;
    // The wake-up timer: its helper (empty: the one installed with the window program), the
    // system's list of clocks, whether this process may hold the timer itself.
    WakeTimer::Options wake;
    // Called once when Exit begins, before the window goes (the program frees its one-copy lock).
    std::function<void()> exitHook;
    // What the program found before the window existed (a catalogue it could not read), one log
    // line each, written after the welcome text.
    std::vector<wxString> startNotes;
};
