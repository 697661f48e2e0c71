// SPDX-License-Identifier: GPL-3.0-or-later
// The stored list of conditions as the editor works on it: rows, append, delete, swap, enabled
// flags. Every operation commits its writes together. No GUI dependencies.
#pragma once

#include "conditions/CancellationCondition.h"

#include <vector>

// The indices below the count that hold a stored group, newest (highest) first.
std::vector<int> storedConditionIndices(wxConfigBase& config);

// One row of the editor's list: newest condition first; stored conditions with an empty phrase
// get no row.
struct ConditionRow {
    int index;
    wxString description;
    bool enabled;
};
std::vector<ConditionRow> conditionRows(wxConfigBase& config);

// One line for each stored condition whose "match" entry is neither 0 nor 1 (it is searched exactly), for
// the log when the settings are first read, so that it is said once and not at every check.
std::vector<wxString> unknownMatchModeLines(wxConfigBase& config);

// Appends the condition (raising the count).
void appendCondition(wxConfigBase& config, const CancellationCondition& condition);

// Writes the enabled flag of the condition behind each row; conditions without a row keep theirs.
void setEnabledFlags(wxConfigBase& config, const std::vector<ConditionRow>& rows, const std::vector<bool>& ticked);

// Deletes condition `index`, moves every later condition down by one index and lowers the count,
// all in one commit. Returns false (changing nothing) when index is outside 0..count-1.
bool deleteCondition(wxConfigBase& config, int index);

// Exchanges the stored conditions at indices a and b (both read before either is written).
void swapConditions(wxConfigBase& config, int a, int b);
