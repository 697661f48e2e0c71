// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store and the start-up settings block, against real files in a temporary home.
#include "settings/Settings.h"
#include "settings/DurableFile.h"
#include "settings/SettingsStore.h"
#include "text/Utf8.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Fails the running test on any library assertion (a corrupt line must not trigger one).
class AssertsFail : public testing::Test {
protected:
    void SetUp() override
    {
        m_previous =
            wxSetAssertHandler([](const wxString&, int, const wxString&, const wxString& cond, const wxString& msg) {
                ADD_FAILURE() << "assertion: " << cond.utf8_str() << " " << msg.utf8_str();
            });
    }
    void TearDown() override { wxSetAssertHandler(m_previous); }

    TempHome home;

private:
    wxAssertHandler_t m_previous = nullptr;
};

using SettingsBlock = AssertsFail;
using SettingsFile = AssertsFail;

const char* const kFirstRunFile = "[conditions]\n"
                                  "num=2\n"
                                  "[conditions/0]\n"
                                  "enabled=0\n"
                                  "hr=2\n"
                                  "min=0\n"
                                  "completeCancellation=0\n"
                                  "text=Center School 2 Hour Delay\n"
                                  "url=http://closings.example.invalid/delays\n"
                                  "[conditions/1]\n"
                                  "enabled=0\n"
                                  "hr=0\n"
                                  "min=0\n"
                                  "completeCancellation=1\n"
                                  "text=Center School Cancelled\n"
                                  "url=http://closings.example.invalid/delays\n";

} // namespace

TEST_F(SettingsBlock, FirstRunWritesExactlyTheSamplesInOrderAndSavesThem)
{
    wxArrayString problems;
    {
        auto store = openSettingsStore(home, &problems);
        const auto s = settings::loadStartupSettings(*store);
        EXPECT_FALSE(s.hourFound);
        EXPECT_TRUE(s.wroteFirstRunDefaults);
        // On disk already, before the store is closed.
        EXPECT_EQ(readWholeFile(home.configFile()), kFirstRunFile);
    }
    EXPECT_TRUE(problems.empty());

    // A second start writes nothing.
    const auto before = fs::last_write_time(home.configFile());
    auto store = openSettingsStore(home, &problems);
    const auto s = settings::loadStartupSettings(*store);
    EXPECT_FALSE(s.hourFound);
    EXPECT_FALSE(s.wroteFirstRunDefaults);
    store.reset();
    EXPECT_EQ(readWholeFile(home.configFile()), kFirstRunFile);
    EXPECT_EQ(fs::last_write_time(home.configFile()), before);
}

