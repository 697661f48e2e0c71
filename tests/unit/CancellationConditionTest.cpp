// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of one condition's loading, writing and description over a real settings file, including the
// inputs a user can paste into the editor, read back as a later start of the program reads them.
#include "conditions/CancellationCondition.h"
#include "conditions/ConditionList.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Checks how a condition is loaded, written and described, through a real settings file rather
// than a fake one. A test gives open() the raw file text, builds a CancellationCondition from the
// shared store or writes one into it, and then calls reopen(), which saves that store and reads
// the same home directory through a second one. Assertions on the second store therefore see what
// reached the disk, not what the first still holds in memory. open() has to come first, because
// the store pointer starts out null, and calling it again replaces the file for the next table
// row.
class CancellationConditionTest : public testing::Test {
protected:
    // Can be called repeatedly in one test: the previous store is handed over and replaced by one
    // over the new text. A fatal assertion in here returns from open() alone, so the calling test
    // still goes on to its next statement.
    void open(const std::string& fileText)
    {
        // The old store is moved in, so the fixture gives up its ownership before the new one is
        // assigned.
        store = reopenWithFile(home, std::move(store), fileText, &problems);
        ASSERT_TRUE(problems.empty()) << problems[0];
    }
    // Saves the store and opens the file afresh.
    std::unique_ptr<DurableFileConfig> reopen()
    {
        // Without the commit the second store would read the file as open() left it, and checks of
        // written values would fail. EXPECT is used because gtest's fatal assertions cannot appear
        // in a function that returns a value.
        EXPECT_TRUE(settings::commit(*store));
        wxArrayString p;
        return openSettingsStore(home, &p);
    }
    // Reads the raw number, past the condition's own loading, so a test can tell a stored 1 from a
    // stored 2 where the loaded flag would be true for both.
    long readLong(wxConfigBase& config, const wxString& key)
    {
        // A value that no test here stores, so a missing entry shows up as -999 and cannot be
        // mistaken for a real value or for the default of -1.
        long v = -999;
        EXPECT_TRUE(config.Read(key, &v)) << key;
        return v;
    }

    wxInitializer wx; // the file store asks the application for its standard paths
    TempHome home;
    wxArrayString problems;
    // Declared last and so destroyed first, while the home directory and the wx library it depends
    // on still exist.
    std::unique_ptr<DurableFileConfig> store;
};

// Compares as UTF-8 bytes, which makes the check independent of the locale and prints readable
// text when a comparison fails.
std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

// The state of a condition that is not in the file. With no cancellation flag the description
// takes its delay form, and the empty phrase and address leave just the separators around the two
// -1 values.
void expectAbsent(const CancellationCondition& c)
{
    EXPECT_EQ(c.hr, -1);
    EXPECT_EQ(c.min, -1);
    EXPECT_FALSE(c.completeCancellation);
    EXPECT_FALSE(c.enabled);
    EXPECT_TRUE(c.text.empty());
    EXPECT_TRUE(c.url.empty());
    EXPECT_EQ(c.GetDescription(), " -- Delay -1 hr(s), -1 min -- ");
}

TEST_F(CancellationConditionTest, AConditionWithoutAPhraseEntryLoadsAsAbsent)
{
    // Group 1 has every entry but the phrase; index 2 is the count; 5 is far beyond it.
    open("[conditions]\nnum=2\n[conditions/0]\ntext=a\nhr=1\nmin=2\ncompleteCancellation=1\nurl=http://x/\n"
         "enabled=1\n[conditions/1]\nhr=1\nmin=2\ncompleteCancellation=1\nurl=http://x/\nenabled=1\n");
    // Index 1 lies below the count of 2 and has enabled=1, yet it must load as absent: the phrase
    // entry decides, not the count or the other entries.
    for (int index : {1, 2, 5}) {
        SCOPED_TRACE(index);
        expectAbsent(CancellationCondition(store.get(), index));
    }
}

