// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of a "Check Now" answer: the line around a match, the first lines of a page, and the
// answer as the editor shows it for each search and outcome.
#include "alarm/CheckAnswer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the answer from its smallest part up to the full text, on pages given as string literals,
// so nothing is fetched. findPhrase() fills a span that lineAround() turns into one trimmed line,
// and firstLines() gives the start of a page. answerForPage() combines a page, a phrase and a
// search into a CheckAnswer, and describeAnswer() words it together with the address and the
// phrase. Outcomes that do not follow from page text, a failed fetch and a page built by scripts,
// are set on the CheckAnswer by hand.
std::string u8(const wxString& s)
{
    return s.utf8_string();
}

// Literals with accents or dashes have to come through here, because wxString's implicit
// conversion from char text depends on the locale. Plain ASCII literals can be passed directly.
wxString fromU8(const char* s)
{
    return wxString::FromUTF8(s);
}

// The line around where the search found the phrase; "" when it did not.
wxString lineOf(const wxString& page, const wxString& phrase, MatchMode mode)
{
    // The span has meaning just after a successful search, so lineAround() is reached only when
    // findPhrase() returns true.
    PhraseSpan span;
    return findPhrase(page, phrase, mode, &span) ? lineAround(page, span) : wxString();
}

TEST(CheckAnswerTest, LineAroundAMatch)
{
    // Both runs are longer than a whole answer line, so the rows using them must be cut.
    const std::string longBefore(200, 'a');
    const std::string longAfter(200, 'z');
    struct Case {
        std::string page;
        std::string phrase;
        std::string expected;
        // Rows that leave the search out get the exact one.
        MatchMode mode = MatchMode::Exact;
    };
    // Cut lines keep 160 characters between the dots. The phrase has 26, which leaves 134: in the
    // middle of a line that is 67 on each side, a blank and 66 letters, and at either end of a
    // line the other side gets it all, a blank and 133 letters. In the match across a line break,
    // the double blank is the one that ended the first line plus the one that replaces the break.
    const std::vector<Case> cases{
        {"Closings\n  Today: Center School 2 Hour Delay, buses late  \nNorth", "2 Hour Delay",
         "Today: Center School 2 Hour Delay, buses late"},
        {"2 Hour Delay", "2 Hour Delay", "2 Hour Delay"},
        {"first\nsecond 2 Hour Delay\n2 Hour Delay third", "2 Hour Delay", "second 2 Hour Delay"},
        {"CENTER SCHOOL - 2 HOUR DELAY", "2 Hour Delay", ""}, // the search is exact
        {"Closings\nCENTER SCHOOL - 2 HOUR DELAY\nNorth", "2 Hour Delay", "CENTER SCHOOL - 2 HOUR DELAY",
         MatchMode::Loose},
        // Found across a line break: the lines it spans, on one line.
        {"Closings\n Center School \n2 Hour Delay, buses late\nNorth", "Center School 2 Hour Delay",
         "Center School  2 Hour Delay, buses late", MatchMode::Loose},
        // A long line is cut around the phrase, which stays whole.
        {longBefore + " Center School 2 Hour Delay " + longAfter, "Center School 2 Hour Delay",
         "..." + std::string(66, 'a') + " Center School 2 Hour Delay " + std::string(66, 'z') + "..."},
        {"Center School 2 Hour Delay " + longAfter, "Center School 2 Hour Delay",
         "Center School 2 Hour Delay " + std::string(133, 'z') + "..."},
        {longBefore + " Center School 2 Hour Delay", "Center School 2 Hour Delay",
         "..." + std::string(133, 'a') + " Center School 2 Hour Delay"},
    };
    for (const Case& c : cases) {
        // Shortened so that a failure in a row with a 200-letter run stays readable.
        SCOPED_TRACE(c.page.substr(0, 60) + " / " + c.phrase);
        const wxString line = lineOf(fromU8(c.page.c_str()), fromU8(c.phrase.c_str()), c.mode);
        EXPECT_EQ(u8(line), c.expected);
        // The extra 6 are the dots at both ends, 3 each. The length is taken from the wxString,
        // which counts characters, not UTF-8 bytes.
        EXPECT_LE(line.length(), kAnswerLineChars + 6);
    }
}

TEST(CheckAnswerTest, FirstLinesSkipBlankOnesAndStopAtTheCount)
{
    // Blank lines, including the one holding just a tab, do not use up the count of 3, so "B" is
    // still included and "C" is the first line left out.
    EXPECT_EQ(u8(firstLines("\n  Closings \n\n\t\nA\nB\nC", 3)), "Closings\nA\nB");
    // The carriage return of a Windows line ending must not stay in the text, and a count above
    // the number of lines is not an error.
    EXPECT_EQ(u8(firstLines("one\r\ntwo", 8)), "one\ntwo");
    EXPECT_EQ(u8(firstLines(" \n \n", 8)), "");
    // A long line here is cut at its end alone, so it gets one set of dots, unlike a line around a
    // match.
    EXPECT_EQ(u8(firstLines(wxString(std::string(300, 'x')), 1)), std::string(kAnswerLineChars, 'x') + "...");
}

