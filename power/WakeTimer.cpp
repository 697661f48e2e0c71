// SPDX-License-Identifier: GPL-3.0-or-later
// What the wake-up timer tells the user, on every platform.
#include "power/WakeTimer.h"

#include <wx/translation.h>

#include <algorithm>

std::string WakeTimer::noPermissionNotice(const std::string& helperPath)
{
    // TRANSLATORS: %s is the helper program's file name; the command after "To fix it:" stays as it is.
    return wxString::Format(_("This computer may sleep through the alarm: Belfrost cannot set a wake-up timer. To fix "
                              "it: sudo setcap cap_wake_alarm+ep %s"),
                            wxString::FromUTF8(helperPath))
        .utf8_string();
}

std::string WakeTimer::helperMissingNotice(const std::string& helperPath)
{
    // TRANSLATORS: %s is the helper program's file name.
    return wxString::Format(_("This computer may sleep through the alarm: Belfrost cannot set a wake-up timer, "
                              "because its helper %s is missing."),
                            wxString::FromUTF8(helperPath))
        .utf8_string();
}

std::string WakeTimer::noAlarmClockNotice()
{
    return _("This computer may sleep through the alarm: its system offers no alarm clock to set a wake-up timer on.")
        .utf8_string();
}

std::string WakeTimer::noWakeClockNotice()
{
    return _("This computer may sleep through the alarm: it has no clock that can wake it from sleep, so the wake-up "
             "timer that Belfrost sets cannot wake it.")
        .utf8_string();
}

// Derived afresh from m_moment, m_problem and m_canWake at each call, so it follows whatever
// set(), release() and poll() last left there.
std::string WakeTimer::notice() const
{
    // release() resets the moment but leaves m_problem as it was; without this test an old problem
    // would still be reported with no ring to wake for.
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
    // Reached only with Problem::None, so a failure to set the timer takes precedence over a
    // missing wake clock.
    return m_canWake ? std::string() : noWakeClockNotice();
}

// Callers update m_moment and m_problem first, since the text is built from them.
void WakeTimer::tellNotice()
{
    const std::string text = notice();
    // Compared by whole text: NoPermission, then None, then NoPermission again queues one
    // sentence, not two.
    if (text.empty() || std::find(m_told.begin(), m_told.end(), text) != m_told.end())
        return;
    // Kept apart from m_pending, which poll() empties; otherwise the same notice would be queued
    // again after each poll.
    m_told.push_back(text);
    m_pending.push_back(text);
}
