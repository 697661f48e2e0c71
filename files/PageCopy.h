// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of the last page fetched (BelfrostTmp.html), kept for the user to look at: in the user's
// cache folder, $XDG_CACHE_HOME/Belfrost, or on Windows in the working folder. No GUI dependencies.
#pragma once

#include <wx/string.h>

#include <string>

wxString pageCopyPath();

// Replaces the copy with `body`: readable by the user alone (mode 0600), written beside the old copy
// and renamed over it, so that a link planted under its name is replaced, never followed. Creates
// the cache folder when it is missing. Returns "" when written, else why not.
wxString writePageCopy(const std::string& body);
