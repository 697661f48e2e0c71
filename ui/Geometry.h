// SPDX-License-Identifier: GPL-3.0-or-later
// Fits the windows' pixel geometry to the controls and fonts of the toolkit they run on.
#pragma once

class BelfrostFrm;
class wxWindow;
class wxSizer;

// Lays the main window out with sizers in the arrangement of its built geometry, each control at
// least at its built size and at least at its natural size (GTK's controls and Windows' fonts
// both need more room than the built pixels give some of them), and fixes the window to the
// size that results.
void fitMainWindowLayout(BelfrostFrm* frame);

// The larger of the control's built size and its natural size.
void growToNaturalSize(wxWindow* control);

enum class FrameResize { Fixed, Grow };

// Gives a frame the client size its panel's sizer needs: it stays that size (Fixed) or may grow
// from it (Grow).
void fixFrameToSizer(wxWindow* frame, wxWindow* panel, wxSizer* sizer, FrameResize resize);
