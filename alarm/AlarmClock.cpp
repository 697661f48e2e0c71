// The alarm clock's state and decisions.
#include "alarm/AlarmClock.h"

#include "alarm/ConditionCheck.h"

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

bool isTimeOfDay(int hour, int minute)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

wxString clock(int hour, int minute)
{
    return wxString::Format("%d:%02d", hour, minute);
}

const char* const kDayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// "today", "tomorrow" or the day's name, of `when` as seen from `now`.
wxString dayWord(const WallClock& when, const WallClock& now)
{
    const long long days = dayOf(when) - dayOf(now);
    if (days == 0)
        return "today";
    if (days == 1)
        return "tomorrow";
    return kDayNames[weekdayOf(when)];
}

// The phrase of a condition from its description: "<phrase> -- <delay or cancellation> -- <url>".
wxString phraseOf(const wxString& description)
{
    const std::wstring d = description.ToStdWstring();
    const size_t url = d.rfind(L" -- ");
    const size_t kind = url == std::wstring::npos || url == 0 ? std::wstring::npos : d.rfind(L" -- ", url - 1);
    return kind == std::wstring::npos ? description : wxString(d.substr(0, kind));
}

// Adds what `more` asks for to `steps`, its log lines after those already there.
void append(AlarmSteps* steps, const AlarmSteps& more)
{
    for (const wxString& line : more.log)
        steps->log.push_back(line);
    steps->cancelCheck = steps->cancelCheck || more.cancelCheck;
    steps->ring = steps->ring || more.ring;
    for (const wxString& sentence : more.notify)
        steps->notify.push_back(sentence);
    if (more.startCheck) {
        steps->startCheck = true;
        steps->checkBudgetSeconds = more.checkBudgetSeconds;
    }
}

} // namespace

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

AlarmSteps AlarmClock::arm(int hour, int minute, int repeatDays, bool automatic, const WallClock& now)
{
    AlarmSteps steps;
    if (m_checkRunning && !m_checkIsTest) {
        // The check belongs to the alarm that is being replaced.
        steps.cancelCheck = true;
        m_checkRunning = false;
        steps.log.push_back("\nThe alarm was set again during the check; its result is not used.");
    }
    restore(hour, minute, repeatDays);
    m_automatic = automatic;
    m_timerError = false;
    m_connectionFailure = false;
    m_completeCancelled = false;
    m_ringIsReal = false; // a ring still showing belongs to the alarm that was replaced
    m_snoozed = false;    // and so does a snooze
    m_armed = isTimeOfDay(hour, minute);
    m_tracker.arm(now);
    return steps;
}

void AlarmClock::timerFailed()
{
    m_armed = false;
    m_timerError = true;
}

AlarmSteps AlarmClock::tick(const WallClock& now, int second)
{
    AlarmSteps steps;
    if (m_sounding)
        return steps; // the "Alarm!" box is up; the tracker sees the minutes afterwards
    if (m_snoozed && secondsOf(now, second) >= m_snoozeUntilSecond) {
        m_snoozed = false;
        steps.log.push_back("\nSnooze over: sounding the alarm again.");
        append(&steps, startRinging(m_snoozeIsReal));
        return steps;
    }
    if (!m_armed)
        return steps;
    if (m_checkRunning && !m_checkIsTest)
        return steps;

    const AlarmTracker::TickCheck reached = m_tracker.onTick(now, m_hour, m_minute);
    if (!reached.reached)
        return steps;
    // With repeat days, the set time rings only on a chosen day. A delayed time belongs to the
    // day whose alarm it delays, wherever midnight falls.
    if (!m_tracker.hasBase() && m_repeatDays != repeat_days::kNone &&
        !repeat_days::includes(m_repeatDays, weekdayOf(reached.occurrence)))
        return steps;

    if (m_checkRunning) {
        // A test run is checking; the real alarm goes first.
        steps.cancelCheck = true;
        m_checkRunning = false;
        steps.log.push_back("\nThe test run was stopped: the alarm time has come.");
    }
    if (m_completeCancelled && dayOf(reached.occurrence) != m_cancelledDay)
        m_completeCancelled = false; // a new day's alarm
    if (reached.lateMinutes > 0)
        steps.log.push_back(wxString::Format("\nThe armed time %d:%d passed while no tick came; checking %d minute(s) late.",
                                             reached.occurrence.hour(), reached.occurrence.minute(),
                                             reached.lateMinutes));
    m_tracker.setBaseIfUnset(reached.occurrence);
    append(&steps, startRealCheck(now, second));
    return steps;
}

