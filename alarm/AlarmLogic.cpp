// SPDX-License-Identifier: GPL-3.0-or-later
// Tick comparison and delay arithmetic of the alarm.
#include "alarm/AlarmLogic.h"

#include "alarm/ClockStyle.h"

#include <wx/translation.h>

#include <algorithm>

namespace {

constexpr int kMinutesPerDay = 24 * 60;

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

long long floorDiv(long long a, long long b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The proleptic Gregorian date of a count of days since 1970-01-01 (the inverse of daysFromCivil).
void civilFromDays(long long z, int* y, int* m, int* d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

wxString clockText(int hour, int minute)
{
    return clockStyle().logClock(hour, minute);
}

} // namespace

WallClock WallClock::fromDate(int year, int month, int day, int hour, int minute)
{
    WallClock w;
    w.minutes = daysFromCivil(year, month, day) * kMinutesPerDay + hour * 60 + minute;
    return w;
}

WallClock WallClock::fromTm(const std::tm& tm)
{
    return fromDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

std::tm WallClock::toTm() const
{
    int year = 0, month = 0, day = 0;
    civilFromDays(floorDiv(minutes, kMinutesPerDay), &year, &month, &day);
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour();
    tm.tm_min = minute();
    tm.tm_isdst = -1;
    return tm;
}

int WallClock::hour() const
{
    return static_cast<int>((minutes - floorDiv(minutes, kMinutesPerDay) * kMinutesPerDay) / 60);
}

int WallClock::minute() const
{
    return static_cast<int>((minutes - floorDiv(minutes, kMinutesPerDay) * kMinutesPerDay) % 60);
}

void AlarmTracker::arm(const WallClock& now, bool includeNow)
{
    m_previous.minutes = includeNow ? now.minutes - 1 : now.minutes;
    m_hasPrevious = true;
    m_hasHandled = false;
    m_hasBase = false;
}

AlarmTracker::TickCheck AlarmTracker::onTick(const WallClock& now, int armedHour, int armedMinute)
{
    TickCheck check;
    if (!m_hasPrevious) {
        // Armed without arm() (cannot happen through the window); behave like a plain comparison.
        m_previous.minutes = now.minutes - 1;
        m_hasPrevious = true;
    }
    const WallClock previous = m_previous;
    m_previous = now;
    if (armedHour < 0 || armedHour > 23 || armedMinute < 0 || armedMinute > 59)
        return check;

    // The latest wall-clock occurrence of the armed minute at or before now.
    WallClock occurrence;
    occurrence.minutes = floorDiv(now.minutes, kMinutesPerDay) * kMinutesPerDay + armedHour * 60 + armedMinute;
    if (occurrence.minutes > now.minutes)
        occurrence.minutes -= kMinutesPerDay;
    if (occurrence.minutes <= previous.minutes)
        return check;
    if (m_hasHandled && occurrence.minutes == m_handled.minutes)
        return check;

    m_handled = occurrence;
    m_hasHandled = true;
    check.reached = true;
    check.occurrence = occurrence;
    check.lateMinutes = static_cast<int>(now.minutes - occurrence.minutes);
    return check;
}

WallClock AlarmTracker::nextOccurrence(int armedHour, int armedMinute) const
{
    WallClock next;
    const long long after = m_previous.minutes;
    next.minutes = floorDiv(after, kMinutesPerDay) * kMinutesPerDay + armedHour * 60 + armedMinute;
    while (next.minutes <= after || (m_hasHandled && next.minutes == m_handled.minutes))
        next.minutes += kMinutesPerDay;
    return next;
}

int weekdayOf(const WallClock& w)
{
    // 1970-01-01 was a Thursday.
    const long long days = floorDiv(w.minutes, kMinutesPerDay);
    return static_cast<int>(((days + 3) % 7 + 7) % 7);
}

void AlarmTracker::setBaseIfUnset(const WallClock& occurrence)
{
    if (!m_hasBase) {
        m_base = occurrence;
        m_hasBase = true;
    }
}

void addDelay(int hour, int minute, int delayMinutes, int* newHour, int* newMinute)
{
    int h = delayMinutes / 60;
    int m = minute + delayMinutes % 60;
    if (m > 59) {
        m -= 60;
        h += 1;
    }
    h += hour;
    if (h > 23)
        h -= 24;
    *newHour = h;
    *newMinute = m;
}

TickOutcome decideAfterCheck(const CheckResult& check, const WallClock& now, bool testRun, const WallClock* base)
{
    TickOutcome out;
    if (check.kind != CheckResult::Kind::Match)
        return out;
    // TRANSLATORS: %s is the found condition's description: its phrase, what it does and its page's address.
    out.log.push_back("\n" + wxString::Format(_("Found the phrase of: %s"), check.description));

    if (check.completeCancellation) {
        out.action = TickOutcome::Action::Deactivate;
        out.setCompleteCancelled = !testRun;
        out.log.push_back(wxString("\n") + _("Alarm Deactivated."));
        if (testRun)
            out.log.push_back(wxString("\n") + _("Test run: the alarm stays armed."));
        return out;
    }

    int delay = check.delayMinutes;
    if (delay <= 0)
        return out;
    if (delay > kMaxDelayMinutes) {
        // TRANSLATORS: %1$d is the delay stored with a condition, in minutes; %2$d and %3$d the longest delay
        // used instead, in hours and minutes.
        out.log.push_back("\n" + wxString::Format(_("The stored delay of %1$d minute(s) is longer than a day; using "
                                                    "%2$d hour(s) %3$d minute(s)."),
                                                  delay, kMaxDelayMinutes / 60, kMaxDelayMinutes % 60));
        delay = kMaxDelayMinutes;
    }
    const int h = delay / 60;
    const int m = delay % 60;

    // A test run counts from now and moves nothing; a real alarm counts from the time it was
    // armed for, so a notice that stays on the page all morning delays it only once.
    const WallClock from = (testRun || base == nullptr) ? now : *base;
    WallClock target;
    target.minutes = from.minutes + delay;
    if (!testRun && target.minutes <= now.minutes) {
        // TRANSLATORS: %1$d and %2$d are the delay's hours and minutes; %3$s the time the alarm was armed for,
        // %4$s the time the delay ended.
        out.log.push_back("\n" + wxString::Format(_("The %1$d hour(s) %2$d minute(s) delay counted from the armed "
                                                    "time %3$s ended at %4$s; not delaying again."),
                                                  h, m, clockText(from.hour(), from.minute()),
                                                  clockText(target.hour(), target.minute())));
        return out;
    }

    out.action = TickOutcome::Action::Delay;
    out.moveArmedTime = !testRun;
    addDelay(from.hour(), from.minute(), delay, &out.newHour, &out.newMinute);
    // TRANSLATORS: %1$d and %2$d are the delay's hours and minutes.
    out.log.push_back("\n" + wxString::Format(_("%1$d hour(s) %2$d minute(s) delay."), h, m));
    // TRANSLATORS: %s is the alarm's new time.
    out.log.push_back("\n" + wxString::Format(_("Alarm Delayed to %s."), clockText(out.newHour, out.newMinute)));
    if (testRun)
        out.log.push_back(wxString("\n") + _("Test run: the delay counts from now and the armed time is unchanged."));
    else
        // TRANSLATORS: %s is the time the alarm was armed for.
        out.log.push_back("\n" + wxString::Format(_("The delay counts from the armed time %s."),
                                                  clockText(from.hour(), from.minute())));
    return out;
}

wxString describeVerdict(const CheckResult& found)
{
    // As a test run decides it: from the alarm time, whatever it is.
    WallClock someMinute;
    const TickOutcome outcome = decideAfterCheck(found, someMinute, true, nullptr);
    const int delay = std::min(std::max(found.delayMinutes, 0), kMaxDelayMinutes);
    switch (outcome.action) {
    case TickOutcome::Action::Deactivate:
        return _("Found at the alarm time, it would switch the alarm off for the day.");
    case TickOutcome::Action::Delay:
        // TRANSLATORS: %1$d and %2$d are the delay's hours and minutes.
        return wxString::Format(_("Found at the alarm time, it would delay the alarm by %1$d hour(s) %2$d minute(s)."),
                                delay / 60, delay % 60);
    case TickOutcome::Action::Sound:
        break;
    }
    return _("Found at the alarm time, it would not move the alarm: its delay is 0 hours 0 minutes, so the alarm "
             "rings.");
}
