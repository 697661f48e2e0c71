// SPDX-License-Identifier: GPL-3.0-or-later
// The wake-up timer on Windows: a waitable timer that resumes the computer (no privilege needed).
#include "power/WakeTimer.h"

#include <utility>

#include <windows.h>

namespace {
// Seconds from 1601-01-01, where FILETIME counts from, to 1970-01-01.
constexpr long long kFiletimeEpochSeconds = 11644473600LL;
} // namespace

struct WakeTimer::Platform {
    HANDLE timer = nullptr;
};

WakeTimer::WakeTimer(Options options) : m_options(std::move(options)), m_platform(std::make_unique<Platform>())
{
    m_helperShownPath = m_options.helperPath;
}

WakeTimer::~WakeTimer()
{
    release();
}

void WakeTimer::set(std::time_t moment)
{
    if (m_moment && *m_moment == moment)
        return;
    m_moment = moment;
    Platform& p = *m_platform;
    if (!p.timer)
        p.timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = (static_cast<long long>(moment) + kFiletimeEpochSeconds) * 10000000LL; // positive: absolute, UTC
    SetLastError(ERROR_SUCCESS);
    if (!p.timer || !SetWaitableTimer(p.timer, &due, 0, nullptr, nullptr, TRUE)) {
        m_problem = Problem::NoAlarmClock;
    } else {
        m_problem = Problem::None;
        // The timer is set, but this computer cannot be resumed by it.
        m_canWake = GetLastError() != ERROR_NOT_SUPPORTED;
    }
    tellNotice();
}

void WakeTimer::release()
{
    m_moment.reset();
    if (m_platform->timer) {
        CancelWaitableTimer(m_platform->timer);
        CloseHandle(m_platform->timer);
        m_platform->timer = nullptr;
    }
}

std::vector<std::string> WakeTimer::poll()
{
    return std::exchange(m_pending, {});
}

WakeTimer::Holder WakeTimer::holder() const
{
    return m_moment && m_platform->timer ? Holder::ThisProcess : Holder::None;
}

long WakeTimer::helperPid() const
{
    return 0;
}
