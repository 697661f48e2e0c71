// SPDX-License-Identifier: GPL-3.0-or-later
// The XDG base directories, each with its fallback under the home folder. A variable that holds a
// relative path is treated as unset.
#include "files/Xdg.h"

#include <wx/filename.h>
#include <wx/utils.h>

namespace {

wxString fromEnvironment(const char* variable, const wxString& fallbackUnderHome)
{
    wxString dir;
    if (!wxGetEnv(variable, &dir) || !wxFileName(dir).IsAbsolute())
        dir = wxFileName::GetHomeDir() + "/" + fallbackUnderHome;
    return dir;
}

} // namespace

wxString xdg::configHome()
{
    return fromEnvironment("XDG_CONFIG_HOME", ".config");
}

wxString xdg::stateHome()
{
    return fromEnvironment("XDG_STATE_HOME", ".local/state");
}

wxString xdg::cacheHome()
{
    return fromEnvironment("XDG_CACHE_HOME", ".cache");
}

wxString xdg::runtimeDir()
{
    wxString dir;
    if (wxGetEnv("XDG_RUNTIME_DIR", &dir) && wxFileName(dir).IsAbsolute() && wxFileName::DirExists(dir))
        return dir;
    return wxString();
}
