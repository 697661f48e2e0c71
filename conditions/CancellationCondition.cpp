// SPDX-License-Identifier: GPL-3.0-or-later
// Loading, storing and describing one cancellation condition.
#include "conditions/CancellationCondition.h"

#include "settings/Settings.h"

#include <wx/translation.h>

#include <algorithm>
#include <climits>

wxString conditionKey(int index, const char* entry)
{
    return wxString::Format("/conditions/%d/%s", index, entry);
}

std::vector<int> conditionGroupIndices(wxConfigBase& config)
{
    std::vector<int> indices;
    const wxString oldPath = config.GetPath();
    config.SetPath("/conditions");
    wxString name;
    long cookie = 0;
    for (bool more = config.GetFirstGroup(name, cookie); more; more = config.GetNextGroup(name, cookie)) {
        long i = -1;
        if (name.ToLong(&i) && i >= 0 && i <= INT_MAX && wxString::Format("%ld", i) == name)
            indices.push_back(static_cast<int>(i));
    }
    config.SetPath(oldPath);
    return indices;
}

StoredMatch storedMatchMode(wxConfigBase& config, int index)
{
    StoredMatch match;
    const wxString key = conditionKey(index, "match");
    long v = -1;
    if (config.Read(key, &v) && (v == 0 || v == 1)) {
        match.mode = v == 1 ? MatchMode::Loose : MatchMode::Exact;
    } else if (config.HasEntry(key)) {
        match.unknown = true;
        config.Read(key, &match.stored);
    }
    return match;
}

namespace {

enum class StoredCount { Missing, InRange, OutOfRange };

// The stored count as written: not there (or not a number), a count to take as it is, or a number of any
// size outside 0..kMaxConditionCount. *text is the number as stored.
StoredCount storedCount(wxConfigBase& config, int* count, wxString* text)
{
    const char* const key = settings::kConditionCount.key;
    // Asked first: reading a missing entry makes the file store add its group, empty.
    if (!config.HasEntry(key))
        return StoredCount::Missing;
    // As a number first: the registry keeps it as one, and refuses to read it as text.
    long number = 0;
    if (config.Read(key, &number)) {
        *text = wxString::Format("%ld", number);
        if (number < 0 || number > kMaxConditionCount)
            return StoredCount::OutOfRange;
        *count = static_cast<int>(number);
        return StoredCount::InRange;
    }
    // Text that is not a number of the library's size: digits beyond it, or no number at all.
    if (!config.Read(key, text))
        return StoredCount::Missing;
    text->Trim(true).Trim(false);
    const wxString digits = text->StartsWith("-") || text->StartsWith("+") ? text->Mid(1) : *text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](wxUniChar c) { return c >= '0' && c <= '9'; }))
        return StoredCount::Missing;
    return StoredCount::OutOfRange;
}

// One more than the highest stored group, 0 when there is none.
long long countFromGroups(wxConfigBase& config)
{
    const std::vector<int> stored = conditionGroupIndices(config);
    return stored.empty() ? 0 : *std::max_element(stored.begin(), stored.end()) + 1LL;
}

// Numbers the stored groups 0, 1, 2, ... in their order.
void renumberGroups(wxConfigBase& config)
{
    std::vector<int> stored = conditionGroupIndices(config);
    std::sort(stored.begin(), stored.end());
    const wxString oldPath = config.GetPath();
    config.SetPath("/conditions");
    // Ascending, each name is free when its turn comes: it was never used, or its group moved already.
    for (size_t i = 0; i < stored.size(); ++i)
        if (stored[i] != static_cast<int>(i))
            config.RenameGroup(wxString::Format("%d", stored[i]), wxString::Format("%zu", i));
    config.SetPath(oldPath);
}

} // namespace

bool conditionCountStored(wxConfigBase& config)
{
    int count = 0;
    wxString text;
    return storedCount(config, &count, &text) != StoredCount::Missing;
}

int conditionCount(wxConfigBase& config)
{
    int count = 0;
    wxString text;
    switch (storedCount(config, &count, &text)) {
    case StoredCount::Missing:
        return 0;
    case StoredCount::InRange:
        return count;
    case StoredCount::OutOfRange:
        break;
    }
    // Group names are ints, so this fits unless a group is named 2147483647, which no count can include.
    return static_cast<int>(std::min<long long>(countFromGroups(config), INT_MAX));
}

