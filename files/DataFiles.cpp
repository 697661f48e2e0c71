// Looks up the program's data files.
#include "files/DataFiles.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#ifndef BELFROST_DATA_DIR
#define BELFROST_DATA_DIR ""
#endif

namespace {
wxString g_override;
}

void setDataDirectoryOverride(const wxString& dir)
{
    g_override = dir;
}

wxString findDataFile(const wxString& name)
{
    if (wxFileName::FileExists(name))
        return name;
    if (!g_override.empty()) {
        const wxString there = g_override + "/" + name;
        return wxFileName::FileExists(there) ? there : name;
    }
    const wxString installed = wxString(BELFROST_DATA_DIR) + "/" + name;
    if (!wxString(BELFROST_DATA_DIR).empty() && wxFileName::FileExists(installed))
        return installed;
    const wxString besideProgram = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath() + "/" + name;
    if (wxFileName::FileExists(besideProgram))
        return besideProgram;
    return name;
}
