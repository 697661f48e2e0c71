// SPDX-License-Identifier: GPL-3.0-or-later
// What the wake-up timer tells the user, on every platform.
#include "power/WakeTimer.h"

#include <algorithm>

std::string WakeTimer::noPermissionNotice(const std::string& helperPath)
{
    return "This computer may sleep through the alarm: Belfrost cannot set a wake-up timer. To fix it: sudo setcap "
           "cap_wake_alarm+ep " +
           helperPath;
}

std::string WakeTimer::helperMissingNotice(const std::string& helperPath)
{
    return "This computer may sleep through the alarm: Belfrost cannot set a wake-up timer, because its helper " +
           helperPath + " is missing.";
}

std::string WakeTimer::noAlarmClockNotice()
{
    return "This computer may sleep through the alarm: its system offers no alarm clock to set a wake-up timer on.";
}

std::string WakeTimer::noWakeClockNotice()
{
    return "This computer may sleep through the alarm: it has no clock that can wake it from sleep, so the wake-up "
           "timer that Belfrost sets cannot wake it.";
}

std::string WakeTimer::notice() const
{
    if (!m_moment)
        return std::string();
    switch (m_problem) {
    case Problem::NoPermission:
        return noPermissionNotice(m_helperShownPath);
    case Problem::HelperMissing:
        return helperMissingNotice(m_helperShownPath);
    case Problem::NoAlarmClock:
        return noAlarmClockNotice();
    case Problem::None:
        break;
    }
    return m_canWake ? std::string() : noWakeClockNotice();
}

void WakeTimer::tellNotice()
{
    const std::string text = notice();
    if (text.empty() || std::find(m_told.begin(), m_told.end(), text) != m_told.end())
        return;
    m_told.push_back(text);
    m_pending.push_back(text);
}
