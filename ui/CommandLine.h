// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line. --help, --version and --check run without a display: they are
// answered by a console application object chosen before the windowing library starts.
#pragma once

#include <wx/app.h>

namespace command_line {
// Exit statuses of "belfrost --check" (also told by --help).
constexpr int kWouldRing = 0;
constexpr int kWouldDelay = 1;
constexpr int kWouldSwitchOff = 2;
constexpr int kCouldNotCheck = 3;
// A command line that is not understood.
constexpr int kUsageError = 64;

// Whether the arguments ask for more than the window (anything but --minimized alone).
bool wantsConsole(int argc, char** argv);
// Whether the window is to start minimised (in the tray).
bool wantsMinimized(int argc, char** argv);
// The application object that answers a console command line.
wxAppConsole* createConsoleApp();
} // namespace command_line
