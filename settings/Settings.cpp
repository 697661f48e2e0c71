// Typed reads and writes of the settings store, and the start-up settings block.
#include "settings/Settings.h"

namespace settings {

const char* const kSampleUrl = "http://closings.example.invalid/delays";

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
    read(config, kAutoStart, &s.autoStartChoice);
    int hour = 0;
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
