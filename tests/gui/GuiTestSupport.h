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
