// SPDX-License-Identifier: GPL-3.0-or-later
// Typed reads and writes of the settings store, and the start-up settings block.
#include "settings/Settings.h"

#include <wx/translation.h>

namespace settings {

const char* const kSampleUrl = "http://closings.example.invalid/delays";

// Goes through a long because that is the number type asked of the store here. A failed read
// leaves *out alone, and value() and loadStartupSettings() rely on that to keep a default they put
// there beforehand.
bool read(const wxConfigBase& config, const IntSetting& setting, int* out)
{
    long v = 0;
    if (!config.Read(setting.key, &v))
        return false;
    *out = static_cast<int>(v);
    return true;
}

bool read(const wxConfigBase& config, const BoolSetting& setting, bool* out)
{
    // Read as a number: any non-zero number is true, as the stored form promises.
    long v = 0;
    if (!config.Read(setting.key, &v))
        return false;
    *out = v != 0;
    return true;
}

int value(const wxConfigBase& config, const IntSetting& setting)
{
    // Preloaded with the fallback, so the result of read() can be ignored: a missing key leaves v
    // as it is.
    int v = setting.fallback;
    read(config, setting, &v);
    return v;
}

bool value(const wxConfigBase& config, const BoolSetting& setting)
{
    bool v = setting.fallback;
    read(config, setting, &v);
    return v;
}

wxString value(const wxConfigBase& config, const StringSetting& setting)
{
    wxString v;
    if (!config.Read(setting.key, &v))
        return wxString::FromUTF8(setting.fallback);
    return v;
}

// *note is written only when a stored value had to be moved, so a caller that passes an empty
// string can tell from it whether that happened.
int value(const wxConfigBase& config, const RangedIntSetting& setting, wxString* note)
{
    long v = 0;
    if (!config.Read(setting.key, &v))
        return setting.fallback;
    // Compared as a long, before narrowing, so a stored number too big for an int counts as out of
    // range instead of wrapping into it.
    if (v >= setting.min && v <= setting.max)
        return static_cast<int>(v);
    // For kRingMinutes (1 to 60), a stored 0 gives 1 and a stored 90 gives 60. The store itself
    // keeps the odd value, since config is const here.
    const int near = v < setting.min ? setting.min : setting.max;
    if (note)
        // TRANSLATORS: %1$s=%2$ld is the setting as written in the settings file (its name stays as it is);
        // %3$d to %4$d the values allowed; %5$d the value used instead.
        *note = wxString::Format(_("The setting %1$s=%2$ld is outside %3$d to %4$d; %5$d is used."), setting.key, v,
                                 setting.min, setting.max, near);
    return near;
}

void write(wxConfigBase& config, const RangedIntSetting& setting, int v)
{
    // Clamped without a note: a volume of 130 is stored as 100, so what is written here reads back
    // in range.
    config.Write(setting.key, static_cast<long>(v < setting.min ? setting.min : v > setting.max ? setting.max : v));
}

void write(wxConfigBase& config, const StringSetting& setting, const wxString& v)
{
    config.Write(setting.key, v);
}

SoundSettings readSoundSettings(const wxConfigBase& config, wxArrayString* notes)
{
    SoundSettings s;
    s.soundFile = value(config, kSoundFile);
    struct Field {
        const RangedIntSetting& setting;
        int* out;
    };
    // Each entry pairs a setting with the member of s it fills; the order here is also the order
    // of the notes.
    for (const Field& f : {Field{kVolume, &s.volume}, Field{kFadeSeconds, &s.fadeSeconds},
                           Field{kRingMinutes, &s.ringMinutes}, Field{kSnoozeMinutes, &s.snoozeMinutes}}) {
        // Fresh in each pass, so a note from one setting is not added again for the next.
        wxString note;
        *f.out = value(config, f.setting, &note);
        if (!note.empty() && notes)
            notes->Add(note);
    }
    return s;
}

// Leaves the commit to the caller, so that these five writes can share one flush with others.
void writeSoundSettings(wxConfigBase& config, const SoundSettings& sound)
{
    write(config, kSoundFile, sound.soundFile);
    write(config, kVolume, sound.volume);
    write(config, kFadeSeconds, sound.fadeSeconds);
    write(config, kRingMinutes, sound.ringMinutes);
    write(config, kSnoozeMinutes, sound.snoozeMinutes);
}

void write(wxConfigBase& config, const IntSetting& setting, int v)
{
    config.Write(setting.key, static_cast<long>(v));
}

void write(wxConfigBase& config, const BoolSetting& setting, bool v)
{
    config.Write(setting.key, static_cast<long>(v ? 1 : 0));
}

bool commit(wxConfigBase& config)
{
    return config.Flush();
}

StartupSettings loadStartupSettings(wxConfigBase& config)
{
    StartupSettings s;
    // Keeps its initial true when the key is missing, whereas autoStart below falls back to false:
    // with only an hour stored, the choice shows on but autoStart is off.
    read(config, kAutoStart, &s.autoStartChoice);
    int hour = 0;
    // The hour alone decides whether a time was saved; a missing minute, autoStart or repeatDays
    // just takes its default.
    if (read(config, kHour, &hour)) {
        s.hourFound = true;
        s.hour = hour;
        s.minute = value(config, kMinute);
        s.autoStart = value(config, kAutoStart);
        s.repeatDays = value(config, kRepeatDays);
        return s;
    }
    // Any trace of conditions, even a count that is not a number, means this is not a first run: the
    // samples would overwrite conditions 0 and 1.
    if (config.HasEntry(kConditionCount.key) || config.HasGroup("/conditions"))
        return s;

    // Once stored, these entries make the check above return early at the next start, so the
    // samples are not written over later edits.
    config.Write("/conditions/num", 2L);
    config.Write("/conditions/0/enabled", 0L);
    config.Write("/conditions/0/hr", 2L);
    config.Write("/conditions/0/min", 0L);
    config.Write("/conditions/0/completeCancellation", 0L);
    config.Write("/conditions/0/text", wxString("Center School 2 Hour Delay"));
    config.Write("/conditions/0/url", wxString(kSampleUrl));
    config.Write("/conditions/1/enabled", 0L);
    config.Write("/conditions/1/hr", 0L);
    config.Write("/conditions/1/min", 0L);
    config.Write("/conditions/1/completeCancellation", 1L);
    config.Write("/conditions/1/text", wxString("Center School Cancelled"));
    config.Write("/conditions/1/url", wxString(kSampleUrl));
    commit(config);
    s.wroteFirstRunDefaults = true;
    return s;
}

} // namespace settings
