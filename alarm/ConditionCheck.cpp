// Walks the stored conditions newest first and reports the first whose phrase is on its page.
#include "alarm/ConditionCheck.h"

#include "conditions/ConditionList.h"
#include "settings/Settings.h"

#include <algorithm>
#include <climits>
#include <cmath>

bool pageContainsPhrase(const wxString& pageText, const wxString& phrase)
{
    return !phrase.empty() && pageText.Find(phrase) != wxNOT_FOUND;
}

double checkBudgetForSecond(int second)
{
    const double left = kCheckDecidedBySecond - kCheckGraceSeconds - second;
    return std::clamp(left, kCheckBudgetSeconds / 2, kCheckBudgetSeconds);
}

CheckResult walkConditions(wxConfigBase& config, const CheckEnvironment& env)
{
    CheckResult result;
    if (!conditionCountStored(config)) {
        env.log("\nFailed to get number of conditions.");
        result.kind = CheckResult::Kind::CountMissing;
        return result;
    }

    const double start = env.seconds();
    const std::vector<int> indices = storedConditionIndices(config);
    for (size_t n = 0; n < indices.size(); ++n) {
        const int i = indices[n];
        CancellationCondition c(&config, i);
        if (!c.enabled)
            continue;
        // A fetch may use what is left of the budget, rounded down, but at least one second.
        const double left = env.budgetSeconds - (env.seconds() - start);
        if (left < 1.0) {
            for (size_t k = n; k < indices.size(); ++k)
                if (CancellationCondition(&config, indices[k]).enabled)
                    ++result.notChecked;
            env.log(wxString::Format("\nNo time left to check %d more condition(s); they count as not found.",
                                     result.notChecked));
            return result;
        }
        if (env.willDownload)
            env.willDownload(i);
        const wxString page = env.download(c.url, static_cast<long>(std::floor(left)));
        if (pageContainsPhrase(page, c.text)) {
            result.kind = CheckResult::Kind::Match;
            // Hand-edited values can be huge; the sum must not overflow.
            const long long delay = static_cast<long long>(c.hr) * 60 + c.min;
            result.delayMinutes = static_cast<int>(std::clamp<long long>(delay, INT_MIN, INT_MAX));
            result.completeCancellation = c.completeCancellation;
            result.index = i;
            result.description = c.GetDescription();
            return result;
        }
    }
    return result;
}
