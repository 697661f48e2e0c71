// SPDX-License-Identifier: GPL-3.0-or-later
// The conditions as a check gets them from the store, the walk newest first that decides, the
// phrase search and the time budget.
#include "alarm/ConditionCheck.h"
#include "settings/SettingsStore.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <wx/fileconf.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

static void PrintTo(CheckResult::Kind kind, std::ostream* os)
{
    *os << (kind == CheckResult::Kind::Match     ? "Match"
            : kind == CheckResult::Kind::NoMatch ? "NoMatch"
                                                 : "CountMissing");
}

namespace {

struct Stored {
    int index;
    bool enabled;
    int hr;
    int min;
    bool cancel;
    std::string text;
    std::string url;
    const char* match = nullptr; // the stored "match" entry; none when null
};

// A settings store that counts its look-ups and throws past a limit, so that a walk that reads far
// more than what is stored fails at once.
class LookupCountingStore : public DurableFileConfig {
public:
    LookupCountingStore(const wxString& file, wxArrayString* problems, int limit)
        : DurableFileConfig(file, "", problems), m_limit(limit)
    {
    }
    int lookups() const { return m_lookups; }

    bool HasGroup(const wxString& name) const override
    {
        count();
        return DurableFileConfig::HasGroup(name);
    }
    bool HasEntry(const wxString& name) const override
    {
        count();
        return DurableFileConfig::HasEntry(name);
    }

protected:
    bool DoReadString(const wxString& key, wxString* value) const override
    {
        count();
        return DurableFileConfig::DoReadString(key, value);
    }
    bool DoReadLong(const wxString& key, long* value) const override
    {
        count();
        return DurableFileConfig::DoReadLong(key, value);
    }

private:
    void count() const
    {
        if (++m_lookups > m_limit)
            throw std::runtime_error("more than " + std::to_string(m_limit) + " look-ups in the store");
    }
    int m_limit;
    mutable int m_lookups = 0;
};

// The stored form of a list of conditions; no "num" line when count is empty.
std::string storeText(std::optional<long> count, const std::vector<Stored>& conditions)
{
    std::string s;
    if (count)
        s += "[conditions]\nnum=" + std::to_string(*count) + "\n";
    for (const Stored& c : conditions) {
        s += "[conditions/" + std::to_string(c.index) + "]\n";
        s += "enabled=" + std::to_string(c.enabled ? 1 : 0) + "\n";
        s += "hr=" + std::to_string(c.hr) + "\n";
        s += "min=" + std::to_string(c.min) + "\n";
        s += "completeCancellation=" + std::to_string(c.cancel ? 1 : 0) + "\n";
        s += "text=" + c.text + "\n";
        s += "url=" + c.url + "\n";
        if (c.match)
            s += std::string("match=") + c.match + "\n";
    }
    return s;
}

std::string url(int n)
{
    return "http://news.example.test/page" + std::to_string(n);
}

const char* const kDelay = "Center School 2 Hour Delay";
const char* const kClosed = "Center School Cancelled";

std::unique_ptr<DurableFileConfig> storeOf(const TempHome& home, const std::string& text)
{
    home.writeFile("config/Belfrost.conf", text);
    wxArrayString problems;
    return std::make_unique<DurableFileConfig>(wxString::FromUTF8(home.configFile()), "", &problems);
}

std::vector<int> indicesOf(const std::vector<ConditionRecord>& records)
{
    std::vector<int> indices;
    for (const ConditionRecord& r : records)
        indices.push_back(r.index);
    return indices;
}

} // namespace

