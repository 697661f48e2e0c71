// Loading, storing and describing one cancellation condition.
#include "conditions/CancellationCondition.h"

#include "conditions/Settings.h"

wxString conditionKey(int index, const char* entry)
{
    return wxString::Format("/conditions/%d/%s", index, entry);
}

CancellationCondition::CancellationCondition(bool completeCancellation_, int hr_, int min_, wxString text_,
                                             wxString url_)
    : hr(hr_), min(min_), completeCancellation(completeCancellation_), enabled(true), text(std::move(text_)),
      url(std::move(url_))
{
}

CancellationCondition::CancellationCondition(wxConfigBase* config, int index)
    : hr(-1), min(-1), completeCancellation(false), enabled(false)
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
}

void CancellationCondition::WriteConfig(wxConfigBase* config, int index) const
{
    int target = index;
    if (index < 0) {
        int count = 0;
        if (!settings::read(*config, settings::kConditionCount, &count) || count <= 0)
            count = 0;
        target = count;
        settings::write(*config, settings::kConditionCount, count + 1);
    }
    config->Write(conditionKey(target, "text"), text);
    config->Write(conditionKey(target, "hr"), static_cast<long>(hr));
    config->Write(conditionKey(target, "min"), static_cast<long>(min));
    config->Write(conditionKey(target, "completeCancellation"), static_cast<long>(completeCancellation ? 1 : 0));
    config->Write(conditionKey(target, "url"), url);
    config->Write(conditionKey(target, "enabled"), static_cast<long>(enabled ? 1 : 0));
}

wxString CancellationCondition::GetDescription() const
{
    wxString d = text;
    if (completeCancellation)
        d += " -- Complete Cancellation";
    else
        d += wxString::Format(" -- Delay %d hr(s), %d min", hr, min);
    d += " -- ";
    d += url;
    return d;
}
