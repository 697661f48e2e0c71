// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the programs Belfrost starts itself (the check program, the wake helper), which are kept off
// the PATH. No GUI dependencies.
#pragma once

#include <wx/string.h>

// The program `name` (without ".exe"): beside the running executable first (a build tree, or a
// Windows folder), then in the directory the install keeps internal programs in
// (/usr/libexec/belfrost). When it is in neither, the place where it should be: the install's
// directory for an installed executable, else beside the executable.
wxString internalProgramPath(const wxString& name);
