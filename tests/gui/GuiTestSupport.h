// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for tests of the real windows.
#pragma once

#include "ui/FrameServices.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

// This build's check program.
constexpr const char* kCheckProgram = BELFROST_BINARY_DIR "/belfrost-check";

// What a main window under test is given: this build's check program and wake-up helper, and a
// list of clocks in `dir` that has one that can wake the computer, as most computers have (this
// machine has none), so that no notice about it shows.
inline FrameServices testServices(const std::string& dir)
{
    FrameServices services;
    services.checkProgram = kCheckProgram;
    services.wake.helperPath = BELFROST_BINARY_DIR "/belfrost-wake";
    std::filesystem::create_directories(dir + "/rtc/rtc0");
    std::ofstream(dir + "/rtc/rtc0/wakealarm").close();
    services.wake.rtcDirectory = dir + "/rtc";
    return services;
}

// Dispatches events for `ms` milliseconds (timers, paints, deferred deletions).
inline void pumpEvents(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_ALL);
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

// Dispatches events until `done` is true or `ms` milliseconds have passed; returns done().
inline bool pumpUntil(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end)
        pumpEvents(10);
    return done();
}

#include <wx/uiaction.h>
#include <wx/window.h>

#include <vector>

// Presses keys as a user does (through the X server, under the pointer, where a window without a
// window manager has the keyboard): the pointer rests on `window`'s top-level window first.
inline void pressKey(wxWindow* window, int key, int modifiers = wxMOD_NONE)
{
    wxUIActionSimulator keyboard;
    wxWindow* top = wxGetTopLevelParent(window);
    keyboard.MouseMove(top->ClientToScreen(wxPoint(2, 2)));
    pumpEvents(30);
    keyboard.Char(key, modifiers);
    pumpEvents(60);
}

// Gives `start` the focus, then presses Tab `steps` times: the window that has the focus after each.
inline std::vector<wxWindow*> tabFrom(wxWindow* start, size_t steps)
{
    wxGetTopLevelParent(start)->Raise();
    start->SetFocus();
    pumpEvents(60);
    std::vector<wxWindow*> visited;
    for (size_t i = 0; i < steps; ++i) {
        pressKey(start, WXK_TAB);
        visited.push_back(wxWindow::FindFocus());
    }
    return visited;
}
