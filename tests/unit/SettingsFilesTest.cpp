// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files of the kinds people really have, each started through the real settings block
// in a temporary home: what the live file holds afterwards, whether the alarm arms itself, what
// the log says, and whether the next save keeps every value.
#include "conditions/CancellationCondition.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/fsuid.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Root reads and writes past any permission: while in scope, this thread's file accesses are
// checked as an ordinary user's (as root: nobody's, which also drops root's override).
class OrdinaryFileAccess {
public:
    // Without root's rights the permissions already apply, so nothing is changed and nothing has
    // to be put back.
    explicit OrdinaryFileAccess(bool wanted = true) : m_changed(wanted && geteuid() == 0)
    {
        if (m_changed) {
            // These calls change the ids used for file access in this thread alone. The effective
            // ids stay as they are, which is why the destructor can go back to 0 and to getegid().
            setfsgid(65534);
            setfsuid(65534);
        }
    }
    ~OrdinaryFileAccess()
    {
        if (m_changed) {
            setfsuid(0);
            setfsgid(getegid());
        }
    }

private:
    bool m_changed;
};

// Everything logged while it is the active target, plus the problems the store reports.
class LogLines : public wxLog {
public:
    // lines is declared before m_previous and so already exists when this object becomes the
    // active target. The earlier target is kept, not deleted, and comes back in the destructor, so
    // such objects must end in reverse order of their creation.
    LogLines() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogLines() override { wxLog::SetActiveTarget(m_previous); }
    std::vector<std::string> lines;

protected:
    // Overridden at this level because wxLog has not yet added a time stamp or a level prefix to
    // the message, which lets a test compare whole lines. The level is ignored, so every record
    // that gets here is kept.
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        lines.push_back(std::string(msg.utf8_str()));
    }

private:
    wxLog* m_previous;
};

// Gives the UTF-8 bytes, so that wxString values compare with the byte strings of the cases
// whatever the locale is.
std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

const std::string kUtf8Phrase = "Caf\xc3\xa9 ferm\xc3\xa9"; // "Café fermé" as the user typed it
const std::string kCondition = "[conditions]\nnum=1\n[conditions/0]\ntext=Snow Day\nhr=2\nmin=0\n"
                               "completeCancellation=0\nurl=http://news.example/closings\nenabled=1\n";
// These entries belong to no group, so they have to stand before the first group header; after
// "[conditions]" they would be read as part of that group.
const std::string kArmed = "hour=6\nminute=30\nautoStart=1\n";

