// SPDX-License-Identifier: GPL-3.0-or-later
// Looks up the program's data files.
#include "files/DataFiles.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#ifndef BELFROST_DATA_DIR
// Without a build definition this is empty, and dataDirectories() then leaves the install
// directory out.
#define BELFROST_DATA_DIR ""
#endif

std::vector<wxString> dataDirectories()
{
    std::vector<wxString> directories;
#ifdef __WINDOWS__
    directories.push_back(wxFileName::GetCwd());
#endif
    if (!wxString(BELFROST_DATA_DIR).empty())
        directories.push_back(BELFROST_DATA_DIR);
    // GetPath() drops the program's own name, leaving its directory.
    directories.push_back(wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
    return directories;
}

wxString findDataFile(const wxString& name, const std::vector<wxString>& directories)
{
    for (const wxString& directory : directories) {
        // Directories are tried in the order given, so an earlier one hides a file of the same
        // name in a later one.
        const wxFileName there(directory, name);
        if (there.FileExists())
            return there.GetFullPath();
    }
    return name;
}
