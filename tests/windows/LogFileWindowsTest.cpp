// SPDX-License-Identifier: GPL-3.0-or-later
// Where the log file goes on Windows: the user's local application data folder, whatever HOME
// says (a HOME set by another program must not move it into that program's files).
#include "files/LogFile.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#include <filesystem>
#include <vector>

namespace {

// Checks which environment variable decides the log file's default path, and that appended text
// lands there. The fixture records three variables before each test and puts them back afterwards,
// so a test may change them freely. Both tests build their folders under a TempHome and compare
// whole path strings.
class WindowsLogPlace : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_STATE_HOME", "LOCALAPPDATA", "HOME"}) {
            wxString value;
            saved.push_back({name, wxGetEnv(name, &value), value});
        }
    }
    void TearDown() override
    {
        // A variable that was absent is removed again, not left behind with a value.
        for (const auto& s : saved) {
            if (s.had)
                wxSetEnv(s.name, s.value);
            else
                wxUnsetEnv(s.name);
        }
    }

    struct Saved {
        const char* name;
        bool had;
        wxString value;
    };
    std::vector<Saved> saved;
    TempHome home;
};

TEST_F(WindowsLogPlace, IsInTheLocalApplicationDataFolderWhateverHomeSays)
{
    // XDG_STATE_HOME takes precedence over LOCALAPPDATA, as the next test shows, so it must be
    // absent here.
    wxUnsetEnv("XDG_STATE_HOME");
    const wxString appData = wxString::FromUTF8(home.dir()) + "\\AppData\\Local";
    wxSetEnv("LOCALAPPDATA", appData);
    wxSetEnv("HOME", "/root");
    EXPECT_EQ(LogFile::defaultPath(), appData + "\\Belfrost\\belfrost.log");

    LogFile log;
    log.append("\nAlarm Time Reached...");
    const std::string written = readWholeFile((appData + "\\Belfrost\\belfrost.log").utf8_string());
    // The appended text has no newline at its end, yet the file must have one there.
    EXPECT_NE(written.find("Alarm Time Reached...\n"), std::string::npos) << written;
}

TEST_F(WindowsLogPlace, AnExplicitStateFolderStillWins)
{
    wxSetEnv("LOCALAPPDATA", wxString::FromUTF8(home.dir()) + "\\AppData\\Local");
    wxSetEnv("XDG_STATE_HOME", wxString::FromUTF8(home.dir()) + "\\state");
    EXPECT_EQ(LogFile::defaultPath(), wxString::FromUTF8(home.dir()) + "\\state/Belfrost/belfrost.log");
}

} // namespace
