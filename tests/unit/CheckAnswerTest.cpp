// The parts of a "Check Now" answer: the loose match that is only advice, the line around an exact
// match, the first lines of a page, and the answer as the editor shows it.
#include "alarm/CheckAnswer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string u8(const wxString& s)
{
    return s.utf8_string();
}

wxString fromU8(const char* s)
{
    return wxString::FromUTF8(s);
}

TEST(CheckAnswerTest, LooseMatchIgnoresCaseSpacesAndPunctuationBetweenWords)
{
    struct Case {
        const char* page;
        const char* phrase;
        const char* expected; // "" when there is no loose match
    };
    const std::vector<Case> cases{
        {"Closings\nCENTER SCHOOL - 2 HOUR DELAY\nNorth", "Center School 2 Hour Delay", "CENTER SCHOOL - 2 HOUR DELAY"},
        {"center  school\n2 hour\tdelay today", "Center School 2 Hour Delay", "center  school\n2 hour\tdelay"},
        {"Center School: 2-Hour Delay.", "Center School 2 Hour Delay", "Center School: 2-Hour Delay"},
        {"Caf\xC3\xA9\xC2\xA0\xE2\x80\x93 ferm\xC3\xA9", "Caf\xC3\xA9 ferm\xC3\xA9", "Caf\xC3\xA9\xC2\xA0\xE2\x80\x93 ferm\xC3\xA9"},
        {"Center School 2 Hour Delay", "  center school 2 hour delay!  ", "Center School 2 Hour Delay"},
        {"Center School open", "Center School 2 Hour Delay", ""},
        {"CenterSchool 2 Hour Delay", "Center School 2 Hour Delay", ""}, // words must stay apart
        {"anything", " - ", ""},                                       // a phrase without words
        {"", "Center School", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " / " + c.phrase);
        EXPECT_EQ(u8(looseMatch(fromU8(c.page), fromU8(c.phrase))), c.expected);
    }
}

TEST(CheckAnswerTest, LineAroundAnExactMatch)
{
    const std::string longBefore(200, 'a');
    const std::string longAfter(200, 'z');
    struct Case {
        std::string page;
        std::string phrase;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"Closings\n  Today: Center School 2 Hour Delay, buses late  \nNorth", "2 Hour Delay",
         "Today: Center School 2 Hour Delay, buses late"},
        {"2 Hour Delay", "2 Hour Delay", "2 Hour Delay"},
        {"first\nsecond 2 Hour Delay\n2 Hour Delay third", "2 Hour Delay", "second 2 Hour Delay"},
        {"CENTER SCHOOL - 2 HOUR DELAY", "2 Hour Delay", ""}, // the search is exact
        // A long line is cut around the phrase, which stays whole.
        {longBefore + " Center School 2 Hour Delay " + longAfter, "Center School 2 Hour Delay",
         "..." + std::string(66, 'a') + " Center School 2 Hour Delay " + std::string(66, 'z') + "..."},
        {"Center School 2 Hour Delay " + longAfter, "Center School 2 Hour Delay",
         "Center School 2 Hour Delay " + std::string(133, 'z') + "..."},
        {longBefore + " Center School 2 Hour Delay", "Center School 2 Hour Delay",
         "..." + std::string(133, 'a') + " Center School 2 Hour Delay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.substr(0, 60) + " / " + c.phrase);
        const wxString line = lineAround(fromU8(c.page.c_str()), fromU8(c.phrase.c_str()));
        EXPECT_EQ(u8(line), c.expected);
        EXPECT_LE(line.length(), kAnswerLineChars + 6);
    }
}

TEST(CheckAnswerTest, FirstLinesSkipBlankOnesAndStopAtTheCount)
{
    EXPECT_EQ(u8(firstLines("\n  Closings \n\n\t\nA\nB\nC", 3)), "Closings\nA\nB");
    EXPECT_EQ(u8(firstLines("one\r\ntwo", 8)), "one\ntwo");
    EXPECT_EQ(u8(firstLines(" \n \n", 8)), "");
    EXPECT_EQ(u8(firstLines(wxString(std::string(300, 'x')), 1)), std::string(kAnswerLineChars, 'x') + "...");
}

TEST(CheckAnswerTest, AnswerAsTheEditorShowsIt)
{
    const wxString url = "http://127.0.0.1:8000/closings";
    const wxString phrase = "Center School 2 Hour Delay";
    CheckAnswer unreachable;
    unreachable.reason = "connection refused";
    struct Case {
        const char* what;
        CheckAnswer answer;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"found", answerForPage("Closings\nToday: Center School 2 Hour Delay\nEnd", phrase),
         "Page reached: http://127.0.0.1:8000/closings\nPhrase found: \"Center School 2 Hour Delay\"\n"
         "On the line: Today: Center School 2 Hour Delay"},
        {"found ignoring case", answerForPage("Closings\nCENTER SCHOOL - 2 HOUR DELAY", phrase),
         "Page reached: http://127.0.0.1:8000/closings\nPhrase not found: \"Center School 2 Hour Delay\"\n"
         "It would be found ignoring case and spaces: found as 'CENTER SCHOOL - 2 HOUR DELAY'; the search is exact.\n"
         "The page begins:\n  Closings\n  CENTER SCHOOL - 2 HOUR DELAY"},
        {"not found", answerForPage("Closings\nNorth School open", phrase),
         "Page reached: http://127.0.0.1:8000/closings\nPhrase not found: \"Center School 2 Hour Delay\"\n"
         "Not even ignoring case and spaces.\nThe page begins:\n  Closings\n  North School open"},
        {"no text", answerForPage("", phrase),
         "Page reached: http://127.0.0.1:8000/closings\nPhrase not found: \"Center School 2 Hour Delay\"\n"
         "Not even ignoring case and spaces.\nThe page has no text."},
        {"unreachable", unreachable,
         "Page not reached: could not fetch http://127.0.0.1:8000/closings: connection refused.\n"
         "The phrase \"Center School 2 Hour Delay\" could not be looked for."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(u8(describeAnswer(c.answer, url, phrase)), c.expected);
    }
}

} // namespace