wxString conditionCountProblem(wxConfigBase& config)
{
    int count = 0;
    wxString text;
    if (storedCount(config, &count, &text) != StoredCount::OutOfRange)
        return wxString();
    const size_t groups = conditionGroupIndices(config).size();
    // TRANSLATORS: %1$s is the number of conditions written in the settings file, %2$d the largest number
    // allowed, %3$zu how many conditions the file holds.
    return wxString::Format(wxPLURAL("The stored number of conditions, %1$s, is not between 0 and %2$d: the %3$zu "
                                     "condition stored is used.",
                                     "The stored number of conditions, %1$s, is not between 0 and %2$d: the %3$zu "
                                     "conditions stored are used.",
                                     static_cast<unsigned>(groups)),
                            text, kMaxConditionCount, groups);
}

CancellationCondition::CancellationCondition(bool completeCancellation_, int hr_, int min_, wxString text_,
                                             wxString url_, MatchMode match_)
    : hr(hr_), min(min_), completeCancellation(completeCancellation_), enabled(true), text(std::move(text_)),
      url(std::move(url_)), match(match_)
{
}

CancellationCondition::CancellationCondition(wxConfigBase* config, int index)
    : hr(-1), min(-1), completeCancellation(false), enabled(false), match(MatchMode::Exact)
{
    if (!config->Read(conditionKey(index, "text"), &text))
        return;
    config->Read(conditionKey(index, "url"), &url);
    long v = 0;
    if (config->Read(conditionKey(index, "hr"), &v))
        hr = static_cast<int>(v);
    if (config->Read(conditionKey(index, "min"), &v))
        min = static_cast<int>(v);
    if (config->Read(conditionKey(index, "completeCancellation"), &v))
        completeCancellation = v != 0;
    if (config->Read(conditionKey(index, "enabled"), &v))
        enabled = v != 0;
    match = storedMatchMode(*config, index).mode;
}

void CancellationCondition::WriteConfig(wxConfigBase* config, int index) const
{
    int target = index;
    if (index < 0) {
        // After every stored group, also those a missing or too small count leaves out: an
        // append never overwrites a condition.
        long long next = std::max<long long>(conditionCount(*config), countFromGroups(*config));
        // The new count, one more, must be an int.
        if (next >= INT_MAX) {
            renumberGroups(*config);
            next = countFromGroups(*config);
        }
        target = static_cast<int>(next);
        settings::write(*config, settings::kConditionCount, target + 1);
    }
    config->Write(conditionKey(target, "text"), text);
    config->Write(conditionKey(target, "hr"), static_cast<long>(hr));
    config->Write(conditionKey(target, "min"), static_cast<long>(min));
    config->Write(conditionKey(target, "completeCancellation"), static_cast<long>(completeCancellation ? 1 : 0));
    config->Write(conditionKey(target, "url"), url);
    config->Write(conditionKey(target, "enabled"), static_cast<long>(enabled ? 1 : 0));
    config->Write(conditionKey(target, "match"), static_cast<long>(match));
}

wxString CancellationCondition::GetDescription() const
{
    // One line of the list of conditions and of the log. "(any case)" marks a phrase looked for ignoring
    // case, spaces and punctuation.
    const bool loose = match == MatchMode::Loose;
    if (completeCancellation)
        // TRANSLATORS: a condition as listed: %1$s is the phrase looked for, %2$s the page's address.
        return wxString::Format(loose ? _("%1$s (any case) -- Complete Cancellation -- %2$s")
                                      : _("%1$s -- Complete Cancellation -- %2$s"),
                                text, url);
    // TRANSLATORS: a condition as listed: %1$s is the phrase looked for, %2$d and %3$d the hours and minutes it
    // delays the alarm by, %4$s the page's address.
    return wxString::Format(loose ? _("%1$s (any case) -- Delay %2$d hr(s), %3$d min -- %4$s")
                                  : _("%1$s -- Delay %2$d hr(s), %3$d min -- %4$s"),
                            text, hr, min, url);
}
