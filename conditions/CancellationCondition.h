// SPDX-License-Identifier: GPL-3.0-or-later
// conditions/: the condition record and the list the editor shows; depends on settings/ and wx base.
// One cancellation condition: a page, a phrase to find on it and what a match does. No GUI dependencies.
#pragma once

#include "text/PhraseMatch.h"

#include <wx/confbase.h>
#include <wx/string.h>

#include <vector>

class CancellationCondition {
public:
    // A condition built from values is always enabled.
    CancellationCondition(bool completeCancellation, int hr, int min, wxString text, wxString url,
                          MatchMode match = MatchMode::Exact);
    // Loads condition `index`; an index with no "/text" entry gives an absent condition
    // (hr and min -1, flags false, empty strings, exact). See storedMatchMode for its search.
    CancellationCondition(wxConfigBase* config, int index);

    // Writes this condition at `index`, or appends it when index < 0: after the count and after
    // every stored group, whichever is higher, setting the count to include it. When that would take
    // an index past what a count can hold, the stored groups are numbered afresh from 0 first.
    // Does not commit: the caller commits once its whole group of writes is done.
    void WriteConfig(wxConfigBase* config, int index) const;

    wxString GetDescription() const;

    int hr;
    int min;
    bool completeCancellation;
    bool enabled;
    wxString text;
    wxString url;
    MatchMode match;
};

// How stored condition `index` is searched, from its "match" entry: missing or 0 exact, 1 loose. Any other
// value reads as exact, so that a damaged entry never loosens a search, and is reported as unknown.
struct StoredMatch {
    MatchMode mode = MatchMode::Exact;
    bool unknown = false;
    wxString stored; // unknown: the entry as stored, when it can be read as text
};
StoredMatch storedMatchMode(wxConfigBase& config, int index);

// The indices of every stored condition group ("/conditions/N"), whatever the count says, unsorted.
std::vector<int> conditionGroupIndices(wxConfigBase& config);

// The largest stored count of conditions that is taken as it is.
constexpr int kMaxConditionCount = 10000;

// Whether a count of conditions is stored (as a number, of any size).
bool conditionCountStored(wxConfigBase& config);
// The number of conditions: the stored count, or 0 when none is stored. A stored count below 0 or above
// kMaxConditionCount (hand-edited, or left by an overflow) is read as the groups stored: one more than the
// highest of them. Nothing may count up to a stored count, which can be two thousand million.
int conditionCount(wxConfigBase& config);
// One log line when the stored count is below 0 or above kMaxConditionCount, saying how it is read; "" otherwise.
wxString conditionCountProblem(wxConfigBase& config);

// "/conditions/" + index + entry, e.g. conditionKey(3, "text") is "/conditions/3/text".
wxString conditionKey(int index, const char* entry);
