// SPDX-License-Identifier: GPL-3.0-or-later
// "Start Belfrost when I log in": the autostart files in a temporary XDG_CONFIG_HOME, read, planned
// and changed the way the menu item does it.
#include "files/LoginStart.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const std::string kEntry = "config/autostart/org.belfrost.Belfrost.desktop";
const std::string kOldEntry = "config/autostart/belfrost-autostart.desktop";

// The file the README told users to copy, as the last version installed it.
const std::string kShippedOldEntry = "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Belfrost\n"
                                     "Comment=Start the Belfrost alarm clock at login (copy this file to "
                                     "~/.config/autostart to enable it)\n"
                                     "Exec=belfrost --minimized\n"
                                     "Icon=belfrost\n"
                                     "Terminal=false\n"
                                     "NoDisplay=true\n"
                                     "X-GNOME-Autostart-enabled=true\n";

class LoginStartTest : public testing::Test {
protected:
    // The user's folder as the program finds it, with the installed program's name in Exec.
    LoginStart start() const { return LoginStart(wxString::FromUTF8(home.dir()) + "/config/autostart", "belfrost"); }

    bool exists(const std::string& relative) const { return fs::exists(fs::path(home.dir()) / relative); }

    // Ticks or unticks as the menu does when the user answers `yes` to any question; returns
    // whether there was a question.
    bool change(bool enable, bool yes = true)
    {
        const LoginStart s = start();
        const LoginStart::Plan plan = s.plan(enable);
        const bool asked = !plan.handEdited.empty();
        if (!asked || yes) {
            EXPECT_EQ(s.apply(plan), "");
        }
        return asked;
    }

    TempHome home;
};

TEST_F(LoginStartTest, TickingWritesTheEntryIntoANewFolderAndUntickingRemovesIt)
{
    ASSERT_FALSE(exists("config/autostart"));
    EXPECT_FALSE(start().enabled());

    EXPECT_FALSE(change(true));
    EXPECT_TRUE(start().enabled());
    const std::string text = home.readFile(kEntry);
    EXPECT_EQ(text, start().entryText().utf8_string());
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=belfrost --minimized\n",
                             "\nIcon=org.belfrost.Belfrost\n", "\nName=Belfrost\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    EXPECT_EQ(text.find("Hidden"), std::string::npos);
    // A valid desktop entry, as the desktop's own validator reads it.
    const std::string validate = "desktop-file-validate '" + home.dir() + "/" + kEntry + "' > validate.txt 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0) << home.readFile("validate.txt");
    EXPECT_EQ(home.readFile("validate.txt"), "");

    // Ticking again leaves Belfrost's own file as it is.
    EXPECT_FALSE(change(true));
    EXPECT_EQ(home.readFile(kEntry), text);

    EXPECT_FALSE(change(false));
    EXPECT_FALSE(exists(kEntry));
    EXPECT_TRUE(exists("config/autostart")); // other programs' entries live there too
    EXPECT_FALSE(start().enabled());
    EXPECT_FALSE(change(false)); // nothing to remove
}

// The file the README had users copy counts as ticked, and the next change replaces it without asking.
TEST_F(LoginStartTest, TheCopiedOldEntryCountsAsTickedAndIsReplacedOnTheNextChange)
{
    for (const bool enable : {true, false}) {
        SCOPED_TRACE(enable ? "ticked again" : "unticked");
        home.writeFile(kOldEntry, kShippedOldEntry);
        EXPECT_TRUE(start().enabled());
        EXPECT_FALSE(change(enable));
        EXPECT_FALSE(exists(kOldEntry));
        EXPECT_EQ(exists(kEntry), enable);
        EXPECT_EQ(start().enabled(), enable);
        fs::remove(fs::path(home.dir()) / kEntry);
    }
    // The older version of that file, from before --minimized, is Belfrost's own too.
    std::string older = kShippedOldEntry;
    older.replace(older.find("Exec=belfrost --minimized"), 25, "Exec=belfrost");
    home.writeFile(kOldEntry, older);
    EXPECT_FALSE(change(true));
    EXPECT_FALSE(exists(kOldEntry));
}