AlarmSteps AlarmClock::startRealCheck(const WallClock& now, int second)
{
    AlarmSteps steps;
    steps.log.push_back("\nAlarm Time Reached...");
    steps.log.push_back("\nChecking Conditions...");
    steps.startCheck = true;
    steps.checkBudgetSeconds = checkBudgetForSecond(second);
    m_checkRunning = true;
    m_checkIsTest = false;
    m_checkFailedPage = false;
    m_checkNow = now;
    return steps;
}

AlarmSteps AlarmClock::testRun(const WallClock& now)
{
    AlarmSteps steps;
    if (m_checkRunning) {
        steps.log.push_back("\nA check is already running; the test run was not started.");
        return steps;
    }
    if (m_sounding) {
        steps.log.push_back("\nThe alarm is sounding; the test run was not started.");
        return steps;
    }
    steps.log.push_back("\n\nAlarm Test\n-------------------");
    steps.log.push_back("\nAlarm Time Reached...");
    steps.log.push_back("\nChecking Conditions...");
    steps.startCheck = true;
    steps.checkBudgetSeconds = kCheckBudgetSeconds;
    m_checkRunning = true;
    m_checkIsTest = true;
    m_checkNow = now;
    return steps;
}

void AlarmClock::connectionFailure()
{
    m_connectionFailure = true;
    m_checkFailedPage = m_checkFailedPage || m_checkRunning;
}

AlarmSteps AlarmClock::checkFinished(const CheckResult& result, const WallClock& now)
{
    AlarmSteps steps;
    if (!m_checkRunning)
        return steps; // a check that was set aside
    m_checkRunning = false;
    const bool test = m_checkIsTest;
    const WallClock base = m_tracker.base();
    const TickOutcome outcome = decideAfterCheck(result, m_checkNow, test, test ? nullptr : &base);
    for (const wxString& line : outcome.log)
        steps.log.push_back(line);
    if (m_checkFailedPage && !test)
        steps.notify.push_back("A page of your conditions could not be reached: the alarm rings unless another "
                               "condition is found.");

    switch (outcome.action) {
    case TickOutcome::Action::Deactivate:
        if (!test) {
            steps.notify.push_back(phraseOf(result.description) + " found: alarm switched off for today");
            m_completeCancelled = true;
            m_cancelledDay = dayOf(m_checkNow);
            afterOutcome(now, &steps);
        }
        return steps;
    case TickOutcome::Action::Delay:
        if (test)
            return steps;
        m_hour = outcome.newHour;
        m_minute = outcome.newMinute;
        steps.notify.push_back(phraseOf(result.description) + " found: alarm moved to " + clock(m_hour, m_minute));
        // A delay that comes to the minute the check began at rings now.
        if (m_checkNow.hour() != m_hour || m_checkNow.minute() != m_minute)
            return steps;
        break;
    case TickOutcome::Action::Sound:
        break;
    }
    append(&steps, startRinging(!test));
    return steps;
}

AlarmSteps AlarmClock::startRinging(bool real)
{
    AlarmSteps steps;
    steps.log.push_back("\nSounding Alarm.");
    steps.ring = true;
    m_sounding = true;
    m_ringIsReal = real;
    return steps;
}

