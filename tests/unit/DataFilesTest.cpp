// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's data files are found: never a stray file in the working directory on Linux,
// where a start from the menu makes the home folder the working directory.
#include "files/DataFiles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <wx/filename.h>

TEST(DataFiles, AStrayFileInTheWorkingDirectoryIsNotChosen)
{
    TempHome home; // also the working directory
    home.writeFile("alarm.wav", "not a sound at all");
    const wxString chosen = findDataFile("alarm.wav");
    EXPECT_NE(wxFileName(chosen).GetPath(), wxFileName::GetCwd()) << chosen;
    for (const wxString& directory : dataDirectories())
        EXPECT_NE(directory, wxFileName::GetCwd());
    // The build tree's copy beside the tests is found instead.
    EXPECT_TRUE(wxFileName::FileExists(chosen)) << chosen;
    EXPECT_NE(readWholeFile(chosen.utf8_string()), "not a sound at all");
}

TEST(DataFiles, TheFirstDirectoryThatHoldsTheFileWins)
{
    TempHome home;
    home.writeFile("a/other.txt", "x");
    home.writeFile("b/alarm.wav", "b");
    home.writeFile("c/alarm.wav", "c");
    const std::vector<wxString> directories{wxString::FromUTF8(home.dir() + "/a"), wxString::FromUTF8(home.dir() + "/b"),
                                            wxString::FromUTF8(home.dir() + "/c")};
    EXPECT_EQ(findDataFile("alarm.wav", directories), wxString::FromUTF8(home.dir() + "/b/alarm.wav"));
    EXPECT_EQ(findDataFile("missing.wav", directories), "missing.wav");
}
