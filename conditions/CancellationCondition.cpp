// Loading, storing and describing one cancellation condition.
#include "conditions/CancellationCondition.h"

#include "settings/Settings.h"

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
        int count = 0;
        if (!settings::read(*config, settings::kConditionCount, &count) || count <= 0)
            count = 0;
        // After every stored group, also those a missing or too small count leaves out: an
        // append never overwrites a condition.
        const std::vector<int> stored = conditionGroupIndices(*config);
        if (!stored.empty())
            count = std::max(count, *std::max_element(stored.begin(), stored.end()) + 1);
        target = count;
        settings::write(*config, settings::kConditionCount, count + 1);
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
    wxString d = text;
    if (match == MatchMode::Loose)
        d += " (any case)";
    if (completeCancellation)
        d += " -- Complete Cancellation";
    else
        d += wxString::Format(" -- Delay %d hr(s), %d min", hr, min);
    d += " -- ";
    d += url;
    return d;
}