TEST_F(SettingsBlock, RestoresTheSavedTime)
{
    struct Case {
        const char* file;
        int hour, minute;
        bool autoStart;
    } cases[] = {
        {"hour=6\nminute=45\nautoStart=1\n", 6, 45, true},
        {"hour=6\nautoStart=1\n", 6, 0, true},
        {"hour=6\nminute=45\n", 6, 45, false},
        {"hour=6\nminute=45\nautoStart=0\n", 6, 45, false},
        {"hour=6\nminute=45\nautoStart=5\n", 6, 45, true},
        {"hour=23\nminute=59\nautoStart=1\n", 23, 59, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        home.writeFile("config/Belfrost.conf", c.file);
        wxArrayString problems;
        auto store = openSettingsStore(home, &problems);
        const auto s = settings::loadStartupSettings(*store);
        EXPECT_TRUE(s.hourFound);
        EXPECT_EQ(s.hour, c.hour);
        EXPECT_EQ(s.minute, c.minute);
        EXPECT_EQ(s.autoStart, c.autoStart);
        EXPECT_FALSE(s.wroteFirstRunDefaults);
        EXPECT_FALSE(store->HasGroup("/conditions"));
    }
}

// Stored conditions are never replaced by the first-run samples, whatever their count says.
TEST_F(SettingsBlock, ConditionsWithoutAnHourAreLeftAlone)
{
    for (const char* count : {"num=1\n", "num=99999999999999999999\n", "num=two\n", ""}) {
        SCOPED_TRACE(count);
        const std::string file = "[conditions]\n" + std::string(count) + "[conditions/0]\ntext=Snow Day\n";
        home.writeFile("config/Belfrost.conf", file);
        wxArrayString problems;
        auto store = openSettingsStore(home, &problems);
        const auto s = settings::loadStartupSettings(*store);
        EXPECT_FALSE(s.wroteFirstRunDefaults);
        store.reset();
        EXPECT_EQ(readWholeFile(home.configFile()), file);
    }
}

TEST_F(SettingsBlock, MachineWideValuesFillInForTheUser)
{
    home.writeFile("machine/Belfrost.conf", "hour=7\nminute=10\nautoStart=1\n");
    wxArrayString problems;
    auto store = openSettingsStore(home, &problems, home.dir() + "/machine/Belfrost.conf");
    const auto s = settings::loadStartupSettings(*store);
    EXPECT_TRUE(s.hourFound);
    EXPECT_EQ(s.hour, 7);
    EXPECT_EQ(s.minute, 10);
    EXPECT_TRUE(s.autoStart);
    EXPECT_FALSE(s.wroteFirstRunDefaults);

    // The user's own value wins, and writing never touches the machine file.
    settings::write(*store, settings::kHour, 5);
    settings::commit(*store);
    EXPECT_EQ(settings::value(*store, settings::kHour), 5);
    EXPECT_EQ(home.readFile("machine/Belfrost.conf"), "hour=7\nminute=10\nautoStart=1\n");
}

TEST_F(SettingsBlock, ValuesOfTheWrongKindCountAsMissing)
{
    home.writeFile("config/Belfrost.conf", "hour=abc\nminute=-7\nautoStart=yes\n");
    wxArrayString problems;
    auto store = openSettingsStore(home, &problems);
    int hour = -1;
    EXPECT_FALSE(settings::read(*store, settings::kHour, &hour));
    EXPECT_EQ(hour, -1);
    EXPECT_EQ(settings::value(*store, settings::kMinute), -7);
    EXPECT_FALSE(settings::value(*store, settings::kAutoStart));
    // A non-number hour means no saved time: the first-run branch runs.
    EXPECT_FALSE(settings::loadStartupSettings(*store).hourFound);
}

// The sound's settings: missing keys give today's sound, values outside their range are read as
// the nearest end with one line each, and what is written reads back the same.
TEST_F(SettingsBlock, SoundSettingsAreClampedWithOneLineEach)
{
    struct Case {
        const char* file;
        const char* soundFile;
        int volume, fade, ring, snooze;
        std::vector<std::string> notes;
    } cases[] = {
        {"", "", 100, 0, 10, 9, {}},
        {"soundFile=/home/a/b c.ogg\nvolume=35\nfadeSeconds=120\nringMinutes=1\nsnoozeMinutes=60\n",
         "/home/a/b c.ogg", 35, 120, 1, 60, {}},
        {"volume=101\nfadeSeconds=-1\nringMinutes=0\nsnoozeMinutes=600\n", "", 100, 0, 1, 60,
         {"The setting volume=101 is outside 0 to 100; 100 is used.",
          "The setting fadeSeconds=-1 is outside 0 to 120; 0 is used.",
          "The setting ringMinutes=0 is outside 1 to 60; 1 is used.",
          "The setting snoozeMinutes=600 is outside 1 to 60; 60 is used."}},
        {"volume=loud\nringMinutes=\n", "", 100, 0, 10, 9, {}}, // not numbers: as missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        home.writeFile("config/Belfrost.conf", c.file);
        wxArrayString problems;
        auto store = openSettingsStore(home, &problems);
        wxArrayString notes;
        const settings::SoundSettings s = settings::readSoundSettings(*store, &notes);
        EXPECT_EQ(s.soundFile.utf8_string(), c.soundFile);
        EXPECT_EQ(s.volume, c.volume);
        EXPECT_EQ(s.fadeSeconds, c.fade);
        EXPECT_EQ(s.ringMinutes, c.ring);
        EXPECT_EQ(s.snoozeMinutes, c.snooze);
        std::vector<std::string> got;
        for (const wxString& n : notes)
            got.push_back(n.utf8_string());
        EXPECT_EQ(got, c.notes);
    }

    wxArrayString problems;
    auto store = openSettingsStore(home, &problems);
    settings::SoundSettings chosen;
    chosen.soundFile = wxString::FromUTF8("/m\u00fasica/alarm.flac");
    chosen.volume = 0;
    chosen.fadeSeconds = 30;
    chosen.ringMinutes = 5;
    chosen.snoozeMinutes = 1;
    settings::writeSoundSettings(*store, chosen);
    settings::commit(*store);
    store.reset();
    store = openSettingsStore(home, &problems);
    wxArrayString notes;
    const settings::SoundSettings back = settings::readSoundSettings(*store, &notes);
    EXPECT_EQ(back.soundFile, chosen.soundFile);
    EXPECT_EQ(back.volume, 0);
    EXPECT_EQ(back.fadeSeconds, 30);
    EXPECT_EQ(back.ringMinutes, 5);
    EXPECT_EQ(back.snoozeMinutes, 1);
    EXPECT_TRUE(notes.empty());
}

// A child saves in a loop while this process reads the file: every version seen, and the one left
// after the child is killed in the middle of saving, is complete. A save that truncated and
// rewrote the file in place would show an empty or cut file here.
TEST_F(SettingsFile, EverySaveIsAtomicEvenWhenKilledWhileSaving)
{
    const std::string filler(256 * 1024, 'x'); // one save takes several writes
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        wxArrayString problems;
        auto* store = new DurableFileConfig(home.configFile(), "", &problems);
        for (long n = 1;; ++n) {
            store->Write("first", n);
            store->Write("filler", wxString(filler));
            store->Write("last", n);
            settings::commit(*store);
            if (n == 1)
                (void)!write(ready[1], "1", 1);
        }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1); // the first save is on disk
    close(ready[0]);

    // Reads until the child has been seen saving 50 more times, then kills it.
    long firstSeen = -1, lastSeen = -1;
    int reads = 0;
    auto checkFile = [&] {
        wxArrayString problems;
        DurableFileConfig seen(home.configFile(), "", &problems);
        EXPECT_TRUE(problems.empty()) << problems[0];
        const long first = seen.ReadLong("first", -1);
        EXPECT_EQ(seen.ReadLong("last", -2), first);
        EXPECT_EQ(seen.Read("filler", "").length(), filler.size());
        return first;
    };
    while (lastSeen < firstSeen + 50 && !testing::Test::HasFailure()) {
        lastSeen = checkFile();
        if (firstSeen < 0)
            firstSeen = lastSeen;
        ++reads;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_GE(checkFile(), lastSeen);
    EXPECT_GT(reads, 1);
}

TEST_F(SettingsFile, SavingReplacesTheFileWithoutLeavingTemporaries)
{
    wxArrayString problems;
    auto store = openSettingsStore(home, &problems);
    for (int i = 0; i < 3; ++i) {
        settings::write(*store, settings::kHour, i);
        EXPECT_TRUE(settings::commit(*store));
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.dir() + "/config"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Belfrost.conf"});
    EXPECT_EQ(fs::status(home.configFile()).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(SettingsFile, ADamagedFileIsCopiedAsideAndItsGoodValuesKept)
{
    const std::string damaged = "hour=6\n=orphan value\nthis line is garbage\nminute=15\n[conditions\n";
    home.writeFile("config/Belfrost.conf", damaged);
    wxArrayString problems;
    auto store = openSettingsStore(home, &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].Find("damaged"), wxNOT_FOUND);

    std::string copy;
    for (const auto& e : fs::directory_iterator(home.dir() + "/config"))
        if (e.path().filename().string().rfind("Belfrost.conf.damaged-", 0) == 0)
            copy = e.path().string();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(readWholeFile(copy), damaged);
    EXPECT_EQ(settings::value(*store, settings::kHour), 6);
    EXPECT_EQ(settings::value(*store, settings::kMinute), 15);

    // Once cleaned, the next start finds nothing wrong.
    store.reset();
    problems.clear();
    store = openSettingsStore(home, &problems);
    EXPECT_TRUE(problems.empty());
}

TEST_F(SettingsFile, AnEmptyFileIsNotDamaged)
{
    home.writeFile("config/Belfrost.conf", "");
    wxArrayString problems;
    auto store = openSettingsStore(home, &problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(home.dir() + "/config"), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, EachDamagedStartKeepsItsOwnCopy)
{
    for (int i = 0; i < 3; ++i) {
        home.writeFile("config/Belfrost.conf", "garbage " + std::to_string(i) + "\n");
        wxArrayString problems;
        openSettingsStore(home, &problems);
        EXPECT_EQ(problems.size(), 1u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(home.dir() + "/config"), fs::directory_iterator()), 4);
}

TEST_F(SettingsFile, AFileThatIsNotTextIsSetAsideWhole)
{
    const std::string picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0=\x08\x06", 23);
    home.writeFile("config/Belfrost.conf", picture);
    wxArrayString problems;
    auto store = openSettingsStore(home, &problems);
    ASSERT_EQ(problems.size(), 1u);
    // Read as ISO-8859-1, control characters shown as "?"; a CR alone ends a line too.
    const wxString setAside = "had 4 lines that the settings library cannot read (line 1 \"" +
                              wxString(wxUniChar(0x89)) + "PNG\", line 2 \"?\", line 3 \"?\?\?\" and 1 more (line 4))";
    EXPECT_NE(problems[0].Find(setAside), wxNOT_FOUND) << problems[0];
    EXPECT_TRUE(settings::loadStartupSettings(*store).wroteFirstRunDefaults);
    store.reset();
    EXPECT_EQ(readWholeFile(home.configFile()).rfind("[conditions]\nnum=2\n", 0), 0u);
}

TEST_F(SettingsFile, AnUnwritableLocationIsReportedNotFatal)
{
    // A regular file where the settings directory should be: no one can create it, not even root.
    home.writeFile("blocked", "x");
    wxArrayString problems;
    DurableFileConfig store(home.dir() + "/blocked/Belfrost.conf", "", &problems);
    EXPECT_FALSE(problems.empty());
    wxLogNull quiet;
    settings::write(store, settings::kHour, 6);
    EXPECT_FALSE(settings::commit(store));
    EXPECT_EQ(settings::value(store, settings::kHour), 6);
}

TEST(SettingsPath, FollowsXdgConfigHome)
{
    TempHome home;
    EXPECT_EQ(std::string(userSettingsFile().utf8_str()), home.configFile());
}

namespace {

// Every entry of the store as "/group/key=value", sorted, one per line; written apart from the store's own
// enumeration.
std::string entriesOf(wxConfigBase& config, const wxString& group = "")
{
    std::vector<std::string> lines;
    config.SetPath(group.empty() ? wxString("/") : group);
    wxString name;
    long cookie = 0;
    for (bool more = config.GetFirstEntry(name, cookie); more; more = config.GetNextEntry(name, cookie))
        lines.push_back(std::string((group + "/" + name + "=" + config.Read(name, "")).utf8_str()));
    std::vector<wxString> groups;
    for (bool more = config.GetFirstGroup(name, cookie); more; more = config.GetNextGroup(name, cookie))
        groups.push_back(group + "/" + name);
    for (const wxString& g : groups)
        lines.push_back(entriesOf(config, g));
    config.SetPath(group.empty() ? wxString("/") : group.BeforeLast('/'));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines)
        if (!line.empty())
            out += line + (line.back() == '\n' ? "" : "\n");
    return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Everything logged while it is the active target.
class LogLines : public wxLog {
public:
    LogLines() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogLines() override { wxLog::SetActiveTarget(m_previous); }
    std::vector<wxString> lines;

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override { lines.push_back(msg); }

private:
    wxLog* m_previous;
};

} // namespace

// Between two saves of the program the file is edited by hand; the second save keeps those edits wherever
// the program did not change the same value since its last save, and the store holds what the file holds.
TEST_F(SettingsFile, EditsMadeToTheFileBetweenTwoSavesSurviveTheNextSave)
{
    const std::string start = "hour=6\nminute=30\nautoStart=1\n[notes]\nschool=Center\n";
    using Change = std::function<void(wxConfigBase&)>;
    const Change setRepeatDays = [](wxConfigBase& c) { settings::write(c, settings::kRepeatDays, 31); };
    const struct {
        const char* what;
        // The file as edited, from the file as saved; none when it was removed.
        std::function<std::optional<std::string>(const std::string&)> byHand;
        Change change;     // what the program changes, then saves
        std::string after; // every entry, in the store and on disk
    } cases[] = {
        {"a value changed by hand", [](const std::string& f) { return replaced(f, "minute=30", "minute=45"); },
         setRepeatDays, "/autoStart=1\n/hour=7\n/minute=45\n/notes/school=Center\n/repeatDays=31\n"},
        {"a key added by hand", [](const std::string& f) { return f + "taskbar=1\n"; }, setRepeatDays,
         "/autoStart=1\n/hour=7\n/minute=30\n/notes/school=Center\n/notes/taskbar=1\n/repeatDays=31\n"},
        {"a key removed by hand", [](const std::string& f) { return replaced(f, "autoStart=1\n", ""); }, setRepeatDays,
         "/hour=7\n/minute=30\n/notes/school=Center\n/repeatDays=31\n"},
        {"a group removed by hand", [](const std::string& f) { return replaced(f, "[notes]\nschool=Center\n", ""); },
         setRepeatDays, "/autoStart=1\n/hour=7\n/minute=30\n/repeatDays=31\n"},
        {"a value changed by hand and by the program: the program's wins",
         [](const std::string& f) { return replaced(f, "hour=7", "hour=9"); },
         [](wxConfigBase& c) { settings::write(c, settings::kHour, 8); },
         "/autoStart=1\n/hour=8\n/minute=30\n/notes/school=Center\n"},
        {"a value changed by hand that the program deletes",
         [](const std::string& f) { return replaced(f, "minute=30", "minute=45"); },
         [](wxConfigBase& c) { c.DeleteEntry("minute"); }, "/autoStart=1\n/hour=7\n/notes/school=Center\n"},
        {"a key added by hand to a group the program deletes", [](const std::string& f) { return f + "taskbar=1\n"; },
         [](wxConfigBase& c) { c.DeleteGroup("/notes"); }, "/autoStart=1\n/hour=7\n/minute=30\n"},
        {"the file saved again as UTF-16 with a changed value",
         [](const std::string& f) { return utf16WithByteOrderMark(replaced(f, "minute=30", "minute=45"), true); },
         setRepeatDays, "/autoStart=1\n/hour=7\n/minute=45\n/notes/school=Center\n/repeatDays=31\n"},
        // A file that is gone or empty is what an interrupted save of another program leaves, not an edit:
        // the program's values are saved whole.
        {"the file removed", [](const std::string&) { return std::nullopt; }, setRepeatDays,
         "/autoStart=1\n/hour=7\n/minute=30\n/notes/school=Center\n/repeatDays=31\n"},
        {"the file emptied", [](const std::string&) { return std::string(); }, setRepeatDays,
         "/autoStart=1\n/hour=7\n/minute=30\n/notes/school=Center\n/repeatDays=31\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        home.writeFile("config/Belfrost.conf", start);
        wxArrayString problems;
        auto store = openSettingsStore(home, &problems);
        settings::write(*store, settings::kHour, 7);
        ASSERT_TRUE(settings::commit(*store));

        const std::optional<std::string> edited = c.byHand(readWholeFile(home.configFile()));
        if (edited)
            home.writeFile("config/Belfrost.conf", *edited);
        else
            fs::remove(home.configFile());
        c.change(*store);
        ASSERT_TRUE(settings::commit(*store));

        EXPECT_EQ(entriesOf(*store), c.after);
        auto again = openSettingsStore(home, &problems);
        EXPECT_EQ(entriesOf(*again), c.after);
        EXPECT_TRUE(problems.empty()) << problems[0];
        const std::string live = readWholeFile(home.configFile());
        EXPECT_TRUE(utf8::isValid(live) && live.find('\r') == std::string::npos) << live;
        store.reset();
        again.reset();
        fs::remove(home.configFile());
    }
}

// A line the library cannot read, written by hand meanwhile, is set aside at the save as it is at the start.
TEST_F(SettingsFile, ADamagedLineWrittenMeanwhileIsSetAsideAtTheSave)
{
    home.writeFile("config/Belfrost.conf", "hour=6\nminute=30\n");
    wxArrayString problems;
    auto store = openSettingsStore(home, &problems);
    const std::string damaged = "hour=6\n=no key\nminute=45\n";
    home.writeFile("config/Belfrost.conf", damaged);
    std::vector<wxString> warnings;
    {
        LogLines logged;
        settings::write(*store, settings::kAutoStart, true);
        EXPECT_TRUE(settings::commit(*store));
        warnings = logged.lines;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].Find("had 1 line that the settings library cannot read (line 2 \"=no key\") when it was "
                               "read again to save: they were set aside, and the whole file was kept as "),
              wxNOT_FOUND)
        << warnings[0];
    EXPECT_EQ(entriesOf(*store), "/autoStart=1\n/hour=6\n/minute=45\n");
    std::string copy;
    for (const auto& e : fs::directory_iterator(home.dir() + "/config"))
        if (e.path().filename().string().rfind("Belfrost.conf.damaged-", 0) == 0)
            copy = e.path().string();
    EXPECT_EQ(readWholeFile(copy), damaged);
}

// The file keeps the mode its owner gave it, also behind a link; a new one is its owner's alone, whatever the
// umask says.
TEST_F(SettingsFile, SavingKeepsTheFilesMode)
{
    const struct {
        const char* what;
        int mode; // of the existing file; 0: there is none
        bool linked;
        int after;
    } cases[] = {
        {"a new file", 0, false, 0600},
        {"readable by all", 0644, false, 0644},
        {"readable by the group", 0640, false, 0640},
        {"read-only", 0400, false, 0400},
        {"behind a link", 0664, true, 0664},
    };
    const mode_t oldMask = umask(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = c.linked ? home.dir() + "/dotfiles/Belfrost.conf" : home.configFile();
        if (c.mode != 0) {
            home.writeFile(c.linked ? "dotfiles/Belfrost.conf" : "config/Belfrost.conf", "hour=6\n");
            fs::permissions(file, static_cast<fs::perms>(c.mode));
        }
        if (c.linked) {
            fs::create_directories(home.dir() + "/config");
            fs::create_symlink("../dotfiles/Belfrost.conf", home.configFile());
        }
        {
            wxArrayString problems;
            auto store = openSettingsStore(home, &problems);
            settings::write(*store, settings::kMinute, 30);
            EXPECT_TRUE(settings::commit(*store));
        }
        EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(c.after));
        EXPECT_EQ(fs::is_symlink(home.configFile()), c.linked);
        EXPECT_NE(readWholeFile(file).find("minute=30"), std::string::npos);
        fs::remove(home.configFile());
        fs::remove(file);
    }
    umask(oldMask);
}

// The temporary file of a save is made only where no file and no link of its name exists: a link planted
// there is not followed (neither to a file it would overwrite nor to one it would create), and a name that
// is taken, also by the file a crashed run left, is not reused; another name is tried.
TEST_F(SettingsFile, TheTemporaryFileNeverFollowsALinkNorReusesAName)
{
    const std::string dir = home.dir() + "/config/";
    home.writeFile("config/Belfrost.conf", "hour=6\n");
    home.writeFile("victim", "precious\n");
    const std::string victim = home.dir() + "/victim", nowhere = home.dir() + "/created-through-a-link";

    // The name the save used to take: the settings file's name and the process id.
    fs::create_symlink(victim, home.configFile() + ".tmp-" + std::to_string(getpid()));
    {
        wxArrayString problems;
        auto store = openSettingsStore(home, &problems);
        settings::write(*store, settings::kMinute, 30);
        EXPECT_TRUE(settings::commit(*store));
    }
    EXPECT_EQ(readWholeFile(home.configFile()), "hour=6\nminute=30\n");

    // Names given one by one: a link to a file, a link to nothing, a file a crashed run left, a free name.
    fs::create_symlink(victim, dir + "link");
    fs::create_symlink(nowhere, dir + "dangling");
    home.writeFile("config/left-over", "half a save");
    const std::vector<std::string> names{dir + "link", dir + "dangling", dir + "left-over", dir + "free"};
    size_t asked = 0;
    wxString error;
    EXPECT_TRUE(writeFileDurably(home.configFile(), "hour=7\n", &error, [&](const wxString&) {
        return wxString(names.at(asked++));
    })) << error;
    EXPECT_EQ(asked, 4u);
    EXPECT_EQ(readWholeFile(home.configFile()), "hour=7\n");
    EXPECT_FALSE(fs::exists(dir + "free"));
    EXPECT_EQ(readWholeFile(dir + "left-over"), "half a save");

    // Every name taken: nothing is saved, and nothing else is touched.
    EXPECT_FALSE(writeFileDurably(home.configFile(), "hour=8\n", &error,
                                  [&](const wxString&) { return wxString(dir + "link"); }));
    EXPECT_EQ(error, wxString::FromUTF8(std::strerror(EEXIST)));
    EXPECT_EQ(readWholeFile(home.configFile()), "hour=7\n");

    EXPECT_EQ(readWholeFile(victim), "precious\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
    for (const char* link : {"link", "dangling"})
        EXPECT_TRUE(fs::is_symlink(dir + link)) << link;
}

// Each save makes its temporary file under a name of its own that no one can foretell: the names created in
// the settings folder are watched with inotify.
TEST_F(SettingsFile, EachSaveMakesItsTemporaryFileUnderANewRandomName)
{
    home.writeFile("config/Belfrost.conf", "hour=6\n");
    wxArrayString problems;
    auto store = openSettingsStore(home, &problems);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (home.dir() + "/config").c_str(), IN_CREATE), 0);
    for (int minute = 0; minute < 3; ++minute) {
        settings::write(*store, settings::kMinute, minute);
        ASSERT_TRUE(settings::commit(*store));
    }
    std::vector<std::string> created;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            created.emplace_back(event->len ? event->name : "");
            p += sizeof(inotify_event) + event->len;
        }
    close(watch);

    ASSERT_EQ(created.size(), 3u);
    const std::string prefix = "Belfrost.conf.tmp-";
    for (const std::string& name : created) {
        ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
        const std::string suffix = name.substr(prefix.size());
        EXPECT_EQ(suffix.size(), 12u) << name;
        EXPECT_TRUE(std::all_of(suffix.begin(), suffix.end(), [](char ch) { return std::isalnum(ch) != 0; })) << name;
        EXPECT_NE(suffix, std::to_string(getpid()));
    }
    EXPECT_EQ(std::set<std::string>(created.begin(), created.end()).size(), created.size());
    EXPECT_EQ(std::distance(fs::directory_iterator(home.dir() + "/config"), fs::directory_iterator()), 1);
}
