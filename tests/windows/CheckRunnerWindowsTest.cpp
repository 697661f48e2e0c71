// SPDX-License-Identifier: GPL-3.0-or-later
// The runner and the real check program on Windows: the program is found beside the running
// executable by its Windows name, the request goes down a Windows pipe (larger than a pipe
// holds), the event lines come back through one, and exactly one result arrives. The pages are
// on a port nobody listens on, so no server is needed: every fetch is refused.
#include "alarm/CheckRunner.h"
#include "conditions/CancellationCondition.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/memconf.h>
#include <wx/stdpaths.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Outcome {
    std::vector<std::string> logs;
    std::vector<std::string> labels;
    std::vector<CheckResult> results;
};

// Runs a console event loop until the check has finished, then half a second more, so that a
// second result would be seen. False when two minutes pass first.
bool runUntilFinished(const Outcome& out)
{
    const std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetTraitsIfExists()->CreateEventLoop());
    wxEventLoopActivator active(loop.get());
    wxEvtHandler handler;
    wxTimer tick(&handler);
    const wxLongLong start = wxGetLocalTimeMillis();
    wxLongLong finishedAt = -1;
    handler.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const wxLongLong now = wxGetLocalTimeMillis();
        if (finishedAt < 0 && !out.results.empty())
            finishedAt = now;
        if ((finishedAt >= 0 && now - finishedAt > 500) || now - start > 120000)
            loop->ScheduleExit();
    });
    tick.Start(20);
    loop->Run();
    return finishedAt >= 0;
}

// Runs a check with `program`, or with the check program beside the tests when empty.
Outcome check(wxConfigBase& config, double budget, const wxString& program = wxString())
{
    Outcome out;
    CheckRunner::Callbacks callbacks;
    callbacks.log = [&out](const wxString& text) { out.logs.push_back(text.utf8_string()); };
    callbacks.label = [&out](const wxString& text) { out.labels.push_back(text.utf8_string()); };
    callbacks.finished = [&out](const CheckResult& result) { out.results.push_back(result); };
    CheckRunner runner(callbacks, program);
    runner.start(CheckRequest::forStore(config, budget));
    EXPECT_TRUE(runner.running());
    EXPECT_TRUE(runUntilFinished(out)) << "no result within two minutes";
    EXPECT_FALSE(runner.running());
    return out;
}

bool anyContains(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines)
        all += line + "|";
    return all;
}

void store(wxConfigBase& config, int index, const wxString& phrase, const wxString& url)
{
    CancellationCondition(false, 1, 0, phrase, url).WriteConfig(&config, index);
    settings::write(config, settings::kConditionCount, index + 1);
}

TEST(CheckRunnerWindows, FindsTheCheckProgramBesideTheExecutable)
{
    const wxFileName program(CheckRunner::programPath());
    EXPECT_EQ(program.GetFullName(), "belfrost-check.exe");
    EXPECT_EQ(program.GetPath(), wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
    EXPECT_TRUE(program.FileExists()) << program.GetFullPath();
}

TEST(CheckRunnerWindows, ARefusedPageIsReportedAndCountsAsNothingFound)
{
    wxMemoryConfig config;
    store(config, 0, wxString::FromUTF8("\xC3\x89" "cole ferm\xC3\xA9" "e"), "http://127.0.0.1:9/closings");
    const Outcome out = check(config, 2);
    ASSERT_EQ(out.results.size(), 1u) << joined(out.logs);
    EXPECT_EQ(out.results[0].kind, CheckResult::Kind::NoMatch);
    EXPECT_TRUE(anyContains(out.logs, "Could not fetch http://127.0.0.1:9/closings")) << joined(out.logs);
    EXPECT_TRUE(anyContains(out.labels, "CONNECTION FAILURE")) << joined(out.labels);
    // The program itself worked: nothing about it failing, starting or speaking out of turn.
    EXPECT_FALSE(anyContains(out.logs, "check program")) << joined(out.logs);
    // Event lines end in a bare line feed: no carriage return reaches the text.
    EXPECT_FALSE(anyContains(out.logs, "\r")) << joined(out.logs);
}

TEST(CheckRunnerWindows, ARequestLargerThanAPipeHoldsArrivesWhole)
{
    wxMemoryConfig config;
    const wxString phrase(wxUniChar(0x00E9), 1000);
    for (int i = 0; i < 300; ++i)
        store(config, i, phrase, wxString::Format("http://127.0.0.1:9/%d", i));
    const Outcome out = check(config, 3);
    ASSERT_EQ(out.results.size(), 1u) << joined(out.logs);
    EXPECT_EQ(out.results[0].kind, CheckResult::Kind::NoMatch);
    // The newest condition is checked first: the program read the request to its end.
    EXPECT_TRUE(anyContains(out.logs, "Could not fetch http://127.0.0.1:9/299")) << joined(out.logs);
    EXPECT_FALSE(anyContains(out.logs, "check program")) << joined(out.logs);
}

// The request is bytes: a Ctrl-Z in a phrase (0x1A, the end of a text-mode stream on Windows)
// must not cut it short, nor may the line ends be rewritten on the way.
TEST(CheckRunnerWindows, APhraseWithAControlZReachesTheProgramWhole)
{
    wxMemoryConfig config;
    store(config, 0, wxString("Closed") + wxUniChar(0x1A) + "today", "http://127.0.0.1:9/ctrl-z");
    store(config, 1, "Delayed", "http://127.0.0.1:9/after");
    const Outcome out = check(config, 2);
    ASSERT_EQ(out.results.size(), 1u) << joined(out.logs);
    EXPECT_EQ(out.results[0].kind, CheckResult::Kind::NoMatch);
    EXPECT_FALSE(anyContains(out.logs, "check program")) << joined(out.logs);
    EXPECT_TRUE(anyContains(out.logs, "Could not fetch http://127.0.0.1:9/after")) << joined(out.logs);
}

TEST(CheckRunnerWindows, AMissingProgramCountsAsNothingFound)
{
    wxMemoryConfig config;
    store(config, 0, "Closed", "http://127.0.0.1:9/");
    const Outcome out = check(config, 5, "C:\\no-such-folder\\belfrost-check.exe");
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0].kind, CheckResult::Kind::NoMatch);
    EXPECT_TRUE(anyContains(out.logs, "The check program could not be started")) << joined(out.logs);
}

} // namespace
