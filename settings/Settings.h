// SPDX-License-Identifier: GPL-3.0-or-later
// settings/: the durable settings store, its keys and defaults; wx base only.
// The one place that knows the settings keys, their kinds and their defaults. No GUI dependencies.
#pragma once

#include <wx/arrstr.h>
#include <wx/confbase.h>
#include <wx/string.h>

struct IntSetting {
    const char* key;
    int fallback;
};

struct BoolSetting {
    const char* key;
    bool fallback;
};

// A number that must lie in [min, max]; a stored value outside is read as the nearest end.
struct RangedIntSetting {
    const char* key;
    int fallback;
    int min;
    int max;
};

struct StringSetting {
    const char* key;
    const char* fallback;
};

namespace settings {
// Top-level keys. The store's current path is its root whenever no handler runs.
constexpr IntSetting kHour{"hour", 0};
constexpr IntSetting kMinute{"minute", 0};
constexpr BoolSetting kAutoStart{"autoStart", false};
constexpr BoolSetting kTaskbar{"taskbar", false};
// The days an alarm repeats on, a bit per day with Monday the lowest; 0 (or missing) is a
// one-shot alarm.
constexpr IntSetting kRepeatDays{"repeatDays", 0};
constexpr IntSetting kConditionCount{"/conditions/num", 0};
// 1: hold off the computer's own sleep while a ring is to come ("Keep the computer awake while the
// alarm is set").
constexpr IntSetting kKeepAwake{"keepAwake", 0};
// An alarm whose time passed more than this many minutes before the computer woke is reported as
// missed instead of rung; 0 rings however late.
constexpr IntSetting kLateLimitMinutes{"lateLimitMinutes", 60};
// The alarm sound: a file (empty: the built-in alarm.wav), its loudness as heard (0 silent, 100 the
// file's own level), the seconds it takes to rise from quiet to that loudness, how long one unanswered
// round rings, and how long a snooze or the pause between rounds lasts.
constexpr StringSetting kSoundFile{"soundFile", ""};
constexpr RangedIntSetting kVolume{"volume", 100, 0, 100};
constexpr RangedIntSetting kFadeSeconds{"fadeSeconds", 0, 0, 120};
constexpr RangedIntSetting kRingMinutes{"ringMinutes", 10, 1, 60};
constexpr RangedIntSetting kSnoozeMinutes{"snoozeMinutes", 9, 1, 60};

// The host of the first-run sample conditions; a placeholder that is never fetched
// (both samples are disabled).
extern const char* const kSampleUrl;

// Reads a value; returns whether it was found (and well-formed). *out is set only when found.
bool read(const wxConfigBase& config, const IntSetting& setting, int* out);
bool read(const wxConfigBase& config, const BoolSetting& setting, bool* out);
// Reads a value, or its default when missing.
int value(const wxConfigBase& config, const IntSetting& setting);
bool value(const wxConfigBase& config, const BoolSetting& setting);
wxString value(const wxConfigBase& config, const StringSetting& setting);
// The value, or its default when missing or not a number; one outside the range is brought to its
// nearest end, and *note (when given) then says so in one line (without "\n").
int value(const wxConfigBase& config, const RangedIntSetting& setting, wxString* note = nullptr);

void write(wxConfigBase& config, const IntSetting& setting, int v);
void write(wxConfigBase& config, const BoolSetting& setting, bool v);
void write(wxConfigBase& config, const RangedIntSetting& setting, int v);
void write(wxConfigBase& config, const StringSetting& setting, const wxString& v);

// The alarm sound's settings, read together.
struct SoundSettings {
    wxString soundFile;
    int volume = kVolume.fallback;
    int fadeSeconds = kFadeSeconds.fallback;
    int ringMinutes = kRingMinutes.fallback;
    int snoozeMinutes = kSnoozeMinutes.fallback;
};
// Reads them; each value brought into its range adds one line to *notes.
SoundSettings readSoundSettings(const wxConfigBase& config, wxArrayString* notes);
void writeSoundSettings(wxConfigBase& config, const SoundSettings& sound);

// Makes every write so far durable. Called once after each group of writes.
bool commit(wxConfigBase& config);

// What the settings block at start-up found.
struct StartupSettings {
    bool hourFound = false;
    int hour = 0;
    int minute = 0;
    bool autoStart = false;
    int repeatDays = 0;
    // What "Automatically Start Alarm" shows: the stored choice, on when none is stored.
    bool autoStartChoice = true;
    bool wroteFirstRunDefaults = false;
};

// The start-up settings block: restores the saved time, or on a first run (no saved time and no
// conditions stored) writes the two sample conditions (13 values, in a fixed order) and commits them.
StartupSettings loadStartupSettings(wxConfigBase& config);
} // namespace settings
