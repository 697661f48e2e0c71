// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's alarm handlers: arming, the timer tick, the test run and the "Alarm!" box.
// They forward to the alarm clock and carry out what it asks; the check runs in its own program.
#include "ui/BelfrostFrm.h"

#include "sound/AlarmSound.h"
#include "ui/AlarmSoundDlg.h"
#include "alarm/CheckRunner.h"
#include "alarm/ClockStyle.h"
#include "files/DataFiles.h"
#include "settings/Settings.h"
#include "power/SleepInhibitor.h"
#include "power/WakePlan.h"
#include "power/WakeTimer.h"
#include "ui/CancellationTaskBar.h"
#include "ui/DesktopNotifier.h"
#include "ui/MessageBoxes.h"
#include "ui/RingNotifier.h"

#include <wx/datetime.h>

#include <algorithm>
#include <wx/log.h>
#include <wx/utils.h>

// Turns button clicks, timer ticks, finished checks and answers to a ring into calls on m_clock,
// which holds the alarm's state, and carries out the AlarmSteps it returns in applySteps. A ring
// starts its sound there at once but opens its box later through the event loop; the box's answer
// goes back to m_clock as a snooze or a dismissal. A check takes the same path: applySteps starts
// it, and its result returns as new steps. The armed alarm's widgets are redrawn from m_clock's
// view, and the power holds are worked out again from its next ring, so neither keeps alarm state
// of its own.
void BelfrostFrm::notify(const wxString& text)
{
    // A notifier set in m_services takes the desktop service's place entirely: it reports failure
    // by returning false, and m_desktopNotifier is never made.
    if (m_services.notify) {
        if (!m_services.notify(text))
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
    // Only the first failure is logged, with its sentence as the sample; otherwise each later
    // notification would add the same line.
    if (m_notifyFailureLogged)
        return;
    m_notifyFailureLogged = true;
    logLine("\n" + wxString::Format(_("No desktop notification service answered, so notifications are not shown "
                                     "(this one said: %s)."),
                                   text));
}

BelfrostFrm::Now BelfrostFrm::now() const
{
    // The clock is read once and then split up, so that minute and second belong to the same
    // moment.
    const std::time_t t = m_services.now ? m_services.now() : std::time(nullptr);
    const wxDateTime::Tm tm = wxDateTime(t).GetTm(wxDateTime::Local);
    Now n;
    // wxDateTime counts months from 0, so January arrives as 0 and is passed on as 1.
    n.minute = WallClock::fromDate(tm.year, static_cast<int>(tm.mon) + 1, tm.mday, tm.hour, tm.min);
    n.second = tm.sec;
    return n;
}

// Packs the ticked boxes into one number, bit d for box d: boxes 0 and 2 give 1 | 4 = 5, and no
// ticked box leaves kNone.
int BelfrostFrm::chosenRepeatDays() const
{
    int days = repeat_days::kNone;
    for (int d = 0; d < 7; ++d)
        if (checkRepeatDay[d]->GetValue())
            days |= 1 << d;
    return days;
}

int BelfrostFrm::alarmHour() const
{
    // Without the half-day choice the field already holds a 24-hour value; with it, the field's
    // hour means nothing until it is joined with the selection.
    if (!choiceAlarmHalf)
        return spinAlarmHour->GetValue();
    return fromHalfDay(spinAlarmHour->GetValue(), choiceAlarmHalf->GetSelection() == 1);
}

void BelfrostFrm::showAlarmHour(int hour)
{
    if (!choiceAlarmHalf) {
        spinAlarmHour->SetValue(hour);
        return;
    }
    // An hour outside the day (a hand-edited store) shows as its nearest end, as the 24-hour field does.
    const HalfDayHour shown = toHalfDay(std::min(std::max(hour, 0), 23));
    spinAlarmHour->SetValue(shown.hour);
    choiceAlarmHalf->SetSelection(shown.pm ? 1 : 0);
}

void BelfrostFrm::showArmedHour(int hour)
{
    int shown = hour;
    // An hour outside 0 to 23 is shown as it comes and leaves the half-day choice alone.
    if (choiceArmedHalf && hour >= 0 && hour <= 23) {
        const HalfDayHour half = toHalfDay(hour);
        shown = half.hour;
        if (choiceArmedHalf->GetSelection() != (half.pm ? 1 : 0))
            choiceArmedHalf->SetSelection(half.pm ? 1 : 0);
    }
    if (spinArmedHour->GetValue() != shown)
        spinArmedHour->SetValue(shown);
}

void BelfrostFrm::butSetAlarmClick(wxCommandEvent& event)
{
    const int days = chosenRepeatDays();
    settings::write(*config, settings::kAutoStart, checkAutoStart->GetValue());
    const int hour = alarmHour();
    settings::write(*config, settings::kHour, hour);
    settings::write(*config, settings::kMinute, spinAlarmMinute->GetValue());
    settings::write(*config, settings::kRepeatDays, days);
    settings::commit(*config);
    // Read back from the store at each arming and set before arm, so that this alarm already
    // starts with the current limit.
    m_clock.setLateLimit(settings::value(*config, settings::kLateLimitMinutes));
    applySteps(m_clock.arm(hour, spinAlarmMinute->GetValue(), days, false, now().minute));
    event.Skip();
}

void BelfrostFrm::butTestPageClick(wxCommandEvent& WXUNUSED(event))
{
    applySteps(m_clock.testRun(now().minute));
}

void BelfrostFrm::timerAlarmTimer(wxTimerEvent& event)
{
    event.Skip();
    const Now at = now();
    applySteps(m_clock.tick(at.minute, at.second));
    // Also at every tick: a changed clock or time zone moves the moment the next ring begins.
    updatePower();
}

void BelfrostFrm::checkCancellation(double budgetSeconds)
{
    // The runner is made at the first check and kept for later ones. Its callbacks hold this
    // window's pointer, so it must not call them once the window is gone.
    if (!m_check) {
        CheckRunner::Callbacks callbacks;
        callbacks.log = [this](const wxString& text) { logLine(text); };
        // The label's text is not used: that it was reported at all is what tells m_clock of a
        // connection failure.
        callbacks.label = [this](const wxString&) {
            m_clock.connectionFailure();
            showState();
        };
        callbacks.finished = [this](const CheckResult& result) {
            const Now at = now();
            applySteps(m_clock.checkFinished(result, at.minute, at.second));
        };
        m_check = std::make_unique<CheckRunner>(std::move(callbacks), m_services.checkProgram);
    }
    // The request is built from the store for each check, so the marks set below belong to this
    // check. One matching delay is enough to spend a record, and a record already spent stays so.
    // A test run skips the marking.
    CheckRequest request = CheckRequest::forStore(*config, budgetSeconds);
    // A delay that has already moved this alarm does not decide again when it is still posted.
    if (!m_clock.testAlarm())
        for (ConditionRecord& record : request.conditions)
            for (const AppliedDelay& delay : m_clock.appliedDelays())
                record.spent = record.spent || gave(record, delay);
    m_check->start(request);
}

void BelfrostFrm::applySteps(const AlarmSteps& steps)
{
    if (m_destroyRequested)
        return;
    // The sound first: nothing else may hold up the ring. Then the computer stays awake until it is
    // answered.
    if (steps.ring || steps.resumeSound) {
        // A resumed sound takes this path too, but it opens no box: that needs steps.ring.
        startSound();
        m_ringAwake->hold(_("The alarm is sounding").utf8_string());
    }
    if (steps.pauseSound)
        stopSound();
    for (const wxString& line : steps.log)
        logLine(line);
    if (!steps.ringNotice.empty())
        showRingNotice(steps.ringNotice);
    for (const wxString& sentence : steps.notify)
        notify(sentence);
    // Cancelling comes before starting, so that steps asking for both end the old check and not
    // the new one.
    if (steps.cancelCheck && m_check)
        m_check->cancel();
    if (steps.startCheck)
        checkCancellation(steps.checkBudgetSeconds);
    if (steps.ring)
        CallAfter(&BelfrostFrm::showAlarmBox); // once this handler has returned, so that no handler waits inside the box
    // The timer is touched only when its state must change: starting a running one would begin its
    // 30 seconds afresh and put off the next tick.
    if (steps.timer == AlarmSteps::Timer::Stop && timerAlarm->IsRunning()) {
        timerAlarm->Stop();
    } else if (steps.timer == AlarmSteps::Timer::Start && !timerAlarm->IsRunning() &&
               !timerAlarm->Start(30000, wxTIMER_CONTINUOUS)) {
        logLine("\n" + _("TIMER ERROR!"));
        // m_clock must know of the failure before showState below, which draws from its view.
        m_clock.timerFailed();
    }
    showState();
    queuePowerUpdate();
}

void BelfrostFrm::queuePowerUpdate()
{
    // Several steps carried out before the event loop comes round share one queued update.
    if (m_powerUpdateQueued)
        return;
    m_powerUpdateQueued = true;
    CallAfter([this] {
        // Cleared before the update runs, so that a request made during it queues another instead
        // of being lost.
        m_powerUpdateQueued = false;
        updatePower();
    });
}

void BelfrostFrm::updatePower()
{
    if (m_destroyRequested)
        return;
    const Now at = now();
    const std::optional<WallClock> ring = m_clock.nextRing(at.minute);
    const std::time_t nowMoment = m_services.now ? m_services.now() : std::time(nullptr);
    // With no next ring, wakeMoment is still asked, with an empty value; an empty answer releases
    // the wake timer below.
    const std::optional<std::time_t> wake =
        wakeMoment(ring ? std::optional<std::time_t>(momentOf(*ring)) : std::nullopt, nowMoment);
    // What the helper did first: one that died must be told, even when the timer goes now.
    for (const std::string& sentence : m_wake->poll())
        logLine("\n" + wxString::FromUTF8(sentence));
    if (!wake) {
        m_wake->release();
    } else if (m_wake->moment() != wake) {
        // Set only when the moment differs from the one already held, so the update at every tick
        // does not set the same wake again.
        m_wake->set(*wake);
        m_powerTimer.StartOnce(1000); // the helper's first answer, soon
    }
    // Polled a second time to log what the release or the new setting has just brought up.
    for (const std::string& sentence : m_wake->poll())
        logLine("\n" + wxString::FromUTF8(sentence));
    // Kept for showState at the end, which adds it as a last line to the tooltip.
    m_wakeNotice = wxString::FromUTF8(m_wake->notice());

    if (checkKeepAwake->GetValue() && ring)
        // TRANSLATORS: why the computer is kept awake, as the system's list of what holds it shows.
        m_keepAwake->hold(wxString::Format(_("Alarm set for %s"), clockStyle().clock(ring->hour(), ring->minute()))
                              .utf8_string());
    else
        m_keepAwake->release();
    // The hold taken when the sound started ends here, also for a ring that went unanswered, so an
    // ignored alarm does not keep the computer awake.
    if (!m_clock.sounding() || m_clock.round() == AlarmClock::Round::Unanswered)
        m_ringAwake->release();
    showState();
}

void BelfrostFrm::checkKeepAwakeClick(wxCommandEvent& WXUNUSED(event))
{
    settings::write(*config, settings::kKeepAwake, checkKeepAwake->GetValue() ? 1 : 0);
    settings::commit(*config);
    updatePower();
}

void BelfrostFrm::showState()
{
    const AlarmView view = m_clock.view(now().minute);
    showArmedHour(view.hour);
    if (spinArmedMinute->GetValue() != view.minute)
        spinArmedMinute->SetValue(view.minute);
    // Any colour other than Yellow is drawn red.
    const wxColour colour = view.colour == AlarmView::Colour::Yellow ? kArmedColour : *wxRED;
    if (lblAlarmSet->GetLabel() != view.label || lblAlarmSet->GetBackgroundColour() != colour)
        setAlarmState(view.label, colour);
    const wxString tooltip = m_wakeNotice.empty() ? view.tooltip : view.tooltip + "\n" + m_wakeNotice;
    // The text is remembered even while there is no tray icon; the icon is told only when it
    // changes.
    if (tooltip != m_tooltip) {
        m_tooltip = tooltip;
        if (myTaskBarIcon)
            myTaskBarIcon->showTooltip(m_tooltip);
    }
}

SoundChoice BelfrostFrm::soundChoice() const
{
    SoundChoice choice;
    choice.file = m_soundSettings.soundFile;
    choice.builtIn = findDataFile("alarm.wav",
                                  m_services.dataDirectories.empty() ? dataDirectories() : m_services.dataDirectories);
    choice.volume = m_soundSettings.volume;
    choice.fadeSeconds = m_soundSettings.fadeSeconds;
    return choice;
}

void BelfrostFrm::logSoundProblems()
{
    if (!m_sound)
        return;
    const wxArrayString problems = m_sound->lastProblems();
    // m_soundProblemsLogged counts the entries already logged: with 1 logged and 3 in the list,
    // entries 1 and 2 are written and the count becomes 3. Repeated calls thus log nothing twice.
    for (size_t i = m_soundProblemsLogged; i < problems.size(); ++i)
        logLine("\n" + problems[i]);
    m_soundProblemsLogged = problems.size();
}

void BelfrostFrm::startSound()
{
    m_sound = AlarmSound::create();
    const bool playing = m_sound->start(soundChoice());
    // The new sound has its own list of problems, so the count starts over before they are logged.
    // Problems are logged even when a sound plays.
    m_soundProblemsLogged = 0;
    logSoundProblems();
    if (playing)
        m_soundWatch.Start(1000); // a file that fails while playing says so
    if (!playing) {
        logLine("\n" + _("Ringing the system bell instead."));
        wxBell();
        // Repeats the bell every second until stopSound stops this timer.
        m_bellTimer.Start(1000);
    }
}

void BelfrostFrm::stopSound()
{
    m_bellTimer.Stop();
    m_soundWatch.Stop();
    if (m_sound)
        m_sound->stop();
}

void BelfrostFrm::alarmSoundClick(wxCommandEvent& WXUNUSED(event))
{
    if (m_soundDialog)
        return;
    BusyScope busy(this);
    AlarmSoundDlg dialog(this, m_soundSettings, soundChoice().builtIn);
    // Points at a dialog on the stack, so it must be cleared as soon as ShowModal returns. While
    // set, it also keeps a second dialog from opening.
    m_soundDialog = &dialog;
    const int answer = dialog.ShowModal();
    m_soundDialog = nullptr;
    // The window may have been asked to close while the dialog was open; its choice is then
    // dropped.
    if (answer != wxID_OK || m_destroyRequested)
        return;
    settings::writeSoundSettings(*config, dialog.chosen());
    settings::commit(*config);
    useSoundSettings(dialog.chosen());
}

void BelfrostFrm::useSoundSettings(const settings::SoundSettings& sound)
{
    m_soundSettings = sound;
    // The clock keeps its own ring and snooze times, so they must follow each change of the sound
    // settings.
    m_clock.setRingTimes(sound.ringMinutes, sound.snoozeMinutes);
}

void BelfrostFrm::showAlarmBox()
{
    // This call was queued, so the ring may have ended before it runs.
    if (m_destroyRequested || !m_clock.sounding())
        return;
    // A box left up by an unanswered ring answers the new one: it is not shown twice.
    if (std::find(m_showingBoxes.begin(), m_showingBoxes.end(), dlgAlarm) != m_showingBoxes.end())
        return;
    dlgAlarm->SetOKCancelLabels(_("OK"), snoozeButtonText(m_clock.snoozeMinutes()));
    // 0 means that no notification has answered; wxID_OK and wxID_CANCEL are both nonzero.
    m_ringAnswer = 0;
    int answer = showBox(dlgAlarm);
    if (m_ringAnswer != 0)
        answer = m_ringAnswer; // the notification answered first
    m_ringAnswer = 0;
    if (m_ringNotifier)
        m_ringNotifier->close(); // answered here: the notification goes
    // Comes before the check for closing, so that a window on its way out falls silent too.
    stopSound();
    if (m_destroyRequested)
        return;
    // Read after the box has closed, since minutes may have passed while it was open.
    const Now at = now();
    // Only Cancel, the snooze button, snoozes; every other answer dismisses the alarm.
    if (answer == wxID_CANCEL)
        applySteps(m_clock.snooze(at.minute, at.second));
    else
        applySteps(m_clock.dismiss(at.minute));
}

void BelfrostFrm::showRingNotice(const wxString& summary)
{
    if (m_services.notify)
        return; // the tests' own notifications take one sentence each, without actions
    if (!m_ringNotifier)
        m_ringNotifier = std::make_unique<RingNotifier>([this](RingNotifier::Answer answer) {
            ringAnsweredElsewhere(answer == RingNotifier::Answer::Stop ? wxID_OK : wxID_CANCEL);
        });
    m_ringNotifier->show(summary, m_clock.snoozeMinutes());
}

void BelfrostFrm::ringAnsweredElsewhere(int answer)
{
    if (m_destroyRequested || !m_clock.sounding())
        return;
    logLine("\n" + (answer == wxID_OK ? _("Stopped from the notification.") : _("Snoozed from the notification.")));
    // Must be set before the box is ended, because showAlarmBox reads it as soon as showBox
    // returns and lets it replace the box's own answer.
    m_ringAnswer = answer;
    endShowingMessageBox(dlgAlarm);
}

void BelfrostFrm::OnBellTimer(wxTimerEvent& WXUNUSED(event))
{
    wxBell();
}
