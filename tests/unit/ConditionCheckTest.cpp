// The walk over the stored conditions: order, skipping, phrase search and the time budget.
#include "alarm/ConditionCheck.h"
#include "settings/SettingsStore.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <wx/fileconf.h>
#include <wx/sstream.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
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
    }
    return s;
}

std::string url(int n)
{
    return "http://news.example.test/page" + std::to_string(n);
}

struct Request {
    std::string url;
    long timeout;
};

// Stands in for the downloader: canned page texts, a record of every request and a fake clock
// that each download advances (by no more than the timeout it was given, unless told otherwise).
class FakeNet {
public:
    std::map<std::string, std::string> pages; // missing: the download failed ("")
    double downloadSeconds = 0.5;
    bool honourTimeout = true;
    double clock = 1000.0; // not zero, so that the walk must measure from its own start
    std::vector<Request> requests;
    std::vector<std::string> logLines;

    CheckEnvironment env()
    {
        CheckEnvironment e;
        e.download = [this](const wxString& u, long timeout) {
            requests.push_back({u.utf8_string(), timeout});
            double spent = downloadSeconds;
            if (honourTimeout)
                spent = std::min(spent, static_cast<double>(timeout));
            clock += spent;
            const auto it = pages.find(u.utf8_string());
            return it == pages.end() ? wxString() : wxString::FromUTF8(it->second);
        };
        e.seconds = [this] { return clock; };
        e.log = [this](const wxString& line) { logLines.push_back(line.utf8_string()); };
        return e;
    }

    std::vector<std::string> urls() const
    {
        std::vector<std::string> out;
        for (const Request& r : requests)
            out.push_back(r.url);
        return out;
    }
};

std::unique_ptr<wxFileConfig> memoryStore(const std::string& text)
{
    wxStringInputStream in(wxString::FromUTF8(text));
    return std::make_unique<wxFileConfig>(in);
}

// Remembers the full key of every value read through it.
class RecordingConfig : public wxFileConfig {
public:
    explicit RecordingConfig(wxInputStream& in) : wxFileConfig(in) {}
    mutable std::vector<std::string> reads;

protected:
    bool DoReadString(const wxString& key, wxString* out) const override
    {
        record(key);
        return wxFileConfig::DoReadString(key, out);
    }
    bool DoReadLong(const wxString& key, long* out) const override
    {
        record(key);
        return wxFileConfig::DoReadLong(key, out);
    }

private:
    void record(const wxString& key) const
    {
        reads.push_back((key.StartsWith("/") ? key : GetPath() + "/" + key).utf8_string());
    }
};

} // namespace

