// SPDX-License-Identifier: GPL-3.0-or-later
// The line protocol between the GUI and the check program: escaping, requests and events.
#include "alarm/CheckProtocol.h"
#include "conditions/ConditionList.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <wx/memconf.h>

#include <vector>

namespace {

// The two escaped bytes C3 A9 are the UTF-8 form of one accented letter. FromUTF8 decodes them
// explicitly, so the phrase does not depend on the locale that converts plain narrow literals.
const wxString kCafe = wxString::FromUTF8("Caf\xC3\xA9 ferm\xC3\xA9");

// Comparing UTF-8 bytes as std::string keeps non-ASCII text exact and lets a failed expectation or
// a trace print it readably.
std::string utf8(const wxString& s)
{
    return s.utf8_string();
}

// Tabs separate the fields of a line and a newline ends it, so an escaped field may hold neither,
// and unescaping must give back the original text.
TEST(CheckProtocolTest, FieldsSurviveEscapingAndHoldNoRawSeparators)
{
    // The awkward entries are those with backslashes: a real backslash followed by the letter t
    // must come back as two characters, not as a tab, which works only if the backslash itself is
    // escaped too.
    const std::vector<wxString> fields{
        "", "plain", "a\tb", "line1\nline2\r\n", "back\\slash", "\\t is not a tab", "\\", "\t\t", kCafe,
        wxString::FromUTF8("\xE2\x80\x94 \xF0\x9F\x94\x94"), "ends with a backslash\\",
    };
    for (const wxString& field : fields) {
        SCOPED_TRACE(utf8(field));
        const wxString escaped = escapeField(field);
        EXPECT_EQ(escaped.find_first_of("\t\n\r"), wxString::npos);
        wxString back;
        // A failed decode ends the test here, because the comparison below means nothing unless
        // back was filled.
        ASSERT_TRUE(unescapeField(escaped, &back));
        EXPECT_EQ(utf8(back), utf8(field));
    }
    // A round trip would pass with any reversible scheme, so this pins the exact one: backslash,
    // tab, newline and carriage return each become a backslash plus one character.
    EXPECT_EQ(utf8(escapeField("a\\b\tc\nd\re")), "a\\\\b\\tc\\nd\\re");
}

TEST(CheckProtocolTest, MalformedFieldsAreRejected)
{
    // The cases are a backslash with nothing after it, an unknown escape, the three raw
    // separators, and a capital T, since escape letters are case-sensitive.
    for (const char* escaped : {"lone\\", "\\x", "raw\ttab", "raw\nline", "raw\rreturn", "\\T"}) {
        SCOPED_TRACE(escaped);
        // The marker text shows that a failed decode leaves the caller's string as it was, rather
        // than half filled.
        wxString field = "untouched";
        EXPECT_FALSE(unescapeField(escaped, &field));
        EXPECT_EQ(field, "untouched");
    }
}

TEST(CheckProtocolTest, EventsRoundTrip)
{
    // Delay, cancellation mark and description get telling values here so that the zero, false and
    // empty checks on the decoded event prove they were left out of the line.
    CheckResult match;
    match.kind = CheckResult::Kind::Match;
    match.index = 7;
    match.delayMinutes = 150;
    match.completeCancellation = true;
    match.notChecked = 2;
    match.description = kCafe + " -- Delay 2 hr(s), 30 min -- http://x/\tq";
    CheckResult noMatch;
    noMatch.notChecked = 3;
    // Its notChecked stays at the default, because a countmissing line carries no number; one that
    // does is refused in the garbage test below.
    CheckResult countMissing;
    countMissing.kind = CheckResult::Kind::CountMissing;

    struct Case {
        wxString line;
        CheckEvent::Kind kind;
        wxString text;
    };
    // Log texts may start with a newline or hold tabs and backslashes, and an empty text is still
    // a valid event, so these go through the escaping as well.
    const std::vector<Case> textCases{
        {logEventLine("\nCould not fetch http://a/b: HTTP 404."), CheckEvent::Kind::Log,
         "\nCould not fetch http://a/b: HTTP 404."},
        {logEventLine("\n" + kCafe + "\ttab\\"), CheckEvent::Kind::Log, "\n" + kCafe + "\ttab\\"},
        {logEventLine(""), CheckEvent::Kind::Log, ""},
        {labelEventLine("CONNECTION FAILURE"), CheckEvent::Kind::Label, "CONNECTION FAILURE"},
    };
    for (const Case& c : textCases) {
        SCOPED_TRACE(utf8(c.line));
        // BeforeLast returns an empty string when there is no newline, so the ending is checked
        // before it is stripped; the decoder takes a line without its newline.
        ASSERT_TRUE(c.line.EndsWith("\n"));
        CheckEvent event;
        ASSERT_TRUE(decodeCheckEvent(c.line.BeforeLast('\n'), &event));
        EXPECT_EQ(event.kind, c.kind);
        EXPECT_EQ(utf8(event.text), utf8(c.text));
    }

    CheckEvent fetch;
    ASSERT_TRUE(decodeCheckEvent(fetchEventLine(4, false, "timed out after 9 s").BeforeLast('\n'), &fetch));
    EXPECT_EQ(fetch.kind, CheckEvent::Kind::Fetch);
    EXPECT_EQ(fetch.index, 4);
    EXPECT_FALSE(fetch.fetchOk);
    EXPECT_EQ(fetch.text, "timed out after 9 s");
    // The same event object is decoded into again, so the failed state and index 4 of the previous
    // line must both be overwritten. The empty reason still takes up a field: a fetch line without
    // that last tab is refused.
    ASSERT_TRUE(decodeCheckEvent(fetchEventLine(0, true, "").BeforeLast('\n'), &fetch));
    EXPECT_TRUE(fetch.fetchOk);
    EXPECT_EQ(fetch.index, 0);

    // The kind and notChecked are compared for all three results, but the index only for a match,
    // the one result line that has a place for it.
    for (const CheckResult& result : {match, noMatch, countMissing}) {
        const wxString line = resultEventLine(result);
        SCOPED_TRACE(utf8(line));
        CheckEvent event;
        ASSERT_TRUE(decodeCheckEvent(line.BeforeLast('\n'), &event));
        EXPECT_EQ(event.kind, CheckEvent::Kind::Result);
        EXPECT_EQ(event.result.kind, result.kind);
        EXPECT_EQ(event.result.notChecked, result.notChecked);
        // A match names its condition only: what it does comes from the list the GUI sent.
        if (result.kind == CheckResult::Kind::Match) {
            EXPECT_EQ(event.result.index, result.index);
            EXPECT_EQ(event.result.delayMinutes, 0);
            EXPECT_FALSE(event.result.completeCancellation);
            EXPECT_EQ(utf8(event.result.description), "");
        }
    }
}

TEST(CheckProtocolTest, AnswersRoundTrip)
{
    // The answers differ in which fields are filled, so a decoder that swapped or dropped one
    // would fail on at least some of them. This one has newlines, a tab and a trailing backslash
    // in its first lines.
    CheckAnswer hint;
    hint.reached = true;
    hint.looseMatch = "CENTER SCHOOL - 2 HOUR DELAY";
    hint.firstLines = "Closings\n" + kCafe + "\ttab\\";
    CheckAnswer found;
    found.reached = true;
    found.found = true;
    found.line = "Today: Center School 2 Hour Delay";
    // Copied from found, then changed, so only the search mode and a loose match containing a
    // newline set it apart.
    CheckAnswer foundLoosely = found;
    foundLoosely.mode = MatchMode::Loose;
    foundLoosely.looseMatch = "CENTER SCHOOL\n2-HOUR DELAY";
    CheckAnswer scripted;
    scripted.reached = true;
    scripted.mode = MatchMode::Loose;
    scripted.builtByScript = true;
    CheckAnswer failed;
    failed.reason = "connection refused";
    for (const CheckAnswer& a : {hint, found, foundLoosely, scripted, failed}) {
        const wxString line = answerEventLine(a);
        SCOPED_TRACE(utf8(line));
        // The first newline must be the last character. Newlines inside looseMatch or firstLines
        // would otherwise split one answer into several lines.
        ASSERT_EQ(line.Find('\n'), static_cast<int>(line.length() - 1));
        CheckEvent event;
        ASSERT_TRUE(decodeCheckEvent(line.BeforeLast('\n'), &event));
        EXPECT_EQ(event.kind, CheckEvent::Kind::Answer);
        EXPECT_EQ(event.answer.reached, a.reached);
        EXPECT_EQ(utf8(event.answer.reason), utf8(a.reason));
        EXPECT_EQ(event.answer.mode, a.mode);
        EXPECT_EQ(event.answer.found, a.found);
        EXPECT_EQ(utf8(event.answer.line), utf8(a.line));
        EXPECT_EQ(utf8(event.answer.looseMatch), utf8(a.looseMatch));
        EXPECT_EQ(utf8(event.answer.firstLines), utf8(a.firstLines));
        EXPECT_EQ(event.answer.builtByScript, a.builtByScript);
    }
    // This pins the layout: the word, then eight tab-separated fields, with flags written as 0 or
    // 1 and empty fields kept so that later ones do not move. The malformed lines below are
    // variations of it.
    ASSERT_EQ(utf8(answerEventLine(found)), "answer\t1\t\t0\t1\tToday: Center School 2 Hour Delay\t\t\t0\n");
    // A field short, one too many, and each flag out of its range.
    for (const wxString& bad : {wxString("answer\t1\t\t0\t1\t\t\t"), wxString("answer\t1\t\t0\t1\t\t\t\t0\t"),
                                wxString("answer\t2\t\t0\t1\t\t\t\t0"), wxString("answer\t1\t\t2\t1\t\t\t\t0"),
                                wxString("answer\t1\t\t0\tno\t\t\t\t0"), wxString("answer\t1\t\t0\t1\t\t\t\tyes")}) {
        SCOPED_TRACE(utf8(bad));
        CheckEvent event;
        EXPECT_FALSE(decodeCheckEvent(bad, &event));
    }
}

TEST(CheckProtocolTest, DetailRequestCarriesOneConditionEnabledOrNot)
{
    CancellationCondition condition(true, 0, 0, "tab\there", "http://example.test/b", MatchMode::Loose);
    // Switched off on purpose: the decoded condition is expected to be enabled, because a detail
    // request checks its one condition whether or not the user has enabled it.
    condition.enabled = false;
    CheckRequest request;
    wxString error;
    ASSERT_TRUE(decodeCheckRequest(encodeCheckRequest(CheckRequest::forDetail(condition, 12)), &request, &error))
        << utf8(error);
    EXPECT_TRUE(request.detail);
    EXPECT_DOUBLE_EQ(request.budgetSeconds, 12);
    ASSERT_EQ(request.conditions.size(), 1u);
    // This refers into request.conditions, so it is read only before request is handed to the
    // decoder again further down.
    const CancellationCondition& c = request.conditions[0].condition;
    EXPECT_TRUE(c.enabled);
    EXPECT_TRUE(c.completeCancellation);
    EXPECT_EQ(c.match, MatchMode::Loose);
    EXPECT_EQ(utf8(c.text), "tab\there");
    EXPECT_EQ(utf8(c.url), "http://example.test/b");

    // A detail request with no condition or two is refused.
    for (const char* text : {"belfrost-check-request\t2\nbudget\t5\ndetail\ncount\tpresent\nend\n",
                             "belfrost-check-request\t2\nbudget\t5\ndetail\ncount\tpresent\n"
                             "condition\t1\t1\t0\t0\t0\t0\t0\thttp://a/\tx\ncondition\t0\t1\t0\t0\t0\t0\t0\thttp://a/\tx\nend\n"}) {
        SCOPED_TRACE(text);
        // Both texts are well formed apart from the number of conditions, zero in one and two in
        // the other, so that number is what gets them refused.
        EXPECT_FALSE(decodeCheckRequest(text, &request, &error));
    }
    // A request without the line is an ordinary one.
    wxMemoryConfig store;
    // The request object is the one that held a detail request above, so the detail flag must not
    // carry over from it. The store is empty, which still makes a valid request.
    ASSERT_TRUE(decodeCheckRequest(encodeCheckRequest(CheckRequest::forStore(store, 5)), &request, &error));
    EXPECT_FALSE(request.detail);
}

TEST(CheckProtocolTest, GarbageEventLinesAreRejected)
{
    // Words are case-sensitive, the number of fields must be exact, and numbers are strict: a
    // leading space or plus sign is refused. The last entry is the opening line of a request,
    // which is not an event.
    const std::vector<wxString> lines{
        "", "hello", "log", "log\ta\tb", "Log\t\\nx", "label", "label\ta\tb", "log\tbad \\q escape",
        "log\ttrailing\\", "fetch\tone\tok\t", "fetch\t1\tmaybe\t", "fetch\t1\tok", "fetch\t 1\tok\t",
        "result", "result\tmatch\t1", "result\tmatch\tone\t2", "result\tmatch\t1\t2\textra",
        // The first protocol's match line, which carried what the condition does.
        "result\tmatch\t1\t2\t0\t0\td", "result\tnomatch", "result\tnomatch\t+1", "result\tnomatch\t1\t2",
        "result\tcountmissing\t0", "result\tmaybe\t0", "belfrost-check-request\t2",
    };
    for (const wxString& line : lines) {
        SCOPED_TRACE(utf8(line));
        CheckEvent event;
        EXPECT_FALSE(decodeCheckEvent(line, &event));
    }
}

// A store as a user may have it: gaps, a condition without most entries, disabled ones, text
// that needs escaping.
class CheckRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each temporary condition is written under its index and then dropped; the tests read
        // everything back from the store.
        CancellationCondition(false, 2, 30, kCafe, wxString::FromUTF8("http://example.test/a?x=1&y=\xC3\xA9"),
                              MatchMode::Loose)
            .WriteConfig(&store, 0);
        CancellationCondition disabled(true, 0, 0, "tab\there\\and\nnewline", "http://example.test/b");
        disabled.enabled = false;
        disabled.WriteConfig(&store, 1);
        // Index 2 missing altogether; index 3 has a phrase only.
        store.Write("/conditions/3/text", wxString(""));
        // Hours of -5 and minutes of 99999 are far from ordinary values; the record test expects
        // whatever a condition read from the store makes of them.
        CancellationCondition(false, -5, 99999, "big", "").WriteConfig(&store, 5);
        // The count is one more than the highest index, 5, not the number of groups. Indexes 2 and
        // 4 have no group, so four conditions are there to be sent.
        settings::write(store, settings::kConditionCount, 6);
    }

    // Lives in memory and belongs to the fixture, which is built anew for each test, so a test may
    // delete or overwrite entries freely.
    wxMemoryConfig store;
};

