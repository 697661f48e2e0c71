// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the computer awake on Windows: the GUI thread's execution state, counted over every hold.
#include "power/SleepInhibitor.h"

#include <wx/translation.h>

#include <windows.h>

namespace {
int g_holds = 0; // holds on the GUI thread, whose execution state they share
}

struct SleepInhibitor::Platform {
    bool held = false;
};

SleepInhibitor::SleepInhibitor(std::function<void(const std::string&)> refused)
    : m_refused(std::move(refused)), m_platform(std::make_unique<Platform>())
{
}

SleepInhibitor::~SleepInhibitor()
{
    release();
}

void SleepInhibitor::hold(const std::string& why)
{
    m_why = why;
    if (m_platform->held)
        return;
    if (SetThreadExecutionState(ES_SYSTEM_REQUIRED | ES_CONTINUOUS) == 0) {
        if (m_refused)
            m_refused(
                _("Could not keep the computer awake: Windows refused to keep the system required.").utf8_string());
        return;
    }
    m_platform->held = true;
    ++g_holds;
}

void SleepInhibitor::release()
{
    m_why.clear();
    if (!m_platform->held)
        return;
    m_platform->held = false;
    if (--g_holds == 0)
        SetThreadExecutionState(ES_CONTINUOUS);
}

bool SleepInhibitor::granted() const
{
    return m_platform->held;
}
