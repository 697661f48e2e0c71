// SPDX-License-Identifier: GPL-3.0-or-later
// CheckRunner in a real event loop: the real check program, and fakes that crash, hang, send
// garbage or stop without a result. Whatever the program does, exactly one result arrives.
#include "alarm/CheckRunner.h"
#include "tests/check/CheckTestSupport.h"
#include "tests/unit/TestServer.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/memconf.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    std::vector<std::string> logs;
    std::vector<std::string> labels;
    std::vector<CheckResult> results;
};

// Runs the event loop until `done` or a generous cap; false when the cap came first.
bool runLoopUntil(const std::function<bool()>& done, int capMilliseconds = 120000)
{
    // The loop that goes with the console application the tests run in (this binary also links
    // the GUI library, whose own loop would need a display).
    const std::unique_ptr<wxEventLoopBase> loopOwner(wxAppConsole::GetTraitsIfExists()->CreateEventLoop());
    wxEventLoopBase& loop = *loopOwner;
    wxEventLoopActivator active(&loop);
    wxEvtHandler handler;
    wxTimer check(&handler);
    bool capped = false;
    const auto start = wxGetLocalTimeMillis();
    handler.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done())
            loop.ScheduleExit();
        else if (wxGetLocalTimeMillis() - start > capMilliseconds) {
            capped = true;
            loop.ScheduleExit();
        }
    });
    check.Start(20);
    loop.Run();
    return !capped;
}

void runLoopFor(int milliseconds)
{
    const auto until = wxGetLocalTimeMillis() + milliseconds;
    runLoopUntil([until] { return wxGetLocalTimeMillis() >= until; });
}

class CheckRunnerTest : public ::testing::Test {
protected:
    // The program the runners start: a crashing, hanging or garbage-sending fake, or the real one.
    wxString program = BELFROST_CHECK_PROGRAM_FILE;

    CheckRunner::Callbacks recordInto(Outcome& out)
    {
        CheckRunner::Callbacks callbacks;
        callbacks.log = [&out](const wxString& text) { out.logs.push_back(text.utf8_string()); };
        callbacks.label = [&out](const wxString& text) { out.labels.push_back(text.utf8_string()); };
        callbacks.finished = [&out](const CheckResult& result) { out.results.push_back(result); };
        return callbacks;
    }

