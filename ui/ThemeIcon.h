// SPDX-License-Identifier: GPL-3.0-or-later
// Icons from the desktop's icon theme, where the installed program's icons are.
#pragma once

#include <wx/icon.h>
#include <wx/string.h>

// The theme's icon called `name`, drawn `size` pixels square; an invalid icon when the theme has
// none by that name (a program run from its build tree) or the toolkit keeps no icon theme.
wxIcon themeIcon(const wxString& name, int size);