// A file that differs from what Belfrost writes was edited by the user: it is neither written
// over nor removed unless the user says yes.
TEST_F(LoginStartTest, AHandEditedFileIsChangedOnlyWhenTheUserSaysYes)
{
    struct Case {
        const char* name;
        std::string file;
        bool enable;
        bool gone; // what a yes does to the file: removed, or else replaced by Belfrost's own
    };
    const std::string edited = start().entryText().utf8_string() + "X-Mine=keep\n";
    std::string oldEdited = kShippedOldEntry;
    oldEdited.replace(oldEdited.find("--minimized"), 11, "--minimized --verbose");
    const Case cases[] = {
        {"our entry edited, unticked", kEntry, false, true},
        {"our entry edited, ticked again", kEntry, true, false},
        {"copied entry edited, unticked", kOldEntry, false, true},
        {"copied entry edited, ticked again", kOldEntry, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.file == kEntry ? edited : oldEdited;
        home.writeFile(c.file, text);

        const LoginStart::Plan plan = start().plan(c.enable);
        ASSERT_EQ(plan.handEdited.size(), 1u);
        EXPECT_EQ(plan.handEdited[0].utf8_string(), home.dir() + "/" + c.file);
        const std::string question = LoginStart::question(plan).utf8_string();
        EXPECT_NE(question.find(home.dir() + "/" + c.file), std::string::npos) << question;
        EXPECT_NE(question.find(c.enable ? "Replace it" : "Remove it"), std::string::npos) << question;

        EXPECT_TRUE(change(c.enable, false));
        EXPECT_EQ(home.readFile(c.file), text); // "No" leaves it as the user wrote it
        EXPECT_TRUE(start().enabled());

        EXPECT_TRUE(change(c.enable, true));
        if (c.gone)
            EXPECT_FALSE(exists(c.file));
        else
            EXPECT_EQ(home.readFile(c.file), start().entryText().utf8_string());
        EXPECT_EQ(start().enabled(), c.enable);
        fs::remove(fs::path(home.dir()) / kEntry);
        fs::remove(fs::path(home.dir()) / kOldEntry);
    }
}

// A desktop's own settings can switch an entry off without removing it; a login then does not start
// Belfrost, so the item must not say it does.
TEST_F(LoginStartTest, AnEntrySwitchedOffByTheDesktopIsNotTicked)
{
    const std::string ours = start().entryText().utf8_string();
    const struct {
        std::string text;
        bool enabled;
    } cases[] = {
        {ours + "Hidden=true\n", false},
        {ours + "Hidden = true\n", false},
        {ours.substr(0, ours.find("X-GNOME-Autostart-enabled=true")) + "X-GNOME-Autostart-enabled=false\n", false},
        {ours + "Hidden=false\n", true},
        // Keys of another group are not the entry's own.
        {ours + "[Desktop Action Quiet]\nName=Quiet\nExec=belfrost\nHidden=true\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        home.writeFile(kEntry, c.text);
        EXPECT_EQ(start().enabled(), c.enabled);
    }
    // Ticking asks before it replaces such a file, which the user or the desktop changed.
    home.writeFile(kEntry, ours + "Hidden=true\n");
    EXPECT_TRUE(change(true));
    EXPECT_EQ(home.readFile(kEntry), ours);
    EXPECT_TRUE(start().enabled());
}

TEST_F(LoginStartTest, AFolderThatCannotBeMadeIsReportedAndNothingIsTicked)
{
    home.writeFile("config/autostart", "a file where the folder should be");
    const LoginStart s = start();
    const wxString problem = s.apply(s.plan(true));
    EXPECT_EQ(problem.utf8_string(), "The autostart folder " + home.dir() + "/config/autostart could not be created.");
    EXPECT_FALSE(s.enabled());
}

TEST_F(LoginStartTest, TheUsersFolderFollowsXdgConfigHome)
{
    const LoginStart s = LoginStart::forUser();
    EXPECT_EQ(s.entryPath().utf8_string(), home.dir() + "/config/autostart/org.belfrost.Belfrost.desktop");
    EXPECT_EQ(s.oldEntryPath().utf8_string(), home.dir() + "/config/autostart/belfrost-autostart.desktop");
    // This test program is not the belfrost on the PATH, so its entry names it by its full path.
    EXPECT_NE(s.entryText().Find("\nExec=/"), wxNOT_FOUND) << s.entryText().utf8_str();
}

// The Exec key takes the program as one argument: quoted where the path has characters the key
// reserves, with its two layers of escapes (the key's own, then every string value's).
TEST(LoginStartExec, APathBecomesOneExecArgument)
{
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"belfrost", "belfrost"},
        {"/usr/local/bin/belfrost", "/usr/local/bin/belfrost"},
        {"/opt/belfrost-1.1/bin/belfrost", "/opt/belfrost-1.1/bin/belfrost"},
        {"/home/pat/My Programs/belfrost", "\"/home/pat/My Programs/belfrost\""},
        {"/home/pat/100%/belfrost", "/home/pat/100%%/belfrost"},
        {"/home/pat/a\"b/belfrost", "\"/home/pat/a\\\\\"b/belfrost\""},
        {"/home/pat/$HOME/belfrost", "\"/home/pat/\\\\$HOME/belfrost\""},
        {"/home/pat/back\\slash/belfrost", "\"/home/pat/back\\\\\\\\slash/belfrost\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginStart::execArgument(c.path).utf8_string(), c.exec) << c.path;
}

} // namespace