// Expects text with LF alone: "a\nb" becomes "a\r\nb", while a CR already there would be doubled.
std::string withCrlf(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Works byte by byte, and so on UTF-16 too as long as no other character has a 0x0A byte: the
// little-endian pair 0A 00 becomes 0D 00, which is a CR.
std::string withCrOnly(const std::string& text)
{
    std::string out = text;
    std::replace(out.begin(), out.end(), '\n', '\r');
    return out;
}

// Adds whole lines until 5 MiB is reached, so the result may run over by part of a line but ends
// with a line end, and the text put after it starts on a line of its own.
std::string bigComment()
{
    std::string out;
    while (out.size() < 5 * 1024 * 1024)
        out += "; notes kept with the settings, long enough to make this file five megabytes\n";
    return out;
}

// What a start with an empty file is expected to write. It is compared byte for byte, so the order
// of the entries counts as well as their values.
const std::string kFirstRunFile = "[conditions]\nnum=2\n[conditions/0]\nenabled=0\nhr=2\nmin=0\n"
                                  "completeCancellation=0\ntext=Center School 2 Hour Delay\n"
                                  "url=http://closings.example.invalid/delays\n[conditions/1]\nenabled=0\nhr=0\nmin=0\n"
                                  "completeCancellation=1\ntext=Center School Cancelled\n"
                                  "url=http://closings.example.invalid/delays\n";

// What writeSettings takes away after the file is written. Anything but Normal also makes the
// first test open the store under OrdinaryFileAccess, since root would not notice the missing
// permission.
enum class Access { Normal, UnreadableFile, ReadOnlyFolder };

// One settings file and what a start must make of it. The rows fill the fields by position, so a
// new field belongs at the end with a default, as access and linked have.
struct FileCase {
    const char* what;
    std::string file;      // written as the settings file (through a link when linked)
    std::string liveAfter; // what the settings file holds after the start
    bool setAsideCopy;     // the whole file was kept beside it
    bool autoArms;
    std::string phrase;           // condition 0's phrase as read, "" when none
    // Matched by position: the store's problems come first, then the lines logged through wxLog,
    // and the number of lines has to agree too.
    std::vector<std::string> log; // one entry per expected log line: a part of it
    Access access = Access::Normal;
    bool linked = false; // the settings file is a symbolic link into another folder
};

std::vector<FileCase> fileCases()
{
    const std::string latin1 = kArmed + "[conditions]\nnum=1\n[conditions/0]\ntext=Caf\xe9 ferm\xe9\nhr=2\nmin=0\n"
                                        "completeCancellation=0\nurl=http://news.example/closings\nenabled=1\n";
    const std::string big = kArmed + bigComment() + kCondition;
    const std::string accented = kArmed + "[conditions]\nnum=1\n[conditions/0]\ntext=" + kUtf8Phrase +
                                 "\nhr=2\nmin=0\ncompleteCancellation=0\nurl=http://news.example/closings\nenabled=1\n";
    const std::string utf16Le = utf16WithByteOrderMark(accented, true);
    const std::string utf16Be = utf16WithByteOrderMark(withCrlf(accented), false);
    const std::string damagedUtf16 = utf16WithByteOrderMark("hour=6\n=value\n" + accented.substr(7), true);
    // No LF is left in this text, so a reader that splits at LF alone would take it for one single
    // line.
    const std::string crOnly = withCrOnly(kArmed + kCondition);
    // Where liveAfter equals file, the start must leave the bytes alone. Where lines are dropped,
    // liveAfter lacks them and the copy flag is true. The five lines of notes count as 1, 2 and 3,
    // then 7 and 8, because kArmed takes 4 to 6. The NUL row passes a length of 9, since the
    // string would otherwise end at the NUL.
    return {
        // Saved by editors that know other conventions: read as what they are, rewritten at the next save.
        {"CR-only line ends",
         crOnly,
         crOnly,
         false,
         true,
         "Snow Day",
         {"has lines that end in a CR alone: it was read as such, and the file will be written with LF line ends "
          "at the next save."}},
        {"UTF-16 little-endian with a byte-order mark",
         utf16Le,
         utf16Le,
         false,
         true,
         kUtf8Phrase,
         {"is UTF-16 (little-endian) with a byte-order mark: it was read as such, and the file will be written as "
          "UTF-8 at the next save."}},
        {"UTF-16 big-endian with a byte-order mark and CRLF",
         utf16Be,
         utf16Be,
         false,
         true,
         kUtf8Phrase,
         {"is UTF-16 (big-endian) with a byte-order mark: it was read as such"}},
        {"UTF-16, CR-only, with a line with no key",
         withCrOnly(damagedUtf16),
         "hour=6\n" + accented.substr(7),
         true,
         true,
         kUtf8Phrase,
         {"had 1 line that the settings library cannot read (line 2 \"=value\")",
          "is UTF-16 (little-endian) with a byte-order mark and has lines that end in a CR alone: it was read as "
          "such, and what was kept of it was written as UTF-8 with LF line ends."}},
        {"ISO-8859-1 byte",
         latin1,
         latin1,
         false,
         true,
         kUtf8Phrase,
         {"is not all UTF-8: line 7 was read as ISO-8859-1, and the file will be written as UTF-8 at the next save"}},
        {"byte-order mark and a leading group header",
         "\xEF\xBB\xBF" + kCondition,
         "\xEF\xBB\xBF" + kCondition,
         false,
         false,
         "Snow Day",
         {}},
        {"comment lines",
         "# my alarm\n" + kArmed + "; the school\n" + kCondition,
         "# my alarm\n" + kArmed + "; the school\n" + kCondition,
         false,
         true,
         "Snow Day",
         {}},
        {"a comment and blank lines before a leading group header",
         "; my schools\n\n" + kCondition + "\n",
         "; my schools\n\n" + kCondition + "\n",
         false,
         false,
         "Snow Day",
         {}},
        {"CRLF line ends", withCrlf(kArmed + kCondition), withCrlf(kArmed + kCondition), false, true, "Snow Day", {}},
        {"a line with no key",
         "hour=6\n=value\nminute=30\nautoStart=1\n" + kCondition,
         kArmed + kCondition,
         true,
         true,
         "Snow Day",
         {"had 1 line that the settings library cannot read (line 2 \"=value\"): they were set "
          "aside, and the whole file was kept as "}},
        {"NUL bytes",
         kArmed + std::string("note=a\0b\n", 9) + kCondition,
         kArmed + kCondition,
         true,
         true,
         "Snow Day",
         {"(line 4 \"note=a?b\")"}},
        {"truncated in a group header",
         kArmed + kCondition + "[conditions/1",
         kArmed + kCondition,
         true,
         true,
         "Snow Day",
         {"(line 13 \"[conditions/1\")"}},
        {"five lines of notes without keys",
         "notes\nmore notes\n[draft\n" + kArmed + "x\ny\n" + kCondition,
         kArmed + kCondition,
         true,
         true,
         "Snow Day",
         {"had 5 lines that the settings library cannot read (line 1 \"notes\", line 2 \"more notes\", line 3 "
          "\"[draft\" and 2 more (line 7 and 8)): they were set aside"}},
        {"text after a group header",
         kArmed + "[conditions] school\nnum=1\n[conditions/0]\ntext=Snow Day\n",
         kArmed + "[conditions] school\nnum=1\n[conditions/0]\ntext=Snow Day\n",
         false,
         true,
         "Snow Day",
         {"Settings: file '"}},
        {"empty file", "", kFirstRunFile, false, false, "Center School 2 Hour Delay", {}},
        {"5 MB file", big, big, false, true, "Snow Day", {}},
        {"unreadable file",
         kArmed + kCondition,
         kArmed + kCondition,
         false,
         false,
         "Center School 2 Hour Delay",
         {"cannot be read (Permission denied); starting with default settings, and changes will not be saved.",
          // the first-run samples are not saved over it, neither when written nor at the close
          "The settings were not saved to ", "The settings were not saved to "},
         Access::UnreadableFile},
        {"read-only folder",
         kArmed + kCondition,
         kArmed + kCondition,
         false,
         true,
         "Snow Day",
         {},
         Access::ReadOnlyFolder},
        {"symbolic link with a line with no key",
         "hour=6\n=value\nminute=30\nautoStart=1\n" + kCondition,
         kArmed + kCondition,
         true,
         true,
         "Snow Day",
         {"(line 2 \"=value\")"},
         Access::Normal,
         true},
    };
}

// The damaged-file copies beside the settings file.
std::vector<std::string> copies(const TempHome& home)
{
    std::vector<std::string> out;
    // Looks in the folder of the settings path itself, so for a linked case the copy is expected
    // beside the link and not beside its target. The iterator throws if the config folder does not
    // exist.
    for (const auto& e : fs::directory_iterator(home.dir() + "/config"))
        if (e.path().filename().string().rfind("Belfrost.conf.damaged-", 0) == 0)
            out.push_back(e.path().string());
    return out;
}

void writeSettings(const TempHome& home, const FileCase& c)
{
    if (c.linked) {
        home.writeFile("dotfiles/Belfrost.conf", c.file);
        // The link's folder is made by hand, because the file itself was written to another one.
        fs::create_directories(home.dir() + "/config");
        // A relative target is resolved from the folder that holds the link, so this leads from
        // config up to the home and down into dotfiles.
        fs::create_symlink("../dotfiles/Belfrost.conf", home.configFile());
    } else {
        home.writeFile("config/Belfrost.conf", c.file);
    }
    // Permissions are taken away last, as the file could not be written or linked afterwards.
    if (c.access != Access::Normal) {
        // Others may pass through the home but not list it. Without that, the switched user would
        // fail at the home folder and not at the file or folder the case is about.
        fs::permissions(home.dir(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        if (c.access == Access::UnreadableFile)
            fs::permissions(home.configFile(), fs::perms::none);
        else
            fs::permissions(home.dir() + "/config", fs::perms::owner_read | fs::perms::owner_exec |
                                                        fs::perms::others_read | fs::perms::others_exec);
    }
}

// Gives the owner back what the case took away, so that the home can be removed.
void restoreAccess(const TempHome& home)
{
    // Has to run after OrdinaryFileAccess has ended, since the switched user does not own these
    // files. The folder comes first, so that the file in it can be reached.
    fs::permissions(home.dir() + "/config", fs::perms::owner_all);
    if (fs::exists(home.configFile()))
        fs::permissions(home.configFile(), fs::perms::owner_read | fs::perms::owner_write);
}

// Each case gets a fresh home, one start and one close of the store. The results are collected
// inside the scopes and checked after them, when access is back and the files can be read again.
TEST(SettingsFiles, EachFileStartsWithEveryValueItHolds)
{
    for (const FileCase& c : fileCases()) {
        SCOPED_TRACE(c.what);
        TempHome home;
        writeSettings(home, c);

        std::vector<std::string> log;
        settings::StartupSettings s;
        std::string phrase;
        {
            // Declared first and so destroyed last: the store also opens, writes and closes with
            // the ordinary user's rights.
            OrdinaryFileAccess access(c.access != Access::Normal);
            LogLines logged;
            wxArrayString problems;
            {
                // The inner scope closes the store before the problems and log lines are gathered,
                // because closing can try to save and log a failure; the unreadable file expects
                // one such line from the write and one from the close.
                DurableFileConfig store(home.configFile(), "", &problems);
                s = settings::loadStartupSettings(store);
                phrase = u8(CancellationCondition(&store, 0).text);
            }
            for (const auto& p : problems)
                log.push_back(u8(p));
            log.insert(log.end(), logged.lines.begin(), logged.lines.end());
        }
        restoreAccess(home);

        EXPECT_EQ(s.hourFound && s.autoStart, c.autoArms);
        // The other rows either hold no time or could not be read, so there is no 6:30 to compare
        // with.
        if (c.autoArms) {
            EXPECT_EQ(s.hour, 6);
            EXPECT_EQ(s.minute, 30);
        }
        EXPECT_EQ(phrase, c.phrase);
        EXPECT_EQ(log.size(), c.log.size()) << (log.empty() ? "" : log[0]);
        // Stops at the shorter list, so a wrong count is reported above without reading past the
        // end of either.
        for (size_t i = 0; i < log.size() && i < c.log.size(); ++i) {
            EXPECT_NE(log[i].find(c.log[i]), std::string::npos) << log[i];
            // Whatever the message is, it must name the settings file by its full path.
            EXPECT_NE(log[i].find(home.configFile()), std::string::npos) << log[i];
        }
        const std::string live = readWholeFile(home.configFile());
        // Compared inside EXPECT_TRUE so that a failure prints at most 400 bytes and not the whole
        // five-megabyte file twice.
        EXPECT_TRUE(live == c.liveAfter) << "the live file holds:\n" << live.substr(0, 400);
        // A rewrite has to go through the link to its target; replacing the link by a plain file
        // would fail here.
        EXPECT_EQ(fs::is_symlink(home.configFile()), c.linked);
        const auto kept = copies(home);
        EXPECT_EQ(kept.size(), c.setAsideCopy ? 1u : 0u);
        if (c.setAsideCopy && kept.size() == 1 && !log.empty()) {
            // The copy must hold the original bytes, in their old encoding and with the bad lines,
            // and the first log line must say where it is.
            EXPECT_EQ(readWholeFile(kept[0]), c.file);
            EXPECT_NE(log[0].find(kept[0]), std::string::npos) << log[0];
        }
    }
}

// The next save writes the file as UTF-8 with every value, the phrase as the characters typed,
// and the next start finds nothing left to repair (the library may still warn about a line it
// reads, such as text after a group header).
TEST(SettingsFiles, TheNextSaveKeepsEveryValueAsText)
{
    // Opens each file twice: the first store changes the minute and saves, the second reads the
    // result as a new start would.
    for (const FileCase& c : fileCases()) {
        // Leaves out the cases with restricted access, the empty file, which has no values of its
        // own to keep, and the five-megabyte file, which is over the 1 MiB limit.
        if (c.access != Access::Normal || c.file.empty() || c.file.size() > 1024 * 1024)
            continue;
        SCOPED_TRACE(c.what);
        TempHome home;
        writeSettings(home, c);
        wxString url;
        {
            wxArrayString problems;
            DurableFileConfig store(home.configFile(), "", &problems);
            settings::loadStartupSettings(store);
            // Kept from the first reading, as the cases do not state the address separately; the
            // second store must give the same one.
            url = CancellationCondition(&store, 0).url;
            // The files that set a minute have 30, so 31 is a real change that the commit has to
            // write.
            settings::write(store, settings::kMinute, 31);
            EXPECT_TRUE(settings::commit(store));
        }
        const std::string live = readWholeFile(home.configFile());
        // FromUTF8 gives an empty string for bytes that are not valid UTF-8, so a length above
        // zero shows that the whole file converted.
        EXPECT_TRUE(wxString::FromUTF8(live.data(), live.size()).length() > 0) << "not UTF-8";
        // Holds for the CRLF and CR-only files too: after a save, LF is the only line end left.
        EXPECT_EQ(live.find('\r'), std::string::npos);
        EXPECT_EQ(fs::is_symlink(home.configFile()), c.linked);

        wxArrayString problems;
        DurableFileConfig store(home.configFile(), "", &problems);
        for (const auto& p : problems)
            EXPECT_TRUE(p.StartsWith("Settings: ")) << p;
        // Expected in the files that had no minute before as well, since the first store wrote it.
        EXPECT_EQ(settings::value(store, settings::kMinute), 31);
        EXPECT_EQ(u8(CancellationCondition(&store, 0).text), c.phrase);
        int hour = -1;
        // The hour was never written by this test, so it must be found just in the rows that
        // brought one, which are the ones that arm.
        EXPECT_EQ(settings::read(store, settings::kHour, &hour), c.autoArms);
        EXPECT_EQ(settings::value(store, settings::kAutoStart), c.autoArms);
        EXPECT_EQ(CancellationCondition(&store, 0).url, url);
    }
}

// A save that cannot be made says so, naming the file and the reason, at every attempt, and the
// store keeps working with the values in memory.
TEST(SettingsFiles, EveryFailedSaveIsLoggedWithTheFileAndTheReason)
{
    const struct {
        const char* what;
        bool readOnlyFile;
    } cases[] = {{"read-only folder", false}, {"read-only file in a read-only folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        // writeSettings uses only the file text, the access and the link flag, so the expected
        // results in the other fields are not looked at here.
        FileCase file{"", kArmed, "", false, true, "", {}, Access::ReadOnlyFolder};
        writeSettings(home, file);
        // Done after writeSettings and before the user is switched, because only the owner or root
        // may change it. Others keep read permission, so the store can still load the file.
        if (c.readOnlyFile)
            fs::permissions(home.configFile(), fs::perms::owner_read | fs::perms::others_read);
        std::vector<std::string> lines;
        {
            OrdinaryFileAccess access;
            LogLines logged;
            wxArrayString problems;
            DurableFileConfig store(home.configFile(), "", &problems);
            // Opening must report nothing: the file is readable, and only saving is blocked.
            EXPECT_TRUE(problems.empty());
            // Two different values make two real attempts, so a failure that is logged only the
            // first time would be noticed.
            for (int minute : {31, 32}) {
                settings::write(store, settings::kMinute, minute);
                EXPECT_FALSE(settings::commit(store));
                EXPECT_EQ(settings::value(store, settings::kMinute), minute);
            }
            // Copied while the store is still open, so anything its closing may log does not count
            // towards the two expected lines.
            lines = logged.lines;
        }
        restoreAccess(home);
        ASSERT_EQ(lines.size(), 2u);
        for (const auto& line : lines)
            EXPECT_EQ(line, "Could not save the settings to " + home.configFile() + ": Permission denied");
        // Neither attempt may have touched the file, not even in part: it still says minute=30.
        EXPECT_EQ(readWholeFile(home.configFile()), kArmed);
    }
}

} // namespace
