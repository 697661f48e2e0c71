// SPDX-License-Identifier: GPL-3.0-or-later
// The log file: timestamped lines, its directory, and rotation to one older file.
#include "files/LogFile.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks LogFile by writing through append with a fixed time and reading the resulting files back
// from disk. Each test makes its own TempHome, so paths and XDG_STATE_HOME point into a temporary
// directory. The tests split what was written with fileLines and separate stamp from text with
// prefixOf, so they hold without fixing the exact layout of the stamp. The one-digit hour in the
// fixed time also shows the zero padding, as 09:41:53.
const wxDateTime kWhen(27, wxDateTime::Nov, 2031, 9, 41, 53);

// A final newline adds no empty element, but a blank line within the file does, so a count of
// lines also catches stray blank ones.
std::vector<std::string> fileLines(const std::string& path)
{
    std::istringstream in(readWholeFile(path));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The part of a written line before its text, or "" when the line does not end with the text.
std::string prefixOf(const std::string& line, const std::string& text)
{
    // The size test comes first because the subtraction would wrap around for a line shorter than
    // the text. A line equal to the text also gives "", so a missing stamp fails the caller's
    // check.
    if (line.size() <= text.size() || line.compare(line.size() - text.size(), text.size(), text) != 0)
        return "";
    return line.substr(0, line.size() - text.size());
}

} // namespace

TEST(LogFile, EachNonEmptyLineGetsTheDateAndTime)
{
    TempHome home;
    // None of these nested directories exists yet, so the log has to create the whole chain.
    const std::string path = home.dir() + "/state/not/yet/there/belfrost.log";
    LogFile log(wxString::FromUTF8(path), 1024 * 1024);

    // The blank lines here must vanish: two texts from this call and one from the next make three
    // lines in the file.
    log.append("\nChecking http://news.example.test/p\n\nAlarm Delayed to 9:5.\n", kWhen);
    log.append(wxString::FromUTF8("\nFound the phrase of: Caf\xc3\xa9 ferm\xc3\xa9"), kWhen);

    ASSERT_TRUE(std::filesystem::exists(path));
    const std::vector<std::string> lines = fileLines(path);
    const std::vector<std::string> texts = {"Checking http://news.example.test/p", "Alarm Delayed to 9:5.",
                                            "Found the phrase of: Caf\xc3\xa9 ferm\xc3\xa9"};
    ASSERT_EQ(lines.size(), texts.size()) << readWholeFile(path);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string prefix = prefixOf(lines[i], texts[i]);
        ASSERT_FALSE(prefix.empty()) << lines[i];
        // The parts are looked for one by one, which leaves their order and separators open.
        for (const char* part : {"2031", "11", "27", "09:41:53"})
            EXPECT_NE(prefix.find(part), std::string::npos) << "no " << part << " in " << lines[i];
        EXPECT_EQ(prefix, prefixOf(lines[0], texts[0])) << "every line carries the same stamp";
    }
}

TEST(LogFile, TextWithoutContentWritesNothing)
{
    TempHome home;
    const std::string path = home.dir() + "/belfrost.log";
    LogFile log(wxString::FromUTF8(path), 1024);
    log.append("\nfirst", kWhen);
    const std::string before = readWholeFile(path);

    // Neither an empty text nor bare newlines may leave a line holding only a stamp.
    log.append("", kWhen);
    log.append("\n\n\n", kWhen);

    EXPECT_EQ(readWholeFile(path), before);
}

TEST(LogFile, RotatesToOneOlderFile)
{
    TempHome home;
    const std::string path = home.dir() + "/logs/belfrost.log";
    // At 70 bytes a line, two lines take 140 bytes and a third would make 210, so rotation has to
    // come before the write that would pass the limit.
    const unsigned long maxBytes = 200;
    LogFile log(wxString::FromUTF8(path), maxBytes);

    // Each append adds one line of some 70 bytes, so every few appends the file is rotated.
    std::vector<std::string> generations; // the content each main file had when it was rotated away
    std::string previous;
    for (int i = 0; i < 11; ++i) {
        log.append(wxString::Format("\nentry number %02d of the rotation test, padded out", i), kWhen);
        const std::string now = readWholeFile(path);
        EXPECT_LE(now.size(), maxBytes) << "after entry " << i;
        // Appending can only lengthen the file, so a shorter one means it was rotated during this
        // append. The older file must then equal the content from before it, and the new one holds
        // just this entry.
        if (now.size() < previous.size()) {
            generations.push_back(previous);
            EXPECT_EQ(readWholeFile(path + ".1"), previous) << "after entry " << i;
            EXPECT_EQ(fileLines(path).size(), 1u) << "after entry " << i;
        }
        EXPECT_NE(now.find(wxString::Format("entry number %02d", i).utf8_string()), std::string::npos);
        previous = now;
    }
    // It takes a second rotation to show that the older file is replaced and not added to.
    ASSERT_GE(generations.size(), 2u);
    const std::string older = readWholeFile(path + ".1");
    EXPECT_EQ(older, generations.back());
    EXPECT_EQ(older.find(generations.front()), std::string::npos) << "the first generation should be gone";
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
    EXPECT_FALSE(std::filesystem::exists(path + ".1.1"));
}

TEST(LogFile, DefaultPathFollowsStateHome)
{
    TempHome home; // points XDG_STATE_HOME into the temporary directory
    EXPECT_EQ(LogFile::defaultPath().utf8_string(), home.logFile());
    // Without arguments the log must write to the default path just checked.
    LogFile log;
    log.append("\nstarted", kWhen);
    EXPECT_EQ(fileLines(home.logFile()).size(), 1u);
}
