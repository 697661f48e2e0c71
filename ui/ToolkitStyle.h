// SPDX-License-Identifier: GPL-3.0-or-later
// Adjustments of the toolkit's drawing that the program makes once, before its first window.
#pragma once

// GTK draws the spin buttons' -/+ as symbolic icons, which it recolours through its SVG loader:
// loading librsvg and libxml2 for two glyphs costs about 7 MiB and part of the start-up. The
// theme's regular icons of the same names are plain images. Does nothing off GTK, and once only.
void useRegularSpinButtonIcons();