TEST(PageContainsPhrase, ExactCaseSensitiveSubstring)
{
    struct Case {
        const char* page;
        const char* phrase;
        bool found;
    };
    const Case cases[] = {
        {"Closings: Center School 2 Hour Delay today", "Center School 2 Hour Delay", true},
        {"Center School 2 Hour Delay", "Center School 2 Hour Delay", true},
        {"CENTER SCHOOL 2 HOUR DELAY", "Center School 2 Hour Delay", false},
        {"center school 2 hour delay", "Center School 2 Hour Delay", false},
        {"Center School 2 Hour", "Center School 2 Hour Delay", false},
        {"Center  School 2 Hour Delay", "Center School 2 Hour Delay", false},
        {"anything at all", "", false},
        {"", "", false},
        {"", "Center School", false},
        {"Café Lycée fermé aujourd'hui", "Lycée fermé", true},
        {"Café LYCÉE FERMÉ", "Lycée fermé", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pageContainsPhrase(wxString::FromUTF8(c.page), wxString::FromUTF8(c.phrase)), c.found)
            << "page \"" << c.page << "\" phrase \"" << c.phrase << "\"";
}

TEST(WalkConditions, MissingCountIsReportedWithoutFetching)
{
    FakeNet net;
    net.pages[url(0)] = "Center School Cancelled";
    auto store = memoryStore(storeText(std::nullopt, {{0, true, 0, 0, true, "Center School Cancelled", url(0)}}));

    const CheckResult r = walkConditions(*store, net.env());

    EXPECT_EQ(r.kind, CheckResult::Kind::CountMissing);
    EXPECT_TRUE(net.requests.empty());
    EXPECT_EQ(net.logLines, std::vector<std::string>{"\nFailed to get number of conditions."});
}

// A count of 0 checks nothing; a negative one is read as the groups stored, which are checked.
TEST(WalkConditions, ACountOfZeroChecksNothingANegativeOneTheGroupsStored)
{
    for (long count : {0L, -1L, -2000000000L}) {
        FakeNet net;
        net.pages[url(0)] = "Center School Cancelled";
        auto store = memoryStore(storeText(count, {{0, true, 0, 0, true, "Center School Cancelled", url(0)}}));

        const CheckResult r = walkConditions(*store, net.env());

        EXPECT_EQ(r.kind, count == 0 ? CheckResult::Kind::NoMatch : CheckResult::Kind::Match) << "count " << count;
        EXPECT_EQ(net.requests.size(), count == 0 ? 0u : 1u) << "count " << count;
        EXPECT_TRUE(net.logLines.empty()) << "count " << count;
    }
}

namespace {

struct WalkCase {
    const char* name;
    long count;
    std::vector<Stored> stored;
    std::map<std::string, std::string> pages;
    CheckResult::Kind kind;
    int index;                          // expected match, -1 for none
    int delayMinutes;                   // checked on a match
    bool cancel;                        // checked on a match
    std::vector<std::string> requested; // in order
};

const char* const kDelay = "Center School 2 Hour Delay";
const char* const kClosed = "Center School Cancelled";

// clang-format off
std::vector<WalkCase> walkCases()
{
    const std::string delayPage = std::string("Updated 5:40. ") + kDelay + ". Buses run late.";
    const std::string closedPage = std::string("Today: ") + kClosed + "!";
    return {
        // name, count, stored {index, enabled, hr, min, cancel, phrase, url}, pages,
        // result, index, delay, cancel, requested
        {"NewestMatchWinsAndOlderAreNotFetched", 3,
         {{0, true, 1, 0, false, kDelay, url(0)}, {1, true, 2, 15, false, kDelay, url(1)},
          {2, true, 0, 0, true, kClosed, url(2)}},
         {{url(0), delayPage}, {url(1), delayPage}, {url(2), closedPage}},
         CheckResult::Kind::Match, 2, 0, true, {url(2)}},
        {"OlderMatchAfterNewerMiss", 3,
         {{0, true, 1, 0, false, kDelay, url(0)}, {1, true, 2, 15, false, kDelay, url(1)},
          {2, true, 0, 0, true, kClosed, url(2)}},
         {{url(0), delayPage}, {url(1), delayPage}, {url(2), "Nothing to report"}},
         CheckResult::Kind::Match, 1, 135, false, {url(2), url(1)}},
        {"DisabledNewestIsNotFetched", 2,
         {{0, true, 1, 30, false, kDelay, url(0)}, {1, false, 0, 0, true, kClosed, url(1)}},
         {{url(0), delayPage}, {url(1), closedPage}},
         CheckResult::Kind::Match, 0, 90, false, {url(0)}},
        {"AllDisabledFetchesNothing", 2,
         {{0, false, 1, 30, false, kDelay, url(0)}, {1, false, 0, 0, true, kClosed, url(1)}},
         {{url(0), delayPage}, {url(1), closedPage}},
         CheckResult::Kind::NoMatch, -1, 0, false, {}},
        {"GapsAndCountBeyondStoredGroups", 10,
         {{0, true, 0, 45, false, kDelay, url(0)}, {3, true, 0, 0, true, kClosed, url(3)},
          {7, false, 0, 0, true, kClosed, url(7)}},
         {{url(0), delayPage}, {url(3), "no closings"}, {url(7), closedPage}},
         CheckResult::Kind::Match, 0, 45, false, {url(3), url(0)}},
        {"GroupsAtOrAboveCountAreIgnored", 2,
         {{0, true, 0, 45, false, kDelay, url(0)}, {2, true, 0, 0, true, kClosed, url(2)},
          {5, true, 0, 0, true, kClosed, url(5)}},
         {{url(0), delayPage}, {url(2), closedPage}, {url(5), closedPage}},
         CheckResult::Kind::Match, 0, 45, false, {url(0)}},
        {"PhraseInOtherCaseDoesNotMatch", 1,
         {{0, true, 2, 0, false, kDelay, url(0)}},
         {{url(0), "CENTER SCHOOL 2 HOUR DELAY"}},
         CheckResult::Kind::NoMatch, -1, 0, false, {url(0)}},
        {"FailedNewestDownloadStillLetsOlderMatch", 2,
         {{0, true, 2, 0, false, kDelay, url(0)}, {1, true, 0, 0, true, kClosed, url(1)}},
         {{url(0), delayPage}}, // url(1) fails: ""
         CheckResult::Kind::Match, 0, 120, false, {url(1), url(0)}},
        {"EmptyPageMatchesNothing", 1,
         {{0, true, 2, 0, false, kDelay, url(0)}},
         {{url(0), ""}},
         CheckResult::Kind::NoMatch, -1, 0, false, {url(0)}},
        {"OutOfRangeDelayIsReportedAsStored", 1,
         {{0, true, 500, -7, false, kDelay, url(0)}},
         {{url(0), delayPage}},
         CheckResult::Kind::Match, 0, 500 * 60 - 7, false, {url(0)}},
        {"NoneFoundFetchesEachEnabledNewestFirst", 4,
         {{0, true, 1, 0, false, kDelay, url(0)}, {1, false, 1, 0, false, kDelay, url(1)},
          {2, true, 1, 0, false, kDelay, url(2)}, {3, true, 0, 0, true, kClosed, url(3)}},
         {{url(0), "x"}, {url(1), delayPage}, {url(2), "y"}, {url(3), "z"}},
         CheckResult::Kind::NoMatch, -1, 0, false, {url(3), url(2), url(0)}},
    };
}
// clang-format on

class WalkTable : public ::testing::TestWithParam<WalkCase> {};

} // namespace

TEST_P(WalkTable, OnFileStore)
{
    const WalkCase& c = GetParam();
    TempHome home;
    home.writeFile("config/Belfrost.conf", storeText(c.count, c.stored));
    wxArrayString problems;
    DurableFileConfig store(wxString::FromUTF8(home.configFile()), "", &problems);
    ASSERT_TRUE(problems.empty()) << problems[0];
    FakeNet net;
    net.pages = c.pages;

    const CheckResult r = walkConditions(store, net.env());

    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(net.urls(), c.requested);
    EXPECT_EQ(r.notChecked, 0);
    if (c.kind == CheckResult::Kind::Match) {
        EXPECT_EQ(r.index, c.index);
        EXPECT_EQ(r.delayMinutes, c.delayMinutes);
        EXPECT_EQ(r.completeCancellation, c.cancel);
        const Stored& matched =
            *std::find_if(c.stored.begin(), c.stored.end(), [&](const Stored& s) { return s.index == c.index; });
        EXPECT_NE(r.description.Find(wxString::FromUTF8(matched.text)), wxNOT_FOUND) << r.description;
        EXPECT_NE(r.description.Find(wxString::FromUTF8(matched.url)), wxNOT_FOUND) << r.description;
    }
}

INSTANTIATE_TEST_SUITE_P(ConditionWalk, WalkTable, ::testing::ValuesIn(walkCases()),
                         [](const ::testing::TestParamInfo<WalkCase>& param) { return std::string(param.param.name); });

TEST(WalkConditions, EmptyPhraseNeverMatches)
{
    FakeNet net;
    net.pages[url(1)] = "Any page text at all";
    net.pages[url(0)] = kClosed;
    auto store =
        memoryStore(storeText(2, {{0, true, 0, 0, true, kClosed, url(0)}, {1, true, 3, 0, false, "", url(1)}}));

    const CheckResult r = walkConditions(*store, net.env());

    EXPECT_EQ(r.kind, CheckResult::Kind::Match);
    EXPECT_EQ(r.index, 0);
    EXPECT_TRUE(r.completeCancellation);
}

TEST(WalkConditions, GroupWithoutPhraseEntryIsSkipped)
{
    FakeNet net;
    net.pages[url(0)] = kClosed;
    net.pages[url(1)] = kClosed;
    auto store = memoryStore(storeText(2, {{0, true, 0, 0, true, kClosed, url(0)}}) +
                             "[conditions/1]\nenabled=1\ncompleteCancellation=1\nurl=" + url(1) + "\n");

    const CheckResult r = walkConditions(*store, net.env());

    EXPECT_EQ(r.kind, CheckResult::Kind::Match);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(net.urls(), std::vector<std::string>{url(0)});
}

TEST(WalkConditions, PhraseAndAddressAreUsedAsWritten)
{
    // A "$NAME" in a stored value must not be replaced by the environment variable of that name.
    setenv("BELFROST_TEST_WORD", "replaced", 1);
    const std::string phrase = "Fee of $BELFROST_TEST_WORD and ${BELFROST_TEST_WORD} waived";
    const std::string address = "http://news.example.test/list?$BELFROST_TEST_WORD=1";
    TempHome home;
    wxArrayString problems;
    {
        DurableFileConfig store(wxString::FromUTF8(home.configFile()), "", &problems);
        CancellationCondition(false, 1, 0, wxString::FromUTF8(phrase), wxString::FromUTF8(address))
            .WriteConfig(&store, -1);
        store.Flush();
    }
    DurableFileConfig store(wxString::FromUTF8(home.configFile()), "", &problems);
    FakeNet net;
    net.pages[address] = "Notice: " + phrase + ".";

    const CheckResult r = walkConditions(store, net.env());
    const CancellationCondition readBack(&store, 0);
    unsetenv("BELFROST_TEST_WORD");

    EXPECT_EQ(readBack.text.utf8_string(), phrase);
    EXPECT_EQ(readBack.url.utf8_string(), address);
    EXPECT_EQ(net.urls(), std::vector<std::string>{address});
    EXPECT_EQ(r.kind, CheckResult::Kind::Match);
    EXPECT_EQ(r.delayMinutes, 60);
}

TEST(WalkConditions, HugeCountWithFewGroupsFinishesFast)
{
    TempHome home;
    home.writeFile("config/Belfrost.conf", storeText(2000000000L, {{0, true, 2, 0, false, kDelay, url(0)},
                                                                   {1, true, 0, 0, true, kClosed, url(1)}}));
    wxArrayString problems;
    // Two groups hold a dozen values; a walk that counted down from the stored count would look up
    // two billion groups. It gives up at the limit instead of running for hours.
    LookupCountingStore store(wxString::FromUTF8(home.configFile()), &problems, 1000);
    FakeNet net;
    net.pages[url(0)] = kDelay;
    net.pages[url(1)] = "nothing today";

    CheckResult r;
    EXPECT_NO_THROW(r = walkConditions(store, net.env()));
    EXPECT_LT(store.lookups(), 100);
    EXPECT_EQ(r.kind, CheckResult::Kind::Match);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.delayMinutes, 120);
    EXPECT_EQ(net.urls(), (std::vector<std::string>{url(1), url(0)}));
}

