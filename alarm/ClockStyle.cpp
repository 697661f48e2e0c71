// SPDX-License-Identifier: GPL-3.0-or-later
// The 12- or 24-hour clock, from the locale's time format and its words for the halves of the day.
#include "alarm/ClockStyle.h"

#include <wx/datetime.h>
#include <wx/uilocale.h>

#include <optional>

namespace {

// Whether a strftime format writes the hour on a 12-hour clock. Flags (%-I, %_I) and the E and O
// modifiers (%OI) may stand between the % and the conversion.
bool strftimeTwelveHour(const wxString& format)
{
    for (size_t i = 0; i < format.length(); ++i) {
        if (format[i] != '%')
            continue;
        size_t at = i + 1;
        while (at < format.length() && wxString("-_0^#EO").Find(format[at]) != wxNOT_FOUND)
            ++at;
        if (at >= format.length())
            break;
        const wxUniChar conversion = format[at];
        if (conversion == 'I' || conversion == 'l' || conversion == 'p' || conversion == 'P' || conversion == 'r')
            return true;
        i = at; // "%%" and every other conversion
    }
    return false;
}

// Whether a Windows time format ("h:mm:ss tt", "HH:mm") writes the hour on a 12-hour clock; text in
// quotes is literal.
bool windowsTwelveHour(const wxString& format)
{
    bool quoted = false;
    for (const wxUniChar c : format) {
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && (c == 'h' || c == 't'))
            return true;
    }
    return false;
}

std::optional<ClockStyle>& current()
{
    static std::optional<ClockStyle> style;
    return style;
}

} // namespace

ClockStyle ClockStyle::fromTimeFormat(const wxString& timeFormat, const wxString& am, const wxString& pm)
{
    ClockStyle style;
    style.twelveHour =
        timeFormat.Find('%') != wxNOT_FOUND ? strftimeTwelveHour(timeFormat) : windowsTwelveHour(timeFormat);
    if (!am.empty() && !pm.empty()) {
        style.amWord = am;
        style.pmWord = pm;
    }
    return style;
}

ClockStyle ClockStyle::fromLocale()
{
    wxString am, pm;
    wxDateTime::GetAmPmStrings(&am, &pm);
    return fromTimeFormat(wxUILocale::GetCurrent().GetInfo(wxLOCALE_TIME_FMT), am.Strip(wxString::both),
                          pm.Strip(wxString::both));
}

// `format` writes the hour and the minute ("%d:%02d"); on a 12-hour clock the half of the day follows.
wxString ClockStyle::written(const char* format, int hour, int minute) const
{
    if (!twelveHour || hour < 0 || hour > 23)
        return wxString::Format(format, hour, minute);
    const HalfDayHour h = toHalfDay(hour);
    return wxString::Format(format, h.hour, minute) + " " + (h.pm ? pmWord : amWord);
}

wxString ClockStyle::clock(int hour, int minute) const
{
    return written("%d:%02d", hour, minute);
}

wxString ClockStyle::logClock(int hour, int minute) const
{
    return written("%d:%d", hour, minute);
}

HalfDayHour toHalfDay(int hour)
{
    HalfDayHour h;
    h.pm = hour >= 12;
    h.hour = hour % 12 == 0 ? 12 : hour % 12;
    return h;
}

int fromHalfDay(int hour, bool pm)
{
    return hour % 12 + (pm ? 12 : 0);
}

const ClockStyle& clockStyle()
{
    std::optional<ClockStyle>& style = current();
    if (!style)
        style = ClockStyle::fromLocale();
    return *style;
}

void setClockStyle(const ClockStyle& style)
{
    current() = style;
}