TEST(CheckAnswerTest, AnswerAsTheEditorShowsIt)
{
    const wxString url = "http://127.0.0.1:8000/closings";
    const wxString phrase = "Center School 2 Hour Delay";
    // Repeats the address of url as text, so the two have to be changed together.
    const std::string reached = "Page reached: http://127.0.0.1:8000/closings\n";
    // An answer with nothing but a reason stands for a page that could not be fetched. Its text
    // then gives the reason and says nothing of the page's content.
    CheckAnswer unreachable;
    unreachable.reason = "connection refused";
    CheckAnswer scripted = answerForPage("", phrase, MatchMode::Loose);
    scripted.builtByScript = true;
    // The phrase was found although the page is marked as built by scripts, so the advice about
    // JavaScript must not appear: it is meant for a failed search.
    CheckAnswer scriptedButFound = answerForPage("Center School 2 Hour Delay", phrase, MatchMode::Exact);
    scriptedButFound.builtByScript = true;
    struct Case {
        const char* what;
        CheckAnswer answer;
        std::string expected;
    };
    // After an exact search fails, the answer also says whether the loose one would have
    // succeeded, and how the page writes the phrase. The loose search skips blanks, dashes and
    // line breaks but not letters, so "Center Schools" does not match "Center School": the extra
    // "s" stands where "2" is expected. A found phrase is followed by its line, and a missing one
    // by the start of the page or a note that it has no text.
    const std::vector<Case> cases{
        {"found exactly", answerForPage("Closings\nToday: Center School 2 Hour Delay\nEnd", phrase, MatchMode::Exact),
         reached + "Phrase found exactly as written: \"Center School 2 Hour Delay\"\n"
                   "On the line: Today: Center School 2 Hour Delay"},
        {"found loosely",
         answerForPage(fromU8("Closings\nCENTER SCHOOL – 2-HOUR DELAY\nNorth"), phrase, MatchMode::Loose),
         reached + "Phrase found ignoring case, spaces and punctuation: \"Center School 2 Hour Delay\", as "
                   "'CENTER SCHOOL – 2-HOUR DELAY'\nOn the line: CENTER SCHOOL – 2-HOUR DELAY"},
        {"found loosely across a line break", answerForPage("CENTER SCHOOL\n2-HOUR DELAY", phrase, MatchMode::Loose),
         reached + "Phrase found ignoring case, spaces and punctuation: \"Center School 2 Hour Delay\", as "
                   "'CENTER SCHOOL 2-HOUR DELAY'\nOn the line: CENTER SCHOOL 2-HOUR DELAY"},
        {"an exact search that only the loose one would satisfy",
         answerForPage("Closings\nCENTER SCHOOL - 2 HOUR DELAY", phrase, MatchMode::Exact),
         reached + "Phrase not found exactly as written: \"Center School 2 Hour Delay\"\n"
                   "It would be found ignoring case, spaces and punctuation: found as 'CENTER SCHOOL - 2 HOUR DELAY'; "
                   "the search of this condition is exact.\n"
                   "The page begins:\n  Closings\n  CENTER SCHOOL - 2 HOUR DELAY"},
        {"not found exactly", answerForPage("Closings\nNorth School open", phrase, MatchMode::Exact),
         reached +
             "Phrase not found exactly as written: \"Center School 2 Hour Delay\"\n"
             "Not even ignoring case, spaces and punctuation.\nThe page begins:\n  Closings\n  North School open"},
        {"not found loosely", answerForPage("Closings\nCenter Schools 2 Hour Delay", phrase, MatchMode::Loose),
         reached + "Phrase not found, not even ignoring case, spaces and punctuation: \"Center School 2 Hour Delay\"\n"
                   "The page begins:\n  Closings\n  Center Schools 2 Hour Delay"},
        {"no text", answerForPage("", phrase, MatchMode::Exact),
         reached + "Phrase not found exactly as written: \"Center School 2 Hour Delay\"\n"
                   "Not even ignoring case, spaces and punctuation.\nThe page has no text."},
        {"built by scripts", scripted,
         reached + "Phrase not found, not even ignoring case, spaces and punctuation: \"Center School 2 Hour Delay\"\n"
                   "This page builds its text with JavaScript, which Belfrost does not run; look for the address of "
                   "its feed (RSS) or its data (JSON) instead.\nThe page has no text."},
        {"built by scripts, but found", scriptedButFound,
         reached + "Phrase found exactly as written: \"Center School 2 Hour Delay\"\n"
                   "On the line: Center School 2 Hour Delay"},
        {"unreachable", unreachable,
         "Page not reached: could not fetch http://127.0.0.1:8000/closings: connection refused.\n"
         "The phrase \"Center School 2 Hour Delay\" could not be looked for."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The phrase is passed again for the wording, so it must be the one the answer was made
        // with.
        EXPECT_EQ(u8(describeAnswer(c.answer, url, phrase)), c.expected);
    }
}

// The answer's parts agree with the condition's own search: the loose text is what the page writes.
TEST(CheckAnswerTest, AnswerPartsFollowTheConditionsSearch)
{
    // The phrase is written in small letters and the page in capitals, so a loose match requires É
    // and é to be treated as the same letter.
    const wxString page = fromU8("Closings\nÉCOLE CENTRALE : FERMÉE");
    const CheckAnswer exact = answerForPage(page, fromU8("école centrale"), MatchMode::Exact);
    EXPECT_FALSE(exact.found);
    EXPECT_EQ(exact.mode, MatchMode::Exact);
    // looseMatch is filled even though found is false, so found alone tells whether the
    // condition's own search succeeded.
    EXPECT_EQ(u8(exact.looseMatch), "ÉCOLE CENTRALE");
    EXPECT_EQ(u8(exact.firstLines), "Closings\nÉCOLE CENTRALE : FERMÉE");
    const CheckAnswer loose = answerForPage(page, fromU8("école centrale"), MatchMode::Loose);
    EXPECT_TRUE(loose.found);
    EXPECT_EQ(loose.mode, MatchMode::Loose);
    EXPECT_EQ(u8(loose.looseMatch), "ÉCOLE CENTRALE");
    EXPECT_EQ(u8(loose.line), "ÉCOLE CENTRALE : FERMÉE");
    // The first lines are kept for a failed search. Here the line around the match takes their
    // place.
    EXPECT_EQ(u8(loose.firstLines), "");
}

} // namespace