TEST_F(CancellationConditionTest, PresentPhraseLoadsWhatIsThereAndDefaultsTheRest)
{
    // The rows separate an empty entry from a missing one: "text=" with nothing after it still
    // counts as a phrase, so hr=4 and the rest are loaded. An unreadable number costs that field
    // alone: "hr=two" gives -1 while min=5 in the same group is kept. A flag of 2 reads as true.
    const struct {
        const char* what;
        const char* group;
        int hr, min;
        bool complete, enabled;
        const char* text;
        const char* url;
    } cases[] = {
        {"all entries", "text=Closed\nhr=2\nmin=30\ncompleteCancellation=0\nurl=http://x/\nenabled=1\n", 2, 30, false,
         true, "Closed", "http://x/"},
        {"empty phrase", "text=\nhr=4\nmin=5\ncompleteCancellation=1\nurl=http://y/\nenabled=1\n", 4, 5, true, true, "",
         "http://y/"},
        {"only the phrase", "text=Closed\n", -1, -1, false, false, "Closed", ""},
        {"flags of 2", "text=t\ncompleteCancellation=2\nenabled=2\n", -1, -1, true, true, "t", ""},
        {"number that is not one", "text=t\nhr=two\nmin=5\n", -1, 5, false, false, "t", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(std::string("[conditions]\nnum=1\n[conditions/0]\n") + c.group);
        const CancellationCondition loaded(store.get(), 0);
        EXPECT_EQ(loaded.hr, c.hr);
        EXPECT_EQ(loaded.min, c.min);
        EXPECT_EQ(loaded.completeCancellation, c.complete);
        EXPECT_EQ(loaded.enabled, c.enabled);
        EXPECT_EQ(loaded.text, c.text);
        EXPECT_EQ(loaded.url, c.url);
    }
}

TEST_F(CancellationConditionTest, AppendWritesAfterTheCountAndEveryStoredGroup)
{
    // The new index is the larger of the count and the first index after the stored groups. With
    // group 0 stored, a count that is missing, 0 or -2 gives index 1; a count of 3 gives index 3,
    // although groups 1 and 2 do not exist.
    const struct {
        const char* what;
        const char* count; // the [conditions] section, if any
        int target;
        // The new count is one more than the index written, so a wrong count is put right by the
        // append: from -2 straight to 2.
        long countAfter;
    } cases[] = {
        {"count missing", "", 1, 2},
        {"count 0", "[conditions]\nnum=0\n", 1, 2},
        {"count negative", "[conditions]\nnum=-2\n", 1, 2},
        {"count 3", "[conditions]\nnum=3\n", 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The group 0 already stored is never overwritten, whatever the count says.
        open(std::string(c.count) + "[conditions/0]\ntext=old\nhr=9\nmin=9\ncompleteCancellation=1\nurl=http://o/\n"
                                    "enabled=0\n");
        // Index -1 asks for an append. The constructor is given no enabled flag, and the checks
        // below expect the new condition to be enabled.
        CancellationCondition(false, 1, 15, "new", "http://n/").WriteConfig(store.get(), -1);
        auto again = reopen();
        EXPECT_EQ(readLong(*again, "/conditions/num"), c.countAfter);
        const CancellationCondition written(again.get(), c.target);
        EXPECT_EQ(written.text, "new");
        EXPECT_EQ(written.hr, 1);
        EXPECT_EQ(written.min, 15);
        EXPECT_FALSE(written.completeCancellation);
        EXPECT_EQ(written.url, "http://n/");
        EXPECT_TRUE(written.enabled);
        // The stored flags are also checked as raw numbers, since loading them as true or false
        // would hide a value other than 0 or 1.
        EXPECT_EQ(readLong(*again, conditionKey(c.target, "enabled")), 1);
        EXPECT_EQ(readLong(*again, conditionKey(c.target, "completeCancellation")), 0);
        const CancellationCondition kept(again.get(), 0);
        EXPECT_EQ(kept.text, "old");
        EXPECT_EQ(kept.hr, 9);
        EXPECT_EQ(kept.url, "http://o/");
    }
}

// An append raises the count, but a write at a given index does not, even at index 2, which is the
// count itself, or at 5, which leaves a gap. Both conditions can still be loaded by index because
// loading does not consult the count.
TEST_F(CancellationConditionTest, WriteAtAnIndexLeavesTheCountAlone)
{
    open("[conditions]\nnum=2\n");
    CancellationCondition(true, 0, 0, "far", "http://f/").WriteConfig(store.get(), 5);
    CancellationCondition(true, 0, 0, "at count", "http://f/").WriteConfig(store.get(), 2);
    auto again = reopen();
    EXPECT_EQ(readLong(*again, "/conditions/num"), 2);
    EXPECT_EQ(CancellationCondition(again.get(), 5).text, "far");
    EXPECT_EQ(CancellationCondition(again.get(), 2).text, "at count");
}

// Loading turns 2 into true, and writing the loaded condition back to the same group stores true
// as 1, so the original number is not preserved.
TEST_F(CancellationConditionTest, FlagsOfTwoReadTrueAndWriteBackAsOne)
{
    open("[conditions]\nnum=1\n[conditions/0]\ntext=t\nhr=1\nmin=2\ncompleteCancellation=2\nurl=u\nenabled=2\n");
    CancellationCondition(store.get(), 0).WriteConfig(store.get(), 0);
    auto again = reopen();
    EXPECT_EQ(readLong(*again, "/conditions/0/completeCancellation"), 1);
    EXPECT_EQ(readLong(*again, "/conditions/0/enabled"), 1);
}

// Needs no fixture, because the conditions are built from values and no settings file is involved.
TEST(CancellationConditionDescription, ReadsPhraseDelayOrCancellationAndAddress)
{
    // A complete cancellation hides the delay, so 5 and 45 give the same text as -1 and -1. The
    // row with "%d %s" shows that the phrase is inserted as plain text: used as a format string,
    // it would consume arguments. An empty address still leaves its separator at the end.
    const struct {
        CancellationCondition condition;
        const char* description;
    } cases[] = {
        {{false, 2, 30, "Center School 2 Hour Delay", "http://x.example/"},
         "Center School 2 Hour Delay -- Delay 2 hr(s), 30 min -- http://x.example/"},
        {{false, 0, 0, "Zero", "http://x/"}, "Zero -- Delay 0 hr(s), 0 min -- http://x/"},
        {{true, 5, 45, "Closed", "https://x/"}, "Closed -- Complete Cancellation -- https://x/"},
        {{true, -1, -1, "Closed", "https://x/"}, "Closed -- Complete Cancellation -- https://x/"},
        {{false, 1, 5, "No address", ""}, "No address -- Delay 1 hr(s), 5 min -- "},
        {{false, 1, 5, "100% sure %d %s", "http://x/%20"}, "100% sure %d %s -- Delay 1 hr(s), 5 min -- http://x/%20"},
        {{false, 2, 0, "Center School 2 Hour Delay", "http://x/", MatchMode::Loose},
         "Center School 2 Hour Delay (any case) -- Delay 2 hr(s), 0 min -- http://x/"},
        {{true, 0, 0, "Closed", "http://x/", MatchMode::Loose},
         "Closed (any case) -- Complete Cancellation -- http://x/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.condition.GetDescription(), wxString(c.description));
}

// What a user can type or paste: stored as given and the same after the file is read again.
TEST_F(CancellationConditionTest, PastedTextRoundTripsThroughTheFile)
{
    // The address prefix has 19 characters, so 9981 more make 10,000. For wxString the character
    // comes before the repeat count, the reverse of std::string, and the assertion below guards
    // the result.
    const wxString longAddress = "http://example.com/" + wxString('q', 10000 - 19);
    ASSERT_EQ(longAddress.length(), 10000u);
    // These rows hold characters that mean something in a line-based settings file. Written raw, a
    // newline would end the entry, "[conditions/9]" could open another group, and blanks at the
    // ends could be trimmed, so the store has to escape them and undo that when reading.
    const struct {
        const char* what;
        wxString text;
        wxString url;
    } cases[] = {
        {"quotes", "\"Snow\" day 'closed'", "http://x/?a=\"b\""},
        {"slashes", "a/b\\c\\\\d \\n", "http://x/a\\b"},
        {"percent", "100% %s %d %20 %PATH%", "http://x/a%20b%zz"},
        {"newlines and tabs", "line one\nline two\r\n\tthree", "http://x/"},
        {"blanks at the ends", "  padded phrase  ", "http://x/"},
        {"only blanks", "   ", "http://x/"},
        {"config syntax", "[conditions/9]\n#x=y ;z", "http://x/;#="},
        {"non-ASCII", wxString::FromUTF8("éé Straße 中文 🌨"), wxString::FromUTF8("http://bücher.example/中")},
        {"10,000-character address", "long", longAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty file for each row makes the append land at index 0, which is the index read
        // back below.
        open("");
        CancellationCondition(false, 1, 2, c.text, c.url).WriteConfig(store.get(), -1);
        auto again = reopen();
        const CancellationCondition read(again.get(), 0);
        EXPECT_EQ(u8(read.text), u8(c.text));
        EXPECT_EQ(u8(read.url), u8(c.url));
        EXPECT_EQ(u8(read.GetDescription()), u8(c.text + " -- Delay 1 hr(s), 2 min -- " + c.url));
    }
}

// "$NAME" and a backslash before "$" or "%" are what the library's stores treat as environment
// variables when reading; a phrase holding them must still come back as written.
TEST_F(CancellationConditionTest, DollarSignsAndEscapesRoundTripThroughTheFile)
{
    // Where HOME is set, a read that expands variables would return a directory in place of the
    // name. The last two rows hold one real backslash each, which unescaping on read could drop.
    const struct {
        const char* what;
        wxString text;
    } cases[] = {
        {"variable", "Closed $HOME"},
        {"braced variable", "Price ${HOME}"},
        {"escaped dollar", "a\\$b"},
        {"escaped percent", "50\\% off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open("");
        CancellationCondition(false, 1, 2, c.text, "http://x/" + c.text).WriteConfig(store.get(), -1);
        // Reading from the unsaved store first tells a fault in reading or writing values apart
        // from one in saving and parsing the file.
        EXPECT_EQ(u8(CancellationCondition(store.get(), 0).text), u8(c.text)) << "read before saving";
        auto again = reopen();
        const CancellationCondition read(again.get(), 0);
        EXPECT_EQ(u8(read.text), u8(c.text));
        EXPECT_EQ(u8(read.url), u8("http://x/" + c.text));
    }
}

// The search of a stored condition: a file written before the loose search existed has no "match" entry and
// keeps its exact search; a damaged entry is exact too, and said once in the start-up lines, not at every read.
TEST_F(CancellationConditionTest, MatchEntryGivesTheSearch)
{
    const struct {
        const char* what;
        // Each nonempty entry must start with "match=" and end with a newline, because the
        // expected message below is cut out of it by position.
        const char* entry; // the line under the group, or "" for none
        MatchMode mode;
        // True when an entry exists but is neither 0 nor 1. A missing entry is not unknown,
        // whereas an empty one is, though both give the exact search.
        bool unknown;
    } cases[] = {
        {"no entry", "", MatchMode::Exact, false},
        {"0", "match=0\n", MatchMode::Exact, false},
        {"1", "match=1\n", MatchMode::Loose, false},
        {"2", "match=2\n", MatchMode::Exact, true},
        {"-1", "match=-1\n", MatchMode::Exact, true},
        {"a word", "match=loose\n", MatchMode::Exact, true},
        {"empty", "match=\n", MatchMode::Exact, true},
        {"a fraction", "match=1.5\n", MatchMode::Exact, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(std::string("[conditions]\nnum=1\n[conditions/0]\ntext=Center School\nhr=2\nmin=0\n"
                         "completeCancellation=0\nurl=http://x/\nenabled=1\n") + c.entry);
        const CancellationCondition loaded(store.get(), 0);
        EXPECT_EQ(loaded.match, c.mode);
        EXPECT_EQ(loaded.GetDescription().Contains("(any case)"), c.mode == MatchMode::Loose);
        // The loaded condition shows just the search in effect. Whether that came from a damaged
        // entry is told by this separate lookup.
        const StoredMatch stored = storedMatchMode(*store, 0);
        EXPECT_EQ(stored.mode, c.mode);
        EXPECT_EQ(stored.unknown, c.unknown);
        const std::vector<wxString> lines = unknownMatchModeLines(*store);
        if (c.unknown) {
            ASSERT_EQ(lines.size(), 1u);
            // Cuts the raw value out of the entry by dropping the 6 characters of "match=" and the
            // final newline. "match=1.5\n" has 10 characters, so 10 - 7 = 3 remain, "1.5";
            // "match=\n" has 7, which leaves nothing between the equals sign and the comma.
            EXPECT_EQ(u8(lines[0]), "The condition \"Center School\" has match=" +
                                        std::string(c.entry).substr(6, std::string(c.entry).size() - 7) +
                                        ", which is not a search Belfrost knows; its phrase is looked for exactly "
                                        "as written.");
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(CancellationConditionTest, TheSearchIsWrittenAndReadBack)
{
    for (const MatchMode mode : {MatchMode::Exact, MatchMode::Loose}) {
        SCOPED_TRACE(static_cast<int>(mode));
        open("");
        CancellationCondition(false, 1, 2, "Closed", "http://x/", mode).WriteConfig(store.get(), -1);
        auto again = reopen();
        // The enum's own number is what the file holds, so renumbering MatchMode would change the
        // meaning of files already written.
        EXPECT_EQ(readLong(*again, "/conditions/0/match"), static_cast<long>(mode));
        EXPECT_EQ(CancellationCondition(again.get(), 0).match, mode);
    }
    // Moving a condition keeps its search; a damaged entry moves as the exact search it reads as.
    open("[conditions]\nnum=2\n[conditions/0]\ntext=a\nmatch=1\n[conditions/1]\ntext=b\nmatch=9\n");
    // Condition "a" goes from index 0 to 1 with its loose search. Condition "b" goes to index 0,
    // where its unknown 9 is written as 0, so there is nothing left to report after the swap.
    swapConditions(*store, 0, 1);
    auto again = reopen();
    EXPECT_EQ(CancellationCondition(again.get(), 1).match, MatchMode::Loose);
    EXPECT_EQ(readLong(*again, "/conditions/0/match"), 0);
    EXPECT_TRUE(unknownMatchModeLines(*again).empty());
}

} // namespace
