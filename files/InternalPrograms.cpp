// SPDX-License-Identifier: GPL-3.0-or-later
// Looks up the internal programs beside the executable, then in the install's directory for them.
#include "files/InternalPrograms.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#ifndef BELFROST_INSTALL_BINDIR
#define BELFROST_INSTALL_BINDIR ""
#endif
#ifndef BELFROST_LIBEXEC_DIR
#define BELFROST_LIBEXEC_DIR ""
#endif

wxString internalProgramPath(const wxString& name)
{
#ifdef __WINDOWS__
    const wxString file = name + ".exe";
#else
    const wxString file = name;
#endif
    const wxFileName executable(wxStandardPaths::Get().GetExecutablePath());
    const wxFileName beside(executable.GetPath(), file);
    if (beside.FileExists())
        return beside.GetFullPath();
    const wxString libexec = BELFROST_LIBEXEC_DIR;
    if (libexec.empty())
        return beside.GetFullPath();
    const wxFileName installed(libexec, file);
    if (installed.FileExists())
        return installed.GetFullPath();
    // Named in the log when it cannot be started: the place a user should look.
    return executable.GetPath() == BELFROST_INSTALL_BINDIR ? installed.GetFullPath() : beside.GetFullPath();
}