// What a check gets: every group below the count, newest first, enabled or not, whatever the count
// claims beyond what is stored.
TEST(ConditionRecords, NewestFirstBelowTheCount)
{
    struct Case {
        const char* what;
        std::optional<long> count;
        std::vector<int> indices;
        bool countFound;
    };
    const std::vector<Case> cases{
        {"three stored", 3, {2, 1, 0}, true},
        {"a group beyond the count is not one", 2, {1, 0}, true},
        {"no count", std::nullopt, {}, false},
        {"count zero", 0, {}, true},
        {"a negative count: the groups stored", -1, {2, 1, 0}, true},
        {"a count far beyond what is stored", 2000000000L, {2, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        auto store = storeOf(home, storeText(c.count, {{0, true, 2, 0, false, kDelay, url(0)},
                                                       {1, false, 0, 0, true, kClosed, url(1)},
                                                       {2, true, 1, 30, false, kDelay, url(2), "1"}}));
        bool countFound = !c.countFound;
        const std::vector<ConditionRecord> records = conditionRecords(*store, &countFound);
        EXPECT_EQ(countFound, c.countFound);
        EXPECT_EQ(indicesOf(records), c.indices);
        for (const ConditionRecord& r : records) {
            const CancellationCondition stored(store.get(), r.index);
            EXPECT_EQ(r.condition.enabled, stored.enabled);
            EXPECT_EQ(r.condition.match, r.index == 2 ? MatchMode::Loose : MatchMode::Exact);
            EXPECT_EQ(r.condition.text, stored.text);
            EXPECT_EQ(r.condition.url, stored.url);
            EXPECT_FALSE(r.spent);
        }
    }
}

TEST(ConditionRecords, AHugeCountWithFewGroupsIsReadQuickly)
{
    TempHome home;
    home.writeFile("config/Belfrost.conf", storeText(2000000000L, {{0, true, 2, 0, false, kDelay, url(0)},
                                                                   {1, true, 0, 0, true, kClosed, url(1)}}));
    wxArrayString problems;
    // Two groups hold a dozen values; counting down from the stored count would look up two
    // billion groups. The store gives up at the limit instead of running for hours.
    LookupCountingStore store(wxString::FromUTF8(home.configFile()), &problems, 1000);
    bool countFound = false;
    std::vector<ConditionRecord> records;
    EXPECT_NO_THROW(records = conditionRecords(store, &countFound));
    EXPECT_LT(store.lookups(), 100);
    EXPECT_EQ(indicesOf(records), (std::vector<int>{1, 0}));
}

namespace {

ConditionRecord record(int index, bool enabled, int delayMinutes, bool cancel, bool spent = false)
{
    ConditionRecord r;
    r.index = index;
    r.condition = CancellationCondition(cancel, delayMinutes / 60, delayMinutes % 60, kDelay, url(index));
    r.condition.enabled = enabled;
    r.spent = spent;
    return r;
}

} // namespace

// The walk newest first: the first enabled condition found decides, unless its delay is spent; a
// newer page still awaited means no decision yet.
TEST(WalkNewestFirst, DecidesAsSoonAsTheNewerPagesAreKnown)
{
    using P = PageState;
    struct Case {
        const char* what;
        std::vector<ConditionRecord> records; // newest first
        std::vector<P> pages;                 // of each record, in the same order
        bool decided;
        int found; // its index, -1 for none
    };
    const std::vector<Case> cases{
        {"the newest found decides", {record(2, true, 60, false), record(1, true, 0, true), record(0, true, 120, false)},
         {P::Found, P::Found, P::Awaited}, true, 2},
        {"an older one found while a newer page is awaited", {record(1, true, 60, false), record(0, true, 0, true)},
         {P::Awaited, P::Found}, false, -1},
        {"a newer one not found, an older one found", {record(1, true, 60, false), record(0, true, 0, true)},
         {P::NotFound, P::Found}, true, 0},
        {"a disabled one is passed over", {record(1, false, 60, false), record(0, true, 0, true)},
         {P::Found, P::Found}, true, 0},
        {"a spent delay found again is passed over", {record(1, true, 120, false, true), record(0, true, 0, true)},
         {P::Found, P::Found}, true, 0},
        {"a spent delay and nothing else: the alarm rings", {record(1, true, 120, false, true), record(0, true, 0, true)},
         {P::Found, P::NotFound}, true, -1},
        {"a spent delay does not wait for an older page", {record(1, true, 120, false, true), record(0, true, 0, true)},
         {P::Found, P::Awaited}, false, -1},
        {"a cancellation cannot be spent", {record(0, true, 0, true, true)}, {P::Found}, true, 0},
        {"nothing found", {record(1, true, 60, false), record(0, true, 0, true)}, {P::NotFound, P::NotFound}, true, -1},
        {"nothing enabled", {record(0, false, 60, false)}, {P::Awaited}, true, -1},
        {"no conditions", {}, {}, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WalkDecision d = walkNewestFirst(c.records, [&](int index) {
            for (size_t n = 0; n < c.records.size(); ++n)
                if (c.records[n].index == index)
                    return c.pages[n];
            ADD_FAILURE() << "asked about condition " << index;
            return P::NotFound;
        });
        EXPECT_EQ(d.decided, c.decided);
        EXPECT_EQ(d.found ? d.found->index : -1, c.found);
    }
}

TEST(MatchOf, CarriesTheConditionAsItWasSent)
{
    ConditionRecord r = record(4, true, 0, false);
    r.condition.hr = 2000000000;
    r.condition.min = 2000000000;
    const CheckResult huge = matchOf(r, 3);
    EXPECT_EQ(huge.kind, CheckResult::Kind::Match);
    EXPECT_EQ(huge.index, 4);
    EXPECT_EQ(huge.delayMinutes, INT_MAX); // hand-edited values do not overflow
    EXPECT_EQ(huge.notChecked, 3);
    EXPECT_EQ(huge.phrase, kDelay);
    EXPECT_EQ(huge.url, url(4));
    EXPECT_EQ(huge.description, r.condition.GetDescription());

    // The delay that moved an alarm is known again by what its condition says.
    const AppliedDelay applied{url(4), kDelay, 150};
    EXPECT_TRUE(gave(record(4, true, 150, false), applied));
    ConditionRecord moved = record(9, false, 150, false); // moved in the list, disabled since
    moved.condition.url = url(4);
    EXPECT_TRUE(gave(moved, applied));
    EXPECT_FALSE(gave(record(4, true, 120, false), applied));
    EXPECT_FALSE(gave(record(4, true, 150, true), applied));
    ConditionRecord otherPhrase = record(4, true, 150, false);
    otherPhrase.condition.text = "Center School Closed";
    EXPECT_FALSE(gave(otherPhrase, applied));
}

// A check started by a timer tick (at most 30 s into the armed minute) has decided, its program's
// grace included, by second 57; a late one still gets 25 s.
TEST(CheckBudget, DecidesInsideTheArmedMinute)
{
    const struct {
        int second;
        double budget;
    } cases[] = {{0, 50.0}, {5, 50.0}, {7, 48.0}, {10, 45.0}, {27, 28.0}, {30, 25.0}, {45, 25.0}, {59, 25.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        EXPECT_DOUBLE_EQ(checkBudgetForSecond(c.second), c.budget);
    }
    for (int second = 0; second <= 30; ++second)
        EXPECT_LE(second + checkBudgetForSecond(second) + kCheckGraceSeconds, 57.0) << second;
}
