// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the program's data files (alarm.wav, Belfrost.ico). No GUI dependencies.
#pragma once

#include <wx/string.h>

#include <vector>

// Where the data files are looked for, in this order: on Windows the working directory first (a
// file of the user's beside the program, as the program always allowed there); then the directory
// the program was installed with, and the directory of the executable (a build tree). On Linux the
// working directory is not searched: started from the menu it is the home folder, and a stray
// file there must not replace the installed sound.
std::vector<wxString> dataDirectories();

// The first of `directories` that holds `name`, as a path; the bare name when none does.
wxString findDataFile(const wxString& name, const std::vector<wxString>& directories = dataDirectories());
