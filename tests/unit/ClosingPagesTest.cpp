// SPDX-License-Identifier: GPL-3.0-or-later
// Pages shaped like real closing lists (tests/pages), read as the check program reads them and searched with
// each search: what a reader of the page sees is found, what a browser does not show is not.
#include "text/PhraseMatch.h"
#include "text/TextExtract.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string pageFile(const std::string& name)
{
    std::ifstream in(std::string(BELFROST_SOURCE_DIR) + "/tests/pages/" + name, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    return body.str();
}

TEST(ClosingPages, EachSearchFindsWhatAReaderSees)
{
    const char* const delay = "Center School 2 Hour Delay";
    const struct {
        const char* page;
        const char* phrase;
        bool exact;
        bool loose;
    } cases[] = {
        {"table-row.html", delay, false, true},
        {"table-row.html", "North School Closed", false, true},
        {"span-cards.html", delay, false, true},
        {"list.html", delay, false, true},
        {"en-dash.html", delay, false, true},
        {"en-dash.html", "Pine Ridge School Closed", false, true},
        {"no-break-spaces.html", "Center School \u2013 2 Hour Delay", true, true},
        {"no-break-spaces.html", delay, false, true},
        {"accented.html", "école centrale", false, true},
        {"accented.html", "ÉCOLE CENTRALE FERMÉE", true, true},
        // Negatives: another school's name, another school's row, a status only in a drop-down list.
        {"plural-name.html", delay, false, false},
        {"plural-name.html", "Center School", true, false},
        {"on-time-row.html", delay, false, false},
        {"on-time-row.html", "North School 2 Hour Delay", true, true},
        {"status-options.html", delay, false, false},
        {"status-options.html", "Center School Closed", false, false},
        {"status-options.html", "Closed", false, false},
        // What the drop-down lists show: the first option, or the one selected.
        {"status-options.html", "Center School On time", false, true},
        {"status-options.html", "North School 2 Hour Delay", false, true},
        {"script-built.html", delay, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + ": " + c.phrase);
        const ExtractedText extracted = extractText(pageFile(c.page), "text/html");
        ASSERT_FALSE(extracted.text.empty() && extracted.problem.empty()) << "no such page";
        const wxString phrase = wxString::FromUTF8(c.phrase);
        EXPECT_EQ(phraseFound(extracted.text, phrase, MatchMode::Exact), c.exact) << extracted.text.utf8_string();
        EXPECT_EQ(phraseFound(extracted.text, phrase, MatchMode::Loose), c.loose) << extracted.text.utf8_string();
    }
}

TEST(ClosingPages, OnlyAPageWithScriptsAndAlmostNoTextIsBuiltByScript)
{
    for (const char* page : {"table-row.html", "span-cards.html", "list.html", "status-options.html"}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(extractText(pageFile(page), "text/html").builtByScript);
    }
    const ExtractedText app = extractText(pageFile("script-built.html"), "text/html");
    EXPECT_TRUE(app.builtByScript);
    EXPECT_EQ(app.text, "");
}

} // namespace