// The conditions go to the check program as records, newest first, and arrive as they were sent.
TEST_F(CheckRequestTest, ConditionsTravelAsRecords)
{
    // The half second in the budget shows that fractions survive being written as text.
    CheckRequest sent = CheckRequest::forStore(store, 27.5);
    ASSERT_EQ(sent.conditions.size(), 4u);
    // Conditions are ordered newest first, so position 3 of the four holds index 0. The mark is
    // set on the request, not in the store, and must arrive on this record alone.
    sent.conditions[3].spent = true; // condition 0's delay has moved the alarm
    const wxString text = encodeCheckRequest(sent);
    CheckRequest request;
    wxString error;
    ASSERT_TRUE(decodeCheckRequest(text, &request, &error)) << utf8(error);
    EXPECT_DOUBLE_EQ(request.budgetSeconds, 27.5);
    EXPECT_TRUE(request.countFound);
    EXPECT_FALSE(request.detail);
    ASSERT_EQ(request.conditions.size(), sent.conditions.size());
    const std::vector<int> newestFirst{5, 3, 1, 0};
    for (size_t n = 0; n < newestFirst.size(); ++n) {
        SCOPED_TRACE(newestFirst[n]);
        const ConditionRecord& a = request.conditions[n];
        // The expected values are read afresh from the store, so the record must match what the
        // settings give after reading, not the raw numbers SetUp passed in.
        const CancellationCondition b(&store, newestFirst[n]);
        EXPECT_EQ(a.index, newestFirst[n]);
        EXPECT_EQ(a.spent, n == 3);
        EXPECT_EQ(a.condition.enabled, b.enabled);
        EXPECT_EQ(a.condition.hr, b.hr);
        EXPECT_EQ(a.condition.min, b.min);
        EXPECT_EQ(a.condition.completeCancellation, b.completeCancellation);
        EXPECT_EQ(a.condition.match, b.match);
        EXPECT_EQ(utf8(a.condition.url), utf8(b.url));
        EXPECT_EQ(utf8(a.condition.text), utf8(b.text));
    }
    // Encoding what arrived gives the very same request.
    EXPECT_EQ(utf8(encodeCheckRequest(request)), utf8(text));
}