    std::string fake(const std::string& name, const std::string& script)
    {
        const std::string path = home.dir() + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << script;
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // Starts a check and runs the event loop until it has finished, and a little longer so
    // that a second call of finished() would be seen.
    Outcome check(wxConfigBase& config, double budget)
    {
        Outcome out;
        CheckRunner runner(recordInto(out), program);
        runner.start(CheckRequest::forStore(config, budget));
        EXPECT_TRUE(runner.running());
        EXPECT_TRUE(out.results.empty()) << "finished() came from inside start()";
        EXPECT_TRUE(out.logs.empty());
        EXPECT_TRUE(runLoopUntil([&] { return !out.results.empty(); })) << "no result at all";
        EXPECT_FALSE(runner.running());
        runLoopFor(300);
        return out;
    }

    // Conditions whose request is far more than a pipe holds, so writing it must not wait for
    // a child that never reads.
    void storeManyConditions()
    {
        const wxString phrase(wxUniChar('x'), 1000);
        for (int i = 0; i < 300; ++i)
            storeCondition(store, i, true, 1, 0, phrase, "http://127.0.0.1:9/");
    }

    TempHome home;
    wxMemoryConfig store;
};

pid_t readPid(const std::string& file)
{
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

TEST_F(CheckRunnerTest, FailingProgramsCountAsNothingFound)
{
    storeManyConditions();
    struct Case {
        const char* name;
        std::string program;
        double budget;
        std::vector<std::string> logs;
    };
    const std::vector<Case> cases{
        {"crash", fake("crash", "kill -SEGV $$\n"), 30,
         {"\nThe check program stopped unexpectedly (signal 11); counting as nothing found."}},
        {"garbage", fake("garbage", "echo 'hello there'\nexec sleep 1000\n"), 30,
         {"\nThe check program sent something it should not (hello there); counting as nothing found."}},
        {"not UTF-8", fake("latin1", "printf 'log\\t\\351t\\351\\n'\nexec sleep 1000\n"), 30,
         {"\nThe check program sent something it should not (text that is not UTF-8); counting as nothing found."}},
        {"no result", fake("noresult", "cat > /dev/null\nprintf 'log\\t\\\\nhalf done\\n'\n"), 30,
         {"\nhalf done", "\nThe check program stopped unexpectedly (exit code 0); counting as nothing found."}},
        {"error exit", fake("error", "echo 'first' >&2\necho 'no luck' >&2\nexit 4\n"), 30,
         {"\nThe check program stopped unexpectedly (exit code 4: no luck); counting as nothing found."}},
        {"hang", fake("hang", "exec sleep 1000\n"), 1,
         {"\nThe check did not finish in time (1 s); counting as nothing found."}},
        {"missing", home.dir() + "/no-such-dir/belfrost-check", 30,
         {"\nThe check program could not be started: " + home.dir() +
          "/no-such-dir/belfrost-check is missing or not executable; counting as nothing found."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program = wxString::FromUTF8(c.program);
        const Outcome out = check(store, c.budget);
        ASSERT_EQ(out.results.size(), 1u);
        EXPECT_EQ(out.results[0].kind, CheckResult::Kind::NoMatch);
        EXPECT_EQ(out.logs, c.logs);
        EXPECT_TRUE(out.labels.empty());
    }
    // Every child killed or ended has been reaped once the event loop has seen its end.
    EXPECT_TRUE(runLoopUntil([] { return unreapedChildren() == 0; }, 20000)) << unreapedChildren();
}

// The window trusts no answer: a condition it did not send, or did not enable, is a failed check;
// a found condition's delay and mark come from the list it sent, never from the program.
TEST_F(CheckRunnerTest, AnswersAreCheckedAgainstWhatWasSent)
{
    storeCondition(store, 0, true, 2, 15, "2 Hour Delay", "http://127.0.0.1:9/a");
    storeCondition(store, 1, false, 0, 0, "Closed", "http://127.0.0.1:9/b");
    store.Write("/conditions/1/completeCancellation", 1L);
    struct Case {
        const char* name;
        std::string says; // the program's lines after reading the request
        CheckResult::Kind kind;
        int index;
        std::vector<std::string> logs;
    };
    const std::vector<Case> cases{
        {"a condition never sent", "printf 'result\\tmatch\\t7\\t0\\n'", CheckResult::Kind::NoMatch, -1,
         {"\nThe check program named a condition it was not asked to check (7); counting as nothing found."}},
        {"a disabled condition", "printf 'result\\tmatch\\t1\\t0\\n'", CheckResult::Kind::NoMatch, -1,
         {"\nThe check program named a condition it was not asked to check (1); counting as nothing found."}},
        {"a fetch of a condition never sent", "printf 'fetch\\t5\\tok\\t\\nresult\\tnomatch\\t0\\n'",
         CheckResult::Kind::NoMatch, -1,
         {"\nThe check program fetched a condition it was not sent (5); counting as nothing found."}},
        {"a count said to be missing", "printf 'result\\tcountmissing\\n'", CheckResult::Kind::NoMatch, -1,
         {"\nThe check program said the stored count was missing, but it was sent; counting as nothing found."}},
        {"the enabled condition", "printf 'result\\tmatch\\t0\\t0\\n'", CheckResult::Kind::Match, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program = wxString::FromUTF8(fake("answers", "cat > /dev/null\n" + c.says + "\n"));
        const Outcome out = check(store, 30);
        ASSERT_EQ(out.results.size(), 1u);
        const CheckResult& result = out.results[0];
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.index, c.index);
        EXPECT_EQ(out.logs, c.logs);
        if (c.kind == CheckResult::Kind::Match) {
            EXPECT_EQ(result.delayMinutes, 135);
            EXPECT_FALSE(result.completeCancellation);
            EXPECT_EQ(result.phrase, "2 Hour Delay");
            EXPECT_EQ(result.url, "http://127.0.0.1:9/a");
        }
    }
}

TEST_F(CheckRunnerTest, HangingProgramIsKilledWithItsChildren)
{
    program = fake("hang", "sleep 1000 &\necho $! > sleeper.pid\nwait\n");
    storeCondition(store, 0, true, 1, 0, "x", "http://127.0.0.1:9/");
    const Outcome out = check(store, 1);
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0].kind, CheckResult::Kind::NoMatch);
    EXPECT_EQ(out.logs, std::vector<std::string>{
                            "\nThe check did not finish in time (1 s); counting as nothing found."});
    const pid_t sleeper = readPid("sleeper.pid");
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(processEnds(sleeper));
}

// cancel() and destruction both end the child at once and call nothing, not even at the deadline.
TEST_F(CheckRunnerTest, CancelAndDestructionKillQuietly)
{
    program = fake("hang", "sleep 1000 &\necho $! > sleeper.pid\nwait\n");
    storeCondition(store, 0, true, 1, 0, "x", "http://127.0.0.1:9/");
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        fs::remove("sleeper.pid");
        Outcome out;
        auto runner = std::make_unique<CheckRunner>(recordInto(out), program);
        runner->start(CheckRequest::forStore(store, 0.5));
        ASSERT_TRUE(runLoopUntil([] { return readPid("sleeper.pid") > 0; }));
        if (destroy) {
            runner.reset();
        } else {
            runner->cancel();
            EXPECT_FALSE(runner->running());
        }
        EXPECT_TRUE(processEnds(readPid("sleeper.pid")));
        // Past the deadline of budget + grace; the child's end is seen meanwhile.
        runLoopFor(3500);
        EXPECT_TRUE(out.results.empty());
        EXPECT_TRUE(out.logs.empty());
        EXPECT_EQ(unreapedChildren(), 0);
    }
}

TEST_F(CheckRunnerTest, RealProgramForwardsItsEventsAndResult)
{
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    TestServer server;
    std::ofstream(server.rootDir() + "/notice.html") << "<p>Center School 2 Hour Delay</p>";
    storeCondition(store, 0, true, 2, 15, "2 Hour Delay", server.url("/page/notice.html"));
    storeCondition(store, 1, true, 0, 30, "2 Hour Delay", server.url("/status/404"));

    const Outcome out = check(store, 30);
    ASSERT_EQ(out.results.size(), 1u);
    const CheckResult& result = out.results[0];
    EXPECT_EQ(result.kind, CheckResult::Kind::Match);
    EXPECT_EQ(result.index, 0);
    EXPECT_EQ(result.delayMinutes, 135);
    EXPECT_EQ(result.description, CancellationCondition(&store, 0).GetDescription());
    EXPECT_EQ(out.logs, (std::vector<std::string>{"\nCONNECTION FAILURE", "\nCould not fetch " +
                                                                              server.url("/status/404") +
                                                                              ": HTTP 404."}));
    EXPECT_EQ(out.labels, std::vector<std::string>{"CONNECTION FAILURE"});

    store.DeleteEntry("/conditions/num");
    const Outcome missing = check(store, 30);
    ASSERT_EQ(missing.results.size(), 1u);
    EXPECT_EQ(missing.results[0].kind, CheckResult::Kind::CountMissing);
    EXPECT_EQ(missing.logs, std::vector<std::string>{"\nFailed to get number of conditions."});
}

} // namespace