AlarmSteps AlarmClock::dismiss(const WallClock& now)
{
    AlarmSteps steps;
    if (!m_sounding)
        return steps;
    m_sounding = false;
    if (m_ringIsReal)
        afterOutcome(now, &steps);
    m_ringIsReal = false;
    return steps;
}

AlarmSteps AlarmClock::snooze(const WallClock& now, int second)
{
    AlarmSteps steps;
    if (!m_sounding)
        return steps;
    m_sounding = false;
    m_snoozed = true;
    m_snoozeIsReal = m_ringIsReal;
    m_ringIsReal = false;
    m_snoozeUntilSecond = secondsOf(now, second) + kSnoozeMinutes * 60;
    WallClock until;
    until.minutes = m_snoozeUntilSecond / 60;
    steps.log.push_back(wxString::Format("\nSnoozing: the alarm sounds again at %s.", clock(until.hour(), until.minute())));
    return steps;
}

void AlarmClock::afterOutcome(const WallClock& now, AlarmSteps* steps)
{
    m_connectionFailure = false;
    if (m_repeatDays == repeat_days::kNone) {
        m_armed = false;
        return;
    }
    // Back to the time the user set, from the next chosen day on; never again this minute.
    m_hour = m_setHour;
    m_minute = m_setMinute;
    m_tracker.arm(now, false);
    WallClock next = m_tracker.nextOccurrence(m_hour, m_minute);
    for (int i = 0; i < 7 && !repeat_days::includes(m_repeatDays, weekdayOf(next)); ++i)
        next.minutes += kMinutesPerDay;
    steps->log.push_back(wxString::Format("\nThe alarm is set again for %s %s.", kDayNames[weekdayOf(next)],
                                          clock(next.hour(), next.minute())));
}

bool AlarmClock::delayed() const
{
    return m_tracker.hasBase() && (m_hour != m_setHour || m_minute != m_setMinute);
}

AlarmView AlarmClock::view(const WallClock& now) const
{
    AlarmView v;
    v.hour = m_hour;
    v.minute = m_minute;
    const bool cancelledToday = m_completeCancelled && dayOf(now) == m_cancelledDay;

    if (m_timerError) {
        v.label = "TIMER ERROR";
    } else if (m_connectionFailure) {
        v.label = "CONNECTION FAILURE";
    } else if (cancelledToday) {
        v.label = "Off for Today";
    } else if (m_snoozed) {
        v.label = "Snoozed";
        v.colour = AlarmView::Colour::Yellow;
    } else if (m_armed) {
        v.label = m_automatic ? "Armed (Auto)" : "Armed";
        v.colour = AlarmView::Colour::Yellow;
    } else {
        v.label = "Offline";
    }

    if (m_sounding) {
        v.tooltip = "Belfrost: ringing";
    } else if (m_snoozed) {
        WallClock until;
        until.minutes = m_snoozeUntilSecond / 60;
        v.tooltip = "Belfrost: snoozed until " + clock(until.hour(), until.minute());
    } else if (m_armed && delayed()) {
        v.tooltip = "Belfrost: delayed to " + clock(m_hour, m_minute);
    } else if (m_armed) {
        WallClock next = m_tracker.nextOccurrence(m_hour, m_minute);
        if (!m_tracker.hasBase() && m_repeatDays != repeat_days::kNone)
            for (int i = 0; i < 7 && !repeat_days::includes(m_repeatDays, weekdayOf(next)); ++i)
                next.minutes += kMinutesPerDay;
        if (next.minutes < now.minutes) // the minute is reached but its tick has not come yet
            next = now;
        v.tooltip = "Belfrost: rings " + clock(m_hour, m_minute) + " " + dayWord(next, now);
    } else if (cancelledToday) {
        v.tooltip = "Belfrost: off for today";
    } else {
        v.tooltip = "Belfrost: not armed";
    }
    return v;
}