TEST_F(CheckRequestTest, MissingCountIsSentAsMissing)
{
    // The condition groups stay in the store, so the empty list expected below comes from the
    // missing count and not from missing groups.
    store.DeleteEntry("/conditions/num");
    CheckRequest request;
    wxString error;
    ASSERT_TRUE(decodeCheckRequest(encodeCheckRequest(CheckRequest::forStore(store, 50)), &request, &error))
        << utf8(error);
    EXPECT_FALSE(request.countFound);
    EXPECT_TRUE(request.conditions.empty()); // without a count nothing below it is stored
}

// A stored count outside 0..10000 goes to the check program as the window reads it: the groups stored.
TEST_F(CheckRequestTest, ACountOutOfRangeIsSentAsTheGroupsStored)
{
    // The largest 32-bit integer, a negative number, and one too big even for 64 bits.
    for (const char* count : {"2147483647", "-1", "99999999999999999999"}) {
        SCOPED_TRACE(count);
        // Written as text, because the last value fits no integer type that could be stored
        // directly.
        store.Write("/conditions/num", wxString(count));
        CheckRequest request;
        wxString error;
        ASSERT_TRUE(decodeCheckRequest(encodeCheckRequest(CheckRequest::forStore(store, 50)), &request, &error))
            << utf8(error);
        // An unusable count is still a found one, unlike the deleted entry in the test above.
        EXPECT_TRUE(request.countFound);
        std::vector<int> sent;
        for (const ConditionRecord& c : request.conditions)
            sent.push_back(c.index);
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ(sent, (std::vector<int>{5, 3, 1, 0}));
    }
}

