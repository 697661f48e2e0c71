// SPDX-License-Identifier: GPL-3.0-or-later
// The phrase search, exact and loose: texts as closing lists write them, the words a user types, and what the
// loose search must never join or find.
#include "text/PhraseMatch.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// Runs the phrase search over a table of page texts and phrases, in exact and loose mode, and
// checks both the yes or no answer and the span reported. The table is written in UTF-8 and
// converted to wxString for the search, and the found part is converted back for comparison.
// Further tests pin the exact span's numbers, the independence of the loose search from the C
// locale, and which phrases count as having words.
std::string u8(const wxString& s)
{
    return s.utf8_string();
}

// FromUTF8 gives an empty string for invalid UTF-8, so a badly encoded row would silently test an
// empty text.
wxString fromU8(const std::string& s)
{
    return wxString::FromUTF8(s.data(), s.size());
}

// The two expected results are independent. Exact search compares characters and loose search
// whole words, so "Center School" in "Center Schoolhouse" is found by the first and not by the
// second.
struct Case {
    const char* what;
    std::string page;
    std::string phrase;
    bool exact;          // found by the exact search
    const char* foundAs; // what the loose search finds, as the page writes it; nullptr when it finds nothing
};

const std::vector<Case>& cases()
{
    // A loose match runs from the first matched word to the last, with whatever separates them. In
    // the row with brackets it therefore starts after the opening quote and ends at "Delay",
    // before the closing bracket, while the punctuation in between stays. An empty phrase is found
    // in neither mode, even on an empty page.
    static const std::vector<Case> table{
        // The exact search: case-sensitive, as written, anywhere.
        {"exact, inside a line", "Closings: Center School 2 Hour Delay today", "Center School 2 Hour Delay", true,
         "Center School 2 Hour Delay"},
        {"exact, the whole text", "Center School 2 Hour Delay", "Center School 2 Hour Delay", true,
         "Center School 2 Hour Delay"},
        {"exact, accented", "Café Lycée fermé aujourd'hui", "Lycée fermé", true, "Lycée fermé"},
        {"exact, part of a word", "Center Schoolhouse", "Center School", true, nullptr},
        {"a shorter text", "Center School 2 Hour", "Center School 2 Hour Delay", false, nullptr},
        // Capitals, dashes, spaces and line breaks between the words.
        {"capitals", "CENTER SCHOOL 2 HOUR DELAY", "Center School 2 Hour Delay", false, "CENTER SCHOOL 2 HOUR DELAY"},
        {"lower case", "center school 2 hour delay", "Center School 2 Hour Delay", false, "center school 2 hour delay"},
        {"en dash and hyphen", "Closings\nCENTER SCHOOL – 2-HOUR DELAY\nNorth", "Center School 2 Hour Delay", false,
         "CENTER SCHOOL – 2-HOUR DELAY"},
        {"a line break", "Center School\n2 Hour Delay", "Center School 2 Hour Delay", false,
         "Center School\n2 Hour Delay"},
        {"two spaces and a tab", "Center  School 2 Hour\tDelay", "Center School 2 Hour Delay", false,
         "Center  School 2 Hour\tDelay"},
        {"no-break and narrow spaces", "Center\u00A0School\u202F2\u2009Hour Delay", "Center School 2 Hour Delay", false,
         "Center\u00A0School\u202F2\u2009Hour Delay"},
        {"em dash, colon, comma, full stop, quotes, slashes, brackets",
         "Today: \u201CCenter School\u201D \u2014 (2/Hour) [Delay], see below.", "Center School 2 Hour Delay", false,
         "Center School\u201D \u2014 (2/Hour) [Delay"},
        {"symbols used as decoration", "\u2744 Center School | 2 Hour Delay \u2192 buses late",
         "Center School 2 Hour Delay", false, "Center School | 2 Hour Delay"},
        {"no-break space and en dash between accented words", "Caf\u00E9\u00A0\u2013 ferm\u00E9 aujourd'hui",
         "Caf\u00E9 ferm\u00E9", false, "Caf\u00E9\u00A0\u2013 ferm\u00E9"},
        {"punctuation in the phrase", "center school 2 hour delay", "Center School: 2-Hour Delay!", false,
         "center school 2 hour delay"},
        {"blanks around the phrase", "Center School 2 Hour Delay", "  center school 2 hour delay  ", false,
         "Center School 2 Hour Delay"},
        // The rest of Unicode, whatever the locale.
        {"accented capitals", "ÉCOLE CENTRALE : FERMÉE", "école centrale", false, "ÉCOLE CENTRALE"},
        {"a decomposed accent", "E\u0301COLE CENTRALE", "école centrale", false, "E\u0301COLE CENTRALE"},
        {"sharp s folds to ss", "STRASSE GESPERRT", "Straße gesperrt", false, "STRASSE GESPERRT"},
        {"final sigma", "ΣΧΟΛΕΊΟ ΚΛΕΙΣΤΌ ΣΉΜΕΡΑ ΟΔΌΣ", "οδός", false, "ΟΔΌΣ"},
        {"full-width letters", "ＣＥＮＴＥＲ ＳＣＨＯＯＬ closed", "Center School closed", false,
         "ＣＥＮＴＥＲ ＳＣＨＯＯＬ closed"},
        {"a ligature", "The \uFB01rst bus is late", "first bus", false, "\uFB01rst bus"},
        {"a soft hyphen in the phrase", "CENTER SCHOOL CLOSED", "Cen\u00ADter School", false, "CENTER SCHOOL"},
        // Whole words only: the search never joins or splits them.
        {"a longer name", "Center Schools \u2026 2 Hour Delay", "Center School 2 Hour Delay", false, nullptr},
        {"inside a number", "Center School 12 Hour Delay", "Center School 2 Hour Delay", false, nullptr},
        {"a longer last word", "North School 2 Hour Delayed", "2 Hour Delay", true, nullptr},
        {"a split word", "Schoo L closed", "School", false, nullptr},
        {"joined words", "CenterSchool 2 Hour Delay", "Center School 2 Hour Delay", false, nullptr},
        {"a word between", "Center School North 2 Hour Delay", "Center School 2 Hour Delay", false, nullptr},
        {"the first of two", "Center School open\nCENTER SCHOOL 2 HOUR DELAY", "center school", false, "Center School"},
        // Phrases without words.
        {"only punctuation", "Closings \u2013 today", " \u2013 ", true, nullptr},
        {"only spaces", "Closings  today", "  ", true, nullptr},
        {"empty phrase", "anything at all", "", false, nullptr},
        {"empty page and phrase", "", "", false, nullptr},
        {"empty page", "", "Center School", false, nullptr},
    };
    return table;
}

