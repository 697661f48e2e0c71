// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program finds the programs it starts itself. The install's own directory is tested by
// the package tests, which run the installed program.
#include "files/InternalPrograms.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <cstdio>
#include <fstream>

TEST(InternalPrograms, BesideTheRunningProgramFirstAndNamedThereWhenMissing)
{
    const wxString dir = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    const wxString name = wxString::Format("belfrost-lookup-test-%lu", wxGetProcessId());
    const wxString beside = dir + "/" + name;

    // Missing everywhere: a program that is not the installed one names the place beside itself.
    EXPECT_EQ(internalProgramPath(name), beside);

    std::ofstream(static_cast<const char*>(beside.fn_str())) << "#!/bin/sh\n";
    EXPECT_EQ(internalProgramPath(name), beside);
    std::remove(beside.fn_str());
}
