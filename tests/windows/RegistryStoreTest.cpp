// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store on Windows is the registry, under HKEY_CURRENT_USER\Software\Belfrost:
// what the program writes there must be what another reader of the registry finds, text in
// every language included. Run in a Wine prefix of its own (scripts/windows/test).
#include "conditions/CancellationCondition.h"
#include "conditions/ConditionList.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <wx/msw/registry.h>
#include <wx/msw/regconf.h>

#include <memory>

namespace {

const wxString kKey = "Software\\Belfrost";

class RegistryStore : public ::testing::Test {
protected:
    // Every test starts from no stored settings at all and leaves none behind.
    void SetUp() override { removeKey(); }
    void TearDown() override { removeKey(); }

    static void removeKey()
    {
        wxRegKey key(wxRegKey::HKCU, kKey);
        if (key.Exists()) {
            ASSERT_TRUE(key.DeleteSelf());
        }
    }

    static std::unique_ptr<wxConfigBase> open()
    {
        wxArrayString problems;
        std::unique_ptr<wxConfigBase> store(openSettingsStore(&problems));
        EXPECT_TRUE(problems.empty()) << problems.front();
        return store;
    }
};

TEST_F(RegistryStore, IsTheRegistry)
{
    const auto store = open();
    EXPECT_NE(dynamic_cast<wxRegConfig*>(store.get()), nullptr);
}

TEST_F(RegistryStore, TheArmedTimeIsReadableByOthersAndByTheNextStart)
{
    {
        const auto store = open();
        settings::write(*store, settings::kHour, 7);
        settings::write(*store, settings::kMinute, 42);
        settings::write(*store, settings::kAutoStart, true);
        ASSERT_TRUE(settings::commit(*store));
    }
    wxRegKey key(wxRegKey::HKCU, kKey);
    ASSERT_TRUE(key.Exists());
    long hour = -1, minute = -1, autoStart = -1;
    EXPECT_TRUE(key.QueryValue("hour", &hour));
    EXPECT_TRUE(key.QueryValue("minute", &minute));
    EXPECT_TRUE(key.QueryValue("autoStart", &autoStart));
    EXPECT_EQ(hour, 7);
    EXPECT_EQ(minute, 42);
    EXPECT_EQ(autoStart, 1);

    const auto again = open();
    const settings::StartupSettings s = settings::loadStartupSettings(*again);
    EXPECT_TRUE(s.hourFound);
    EXPECT_EQ(s.hour, 7);
    EXPECT_EQ(s.minute, 42);
    EXPECT_TRUE(s.autoStart);
    EXPECT_FALSE(s.wroteFirstRunDefaults);
}

TEST_F(RegistryStore, ConditionTextKeepsEveryCharacterAndNoVariableIsExpanded)
{
    // Beyond Latin-1 and beyond the 16-bit range (a surrogate pair in UTF-16), and text that
    // looks like an environment variable in both Windows' and POSIX' spelling.
    const wxString phrase = wxString::FromUTF8("\xC3\x89" "cole ferm\xC3\xA9" "e \xE2\x80\x93 \xE5\xAD\xA6\xE6\xA0\xA1 "
                                               "\xF0\x9F\x94\x94 %TEMP% $HOME");
    const wxString url = "https://127.0.0.1:8443/closings?d=%TEMP%";
    {
        const auto store = open();
        CancellationCondition c(true, 2, 0, phrase, url);
        c.WriteConfig(store.get(), 0);
        settings::write(*store, settings::kConditionCount, 1);
        ASSERT_TRUE(settings::commit(*store));
    }
    wxRegKey condition(wxRegKey::HKCU, kKey + "\\conditions\\0");
    ASSERT_TRUE(condition.Exists());
    wxString text, storedUrl;
    EXPECT_TRUE(condition.QueryRawValue("text", text));
    EXPECT_TRUE(condition.QueryRawValue("url", storedUrl));
    EXPECT_EQ(text.utf8_string(), phrase.utf8_string());
    EXPECT_EQ(storedUrl.utf8_string(), url.utf8_string());

    const auto again = open();
    ASSERT_EQ(conditionCount(*again), 1);
    const CancellationCondition read(again.get(), 0);
    EXPECT_EQ(read.text.utf8_string(), phrase.utf8_string());
    EXPECT_EQ(read.url.utf8_string(), url.utf8_string());
    EXPECT_TRUE(read.completeCancellation);
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.hr, 2);
}

} // namespace
