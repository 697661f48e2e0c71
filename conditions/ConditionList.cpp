// SPDX-License-Identifier: GPL-3.0-or-later
// Operations on the stored list of conditions.
#include "conditions/ConditionList.h"

#include "settings/Settings.h"

#include <wx/translation.h>

#include <algorithm>

std::vector<int> storedConditionIndices(wxConfigBase& config)
{
    // Enumerate the groups that exist rather than counting down from the count: a hand-edited
    // count can be far larger than what is stored.
    const int count = conditionCount(config);
    std::vector<int> indices = conditionGroupIndices(config);
    indices.erase(std::remove_if(indices.begin(), indices.end(), [count](int i) { return i >= count; }), indices.end());
    std::sort(indices.rbegin(), indices.rend());
    return indices;
}

std::vector<ConditionRow> conditionRows(wxConfigBase& config)
{
    std::vector<ConditionRow> rows;
    for (int i : storedConditionIndices(config)) {
        CancellationCondition c(&config, i);
        if (c.text.empty())
            continue;
        rows.push_back({i, c.GetDescription(), c.enabled});
    }
    return rows;
}

std::vector<wxString> unknownMatchModeLines(wxConfigBase& config)
{
    std::vector<wxString> lines;
    // Reading a key of a missing group makes the file store create the group: ask first.
    if (!config.HasGroup("/conditions"))
        return lines;
    for (int i : storedConditionIndices(config)) {
        const StoredMatch match = storedMatchMode(config, i);
        if (match.unknown)
            // TRANSLATORS: %1$s is the condition's phrase, %2$s the value stored for it; "match" is the name
            // of the entry in the settings file and stays as it is.
            lines.push_back(wxString::Format(_("The condition \"%1$s\" has match=%2$s, which is not a search "
                                               "Belfrost knows; its phrase is looked for exactly as written."),
                                             CancellationCondition(&config, i).text, match.stored));
    }
    return lines;
}

void appendCondition(wxConfigBase& config, const CancellationCondition& condition)
{
    condition.WriteConfig(&config, -1);
    settings::commit(config);
}

void setEnabledFlags(wxConfigBase& config, const std::vector<ConditionRow>& rows, const std::vector<bool>& ticked)
{
    for (size_t r = 0; r < rows.size() && r < ticked.size(); ++r)
        config.Write(conditionKey(rows[r].index, "enabled"), static_cast<long>(ticked[r] ? 1 : 0));
    settings::commit(config);
}

bool deleteCondition(wxConfigBase& config, int index)
{
    const int count = conditionCount(config);
    if (index < 0 || index >= count)
        return false;
    // The stored groups after it, not every number up to the count: a hand-edited count can be far larger
    // than what is stored. Moved in ascending order, each one's new name is free by then (the deleted
    // group's, one moved already, or a gap of a hand-edited store, which moves down with the rest).
    std::vector<int> later = conditionGroupIndices(config);
    later.erase(std::remove_if(later.begin(), later.end(), [&](int i) { return i <= index || i >= count; }),
                later.end());
    std::sort(later.begin(), later.end());
    const wxString oldPath = config.GetPath();
    config.DeleteGroup(wxString::Format("/conditions/%d", index));
    config.SetPath("/conditions");
    for (int i : later)
        config.RenameGroup(wxString::Format("%d", i), wxString::Format("%d", i - 1));
    config.SetPath(oldPath);
    settings::write(config, settings::kConditionCount, count - 1);
    settings::commit(config);
    return true;
}

void swapConditions(wxConfigBase& config, int a, int b)
{
    const CancellationCondition first(&config, a);
    const CancellationCondition second(&config, b);
    first.WriteConfig(&config, b);
    second.WriteConfig(&config, a);
    settings::commit(config);
}
