// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a process's alarm timers, and running the stand-in logind.
#include "PowerTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

std::vector<long long> alarmTimers(long pid)
{
    std::vector<long long> left;
    std::error_code error;
    // Passing the error code makes a process that has already ended give an empty list here, not
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", error)) {
        std::ifstream info(entry.path());
        std::string line;
        bool alarmClock = false;
        long long seconds = -1;
        while (std::getline(info, line)) {
            if (line == "clockid: 8")
                alarmClock = true;
            // The prefix is 11 characters long, so "it_value: (49, 5)" is parsed from the 4 on and
            // gives 49.
            if (line.rfind("it_value: (", 0) == 0)
                seconds = std::atoll(line.c_str() + 11);
        }
        if (alarmClock)
            left.push_back(seconds);
    }
    return left;
}

::testing::AssertionResult holdsTimerFor(long pid, std::time_t moment)
{
    const std::vector<long long> left = alarmTimers(pid);
    const long long expected = static_cast<long long>(moment - std::time(nullptr));
    if (left.size() != 1)
        return ::testing::AssertionFailure() << "process " << pid << " holds " << left.size() << " alarm timers";
    if (left[0] < expected - 2 || left[0] > expected + 2)
        return ::testing::AssertionFailure() << "the timer ends in " << left[0] << " s, not " << expected << " s";
    return ::testing::AssertionSuccess();
}

StandInLogind::StandInLogind(bool refuse) : m_record(m_home.dir() + "/logind.txt")
{
    std::vector<std::string> args{"/usr/bin/python3", BELFROST_SOURCE_DIR "/tests/server/standin-logind.py", m_record};
    if (refuse)
        args.push_back("--refuse");
    m_process = std::make_unique<ServiceProcess>("stand-in logind", args);
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied because setenv below may invalidate the pointer, and the flag tells an unset variable
    // from an empty one.
    m_oldAddress = old ? old : "";
    m_hadAddress = old != nullptr;
    const std::string& ready = m_process->firstLine(); // "ADDRESS <address>"
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ready.substr(ready.find(' ') + 1).c_str(), 1);
}

StandInLogind::~StandInLogind()
{
    if (m_hadAddress)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_oldAddress.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

std::string StandInLogind::record() const
{
    return readWholeFile(m_record);
}