TEST(WalkConditions, OlderConditionsAreNotReadAfterAMatch)
{
    wxStringInputStream in(wxString::FromUTF8(storeText(3, {{0, true, 1, 0, false, kDelay, url(0)},
                                                            {1, true, 1, 0, false, kDelay, url(1)},
                                                            {2, true, 0, 0, true, kClosed, url(2)}})));
    RecordingConfig store(in);
    FakeNet net;
    net.pages[url(0)] = kDelay;
    net.pages[url(1)] = kDelay;
    net.pages[url(2)] = kClosed;

    const CheckResult r = walkConditions(store, net.env());

    ASSERT_EQ(r.kind, CheckResult::Kind::Match);
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(net.urls(), std::vector<std::string>{url(2)});
    bool readNewest = false;
    for (const std::string& key : store.reads) {
        EXPECT_EQ(key.rfind("/conditions/0/", 0), std::string::npos) << "read " << key;
        EXPECT_EQ(key.rfind("/conditions/1/", 0), std::string::npos) << "read " << key;
        readNewest = readNewest || key.rfind("/conditions/2/", 0) == 0;
    }
    EXPECT_TRUE(readNewest); // the recording itself works
}

namespace {

struct DeadlineCase {
    const char* name;
    double downloadSeconds;
    bool honourTimeout;
    std::vector<long> timeouts; // given to each download, in order
    int notChecked;
};

class DeadlineTable : public ::testing::TestWithParam<DeadlineCase> {};

} // namespace

