// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the stored list of conditions as the editor works on it (rows, append, delete, swap, enabled flags)
// and of the address check, over a real settings file that is read back the way a later start would read it.
#include "conditions/ConditionList.h"
#include "settings/SettingsStore.h"
#include "web/AddressCheck.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One stored group as a hand-edited settings file would hold it.
std::string group(int index, const std::string& text, int enabled = 1)
{
    return conditionGroupText(index, text, enabled, 10 + index);
}

// The rows as "index:text+" (ticked) or "index:text-", top first; the text is the phrase part of the
// description.
std::string dumpRows(const std::vector<ConditionRow>& rows)
{
    std::string out;
    for (const auto& row : rows) {
        const std::string phrase(row.description.BeforeFirst('-').Trim().utf8_str());
        out += (out.empty() ? "" : " ") + std::to_string(row.index) + ":" + phrase + (row.enabled ? "+" : "-");
    }
    return out;
}

class ConditionListTest : public testing::Test {
protected:
    void open(const std::string& fileText)
    {
        store = reopenWithFile(home, std::move(store), fileText, &problems);
        ASSERT_TRUE(problems.empty()) << problems[0];
    }
    // The store as the next start of the program (or the next alarm check after a crash) finds it.
    std::string dumpOnDisk()
    {
        wxArrayString p;
        return dumpConditions(*openSettingsStore(home, &p));
    }
    // The stored count is at least one more than the highest stored group, no row shows an index twice
    // or one at or above the count, and the file holds what the store holds.
    void expectConsistent()
    {
        const std::string d = dumpConditions(*store);
        const int count = conditionCount(*store);
        const auto rows = conditionRows(*store);
        for (size_t r = 0; r < rows.size(); ++r) {
            EXPECT_LT(rows[r].index, count) << d;
            if (r > 0) {
                EXPECT_LT(rows[r].index, rows[r - 1].index) << d;
            }
        }
        const auto groups = storedGroupIndices(*store);
        if (!groups.empty()) {
            EXPECT_GE(count, groups.back() + 1) << d;
        }
        EXPECT_EQ(dumpOnDisk(), d);
    }

    wxInitializer wx; // the file store asks the application for its standard paths
    TempHome home;
    wxArrayString problems;
    std::unique_ptr<DurableFileConfig> store;
};

