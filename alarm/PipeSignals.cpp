// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX: a child that exits before reading its stdin must not take the writer down.
#include "alarm/PipeSignals.h"

#ifndef _WIN32
#include <csignal>
#include <mutex>
#endif

void ignoreBrokenPipes()
{
#ifndef _WIN32
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
    });
#endif
}
