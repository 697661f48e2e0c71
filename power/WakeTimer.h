// SPDX-License-Identifier: GPL-3.0-or-later
// A wake-up timer: wakes the computer from sleep at a moment. On Linux the kernel's alarm clock
// (CLOCK_REALTIME_ALARM), held by this process when it may (the capability CAP_WAKE_ALARM) and by
// the helper program belfrost-wake otherwise; on Windows a waitable timer that resumes the
// computer. It only wakes the computer: the alarm's own timer decides when to ring.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WakeTimer {
public:
    struct Options {
        // The helper program, used when this process may not set the timer itself.
        std::string helperPath;
        // Where the kernel lists the clocks that can wake the computer (rtc*/wakealarm).
        std::string rtcDirectory = "/sys/class/rtc";
        // Whether to try holding the timer in this process before starting the helper.
        bool inProcess = true;
    };
    enum class Holder { None, ThisProcess, Helper };

    explicit WakeTimer(Options options);
    ~WakeTimer(); // releases the timer; no helper outlives it
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    // Wake the computer at `moment` (seconds since 1970, UTC), instead of any earlier moment.
    // Nothing happens when it is the moment already asked for (a helper that died is started again
    // at the next change). Never blocks.
    void set(std::time_t moment);
    // Nothing is left to ring: no timer, no helper.
    void release();
    // What happened since the last call, as sentences for the log: each kind of problem once.
    // Reads the helper's answers without waiting.
    std::vector<std::string> poll();
    // Why the computer may sleep through the alarm, or "" when nothing is asked for or the timer is
    // set and can wake it.
    std::string notice() const;

    std::optional<std::time_t> moment() const { return m_moment; }
    Holder holder() const;
    // The helper's process id while one runs, else 0.
    long helperPid() const;

    // The notices, with the helper's path where it is part of the fix.
    static std::string noPermissionNotice(const std::string& helperPath);
    static std::string helperMissingNotice(const std::string& helperPath);
    static std::string noAlarmClockNotice();
    static std::string noWakeClockNotice();

private:
    struct Platform;
    enum class Problem { None, NoPermission, HelperMissing, NoAlarmClock };

    // Queues the notice for the log, the first time it is what notice() says.
    void tellNotice();
    // Queues a sentence for the log.
    void tell(const std::string& sentence) { m_pending.push_back(sentence); }

    Options m_options;
    std::string m_helperShownPath; // the helper's real path, as the fix names it
    std::unique_ptr<Platform> m_platform;
    std::optional<std::time_t> m_moment;
    Problem m_problem = Problem::None;
    bool m_canWake = true; // a clock that can wake the computer exists
    std::vector<std::string> m_pending;
    std::vector<std::string> m_told;
};