TEST_F(CheckRequestTest, DamagedRequestsAreRejected)
{
    const wxString good = encodeCheckRequest(CheckRequest::forStore(store, 50));
    // A valid beginning for the condition cases, so that the condition line after it is the only
    // thing wrong.
    const wxString head = "belfrost-check-request\t2\nbudget\t5\ncount\tpresent\n";
    struct Case {
        const char* what;
        wxString text;
    };
    // A correct condition line has nine fields after its word: index first, search mode sixth,
    // spent flag seventh, then address and phrase. The cases built from good replace or cut one
    // part of a real request and keep the rest.
    const std::vector<Case> cases{
        {"empty", ""},
        {"no final newline", good.Left(good.length() - 1)},
        {"wrong magic", "belfrost-check-requests\t2" + good.Mid(good.Find('\n'))},
        {"the first version", "belfrost-check-request\t1" + good.Mid(good.Find('\n'))},
        {"no end", good.Left(good.Find("end\n"))},
        {"text after the end", good + "end\n"},
        {"blank line after the end", good + "\n"},
        {"budget not a number", "belfrost-check-request\t2\nbudget\tsoon\ncount\tpresent\nend\n"},
        {"negative budget", "belfrost-check-request\t2\nbudget\t-1\ncount\tpresent\nend\n"},
        {"budget not finite", "belfrost-check-request\t2\nbudget\tinf\ncount\tpresent\nend\n"},
        {"a number for the count", "belfrost-check-request\t2\nbudget\t5\ncount\t6\nend\n"},
        {"condition short of a field", head + "condition\t0\t1\t0\t0\t0\t0\t0\thttp://a/\nend\n"},
        {"condition without the search mode", head + "condition\t0\t1\t0\t0\t0\t0\thttp://a/\tx\nend\n"},
        {"condition flag not 0 or 1", head + "condition\t0\t2\t0\t0\t0\t0\t0\thttp://a/\tx\nend\n"},
        {"search mode not 0 or 1", head + "condition\t0\t1\t0\t0\t0\t2\t0\thttp://a/\tx\nend\n"},
        {"spent flag not 0 or 1", head + "condition\t0\t1\t0\t0\t0\t0\tyes\thttp://a/\tx\nend\n"},
        {"negative index", head + "condition\t-1\t1\t0\t0\t0\t0\t0\thttp://a/\tx\nend\n"},
        {"lines out of order", "belfrost-check-request\t2\ncount\tpresent\nbudget\t5\nend\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both are new on each pass, so a non-empty error must come from this decode and not from
        // an earlier case.
        CheckRequest request;
        wxString error;
        EXPECT_FALSE(decodeCheckRequest(c.text, &request, &error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
