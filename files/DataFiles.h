// Finds the program's data files (alarm.wav, Belfrost.ico). No GUI dependencies.
#pragma once

#include <wx/string.h>

// The working directory first, then the directory the program was installed with, then the
// directory of the executable. Returns the bare name when the file is nowhere.
wxString findDataFile(const wxString& name);

// Replaces every place after the working directory with `dir` (empty: back to the defaults).
// For tests that need a data file to be missing.
void setDataDirectoryOverride(const wxString& dir);
