// SPDX-License-Identifier: GPL-3.0-or-later
// Shared test fixtures: a temporary home with its own settings and state directories, its settings
// store, and stored conditions written and listed the way a hand-edited file holds them.
#pragma once

#include "settings/SettingsStore.h"

#include <wx/arrstr.h>
#include <wx/confbase.h>

#include <memory>
#include <string>
#include <vector>

// Creates a fresh temporary directory, points XDG_CONFIG_HOME, XDG_STATE_HOME and XDG_CACHE_HOME
// into it and makes it the working directory; undoes all of that when destroyed.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& dir() const { return m_dir; }
    std::string configFile() const { return m_dir + "/config/Belfrost.conf"; }
    std::string logFile() const { return m_dir + "/state/Belfrost/belfrost.log"; }
    // The copy of the last page fetched, relative to dir().
    static std::string pageCopy() { return "cache/Belfrost/BelfrostTmp.html"; }
    // Writes text to a file under dir() (creating parent directories).
    void writeFile(const std::string& relative, const std::string& text) const;
    std::string readFile(const std::string& relative) const;

private:
    std::string m_dir;
    std::string m_oldCwd;
    std::string m_oldConfig, m_oldState, m_oldCache;
    bool m_hadConfig = false, m_hadState = false, m_hadCache = false;
};

std::string readWholeFile(const std::string& path);

// Opens the settings store of `home` as the program does, with an optional machine-wide file.
std::unique_ptr<DurableFileConfig> openSettingsStore(const TempHome& home, wxArrayString* problems,
                                                     const std::string& machineFile = "");

// Closes `store` (its last save comes first), replaces the settings file of `home` with `fileText`
// (no file when empty) and opens it afresh. Problems met while loading are appended to *problems.
std::unique_ptr<DurableFileConfig> reopenWithFile(const TempHome& home, std::unique_ptr<DurableFileConfig> store,
                                                  const std::string& fileText, wxArrayString* problems);

// `utf8` as UTF-16 with a byte-order mark, little- or big-endian, as some editors save a file.
std::string utf16WithByteOrderMark(const std::string& utf8, bool littleEndian);

// "[conditions]\nnum=COUNT\n", the stored count as a hand-edited file holds it.
std::string conditionCountLine(int count);

// One stored condition group as a hand-edited file holds it: a delay of (index + 1) hours and
// `minute` minutes, the address http://host/INDEX.
std::string conditionGroupText(int index, const std::string& text, int enabled, int minute);

// The numeric group names under /conditions, also those at or above the count, ascending. Written
// apart from the program's own listing (conditionGroupIndices), so that the tests check it rather
// than repeat it; unlike it, this one also reads "01" as 1.
std::vector<long> storedGroupIndices(wxConfigBase& config);

// "num=N" (or "num=?" when missing), then every numeric group as " index:text+" or " index:text-"
// (enabled or not).
std::string dumpConditions(wxConfigBase& config);
