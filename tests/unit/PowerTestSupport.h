// SPDX-License-Identifier: GPL-3.0-or-later
// What the power tests look at from outside: the kernel's alarm timers a process holds, and a
// stand-in logind on a private system bus. Linux test support.
#pragma once

#include "TestSupport.h"
#include "tests/unit/ServiceProcess.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

// Seconds left on each CLOCK_REALTIME_ALARM timer (clock id 8) that process `pid` holds, from
// /proc/PID/fdinfo.
std::vector<long long> alarmTimers(long pid);

// Whether process `pid` holds exactly one alarm timer, ending at `moment` (give or take two seconds).
::testing::AssertionResult holdsTimerFor(long pid, std::time_t moment);

// A stand-in for logind's Inhibit (tests/server/standin-logind.py) with its own system bus, which
// DBUS_SYSTEM_BUS_ADDRESS names while the object lives.
class StandInLogind {
public:
    // `refuse`: every call is answered with AccessDenied.
    explicit StandInLogind(bool refuse = false);
    ~StandInLogind();
    StandInLogind(const StandInLogind&) = delete;
    StandInLogind& operator=(const StandInLogind&) = delete;

    // "inhibit N WHAT|WHO|WHY|MODE" for each call, "released N" once its descriptor was closed.
    std::string record() const;

private:
    TempHome m_home;
    std::string m_record;
    std::unique_ptr<ServiceProcess> m_process;
    std::string m_oldAddress;
    bool m_hadAddress = false;
};