// Ten enabled conditions, none found; downloads take a fixed fake time.
TEST_P(DeadlineTable, BudgetIsRespected)
{
    const DeadlineCase& c = GetParam();
    std::vector<Stored> stored;
    for (int i = 0; i < 10; ++i)
        stored.push_back({i, true, 2, 0, false, kDelay, url(i)});
    auto store = memoryStore(storeText(10, stored));
    FakeNet net;
    net.downloadSeconds = c.downloadSeconds;
    net.honourTimeout = c.honourTimeout;
    const double start = net.clock;

    const CheckResult r = walkConditions(*store, net.env());

    EXPECT_EQ(r.kind, CheckResult::Kind::NoMatch);
    EXPECT_EQ(r.notChecked, c.notChecked);
    std::vector<long> timeouts;
    double at = start;
    for (const Request& q : net.requests) {
        timeouts.push_back(q.timeout);
        EXPECT_LE(q.timeout, std::floor(kCheckBudgetSeconds - (at - start)) + 1e-9) << q.url;
        at += c.honourTimeout ? std::min(c.downloadSeconds, static_cast<double>(q.timeout)) : c.downloadSeconds;
    }
    EXPECT_EQ(timeouts, c.timeouts);
    if (c.honourTimeout) {
        EXPECT_LE(net.clock - start, kCheckBudgetSeconds);
    }
    // Newest first, and the skipped ones are the oldest.
    for (size_t n = 0; n < net.requests.size(); ++n)
        EXPECT_EQ(net.requests[n].url, url(9 - static_cast<int>(n)));
    if (c.notChecked > 0) {
        ASSERT_EQ(net.logLines.size(), 1u);
        EXPECT_EQ(net.logLines[0].rfind("\n", 0), 0u);
        EXPECT_NE(net.logLines[0].find(std::to_string(c.notChecked)), std::string::npos) << net.logLines[0];
    } else {
        EXPECT_TRUE(net.logLines.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    ConditionWalk, DeadlineTable,
    ::testing::Values(DeadlineCase{"TwentySecondsEach", 20.0, true, {50, 30, 10}, 7},
                      DeadlineCase{"FractionalRemainderRoundsDown", 12.5, true, {50, 37, 25, 12}, 6},
                      DeadlineCase{"LessThanOneSecondLeft", 49.5, true, {50}, 9},
                      DeadlineCase{"DownloadIgnoringItsTimeout", 70.0, false, {50}, 9},
                      DeadlineCase{"AllFitInTheBudget", 4.9, true, {50, 45, 40, 35, 30, 25, 20, 15, 10, 5}, 0}),
    [](const ::testing::TestParamInfo<DeadlineCase>& param) { return std::string(param.param.name); });

TEST(WalkConditions, SkippedCountLeavesOutDisabledConditions)
{
    // Newest two enabled and slow; below them three enabled and two disabled are never reached.
    std::vector<Stored> stored;
    for (int i = 0; i < 7; ++i)
        stored.push_back({i, i != 1 && i != 3, 2, 0, false, kDelay, url(i)});
    auto store = memoryStore(storeText(7, stored));
    FakeNet net;
    net.downloadSeconds = 25.0;

    const CheckResult r = walkConditions(*store, net.env());

    EXPECT_EQ(r.kind, CheckResult::Kind::NoMatch);
    EXPECT_EQ(net.urls(), (std::vector<std::string>{url(6), url(5)}));
    EXPECT_EQ(r.notChecked, 3);
    ASSERT_EQ(net.logLines.size(), 1u);
    EXPECT_NE(net.logLines[0].find('3'), std::string::npos) << net.logLines[0];
}

TEST(WalkConditions, MatchWithinTheLastSecondsStillCounts)
{
    auto store =
        memoryStore(storeText(2, {{0, true, 0, 0, true, kClosed, url(0)}, {1, true, 2, 0, false, kDelay, url(1)}}));
    FakeNet net;
    net.downloadSeconds = 48.5;
    net.pages[url(0)] = kClosed;

    const CheckResult r = walkConditions(*store, net.env());

    EXPECT_EQ(r.kind, CheckResult::Kind::Match);
    EXPECT_EQ(r.index, 0);
    ASSERT_EQ(net.requests.size(), 2u);
    EXPECT_EQ(net.requests[1].timeout, 1);
    EXPECT_EQ(r.notChecked, 0);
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
