// SPDX-License-Identifier: GPL-3.0-or-later
// Ending a message box that is showing, for when its window goes away underneath it.
#pragma once

class wxMessageDialog;

// Makes the ShowModal call of a message box that is showing return (as if cancelled). GTK's
// message box runs its own dialog loop, which neither IsModal() nor EndModal() reach.
void endShowingMessageBox(wxMessageDialog* dialog);
