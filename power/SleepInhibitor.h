// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the computer from going to sleep by itself while the alarm needs it: a logind "block"
// inhibitor for sleep and idle on Linux (asked on the system bus, never waited for), the thread's
// execution state on Windows. Closing a laptop's lid still suspends it.
#pragma once

#include <functional>
#include <memory>
#include <string>

class SleepInhibitor {
public:
    // `refused` is told, with one sentence for the log, when the system does not grant a hold.
    explicit SleepInhibitor(std::function<void(const std::string& sentence)> refused);
    ~SleepInhibitor(); // releases the hold
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Keeps the computer awake until release(), saying `why` to whoever asks the system. The same
    // reason again changes nothing; another one replaces the hold. Never blocks.
    void hold(const std::string& why);
    void release();
    // What is held or asked for ("" when nothing is).
    const std::string& reason() const { return m_why; }
    // Whether the system has granted the hold.
    bool granted() const;

    struct Platform; // the operating system's part

private:
    std::function<void(const std::string&)> m_refused;
    std::string m_why;
    std::unique_ptr<Platform> m_platform;
};
