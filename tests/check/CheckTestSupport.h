// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the tests of the check program and its runner.
#pragma once

#include "conditions/CancellationCondition.h"

#include <wx/confbase.h>

#include <string>
#include <sys/types.h>

// Writes one condition at `index` (enabled or not) and raises the stored count to cover it.
void storeCondition(wxConfigBase& config, int index, bool enabled, int hr, int min, const wxString& text,
                    const std::string& url, MatchMode match = MatchMode::Exact);

// How many children of this process have ended without being reaped.
int unreapedChildren();

// Whether the process has ended (gone, or a zombie nobody has reaped yet), waiting up to 20 s.
bool processEnds(pid_t pid);
