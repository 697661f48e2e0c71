// SPDX-License-Identifier: GPL-3.0-or-later
// How the user reads a time of day: in 24 hours, or in 12 with the locale's words for the two halves of
// the day ("6:30 PM"). Decided once from the process's locale; every time the program writes goes
// through here. wx base only; nothing here touches a window.
#pragma once

#include <wx/string.h>

struct ClockStyle {
    bool twelveHour = false;
    wxString amWord = "AM";
    wxString pmWord = "PM";

    // The style a locale's time format asks for: strftime's %I, %l, %p or %r (or, unconverted,
    // Windows' h or tt) mean 12 hours. Empty words fall back to "AM" and "PM".
    static ClockStyle fromTimeFormat(const wxString& timeFormat, const wxString& am, const wxString& pm);
    // The style of the current locale (wxUILocale::GetCurrent(): the C locale until the program has
    // chosen the user's with wxUILocale::UseDefault()).
    static ClockStyle fromLocale();

    // "6:30 PM", "12:05 AM"; in 24 hours "18:30", "6:05". An hour outside 0-23 is written as it is.
    wxString clock(int hour, int minute) const;
    // The log's way, without leading zeros: "8:5 AM"; in 24 hours "8:5".
    wxString logClock(int hour, int minute) const;

private:
    wxString written(const char* format, int hour, int minute) const;
};

// An hour of the day as a 12-hour clock's fields show it: 1-12 and the half of the day.
// 0 is 12 AM, 12 is 12 PM.
struct HalfDayHour {
    int hour = 12;
    bool pm = false;
};
// `hour` 0-23.
HalfDayHour toHalfDay(int hour);
// `hour` 1-12; the hour of the day, 0-23.
int fromHalfDay(int hour, bool pm);

// The style the program writes times in. Unless set, it is decided from the current locale at the
// first read and kept; the program reads it only after choosing the user's locale at start-up.
// Read and set from the main thread only.
const ClockStyle& clockStyle();
void setClockStyle(const ClockStyle& style);
