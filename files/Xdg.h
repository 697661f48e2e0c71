// SPDX-License-Identifier: GPL-3.0-or-later
// files/: where our files live (XDG directories), the log file and the data files; wx base only.
// Where the program's files go on a desktop that follows the XDG base directories: settings,
// state (the log), the cache (the last page fetched) and run-time files (the one-copy lock). No GUI
// dependencies.
#pragma once

#include <wx/string.h>

namespace xdg {
// $XDG_CONFIG_HOME, else ~/.config.
wxString configHome();
// $XDG_STATE_HOME, else ~/.local/state.
wxString stateHome();
// $XDG_CACHE_HOME, else ~/.cache.
wxString cacheHome();
// $XDG_RUNTIME_DIR when it names an existing absolute directory, else "".
wxString runtimeDir();
} // namespace xdg