TEST(PhraseMatch, ExactAndLooseSearchOfClosingTexts)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const wxString page = fromU8(c.page), phrase = fromU8(c.phrase);
        EXPECT_EQ(phraseFound(page, phrase, MatchMode::Exact), c.exact);
        // phraseFound and findPhrase must give the same answer for the same row.
        EXPECT_EQ(phraseFound(page, phrase, MatchMode::Loose), c.foundAs != nullptr);
        PhraseSpan span;
        const bool found = findPhrase(page, phrase, MatchMode::Loose, &span);
        // This has to be an ASSERT: comparing the found text with a null foundAs below would
        // crash. A failure here also ends the loop, leaving later rows untested.
        ASSERT_EQ(found, c.foundAs != nullptr);
        if (found) {
            // The span counts characters of the page as written, not of its folded form. The
            // page's "ﬁrst bus" with the ligature is 8 characters long, though the phrase "first
            // bus" has 9, so a length taken from the phrase would cut out the wrong text.
            EXPECT_EQ(u8(page.Mid(span.start, span.length)), c.foundAs);
        }
    }
}

TEST(PhraseMatch, ExactSpanIsWhereThePhraseStands)
{
    PhraseSpan span;
    ASSERT_TRUE(
        findPhrase(fromU8("Écoles : Lycée fermé, Lycée fermé"), fromU8("Lycée fermé"), MatchMode::Exact, &span));
    // Positions are characters, not UTF-8 bytes: "Écoles : " is 9 characters but 10 bytes, and
    // "Lycée fermé" is 11 characters but 13 bytes. The phrase stands twice in the page, and the
    // first place, not the one at 22, is reported.
    EXPECT_EQ(span.start, 9u);
    EXPECT_EQ(span.length, 11u);
}

// The program never sets a locale, and the fold must not depend on one: in the C locale the C library leaves
// "É" as it is.
TEST(PhraseMatch, TheFoldDoesNotDependOnTheLocale)
{
    // Passing nullptr only asks for the current locale. The answer is copied because later
    // setlocale calls may overwrite the C library's string.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        // A null result means the system lacks this locale and the current one stays in force, so
        // the round is skipped.
        if (std::setlocale(LC_ALL, locale) == nullptr)
            continue;
        SCOPED_TRACE(locale);
        EXPECT_TRUE(phraseFound(fromU8("ÉCOLE CENTRALE FERMÉE"), fromU8("école centrale fermée"), MatchMode::Loose));
        // One character has to match two here, which lowering letters one at a time cannot do in
        // any locale.
        EXPECT_TRUE(phraseFound(fromU8("STRASSE GESPERRT"), fromU8("Straße gesperrt"), MatchMode::Loose));
    }
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards. The checks above are EXPECTs, so a failed one still reaches this line.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(PhraseMatch, APhraseHasWordsWhenALetterOrDigitIsLeft)
{
    // Letters without upper and lower case, such as the Chinese ones, count as words too. A lone
    // soft hyphen leaves nothing, just like dashes, blanks and symbols, whereas "(1)" still has
    // its digit.
    const struct {
        const char* phrase;
        bool words;
    } phrases[] = {
        {"Center School", true},    {"2", true},           {"école", true},
        {"\u4E2D\u6587", true},     {" - ", false},        {"", false},
        {"\u2013\u2014...", false}, {"\u00A0\n\t", false}, {"\u2744 \u2192", false},
        {"\u00AD", false},          {"(1)", true},
    };
    for (const auto& p : phrases)
        EXPECT_EQ(phraseHasWords(fromU8(p.phrase)), p.words) << p.phrase;
}

} // namespace