TEST(AddressCheck, AcceptsHttpAndHttpsAddressesWithAHostOnly)
{
    const struct {
        const char* address;
        bool fetchable;
    } cases[] = {
        {"http://example.com", true},
        {"https://example.com/closings?district=7#today", true},
        {"HTTPS://Example.COM/", true},
        {"http://user:secret@example.com:8080/path", true},
        {"http://127.0.0.1:65535", true},
        {"http://[::1]:8080/x", true},
        {"http://example.com:/", true},
        {"http://bücher.example/straße", true},
        {"http://example.com/a%20b", true},
        {"", false},
        {"http://", false},
        {"https://", false},
        {"http:///closings", false},
        {"http://?q=1", false},
        {"http://user@/x", false},
        {"http://:80/", false},
        {"http://[]/", false},
        {"http://[::1/", false},
        {"http://[::1]x/", false},
        {"http://[zz]/", false},
        {"http://example.com:http/", false},
        {"http://example.com:65536/", false},
        {"http://example.com:123456/", false},
        {"ftp://example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"example.com", false},
        {"www.example.com/closings", false},
        {"http:/example.com", false},
        {"http:example.com", false},
        {"httpx://example.com", false},
        {" http://example.com", false},
        {"http://example.com ", false},
        {"http://exa mple.com/", false},
        {"http://example.com/a b", false},
        {"http://example.com/\ttab", false},
        {"http://example.com/\nnext", false},
        {"http://exa<mple.com/", false},
        {"http://exa\\mple.com/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isFetchableAddress(wxString::FromUTF8(c.address)), c.fetchable) << "address: [" << c.address << "]";
    // Unicode blanks count as blanks.
    EXPECT_FALSE(isFetchableAddress(wxString::FromUTF8("http://example.com/\xc2\xa0x")));
    EXPECT_FALSE(isFetchableAddress(wxString::FromUTF8("http://example.com/\xe3\x80\x80x")));
    // Length alone does not make an address invalid.
    EXPECT_TRUE(isFetchableAddress("http://example.com/" + wxString('a', 10000)));
}

TEST_F(ConditionListTest, RowsShowStoredConditionsNewestFirstAndHideEmptyPhrases)
{
    const struct {
        const char* what;
        std::string file;
        std::string rows;
    } cases[] = {
        {"nothing stored", "", ""},
        {"three", conditionCountLine(3) + group(0, "a") + group(1, "b", 0) + group(2, "c"), "2:c+ 1:b- 0:a+"},
        {"empty phrase", conditionCountLine(3) + group(0, "a") + group(1, "") + group(2, "c"), "2:c+ 0:a+"},
        {"gap", conditionCountLine(4) + group(0, "a") + group(1, "b") + group(3, "d"), "3:d+ 1:b+ 0:a+"},
        {"count above groups", conditionCountLine(9) + group(0, "a") + group(1, "b"), "1:b+ 0:a+"},
        {"group at the count", conditionCountLine(2) + group(0, "a") + group(1, "b") + group(2, "c"), "1:b+ 0:a+"},
        {"count missing", group(0, "a"), ""},
        {"count negative: the groups stored", conditionCountLine(-3) + group(0, "a"), "0:a+"},
        {"name with a leading zero", conditionCountLine(3) + group(0, "a") + "[conditions/01]\ntext=b\n", "0:a+"},
        {"flag 2", conditionCountLine(1) + group(0, "a", 2), "0:a+"},
    };
    for (const auto& c : cases) {
        open(c.file);
        EXPECT_EQ(dumpRows(conditionRows(*store)), c.rows) << c.what;
    }
}

TEST_F(ConditionListTest, RowsCarryTheDescription)
{
    open(conditionCountLine(2) + group(0, "Center School 2 Hour Delay") +
         "[conditions/1]\ntext=Closed\nhr=3\nmin=4\ncompleteCancellation=1\nurl=https://x.example/\nenabled=0\n");
    const auto rows = conditionRows(*store);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].description, "Closed -- Complete Cancellation -- https://x.example/");
    EXPECT_EQ(rows[1].description, "Center School 2 Hour Delay -- Delay 1 hr(s), 10 min -- http://host/0");
}

TEST_F(ConditionListTest, DeleteClosesTheGapAndCommits)
{
    const std::string three = conditionCountLine(3) + group(0, "a") + group(1, "b", 0) + group(2, "c");
    const struct {
        const char* what;
        int index;
        std::string after;
    } cases[] = {
        {"bottom row", 0, "num=2 0:b- 1:c+"},
        {"middle row", 1, "num=2 0:a+ 1:c+"},
        {"top row", 2, "num=2 0:a+ 1:b-"},
    };
    for (const auto& c : cases) {
        open(three);
        EXPECT_TRUE(deleteCondition(*store, c.index)) << c.what;
        EXPECT_EQ(dumpOnDisk(), c.after) << c.what;
    }

    // The moved groups keep all their entries, not only the phrase.
    open(three);
    deleteCondition(*store, 0);
    const CancellationCondition moved(store.get(), 1);
    EXPECT_EQ(moved.text, "c");
    EXPECT_EQ(moved.hr, 3);
    EXPECT_EQ(moved.min, 12);
    EXPECT_EQ(moved.url, "http://host/2");
}

TEST_F(ConditionListTest, DeleteOutsideTheCountChangesNothing)
{
    const std::string file = conditionCountLine(2) + group(0, "a") + group(1, "b") + group(2, "beyond");
    for (int index : {-1, 2, 3}) {
        open(file);
        EXPECT_FALSE(deleteCondition(*store, index)) << index;
        EXPECT_EQ(dumpConditions(*store), "num=2 0:a+ 1:b+ 2:beyond+") << index;
    }
}

TEST_F(ConditionListTest, SwapExchangesWholeConditionsAndCommits)
{
    const std::string three =
        conditionCountLine(3) + group(0, "a") + group(1, "b", 0) +
        "[conditions/2]\ntext=c\nhr=7\nmin=8\ncompleteCancellation=1\nurl=https://c.example/\nenabled=1\n";
    // The editor's moves that reach the ends of the list: the top row down, the bottom row up.
    const struct {
        const char* what;
        int a, b;
        std::string after;
    } cases[] = {
        {"top row down", 2, 1, "num=3 0:a+ 1:c+ 2:b-"},
        {"bottom row up", 0, 1, "num=3 0:b- 1:a+ 2:c+"},
        {"bottom row to the top", 0, 2, "num=3 0:c+ 1:b- 2:a+"},
    };
    for (const auto& c : cases) {
        open(three);
        swapConditions(*store, c.a, c.b);
        EXPECT_EQ(dumpOnDisk(), c.after) << c.what;
    }

    open(three);
    swapConditions(*store, 2, 1);
    const CancellationCondition c(store.get(), 1);
    EXPECT_TRUE(c.completeCancellation);
    EXPECT_EQ(c.hr, 7);
    EXPECT_EQ(c.min, 8);
    EXPECT_EQ(c.url, "https://c.example/");
    const CancellationCondition b(store.get(), 2);
    EXPECT_FALSE(b.completeCancellation);
    EXPECT_FALSE(b.enabled);
    EXPECT_EQ(b.url, "http://host/1");
}

TEST_F(ConditionListTest, AppendGoesAfterTheCountAndEveryStoredGroup)
{
    const struct {
        const char* what;
        std::string file;
        std::string after;
    } cases[] = {
        {"empty store", "", "num=1 0:new+"},
        {"count missing", group(0, "old", 0), "num=2 0:old- 1:new+"},
        {"count 0", conditionCountLine(0) + group(0, "old", 0), "num=2 0:old- 1:new+"},
        {"count negative", conditionCountLine(-4) + group(0, "old", 0), "num=2 0:old- 1:new+"},
        {"count below the groups", conditionCountLine(1) + group(0, "a") + group(2, "c"), "num=4 0:a+ 2:c+ 3:new+"},
        {"count 3", conditionCountLine(3) + group(0, "a") + group(1, "b") + group(2, "c"),
         "num=4 0:a+ 1:b+ 2:c+ 3:new+"},
        {"count above groups", conditionCountLine(5) + group(0, "a"), "num=6 0:a+ 5:new+"},
    };
    for (const auto& c : cases) {
        open(c.file);
        appendCondition(*store, CancellationCondition(false, 1, 2, "new", "http://example.com/"));
        EXPECT_EQ(dumpOnDisk(), c.after) << c.what;
        const auto rows = conditionRows(*store);
        ASSERT_FALSE(rows.empty()) << c.what;
        EXPECT_EQ(rows[0].description, "new -- Delay 1 hr(s), 2 min -- http://example.com/") << c.what;
        EXPECT_TRUE(rows[0].enabled) << c.what;
    }
}

TEST_F(ConditionListTest, EnabledFlagsFollowTheRowsAndLeaveHiddenConditionsAlone)
{
    open(conditionCountLine(4) + group(0, "a", 0) + group(1, "", 1) + group(2, "c", 1) + group(3, "", 0));
    const auto rows = conditionRows(*store);
    ASSERT_EQ(dumpRows(rows), "2:c+ 0:a-");

    setEnabledFlags(*store, rows, {false, true});
    EXPECT_EQ(dumpOnDisk(), "num=4 0:a+ 1:+ 2:c- 3:-");

    // Fewer ticks than rows: only the rows that have one are written.
    setEnabledFlags(*store, rows, {true});
    EXPECT_EQ(dumpOnDisk(), "num=4 0:a+ 1:+ 2:c+ 3:-");
}

// Hand-edited stores: the editor's operations, done as it does them through the rows, keep the rows and
// the groups in step and the file equal to the store after each one.
TEST_F(ConditionListTest, HandEditedStoresStayConsistentUnderEditing)
{
    const struct {
        const char* what;
        std::string file;
        std::string stored;
        std::string rows;
    } cases[] = {
        {"count above groups", conditionCountLine(7) + group(0, "a") + group(1, "b") + group(2, "c"),
         "num=7 0:x+ 1:b- 6:c-", "6:c- 1:b- 0:x+"},
        {"gaps", conditionCountLine(6) + group(0, "a") + group(2, "b") + group(5, "c"), "num=6 1:x+ 4:b- 5:c-",
         "5:c- 4:b- 1:x+"},
        {"empty phrase", conditionCountLine(4) + group(0, "a") + group(1, "") + group(2, "b") + group(3, "c"),
         "num=4 0:+ 1:x+ 2:b- 3:c-", "3:c- 2:b- 1:x+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.file);
        // Untick every row.
        auto rows = conditionRows(*store);
        setEnabledFlags(*store, rows, std::vector<bool>(rows.size(), false));
        expectConsistent();
        // Delete the bottom row ("a").
        rows = conditionRows(*store);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_TRUE(deleteCondition(*store, rows[2].index));
        expectConsistent();
        // Add "x" (the top row) and move it down one row.
        appendCondition(*store, CancellationCondition(false, 0, 5, "x", "http://x.example/"));
        expectConsistent();
        rows = conditionRows(*store);
        ASSERT_EQ(rows.size(), 3u);
        swapConditions(*store, rows[0].index, rows[1].index);
        expectConsistent();
        // Move the bottom row ("b") up.
        rows = conditionRows(*store);
        swapConditions(*store, rows[2].index, rows[1].index);
        expectConsistent();
        EXPECT_EQ(dumpConditions(*store), c.stored);
        EXPECT_EQ(dumpRows(conditionRows(*store)), c.rows);
    }
}

// The editor's operations save while the file may have been edited by hand since the last save: the
// groups the program renumbers or rewrites are the program's, whole, and everything else keeps the edit.
TEST_F(ConditionListTest, EditorOperationsKeepEditsMadeToTheFileMeanwhile)
{
    const std::string file =
        "hour=6\nminute=30\n" + conditionCountLine(3) + group(0, "a") + group(1, "b", 0) + group(2, "c");
    auto edit = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    using Operation = std::function<void(wxConfigBase&)>;
    const Operation deleteBottom = [](wxConfigBase& c) { EXPECT_TRUE(deleteCondition(c, 0)); };
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> byHand;
        Operation operation;
        std::string after;
        long minute;
    } cases[] = {
        {"Delete, and the alarm time edited", [&](const std::string& f) { return edit(f, "minute=30", "minute=45"); },
         deleteBottom, "num=2 0:b- 1:c+", 45},
        {"Delete, and a phrase edited in a group below the one deleted",
         [&](const std::string& f) { return edit(f, "text=a", "text=a2"); },
         [](wxConfigBase& c) { EXPECT_TRUE(deleteCondition(c, 2)); }, "num=2 0:a2+ 1:b-", 30},
        {"Delete, and an entry added to a group it moves: the moved group is the program's, whole",
         [&](const std::string& f) { return edit(f, "text=c", "note=mine\ntext=c"); }, deleteBottom, "num=2 0:b- 1:c+",
         30},
        {"Delete, and the group it moves enabled by hand: the moved group is the program's",
         [&](const std::string& f) {
             return edit(f,
                         "text=b\nhr=2\nmin=11\ncompleteCancellation=0\nurl=http://host/1\n"
                         "enabled=0",
                         "text=b\nhr=2\nmin=11\ncompleteCancellation=0\nurl=http://host/1\n"
                         "enabled=1");
         },
         deleteBottom, "num=2 0:b- 1:c+", 30},
        {"Up, and a condition added by hand",
         [&](const std::string& f) { return edit(f, "num=3", "num=4") + group(3, "d"); },
         [](wxConfigBase& c) { swapConditions(c, 0, 1); }, "num=4 0:b- 1:a+ 2:c+ 3:d+", 30},
        {"Down, and the alarm time edited", [&](const std::string& f) { return edit(f, "minute=30", "minute=45"); },
         [](wxConfigBase& c) { swapConditions(c, 2, 1); }, "num=3 0:a+ 1:c+ 2:b-", 45},
        {"Add, and a condition enabled by hand",
         [&](const std::string& f) { return edit(f, "url=http://host/1\nenabled=0", "url=http://host/1\nenabled=1"); },
         [](wxConfigBase& c) { appendCondition(c, CancellationCondition(false, 0, 5, "new", "http://x.example/")); },
         "num=4 0:a+ 1:b+ 2:c+ 3:new+", 30},
        {"the ticks, and a phrase edited: the phrase stays, the ticks are the program's",
         [&](const std::string& f) { return edit(f, "text=b", "text=b2"); },
         [](wxConfigBase& c) {
             setEnabledFlags(c, conditionRows(c), {false, true, false});
         },
         "num=3 0:a- 1:b2+ 2:c-", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(file);
        home.writeFile("config/Belfrost.conf", c.byHand(readWholeFile(home.configFile())));
        c.operation(*store);
        EXPECT_EQ(dumpOnDisk(), c.after);
        EXPECT_EQ(dumpConditions(*store), c.after);
        EXPECT_EQ(store->ReadLong("minute", -1), c.minute);
    }
}

// Stored counts below 0 or above 10000 (hand-edited, or left by an older build's overflow) are read as the
// groups stored, with one log line; a count from 0 to 10000 is taken as it is, and one that is not a number
// as no count.
TEST_F(ConditionListTest, CountsOutsideTheRangeAreReadAsTheGroupsStored)
{
    const std::string three = group(0, "a") + group(1, "b") + group(3, "d");
    const std::string all = "3:d+ 1:b+ 0:a+";
    const char* const threeUsed = " is not between 0 and 10000: the 3 conditions stored are used.";
    const struct {
        std::string count;
        std::string groups;
        int read;
        std::string rows;
        std::string logged; // "" when nothing is to be said
    } cases[] = {
        {"2147483647", three, 4, all, "The stored number of conditions, 2147483647," + std::string(threeUsed)},
        {"2000000000", three, 4, all, threeUsed},
        {"2000000", three, 4, all, threeUsed},
        {"10001", three, 4, all, threeUsed},
        {"99999999999999999999", three, 4, all, threeUsed},
        {"-1", three, 4, all, threeUsed},
        {"-2147483648", three, 4, all, threeUsed},
        {"-3", group(2, "c"), 3, "2:c+",
         "The stored number of conditions, -3, is not between 0 and 10000: the 1 "
         "condition stored is used."},
        {"2000000", "", 0, "", "the 0 conditions stored are used."},
        {"10000", three, 10000, all, ""},
        {"0", three, 0, "", ""},
        {"2", three, 2, "1:b+ 0:a+", ""},
        {"two", three, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        open("[conditions]\nnum=" + c.count + "\n" + c.groups);
        EXPECT_EQ(conditionCount(*store), c.read);
        EXPECT_EQ(dumpRows(conditionRows(*store)), c.rows);
        const std::string logged(conditionCountProblem(*store).utf8_str());
        if (c.logged.empty())
            EXPECT_EQ(logged, "");
        else
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
}

// A store that fails past a number of look-ups, so that an operation that counts up to the stored count
// instead of going through the groups stored fails at once.
class LookupLimitedStore : public DurableFileConfig {
public:
    LookupLimitedStore(const wxString& file, wxArrayString* problems, int limit)
        : DurableFileConfig(file, "", problems), m_limit(limit)
    {
    }
    bool HasGroup(const wxString& name) const override { return count(), DurableFileConfig::HasGroup(name); }
    bool HasEntry(const wxString& name) const override { return count(), DurableFileConfig::HasEntry(name); }
    bool RenameGroup(const wxString& from, const wxString& to) override
    {
        return count(), DurableFileConfig::RenameGroup(from, to);
    }

protected:
    bool DoReadString(const wxString& key, wxString* value) const override
    {
        return count(), DurableFileConfig::DoReadString(key, value);
    }
    bool DoReadLong(const wxString& key, long* value) const override
    {
        return count(), DurableFileConfig::DoReadLong(key, value);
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

// "Add" and "Delete" work from the groups stored whatever the count says: an Add after a count of 2147483647
// does not overflow (which hid every condition), and a Delete does not walk up to a count of two thousand
// million (which froze the window for most of an hour).
TEST_F(ConditionListTest, AddAndDeleteWorkFromTheGroupsStoredWhateverTheCount)
{
    const std::string three = group(0, "a") + group(1, "b") + group(2, "c");
    for (const char* count : {"2147483647", "2000000000", "2000000", "-5", "99999999999999999999"}) {
        SCOPED_TRACE(count);
        const std::string file = "[conditions]\nnum=" + std::string(count) + "\n" + three;
        open(file);
        appendCondition(*store, CancellationCondition(false, 0, 5, "new", "http://x.example/"));
        EXPECT_EQ(dumpOnDisk(), "num=4 0:a+ 1:b+ 2:c+ 3:new+");
        EXPECT_EQ(dumpRows(conditionRows(*store)), "3:new+ 2:c+ 1:b+ 0:a+");

        store.reset();
        home.writeFile("config/Belfrost.conf", file);
        {
            LookupLimitedStore limited(home.configFile(), &problems, 100);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(deleteCondition(limited, 0));
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_LT(took, std::chrono::seconds(1));
            std::cout << "figures: Delete with a stored count of " << count << " took "
                      << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " us\n";
        }
        EXPECT_EQ(dumpOnDisk(), "num=2 0:b+ 1:c+");
        EXPECT_FALSE(deleteCondition(*openSettingsStore(home, &problems), 2));
    }
}

// An appended condition needs its index and the new count to be ints: when the groups stored reach the top
// of that range, they are numbered afresh from 0 first, in their order, and nothing is hidden or lost.
TEST_F(ConditionListTest, AddNumbersTheGroupsAfreshRatherThanOverflow)
{
    const std::string top = "[conditions/2147483646]\ntext=z\nenabled=1\n";
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"a group just below the top", conditionCountLine(3) + group(0, "a") + top},
        {"a group at the top", conditionCountLine(1) + group(0, "a") + "[conditions/2147483647]\ntext=z\nenabled=1\n"},
        {"a count at the top and a group just below", "[conditions]\nnum=2147483647\n" + group(0, "a") + top},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.file);
        appendCondition(*store, CancellationCondition(false, 0, 5, "new", "http://x.example/"));
        EXPECT_EQ(dumpOnDisk(), "num=3 0:a+ 1:z+ 2:new+");
        EXPECT_EQ(dumpRows(conditionRows(*store)), "2:new+ 1:z+ 0:a+");
        expectConsistent();
    }
}

} // namespace

// The editor and the fetcher ask the same check; a refused address comes with the reason the
// log and the editor show.
TEST(AddressCheck, SaysWhyAnAddressIsRefused)
{
    const struct {
        const char* address;
        const char* reason;
    } cases[] = {
        {"", "no address"},
        {"www.example.com/closings", "not an http:// or https:// address"},
        {"ftp://example.com/", "not an http:// or https:// address"},
        {"http:///closings", "no host name in the address"},
        {"http://user@/x", "no host name in the address"},
        {"http://exa mple.com/", "address contains a space"},
        {"http://example.com/\tx", "address contains a control character"},
        {"http://example.com:99999/", "the port is not a number from 0 to 65535"},
        {"http://example.com:8o/", "the port is not a number from 0 to 65535"},
        {"http://[zz::1]/", "the address in brackets is not an IP address"},
        {"http://exa<mple.com/", "the host name contains a character no host name has"},
        {"HTTPS://Example.COM:443/a?b#c", ""},
        {"http://[::1]:8080/", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addressProblem(c.address).utf8_string(), c.reason) << c.address;
        EXPECT_EQ(isFetchableAddress(c.address), std::string(c.reason).empty()) << c.address;
    }
}
