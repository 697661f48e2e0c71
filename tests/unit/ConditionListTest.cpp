// Tests of the stored list of conditions as the editor works on it (rows, append, delete, swap, enabled flags)
// and of the address check, over a real settings file that is read back the way a later start would read it.
#include "conditions/ConditionList.h"
#include "web/AddressCheck.h"
#include "settings/SettingsStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <memory>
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
        {"count negative", conditionCountLine(-3) + group(0, "a"), ""},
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
        {"count 3", conditionCountLine(3) + group(0, "a") + group(1, "b") + group(2, "c"), "num=4 0:a+ 1:b+ 2:c+ 3:new+"},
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
        {"count above groups", conditionCountLine(7) + group(0, "a") + group(1, "b") + group(2, "c"), "num=7 0:x+ 1:b- 6:c-",
         "6:c- 1:b- 0:x+"},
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
