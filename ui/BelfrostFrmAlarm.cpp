// The main window's alarm handlers: arming, the timer tick, the test run and the "Alarm!" box.
// They forward to the alarm clock and carry out what it asks; the check runs in its own program.
#include "ui/BelfrostFrm.h"

#include "sound/AlarmSound.h"
#include "alarm/CheckRunner.h"
#include "files/DataFiles.h"
#include "settings/Settings.h"
#include "ui/CancellationTaskBar.h"
#include "ui/DesktopNotifier.h"

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/utils.h>

namespace {

std::function<std::time_t()>& timeSource()
{
    static std::function<std::time_t()> source = [] { return std::time(nullptr); };
    return source;
}

// The local wall-clock minute and the second within it, read once per handler.
struct Now {
    WallClock minute;
    int second = 0;
};

Now localNow()
{
    const wxDateTime::Tm tm = wxDateTime(timeSource()()).GetTm(wxDateTime::Local);
    Now now;
    now.minute = WallClock::fromDate(tm.year, static_cast<int>(tm.mon) + 1, tm.mday, tm.hour, tm.min);
    now.second = tm.sec;
    return now;
}

// Set by tests; empty: the desktop's notification service.
std::function<bool(const wxString&)>& notifier()
{
    static std::function<bool(const wxString&)> show;
    return show;
}

} // namespace

void BelfrostFrm::setNotifier(std::function<bool(const wxString&)> show)
{
    notifier() = std::move(show);
}

void BelfrostFrm::notify(const wxString& text)
{
    if (notifier()) {
        if (!notifier()(text))
            notificationFailed(text);
        return;
    }
    // The service's answer, or its silence, comes back through the event loop: nothing waits for it here.
    if (!m_desktopNotifier)
        m_desktopNotifier =
            std::make_unique<DesktopNotifier>([this](const wxString& unshown) { notificationFailed(unshown); });
    m_desktopNotifier->show(text);
}

void BelfrostFrm::notificationFailed(const wxString& text)
{
    if (m_notifyFailureLogged)
        return;
    m_notifyFailureLogged = true;
    logLine("\nNo desktop notification service answered, so notifications are not shown (this one said: " + text +
            ").");
}

void BelfrostFrm::setTimeSource(std::function<std::time_t()> source)
{
    timeSource() = source ? std::move(source) : [] { return std::time(nullptr); };
}

WallClock BelfrostFrm::currentMinute()
{
    return localNow().minute;
}

int BelfrostFrm::chosenRepeatDays() const
{
    int days = repeat_days::kNone;
    for (int d = 0; d < 7; ++d)
        if (checkRepeatDay[d]->GetValue())
            days |= 1 << d;
    return days;
}

void BelfrostFrm::butSetAlarmClick(wxCommandEvent& event)
{
    const int days = chosenRepeatDays();
    settings::write(*config, settings::kAutoStart, checkAutoStart->GetValue());
    settings::write(*config, settings::kHour, spinAlarmHour->GetValue());
    settings::write(*config, settings::kMinute, spinAlarmMinute->GetValue());
    settings::write(*config, settings::kRepeatDays, days);
    settings::commit(*config);
    applySteps(m_clock.arm(spinAlarmHour->GetValue(), spinAlarmMinute->GetValue(), days, false, localNow().minute));
    if (!timerAlarm->Start(30000, wxTIMER_CONTINUOUS)) {
        logLine("\nTIMER ERROR!");
        m_clock.timerFailed();
        showState();
    }
    event.Skip();
}

void BelfrostFrm::butTestPageClick(wxCommandEvent& WXUNUSED(event))
{
    applySteps(m_clock.testRun(localNow().minute));
}

void BelfrostFrm::timerAlarmTimer(wxTimerEvent& event)
{
    event.Skip();
    const Now now = localNow();
    applySteps(m_clock.tick(now.minute, now.second));
}

void BelfrostFrm::checkCancellation(double budgetSeconds)
{
    if (!m_check) {
        CheckRunner::Callbacks callbacks;
        callbacks.log = [this](const wxString& text) { logLine(text); };
        callbacks.label = [this](const wxString&) {
            m_clock.connectionFailure();
            showState();
        };
        callbacks.finished = [this](const CheckResult& result) {
            applySteps(m_clock.checkFinished(result, localNow().minute));
        };
        m_check = std::make_unique<CheckRunner>(std::move(callbacks));
    }
    m_check->start(*config, budgetSeconds);
}

void BelfrostFrm::applySteps(const AlarmSteps& steps)
{
    if (m_destroyRequested)
        return;
    for (const wxString& line : steps.log)
        logLine(line);
    for (const wxString& sentence : steps.notify)
        notify(sentence);
    if (steps.cancelCheck && m_check)
        m_check->cancel();
    if (steps.startCheck)
        checkCancellation(steps.checkBudgetSeconds);
    if (steps.ring) {
        startSound();
        // Shown once this handler has returned, so that no handler waits inside the box.
        CallAfter(&BelfrostFrm::showAlarmBox);
    }
    // Ticks are needed while a ring or a snooze is to come.
    if (!m_clock.timerNeeded() && timerAlarm->IsRunning())
        timerAlarm->Stop();
    else if (m_clock.timerNeeded() && !timerAlarm->IsRunning() && !timerAlarm->Start(30000, wxTIMER_CONTINUOUS)) {
        logLine("\nTIMER ERROR!");
        m_clock.timerFailed();
    }
    showState();
}

void BelfrostFrm::showState()
{
    const AlarmView view = m_clock.view(localNow().minute);
    if (spinArmedHour->GetValue() != view.hour)
        spinArmedHour->SetValue(view.hour);
    if (spinArmedMinute->GetValue() != view.minute)
        spinArmedMinute->SetValue(view.minute);
    const wxColour colour = view.colour == AlarmView::Colour::Yellow ? kArmedColour : *wxRED;
    if (lblAlarmSet->GetLabel() != view.label || lblAlarmSet->GetBackgroundColour() != colour)
        setAlarmState(view.label, colour);
    if (view.tooltip != m_tooltip) {
        m_tooltip = view.tooltip;
        if (myTaskBarIcon)
            myTaskBarIcon->showTooltip(m_tooltip);
    }
}

void BelfrostFrm::startSound()
{
    m_sound = AlarmSound::create();
    const bool playing = m_sound->startLooped(findDataFile("alarm.wav"));
    for (const auto& problem : m_sound->lastProblems())
        logLine("\n" + problem);
    if (!playing) {
        logLine("\nRinging the system bell instead.");
        wxBell();
        m_bellTimer.Start(1000);
    }
}

void BelfrostFrm::stopSound()
{
    m_bellTimer.Stop();
    if (m_sound)
        m_sound->stop();
}

void BelfrostFrm::showAlarmBox()
{
    if (m_destroyRequested || !m_clock.sounding())
        return;
    const int answer = showBox(dlgAlarm);
    stopSound();
    if (m_destroyRequested)
        return;
    const Now now = localNow();
    if (answer == wxID_CANCEL)
        applySteps(m_clock.snooze(now.minute, now.second));
    else
        applySteps(m_clock.dismiss(now.minute));
}

void BelfrostFrm::OnBellTimer(wxTimerEvent& WXUNUSED(event))
{
    wxBell();
}
