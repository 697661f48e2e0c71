// SPDX-License-Identifier: GPL-3.0-or-later
// Sends the library's log messages and failed assertions to the main window's log (pane and
// file) and to standard error, never to a modal dialog that would hold up the alarm.
#pragma once

class BelfrostFrm;

// Installs the log target and the assertion handler for the whole process. Messages go to
// `frame` once it is set with setLogFrame (before that, to standard error only).
void routeLibraryMessages();
void setLogFrame(BelfrostFrm* frame);
