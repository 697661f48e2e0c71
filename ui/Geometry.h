// Fits the windows' fixed pixel geometry to toolkits whose controls need more room.
#pragma once

class BelfrostFrm;
class wxWindow;
class wxSizer;

// On GTK, lays the main window out with sizers in the same arrangement, each control at least
// at its natural size, and fixes the window to the size that results. Elsewhere the fixed
// geometry stays as built.
void fitMainWindowLayout(BelfrostFrm* frame);

// The larger of the control's built size and its natural size.
void growToNaturalSize(wxWindow* control);

// Gives a fixed-size frame the client size its panel's sizer needs and keeps it there.
void fixFrameToSizer(wxWindow* frame, wxWindow* panel, wxSizer* sizer);
