// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader hears for a control. wx 3.2 on GTK has no accessibility API of its own, so
// the names go to the toolkit's accessibility layer (ATK) directly; this is the one place that does.
#pragma once

#include <wx/string.h>

class wxWindow;

// Gives `control` the name a screen reader speaks for it. For a control drawn inside a scrolled
// pane (a multi-line text, a list) the pane and the view inside it both get it, since the view is
// what takes the focus. Does nothing where the toolkit's own names are used (Windows reads the
// label created before a control).
void setAccessibleName(wxWindow* control, const wxString& name);

// The name the accessibility layer reports for `control` (for a scrolled pane, for the view that
// takes the focus): the name given above or the one the toolkit derives from the control's own
// text. Empty when it has none, or where it cannot be read.
wxString accessibleName(wxWindow* control);
