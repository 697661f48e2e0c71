// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm clock's state and decisions.
#include "alarm/AlarmClock.h"

#include "alarm/ClockStyle.h"
#include "alarm/ConditionCheck.h"
#include "files/Translations.h"

#include <wx/translation.h>

#include <string>

namespace {

constexpr long long kMinutesPerDay = 24 * 60;

long long dayOf(const WallClock& w)
{
    return (w.minutes - (w.minutes % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay) / kMinutesPerDay;
}

long long secondsOf(const WallClock& w, int second)
{
    return w.minutes * 60 + second;
}

WallClock minuteOfSecond(long long wallSecond)
{
    WallClock w;
    w.minutes = (wallSecond - ((wallSecond % 60) + 60) % 60) / 60;
    return w;
}

bool isTimeOfDay(int hour, int minute)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

wxString clock(int hour, int minute)
{
    return clockStyle().clock(hour, minute);
}

wxString clock(const WallClock& w)
{
    return clock(w.hour(), w.minute());
}

const char* const kDayNames[] = {wxTRANSLATE("Monday"),   wxTRANSLATE("Tuesday"), wxTRANSLATE("Wednesday"),
                                 wxTRANSLATE("Thursday"), wxTRANSLATE("Friday"),  wxTRANSLATE("Saturday"),
                                 wxTRANSLATE("Sunday")};

// The name of day `weekday` (0 is Monday) in the user's language.
wxString dayName(int weekday)
{
    return wxGetTranslation(kDayNames[weekday]);
}

// "today", "tomorrow" or the day's name, of `when` as seen from `now`.
wxString dayWord(const WallClock& when, const WallClock& now)
{
    const long long days = dayOf(when) - dayOf(now);
    if (days == 0)
        // TRANSLATORS: the day the alarm rings, shown after its time in the tray icon's tooltip "Belfrost: rings 6:30
        // today".
        return _("today");
    if (days == 1)
        // TRANSLATORS: the day the alarm rings, shown after its time in the tray icon's tooltip "Belfrost: rings 6:30
        // tomorrow".
        return _("tomorrow");
    return dayName(weekdayOf(when));
}

// Adds what `more` asks for to `steps`, its log lines after those already there.
void append(AlarmSteps* steps, const AlarmSteps& more)
{
    for (const wxString& line : more.log)
        steps->log.push_back(line);
    steps->cancelCheck = steps->cancelCheck || more.cancelCheck;
    steps->ring = steps->ring || more.ring;
    if (!more.ringNotice.empty())
        steps->ringNotice = more.ringNotice;
    for (const wxString& sentence : more.notify)
        steps->notify.push_back(sentence);
    if (more.startCheck) {
        steps->startCheck = true;
        steps->checkBudgetSeconds = more.checkBudgetSeconds;
    }
}

} // namespace

wxString minutesText(int minutes)
{
    // The one place a count of minutes becomes words; a translation's plural rules replace this choice.
    return wxString::Format(wxPLURAL("%d minute", "%d minutes", static_cast<unsigned>(minutes)), minutes);
}

wxString snoozeButtonText(int minutes)
{
    // TRANSLATORS: the button of the alarm's box that sounds it again later; %s is a count of minutes, e.g.
    // "9 minutes".
    return wxString::Format(_("Snooze %s"), minutesText(minutes));
}

bool repeat_days::includes(int days, int weekday)
{
    return weekday >= 0 && weekday < 7 && (days & (1 << weekday)) != 0;
}

void AlarmClock::restore(int hour, int minute, int repeatDays)
{
    m_setHour = m_hour = hour;
    m_setMinute = m_minute = minute;
    m_repeatDays = repeatDays & repeat_days::kAll;
}

bool AlarmClock::armed() const
{
    switch (m_phase) {
    case Phase::NotArmed:
        return false;
    case Phase::OffForToday:
        return m_repeatDays != repeat_days::kNone;
    default:
        return true;
    }
}

AlarmSteps AlarmClock::arm(int hour, int minute, int repeatDays, bool automatic, const WallClock& now)
{
    AlarmSteps steps;
    if (m_phase == Phase::Checking) {
        // The check belongs to the alarm that is being replaced.
        steps.cancelCheck = true;
        steps.log.push_back(wxString("\n") + _("The alarm was set again during the check; its result is not used."));
    } else if (m_phase == Phase::Sounding) {
        // The box still shows, but its ring no longer belongs to an alarm: answering it changes nothing.
        m_test = TestRun::Sounding;
    }
    restore(hour, minute, repeatDays);
    m_appliedDelays.clear();
    m_automatic = automatic;
    m_trouble = Trouble::None;
    m_phase = isTimeOfDay(hour, minute) ? Phase::Armed : Phase::NotArmed;
    m_tracker.arm(now);
    return settle(steps);
}

void AlarmClock::setRingTimes(int ringMinutes, int snoozeMinutes)
{
    m_ringMinutes = ringMinutes < 1 ? 1 : ringMinutes;
    m_snoozeMinutes = snoozeMinutes < 1 ? 1 : snoozeMinutes;
}

void AlarmClock::timerFailed()
{
    m_phase = Phase::NotArmed;
    m_trouble = Trouble::TimerError;
}

AlarmSteps AlarmClock::tick(const WallClock& now, int second)
{
    AlarmSteps steps;
    if (sounding() && m_round != Round::Unanswered) {
        // The "Alarm!" box is up; the tracker sees the minutes afterwards.
        nextRound(now, second, &steps);
        return settle(steps);
    }
    const long long nowSecond = secondsOf(now, second);
    if (m_test == TestRun::Snoozed && nowSecond >= m_testSnoozeUntilSecond) {
        steps.log.push_back(wxString("\n") + _("Snooze over: sounding the alarm again."));
        append(&steps, startRinging(true, now, second));
        return settle(steps);
    }
    if (m_phase == Phase::Snoozed && nowSecond >= m_snoozeUntilSecond) {
        const WallClock due = minuteOfSecond(m_snoozeUntilSecond);
        if (m_lateLimitMinutes > 0 && now.minutes - due.minutes > m_lateLimitMinutes) {
            missed(due, now, &steps);
            return settle(steps);
        }
        steps.log.push_back(wxString("\n") + _("Snooze over: sounding the alarm again."));
        append(&steps, startRinging(false, now, second));
        return settle(steps);
    }
    const bool waiting = m_phase == Phase::Armed || m_phase == Phase::Delayed ||
                         (m_phase == Phase::OffForToday && m_repeatDays != repeat_days::kNone);
    if (!waiting)
        return settle(steps);

    const AlarmTracker::TickCheck reached = m_tracker.onTick(now, m_hour, m_minute);
    if (!reached.reached)
        return settle(steps);
    // With repeat days, the set time rings only on a chosen day. A delayed time belongs to the
    // day whose alarm it delays, wherever midnight falls.
    if (m_phase != Phase::Delayed && m_repeatDays != repeat_days::kNone &&
        !repeat_days::includes(m_repeatDays, weekdayOf(reached.occurrence)))
        return settle(steps);

    if (m_test == TestRun::Checking || m_test == TestRun::Snoozed) {
        // A test run is under way; the real alarm goes first.
        steps.cancelCheck = m_test == TestRun::Checking;
        m_test = TestRun::None;
        steps.log.push_back(wxString("\n") + _("The test run was stopped: the alarm time has come."));
    }
    if (m_lateLimitMinutes > 0 && reached.lateMinutes > m_lateLimitMinutes) {
        missed(reached.occurrence, now, &steps);
        return settle(steps);
    }
    if (reached.lateMinutes > 0)
        steps.log.push_back(
            "\n" +
            // TRANSLATORS: %1$s is the armed time, %2$d how many minutes have passed since.
            wxString::Format(
                wxPLURAL("The armed time %1$s passed while no tick came; checking %2$d minute(s) late.",
                         "The armed time %1$s passed while no tick came; checking %2$d minute(s) late.",
                         static_cast<unsigned>(reached.lateMinutes)),
                clockStyle().logClock(reached.occurrence.hour(), reached.occurrence.minute()), reached.lateMinutes));
    m_tracker.setBaseIfUnset(reached.occurrence);
    append(&steps, startCheck(now, second, false));
    return settle(steps);
}

void AlarmClock::missed(const WallClock& due, const WallClock& now, AlarmSteps* steps)
{
    const wxString sentence =
        // TRANSLATORS: %1$s is the time the alarm was due, %2$s the time the computer woke up.
        wxString::Format(_("Missed the %1$s alarm: the computer was asleep until %2$s."), clock(due), clock(now));
    steps->log.push_back("\n" + sentence);
    steps->notify.push_back(sentence);
    afterOutcome(now, Phase::NotArmed, steps);
}

AlarmSteps AlarmClock::startCheck(const WallClock& now, int second, bool test)
{
    AlarmSteps steps;
    if (test)
        // TRANSLATORS: the heading of a test run in the log; the line of dashes below it is not translated.
        steps.log.push_back(wxString("\n\n") + _("Alarm Test") + "\n-------------------");
    steps.log.push_back(wxString("\n") + _("Alarm Time Reached..."));
    steps.log.push_back(wxString("\n") + _("Checking Conditions..."));
    steps.startCheck = true;
    steps.checkBudgetSeconds = test ? kCheckBudgetSeconds : checkBudgetForSecond(second);
    if (test)
        m_test = TestRun::Checking;
    else
        m_phase = Phase::Checking;
    m_checkFailedPage = false;
    m_checkBegan = now;
    return steps;
}

AlarmSteps AlarmClock::testRun(const WallClock& now)
{
    AlarmSteps steps;
    if (checkRunning()) {
        steps.log.push_back(wxString("\n") + _("A check is already running; the test run was not started."));
        return settle(steps);
    }
    if (sounding()) {
        steps.log.push_back(wxString("\n") + _("The alarm is sounding; the test run was not started."));
        return settle(steps);
    }
    append(&steps, startCheck(now, 0, true)); // a new test run ends an earlier one's snooze
    return settle(steps);
}

void AlarmClock::connectionFailure()
{
    m_trouble = Trouble::ConnectionFailure;
    m_checkFailedPage = m_checkFailedPage || checkRunning();
}

AlarmSteps AlarmClock::checkFinished(const CheckResult& result, const WallClock& now, int second)
{
    AlarmSteps steps;
    if (!checkRunning())
        return settle(steps); // a check that was set aside
    const bool test = m_test == TestRun::Checking;
    if (test)
        m_test = TestRun::None;
    const WallClock base = m_tracker.base();
    const TickOutcome outcome = decideAfterCheck(result, m_checkBegan, test, test ? nullptr : &base);
    for (const wxString& line : outcome.log)
        steps.log.push_back(line);
    if (m_checkFailedPage && !test)
        steps.notify.push_back(_("A page of your conditions could not be reached: the alarm rings unless another "
                                 "condition is found."));

    switch (outcome.action) {
    case TickOutcome::Action::Deactivate:
        if (!test) {
            // TRANSLATORS: %s is the phrase the user asked to look for on a page.
            steps.notify.push_back(wxString::Format(_("%s found: alarm switched off for today"), result.phrase));
            m_cancelledDay = dayOf(m_checkBegan);
            afterOutcome(now, Phase::OffForToday, &steps);
        }
        return settle(steps);
    case TickOutcome::Action::Delay:
        if (test)
            return settle(steps);
        m_hour = outcome.newHour;
        m_minute = outcome.newMinute;
        m_phase = Phase::Delayed;
        m_appliedDelays.push_back(AppliedDelay{result.url, result.phrase, result.delayMinutes});
        steps.notify.push_back(
            // TRANSLATORS: %1$s is the phrase the user asked to look for on a page, %2$s the alarm's new time.
            wxString::Format(_("%1$s found: alarm moved to %2$s"), result.phrase, clock(m_hour, m_minute)));
        // A delay that comes to the minute the check began at rings now.
        if (m_checkBegan.hour() != m_hour || m_checkBegan.minute() != m_minute)
            return settle(steps);
        break;
    case TickOutcome::Action::Sound:
        break;
    }
    append(&steps, startRinging(test, now, second));
    return settle(steps);
}

AlarmSteps AlarmClock::startRinging(bool test, const WallClock& now, int second)
{
    AlarmSteps steps;
    steps.log.push_back(wxString("\n") + _("Sounding Alarm."));
    steps.ring = true;
    if (test) {
        m_test = TestRun::Sounding;
        m_ringName = clock(now);
    } else {
        // A box left up by an unanswered ring now answers this one.
        if (m_test == TestRun::Sounding)
            m_test = TestRun::None;
        m_phase = Phase::Sounding;
        m_ringName = clock(m_hour, m_minute);
    }
    // TRANSLATORS: the title of the ring's notification; %s is the alarm's time.
    steps.ringNotice = wxString::Format(trUtf8("Alarm \u2014 %s"), m_ringName);
    m_round = Round::Ringing;
    m_roundNumber = 1;
    m_roundEndSecond = secondsOf(now, second) + m_ringMinutes * 60LL;
    return steps;
}

void AlarmClock::nextRound(const WallClock& now, int second, AlarmSteps* steps)
{
    const long long nowSecond = secondsOf(now, second);
    if (nowSecond < m_roundEndSecond)
        return;
    switch (m_round) {
    case Round::Ringing:
        steps->pauseSound = true;
        if (m_roundNumber < kRingRounds) {
            m_round = Round::Paused;
            m_roundEndSecond = nowSecond + m_snoozeMinutes * 60LL;
            // TRANSLATORS: %1$s is how long the alarm rang, e.g. "10 minutes"; %2$s the time it sounds again.
            steps->log.push_back("\n" +
                                 wxString::Format(_("No answer in %1$s: the alarm pauses and sounds again at %2$s."),
                                                  minutesText(m_ringMinutes), clock(minuteOfSecond(m_roundEndSecond))));
            return;
        }
        m_round = Round::Unanswered;
        {
            // TRANSLATORS: %s is the alarm's time.
            const wxString sentence = wxString::Format(_("The %s alarm was not answered."), m_ringName);
            steps->log.push_back("\n" + sentence);
            steps->notify.push_back(sentence);
        }
        // The box stays up, but it no longer holds the armed alarm: with repeat days the next chosen
        // day is armed now, so that a box nobody saw cannot keep tomorrow's alarm from ringing.
        if (m_phase == Phase::Sounding) {
            m_test = TestRun::Sounding;
            afterOutcome(now, Phase::NotArmed, steps);
        }
        return;
    case Round::Paused:
        m_round = Round::Ringing;
        ++m_roundNumber;
        m_roundEndSecond = nowSecond + m_ringMinutes * 60LL;
        steps->resumeSound = true;
        // TRANSLATORS: %1$d is the number of this round of ringing, %2$d how many rounds there are.
        steps->log.push_back(
            "\n" + wxString::Format(_("The alarm sounds again (round %1$d of %2$d)."), m_roundNumber, kRingRounds));
        return;
    case Round::Unanswered:
        return;
    }
}

AlarmSteps AlarmClock::dismiss(const WallClock& now)
{
    AlarmSteps steps;
    if (m_test == TestRun::Sounding)
        m_test = TestRun::None;
    else if (m_phase == Phase::Sounding)
        afterOutcome(now, Phase::NotArmed, &steps);
    m_round = Round::Ringing;
    m_roundNumber = 0;
    return settle(steps);
}

AlarmSteps AlarmClock::snooze(const WallClock& now, int second)
{
    AlarmSteps steps;
    long long until = secondsOf(now, second) + m_snoozeMinutes * 60LL;
    if (m_test == TestRun::Sounding) {
        m_test = TestRun::Snoozed;
        m_testSnoozeUntilSecond = until;
    } else if (m_phase == Phase::Sounding) {
        m_phase = Phase::Snoozed;
        m_snoozeUntilSecond = until;
    } else {
        return settle(steps);
    }
    m_round = Round::Ringing;
    m_roundNumber = 0;
    steps.log.push_back("\n" +
                        // TRANSLATORS: %s is the time the alarm sounds again.
                        wxString::Format(_("Snoozing: the alarm sounds again at %s."), clock(minuteOfSecond(until))));
    return settle(steps);
}

void AlarmClock::afterOutcome(const WallClock& now, Phase otherwise, AlarmSteps* steps)
{
    m_appliedDelays.clear(); // the next occurrence starts afresh
    if (m_trouble == Trouble::ConnectionFailure)
        m_trouble = Trouble::None;
    if (m_repeatDays == repeat_days::kNone) {
        m_phase = otherwise;
        return;
    }
    // Back to the time the user set, from the next chosen day on; never again this minute.
    m_phase = otherwise == Phase::OffForToday ? Phase::OffForToday : Phase::Armed;
    m_hour = m_setHour;
    m_minute = m_setMinute;
    m_tracker.arm(now, false);
    const WallClock next = nextSetTime();
    steps->log.push_back(
        // TRANSLATORS: %1$s is the name of a day of the week, %2$s the alarm's time.
        "\n" + wxString::Format(_("The alarm is set again for %1$s %2$s."), dayName(weekdayOf(next)), clock(next)));
}

WallClock AlarmClock::nextSetTime() const
{
    WallClock next = m_tracker.nextOccurrence(m_hour, m_minute);
    if (m_repeatDays != repeat_days::kNone)
        for (int i = 0; i < 7 && !repeat_days::includes(m_repeatDays, weekdayOf(next)); ++i)
            next.minutes += kMinutesPerDay;
    return next;
}

bool AlarmClock::ticksNeeded() const
{
    return armed() || m_test == TestRun::Snoozed;
}

AlarmSteps& AlarmClock::settle(AlarmSteps& steps) const
{
    steps.timer = ticksNeeded() ? AlarmSteps::Timer::Start : AlarmSteps::Timer::Stop;
    return steps;
}

std::optional<WallClock> AlarmClock::nextRing(const WallClock& now) const
{
    WallClock next;
    switch (m_phase) {
    case Phase::NotArmed:
        return std::nullopt;
    case Phase::OffForToday:
        if (m_repeatDays == repeat_days::kNone)
            return std::nullopt;
        next = nextSetTime();
        break;
    case Phase::Armed:
        next = nextSetTime();
        break;
    case Phase::Delayed:
        next = m_tracker.nextOccurrence(m_hour, m_minute);
        break;
    case Phase::Checking:
        return m_checkBegan;
    case Phase::Sounding:
        // Between rounds the next sounding is a ring to come: the wake-up timer follows it.
        if (m_round == Round::Paused)
            return minuteOfSecond(m_roundEndSecond);
        return now;
    case Phase::Snoozed:
        return minuteOfSecond(m_snoozeUntilSecond);
    }
    if (next.minutes < now.minutes) // the minute is reached but its tick has not come yet
        next = now;
    return next;
}

AlarmView AlarmClock::view(const WallClock& now) const
{
    AlarmView v;
    v.hour = m_hour;
    v.minute = m_minute;
    const bool cancelledToday = m_phase == Phase::OffForToday && dayOf(now) == m_cancelledDay;
    const bool snoozed = m_phase == Phase::Snoozed || m_test == TestRun::Snoozed;

    if (m_trouble == Trouble::TimerError) {
        // TRANSLATORS: the alarm state shown in the main window; written in capitals as a warning.
        v.label = _("TIMER ERROR");
    } else if (m_trouble == Trouble::ConnectionFailure) {
        // TRANSLATORS: the alarm state shown in the main window; written in capitals as a warning.
        v.label = _("CONNECTION FAILURE");
    } else if (cancelledToday) {
        // TRANSLATORS: the alarm state shown in the main window: switched off for the rest of today.
        v.label = _("Off for Today");
    } else if (snoozed) {
        // TRANSLATORS: the alarm state shown in the main window.
        v.label = _("Snoozed");
        v.colour = AlarmView::Colour::Yellow;
    } else if (armed()) {
        // TRANSLATORS: the alarm state shown in the main window; "Auto" is an alarm set at start-up.
        v.label = m_automatic ? _("Armed (Auto)") : _("Armed");
        v.colour = AlarmView::Colour::Yellow;
    } else {
        // TRANSLATORS: the alarm state shown in the main window: no alarm is set.
        v.label = _("Offline");
    }

    const std::optional<WallClock> next = nextRing(now);
    const bool delayed = m_phase == Phase::Delayed ||
                         (m_phase == Phase::Checking && (m_hour != m_setHour || m_minute != m_setMinute));
    if (sounding() && m_round == Round::Ringing) {
        v.tooltip = _("Belfrost: ringing");
    } else if (sounding() && m_round == Round::Paused) {
        // TRANSLATORS: tray icon tooltip; %s is the time the alarm sounds again.
        v.tooltip = wxString::Format(_("Belfrost: rings again at %s"), clock(minuteOfSecond(m_roundEndSecond)));
    } else if (snoozed) {
        const long long until = m_phase == Phase::Snoozed ? m_snoozeUntilSecond : m_testSnoozeUntilSecond;
        // TRANSLATORS: tray icon tooltip; %s is the time the snooze ends.
        v.tooltip = wxString::Format(_("Belfrost: snoozed until %s"), clock(minuteOfSecond(until)));
    } else if (next && delayed) {
        // TRANSLATORS: tray icon tooltip; %s is the alarm's new time.
        v.tooltip = wxString::Format(_("Belfrost: delayed to %s"), clock(m_hour, m_minute));
    } else if (next) {
        // TRANSLATORS: tray icon tooltip; %1$s is the alarm's time, %2$s "today", "tomorrow" or the name of a day
        // of the week.
        v.tooltip = wxString::Format(_("Belfrost: rings %1$s %2$s"), clock(m_hour, m_minute), dayWord(*next, now));
    } else if (cancelledToday) {
        v.tooltip = _("Belfrost: off for today");
    } else {
        v.tooltip = _("Belfrost: not armed");
    }
    return v;
}
