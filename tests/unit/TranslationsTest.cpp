// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogues as the program loads them: the user's language taken from the environment, the
// catalogue's own plural rules, a text the catalogue lacks, and a catalogue that cannot be read.
#include "files/Translations.h"

#include "alarm/AlarmClock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

// A Polish-like catalogue: three plural forms, chosen by the last digits, so that a count in words
// shows whether the catalogue's rule was used rather than English's "one or many".
const char* const kThreeFormCatalogue = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n"

msgid "Stop"
msgstr "Zatrzymaj"

msgid "%d minute"
msgid_plural "%d minutes"
msgstr[0] "%d minuta"
msgstr[1] "%d minuty"
msgstr[2] "%d minut"
)";

// French counts 0 as one: "0 minute".
const char* const kFrenchCatalogue = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n > 1);\n"

msgid "Stop"
msgstr "Arrêter"

msgid "%d minute"
msgid_plural "%d minutes"
msgstr[0] "%d minute"
msgstr[1] "%d minutes"
)";

class TranslationsTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (const char* value = std::getenv(name))
                m_savedEnvironment[name] = value;
            unsetenv(name);
        }
    }

    void TearDown() override
    {
        wxTranslations::Set(nullptr);
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const auto saved = m_savedEnvironment.find(name);
            if (saved != m_savedEnvironment.end())
                setenv(name, saved->second.c_str(), 1);
            else
                unsetenv(name);
        }
    }

    std::string folder() const { return home.dir() + "/locale"; }

    std::string catalogueFile(const std::string& language) const
    {
        return folder() + "/" + language + "/LC_MESSAGES/belfrost.mo";
    }

    // Compiles `poText` into the catalogue of `language`, as the build does.
    void compile(const std::string& language, const std::string& poText) const
    {
        fs::create_directories(fs::path(catalogueFile(language)).parent_path());
        const std::string po = home.dir() + "/" + language + ".po";
        std::ofstream(po) << poText;
        const std::string command = "msgfmt --check-format -o '" + catalogueFile(language) + "' '" + po + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Loads the catalogues for a user whose language is `locale`, as the check program does.
    std::vector<wxString> loadFor(const char* locale) const
    {
        setenv("LC_ALL", locale, 1);
        return loadUserCatalogues({wxString::FromUTF8(folder())});
    }

    TempHome home;

private:
    std::map<std::string, std::string> m_savedEnvironment;
};

TEST_F(TranslationsTest, CountsOfMinutesFollowTheCataloguesPluralRule)
{
    compile("pl", kThreeFormCatalogue);
    compile("fr", kFrenchCatalogue);
    struct Case {
        const char* locale;
        int minutes;
        const char* words;
    };
    const Case cases[] = {
        {"pl_PL.UTF-8", 1, "1 minuta"}, {"pl_PL.UTF-8", 2, "2 minuty"},  {"pl_PL.UTF-8", 5, "5 minut"},
        {"pl_PL.UTF-8", 12, "12 minut"}, {"pl_PL.UTF-8", 22, "22 minuty"}, {"fr_FR.UTF-8", 0, "0 minute"},
        {"fr_FR.UTF-8", 1, "1 minute"},  {"fr_FR.UTF-8", 2, "2 minutes"},  {"C", 0, "0 minutes"},
        {"C", 1, "1 minute"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(loadFor(c.locale).empty()) << c.locale;
        EXPECT_EQ(minutesText(c.minutes).utf8_string(), c.words) << c.locale << ", " << c.minutes;
        wxTranslations::Set(nullptr);
    }
}

TEST_F(TranslationsTest, ATextTheCatalogueLacksStaysInEnglish)
{
    compile("fr", kFrenchCatalogue);
    EXPECT_TRUE(loadFor("fr_FR.UTF-8").empty());
    EXPECT_EQ(_("Stop").utf8_string(), "Arrêter");
    EXPECT_EQ(_("Snooze"), "Snooze");
    EXPECT_EQ(snoozeButtonText(10), "Snooze 10 minutes");
    // The library's own catalogue (wx3.2-i18n) is loaded beside the program's.
    EXPECT_EQ(_("Cancel").utf8_string(), "Annuler");
}

TEST_F(TranslationsTest, AUserWithoutACatalogueReadsEnglishAndNothingIsSaid)
{
    compile("fr", kFrenchCatalogue);
    for (const char* locale : {"C", "it_IT.UTF-8", "en_US.UTF-8"}) {
        EXPECT_TRUE(loadFor(locale).empty()) << locale;
        EXPECT_EQ(_("Stop"), "Stop") << locale;
        wxTranslations::Set(nullptr);
    }
}

TEST_F(TranslationsTest, TheLibrarysTextsFollowTheLanguageThisProgramSpeaks)
{
    compile("fr", kFrenchCatalogue);
    struct Case {
        const char* locale;
        const char* languages; // LANGUAGE, the user's list of languages in order
        const char* stop;      // this program's text
        const char* cancel;    // the library's
    };
    const Case cases[] = {
        // German first, but this program has only French: both in French, not a German-and-French window.
        {"de_DE.UTF-8", "de:fr", "Arrêter", "Annuler"},
        // No catalogue of this program for Italian: its texts in English, the library's still in Italian.
        {"it_IT.UTF-8", "", "Stop", "Annulla"},
        // English first in the list: no catalogue at all.
        {"en_GB.UTF-8", "en_GB:fr", "Stop", "Cancel"},
    };
    for (const Case& c : cases) {
        setenv("LANGUAGE", c.languages, 1);
        EXPECT_TRUE(loadFor(c.locale).empty()) << c.locale;
        EXPECT_EQ(_("Stop").utf8_string(), c.stop) << c.locale << " / " << c.languages;
        EXPECT_EQ(_("Cancel").utf8_string(), c.cancel) << c.locale << " / " << c.languages;
        wxTranslations::Set(nullptr);
    }
}

TEST_F(TranslationsTest, ACatalogueThatCannotBeReadLeavesEveryTextInEnglishAndIsSaidOnce)
{
    // Not a catalogue at all, and one cut off after its header: both are refused by the library.
    compile("fr", kFrenchCatalogue);
    const std::string whole = readWholeFile(catalogueFile("fr"));
    for (const std::string& damaged : {std::string("this is not a catalogue\n"), whole.substr(0, 40)}) {
        std::ofstream(catalogueFile("fr"), std::ios::binary | std::ios::trunc) << damaged;
        const std::vector<wxString> lines = loadFor("fr_FR.UTF-8");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].Find(wxString::FromUTF8(catalogueFile("fr"))), wxNOT_FOUND) << lines[0];
        EXPECT_NE(lines[0].Find("English"), wxNOT_FOUND) << lines[0];
        EXPECT_EQ(_("Stop"), "Stop");
        // The library's own texts are English too, not half the window in French.
        EXPECT_EQ(_("Cancel"), "Cancel");
        wxTranslations::Set(nullptr);
    }
}

} // namespace
