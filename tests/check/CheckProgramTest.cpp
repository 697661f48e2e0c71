// SPDX-License-Identifier: GPL-3.0-or-later
// The real belfrost-check program, fed a request on stdin, against the local test server.
#include "alarm/CheckProtocol.h"
#include "tests/check/CheckTestSupport.h"
#include "tests/unit/TestServer.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <wx/memconf.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const wxString kCafe = wxString::FromUTF8("Caf\xC3\xA9 ferm\xC3\xA9");
const std::string kNotice = "<html><body><p>Center School 2 Hour Delay</p></body></html>\n";
const std::string kCafePage = "<html><body><h1>Avis</h1><p>Caf\xC3\xA9 ferm\xC3\xA9 aujourd'hui</p></body></html>\n";

struct CheckRun {
    int exitCode = -1;
    std::vector<std::string> logs;
    std::vector<std::string> labels;
    std::vector<std::string> fetches; // "<index> ok|failed <reason>"
    std::vector<CheckResult> results;
    std::vector<CheckAnswer> answers;
    bool resultLast = false;
    double seconds = 0;
};

// Runs the program in the working directory with the request for `config`; every line it
// prints must be a well-formed event.
CheckRun runRequest(const wxString& request)
{
    std::ofstream("request.txt", std::ios::binary) << request.utf8_string();
    const std::string command =
        std::string("'") + BELFROST_CHECK_PROGRAM_FILE + "' < request.txt > events.txt 2> errors.txt";
    CheckRun run;
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    std::istringstream lines(readWholeFile("events.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        CheckEvent event;
        EXPECT_TRUE(decodeCheckEvent(wxString::FromUTF8(line), &event)) << line;
        run.resultLast = event.kind == CheckEvent::Kind::Result;
        switch (event.kind) {
        case CheckEvent::Kind::Log: run.logs.push_back(event.text.utf8_string()); break;
        case CheckEvent::Kind::Label: run.labels.push_back(event.text.utf8_string()); break;
        case CheckEvent::Kind::Fetch:
            run.fetches.push_back(std::to_string(event.index) + (event.fetchOk ? " ok " : " failed ") +
                                  event.text.utf8_string());
            break;
        case CheckEvent::Kind::Result: run.results.push_back(event.result); break;
        case CheckEvent::Kind::Answer: run.answers.push_back(event.answer); break;
        }
    }
    EXPECT_EQ(readWholeFile("errors.txt"), "");
    return run;
}

CheckRun runCheck(wxConfigBase& config, double budget)
{
    return runRequest(encodeCheckRequest(CheckRequest::forStore(config, budget)));
}

std::vector<std::string> sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

class CheckProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }
    void SetUp() override
    {
        std::ofstream(server.rootDir() + "/notice.html") << kNotice;
        std::ofstream(server.rootDir() + "/cafe.html") << kCafePage;
    }

    // Exactly one result, as the last line, and a clean exit.
    static CheckResult onlyResult(const CheckRun& run)
    {
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.resultLast);
        EXPECT_EQ(run.results.size(), 1u);
        return run.results.empty() ? CheckResult() : run.results.back();
    }

    TempHome home;
    TestServer server;
    wxMemoryConfig store;
};

// The pages are fetched at once; the newest enabled condition found decides, naming itself only.
TEST_F(CheckProgramTest, NewestEnabledMatchWinsAndItsPageIsKept)
{
    storeCondition(store, 0, true, 1, 0, "2 Hour Delay", server.url("/page/notice.html"));
    storeCondition(store, 1, true, 0, 45, kCafe, server.url("/page/cafe.html"));
    storeCondition(store, 2, false, 3, 0, "2 Hour Delay", server.url("/page/notice.html"));

    const CheckRun run = runCheck(store, 30);
    const CheckResult result = onlyResult(run);
    EXPECT_EQ(result.kind, CheckResult::Kind::Match);
    EXPECT_EQ(result.index, 1);
    EXPECT_EQ(result.notChecked, 0);
    EXPECT_NE(std::find(run.fetches.begin(), run.fetches.end(), "1 ok "), run.fetches.end());
    EXPECT_EQ(std::find(run.fetches.begin(), run.fetches.end(), "2 ok "), run.fetches.end()); // disabled
    EXPECT_TRUE(run.logs.empty());
    EXPECT_TRUE(run.labels.empty());
    const std::string copy = home.readFile(TempHome::pageCopy());
    EXPECT_TRUE(copy == kCafePage || copy == kNotice) << copy;
}

TEST_F(CheckProgramTest, NothingFoundAfterEveryEnabledPage)
{
    storeCondition(store, 0, true, 1, 0, "Closed", server.url("/page/notice.html"));
    storeCondition(store, 1, true, 1, 0, "Closed", server.url("/png"));
    storeCondition(store, 2, true, 1, 0, "Closed", server.url("/page/cafe.html"));

    const CheckRun run = runCheck(store, 30);
    const CheckResult result = onlyResult(run);
    EXPECT_EQ(result.kind, CheckResult::Kind::NoMatch);
    EXPECT_EQ(result.notChecked, 0);
    EXPECT_EQ(sorted(run.fetches), (std::vector<std::string>{"0 ok ", "1 ok ", "2 ok "}));
    ASSERT_EQ(run.logs.size(), 1u);
    EXPECT_EQ(run.logs[0].rfind("\nNo text found at " + server.url("/png") + ": ", 0), 0u) << run.logs[0];
    EXPECT_TRUE(run.labels.empty());
}

// No page may silence another: two newer conditions whose servers never answer use up their own
// time only, and the oldest condition's posted closing still decides. The two are named in the log.
TEST_F(CheckProgramTest, HangingPagesDoNotSilenceAnOlderClosedPage)
{
    std::ofstream(server.rootDir() + "/closed.html") << "<p>Center School Closed</p>";
    storeCondition(store, 0, true, 0, 0, "Center School Closed", server.url("/page/closed.html"));
    store.Write("/conditions/0/completeCancellation", 1L);
    storeCondition(store, 1, true, 2, 0, "Center School 2 Hour Delay", server.url("/hang"));
    storeCondition(store, 2, true, 1, 0, "Center School 1 Hour Delay", server.url("/hang?b"));
    const double budget = 6;

    const CheckRun run = runCheck(store, budget);
    const CheckResult result = onlyResult(run);
    EXPECT_EQ(result.kind, CheckResult::Kind::Match);
    EXPECT_EQ(result.index, 0);
    EXPECT_EQ(result.notChecked, 2);
    EXPECT_EQ(run.fetches, std::vector<std::string>{"0 ok "}); // the other two never ended
    EXPECT_EQ(run.logs, (std::vector<std::string>{
                            "\nNo time left to check " + CancellationCondition(&store, 2).GetDescription().utf8_string() +
                                " (its page did not answer); it counts as not found.",
                            "\nNo time left to check " + CancellationCondition(&store, 1).GetDescription().utf8_string() +
                                " (its page did not answer); it counts as not found."}));
    EXPECT_LT(run.seconds, budget + 5); // ends with its budget, not later
}

// A delay that has already moved this alarm is found again at the delayed time: it does not decide,
// and an older condition's closing, posted since, does.
TEST_F(CheckProgramTest, ASpentDelayDoesNotDecide)
{
    std::ofstream(server.rootDir() + "/closed.html") << "<p>Center School Closed</p>";
    storeCondition(store, 0, true, 0, 0, "Center School Closed", server.url("/page/closed.html"));
    store.Write("/conditions/0/completeCancellation", 1L);
    storeCondition(store, 1, true, 2, 0, "2 Hour Delay", server.url("/page/notice.html"));
    for (const bool closedPosted : {true, false}) {
        SCOPED_TRACE(closedPosted ? "closing posted since" : "the page has not changed");
        store.Write("/conditions/0/enabled", closedPosted ? 1L : 0L);
        CheckRequest request = CheckRequest::forStore(store, 30);
        ASSERT_EQ(request.conditions.front().index, 1);
        request.conditions.front().spent = true;
        const CheckResult result = onlyResult(runRequest(encodeCheckRequest(request)));
        EXPECT_EQ(result.kind, closedPosted ? CheckResult::Kind::Match : CheckResult::Kind::NoMatch);
        EXPECT_EQ(result.index, closedPosted ? 0 : -1);
    }
}

// At most eight pages are fetched at a time, whatever the number of conditions, and they are
// fetched together.
TEST_F(CheckProgramTest, PagesAreFetchedTogetherEightAtMost)
{
    for (int i = 0; i < 12; ++i)
        storeCondition(store, i, true, 1, 0, "never posted", server.url("/together/twelve?seconds=3&n=" + std::to_string(i)));
    const CheckRun run = runCheck(store, 30);
    EXPECT_EQ(onlyResult(run).kind, CheckResult::Kind::NoMatch);
    EXPECT_EQ(run.fetches.size(), 12u);
    EXPECT_EQ(server.get("/peak/twelve"), "8");
}

// Headers too large for the library are the same on every try: a lasting failure, not retried.
TEST_F(CheckProgramTest, OverLongHeadersAreNotTriedAgain)
{
    for (const char* route : {"/headers?kb=300", "/headers?kb=300&one=1"}) {
        SCOPED_TRACE(route);
        storeCondition(store, 0, true, 0, 0, "Center School Closed", server.url(route));
        const CheckRun run = runCheck(store, 30);
        EXPECT_EQ(onlyResult(run).kind, CheckResult::Kind::NoMatch);
        ASSERT_EQ(run.fetches.size(), 1u) << run.fetches.back();
        EXPECT_EQ(run.fetches[0], "0 failed the server's headers are too large");
        EXPECT_EQ(run.labels, std::vector<std::string>{"CONNECTION FAILURE"});
    }
}

TEST_F(CheckProgramTest, MissingCountIsReported)
{
    storeCondition(store, 0, true, 1, 0, "2 Hour Delay", server.url("/page/notice.html"));
    store.DeleteEntry("/conditions/num");

    const CheckRun run = runCheck(store, 30);
    EXPECT_EQ(onlyResult(run).kind, CheckResult::Kind::CountMissing);
    EXPECT_EQ(run.logs, std::vector<std::string>{"\nFailed to get number of conditions."});
    EXPECT_TRUE(run.fetches.empty());
}

// Failures that cannot pass, or that leave no time for another try, are told as the GUI told
// them: two log lines and the red label.
TEST_F(CheckProgramTest, FailedFetchesAreReportedOnce)
{
    struct Case {
        std::string url;
        double budget;
        std::string reason;
    };
    const std::vector<Case> cases{
        {server.url("/status/404"), 30, "HTTP 404"},
        {"ftp://127.0.0.1/file", 30, "not an http:// or https:// address"},
        // Refused may pass, but a budget under the retry delay leaves no room for a second try.
        {"http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "/", 3, "connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        storeCondition(store, 0, true, 1, 0, "2 Hour Delay", c.url);
        const CheckRun run = runCheck(store, c.budget);
        EXPECT_EQ(onlyResult(run).kind, CheckResult::Kind::NoMatch);
        EXPECT_EQ(run.fetches, std::vector<std::string>{"0 failed " + c.reason});
        EXPECT_EQ(run.logs, (std::vector<std::string>{"\nCONNECTION FAILURE",
                                                       "\nCould not fetch " + c.url + ": " + c.reason + "."}));
        EXPECT_EQ(run.labels, std::vector<std::string>{"CONNECTION FAILURE"});
    }
}

TEST_F(CheckProgramTest, PassingFailureIsTriedAgain)
{
    const std::string url = server.url("/flaky/once?fails=1&body=Center%20School%202%20Hour%20Delay");
    storeCondition(store, 0, true, 2, 0, "2 Hour Delay", url);

    const CheckRun run = runCheck(store, 30);
    const CheckResult result = onlyResult(run);
    EXPECT_EQ(result.kind, CheckResult::Kind::Match);
    EXPECT_EQ(result.index, 0);
    EXPECT_EQ(run.fetches, (std::vector<std::string>{"0 failed HTTP 503", "0 ok "}));
    EXPECT_EQ(run.logs, std::vector<std::string>{"\nTrying " + url + " again in a few seconds: HTTP 503."});
    EXPECT_TRUE(run.labels.empty());
    EXPECT_EQ(server.hits("once"), 2);
}

TEST_F(CheckProgramTest, RetriesEndInsideTheBudget)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "/";
    storeCondition(store, 0, true, 1, 0, "2 Hour Delay", url);
    const double budget = 8;

    const CheckRun run = runCheck(store, budget);
    EXPECT_EQ(onlyResult(run).kind, CheckResult::Kind::NoMatch);
    ASSERT_GE(run.fetches.size(), 2u);
    // One "Trying again" line before every attempt after the first, then the failure.
    ASSERT_EQ(run.logs.size(), run.fetches.size() + 1);
    for (size_t i = 0; i + 1 < run.fetches.size(); ++i)
        EXPECT_EQ(run.logs[i], "\nTrying " + url + " again in a few seconds: connection refused.");
    EXPECT_EQ(run.logs[run.logs.size() - 2], "\nCONNECTION FAILURE");
    EXPECT_EQ(run.labels, std::vector<std::string>{"CONNECTION FAILURE"});
    // Tries 3 s apart within the 8 s budget: at most three, however quickly each one is refused.
    EXPECT_LE(run.fetches.size(), static_cast<size_t>(budget / 3) + 1);
    EXPECT_LT(run.seconds, budget + 60); // a guard against a retry loop that never ends, not a speed target
}

// The copy of the page lies in the user's cache folder, readable by the user alone, and nothing is
// written to the working folder.
TEST_F(CheckProgramTest, PageCopyIsPrivateToTheUserInTheCacheFolder)
{
    storeCondition(store, 0, true, 1, 0, "2 Hour Delay", server.url("/page/notice.html"));
    const mode_t oldMask = umask(022);
    const CheckRun run = runCheck(store, 30);
    umask(oldMask);
    EXPECT_EQ(onlyResult(run).kind, CheckResult::Kind::Match);
    EXPECT_EQ(home.readFile(TempHome::pageCopy()), kNotice);
    EXPECT_EQ(fs::status(home.dir() + "/" + TempHome::pageCopy()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(home.dir() + "/cache/Belfrost").permissions(), fs::perms::owner_all);
    EXPECT_FALSE(fs::exists("BelfrostTmp.html"));
}

TEST_F(CheckProgramTest, PlantedLinkIsReplacedNotFollowed)
{
    fs::create_directory("elsewhere");
    std::ofstream("elsewhere/precious.txt") << "keep me";
    fs::create_directories("cache/Belfrost");
    fs::create_symlink(fs::absolute("elsewhere/precious.txt"), TempHome::pageCopy());
    storeCondition(store, 0, true, 1, 0, "2 Hour Delay", server.url("/page/notice.html"));

    const CheckRun run = runCheck(store, 30);
    EXPECT_EQ(onlyResult(run).kind, CheckResult::Kind::Match);
    EXPECT_TRUE(run.logs.empty());
    EXPECT_EQ(home.readFile("elsewhere/precious.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(TempHome::pageCopy()));
    EXPECT_EQ(home.readFile(TempHome::pageCopy()), kNotice);
}

// The copy is only a convenience: a copy that cannot be written is one log line per check, however
// many pages are fetched, and the check goes on to its decision.
TEST_F(CheckProgramTest, UnwritablePageCopyIsOneLogLineAndTheCheckGoesOn)
{
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string why; // the end of the log line
    };
    const std::string copy = home.dir() + "/" + TempHome::pageCopy();
    const Case cases[] = {
        // A directory in the way cannot be replaced by a file, even by root.
        {"a directory in the copy's place", [] { fs::create_directories(TempHome::pageCopy()); },
         copy + " could not be written (Is a directory)."},
        {"a file in the cache folder's place", [] { std::ofstream("cache") << "not a folder"; },
         "the folder " + home.dir() + "/cache/Belfrost could not be created."},
    };
    storeCondition(store, 0, true, 1, 0, "2 Hour Delay", server.url("/page/notice.html"));
    storeCondition(store, 1, true, 0, 45, "Not there", server.url("/page/cafe.html"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("cache");
        c.spoil();
        const CheckRun run = runCheck(store, 30);
        EXPECT_EQ(onlyResult(run).kind, CheckResult::Kind::Match);
        EXPECT_EQ(sorted(run.fetches), (std::vector<std::string>{"0 ok ", "1 ok "})); // fetched together: any order
        EXPECT_EQ(run.logs, std::vector<std::string>{"\nOutput Error: the copy of the page was not kept: " + c.why});
        // No temporary file is left behind.
        std::vector<std::string> copies;
        if (fs::is_directory("cache/Belfrost"))
            for (const auto& entry : fs::directory_iterator("cache/Belfrost"))
                copies.push_back(entry.path().filename().string());
        EXPECT_EQ(copies, fs::is_directory("cache/Belfrost") ? std::vector<std::string>{"BelfrostTmp.html"}
                                                             : std::vector<std::string>{});
    }
}

// Pages shaped like real closing lists (tests/pages), checked by the real program for one enabled condition:
// a loose condition finds the phrase as a reader sees it, an exact one only as written, and a status that
// stands only in a drop-down list never moves or switches off the alarm.
TEST_F(CheckProgramTest, ClosingPagesDecideAsAReaderSeesThem)
{
    for (const char* page : {"span-cards.html", "table-row.html", "list.html", "en-dash.html", "accented.html",
                             "plural-name.html", "on-time-row.html", "status-options.html"})
        std::ofstream(server.rootDir() + "/" + page, std::ios::binary)
            << readWholeFile(std::string(BELFROST_SOURCE_DIR) + "/tests/pages/" + page);
    const wxString delay = "Center School 2 Hour Delay";
    struct Case {
        const char* page;
        wxString phrase;
        bool cancel;
        MatchMode match;
        bool found;
    };
    const std::vector<Case> cases{
        {"span-cards.html", delay, false, MatchMode::Loose, true},
        {"span-cards.html", delay, false, MatchMode::Exact, false},
        {"table-row.html", delay, false, MatchMode::Loose, true},
        {"list.html", delay, false, MatchMode::Loose, true},
        {"en-dash.html", delay, false, MatchMode::Loose, true},
        {"accented.html",
         wxString::FromUTF8("\xC3\xA9"
                            "cole centrale ferm\xC3\xA9"
                            "e"),
         true, MatchMode::Loose, true},
        {"plural-name.html", delay, false, MatchMode::Loose, false},
        {"on-time-row.html", delay, false, MatchMode::Loose, false},
        {"status-options.html", delay, false, MatchMode::Loose, false},
        {"status-options.html", "Center School Closed", true, MatchMode::Loose, false},
        {"status-options.html", "Closed", true, MatchMode::Exact, false},
        {"status-options.html", "Closed", true, MatchMode::Loose, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + ": " + c.phrase.utf8_string() +
                     (c.match == MatchMode::Loose ? " (loose)" : " (exact)"));
        wxMemoryConfig config;
        storeCondition(config, 0, true, 2, 0, c.phrase, server.url(std::string("/page/") + c.page), c.match);
        if (c.cancel)
            config.Write("/conditions/0/completeCancellation", 1L);
        const CheckResult result = onlyResult(runCheck(config, 30));
        EXPECT_EQ(result.kind, c.found ? CheckResult::Kind::Match : CheckResult::Kind::NoMatch);
        EXPECT_EQ(result.index, c.found ? 0 : -1);
    }
}

// "Check Now": one condition, disabled or not, fetched once and answered in parts before its
// result; the answer and the result agree.
TEST_F(CheckProgramTest, DetailRequestAnswersForOneCondition)
{
    std::ofstream(server.rootDir() + "/shouting.html")
        << "<html><body><h1>Closings</h1><p>CENTER SCHOOL - 2 HOUR DELAY</p><p>North School open</p></body></html>";
    std::ofstream(server.rootDir() + "/script-built.html", std::ios::binary)
        << readWholeFile(std::string(BELFROST_SOURCE_DIR) + "/tests/pages/script-built.html");
    const std::string refused = "http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "/";
    struct Case {
        std::string url;
        wxString phrase;
        MatchMode match;
        bool reached;
        std::string reason;
        bool found;
        std::string line;
        std::string loose;
        std::string firstLines;
        bool builtByScript;
    };
    const std::vector<Case> cases{
        {server.url("/page/notice.html"), "2 Hour Delay", MatchMode::Exact, true, "", true,
         "Center School 2 Hour Delay", "", "", false},
        {server.url("/page/shouting.html"), "Center School 2 Hour Delay", MatchMode::Exact, true, "", false, "",
         "CENTER SCHOOL - 2 HOUR DELAY", "Closings\nCENTER SCHOOL - 2 HOUR DELAY\nNorth School open", false},
        {server.url("/page/shouting.html"), "Center School 2 Hour Delay", MatchMode::Loose, true, "", true,
         "CENTER SCHOOL - 2 HOUR DELAY", "CENTER SCHOOL - 2 HOUR DELAY", "", false},
        {server.url("/page/shouting.html"), "South School Closed", MatchMode::Loose, true, "", false, "", "",
         "Closings\nCENTER SCHOOL - 2 HOUR DELAY\nNorth School open", false},
        {server.url("/page/script-built.html"), "Center School 2 Hour Delay", MatchMode::Loose, true, "", false, "", "",
         "", true},
        // A refused connection is not tried again: the user is waiting.
        {refused, "2 Hour Delay", MatchMode::Exact, false, "connection refused", false, "", "", "", false},
        {server.url("/status/404"), "2 Hour Delay", MatchMode::Exact, false, "HTTP 404", false, "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.phrase.utf8_string());
        const CancellationCondition condition(false, 2, 0, c.phrase, c.url, c.match);
        const CheckRun run = runRequest(encodeCheckRequest(CheckRequest::forDetail(condition, 30)));
        const CheckResult result = onlyResult(run);
        ASSERT_EQ(run.answers.size(), 1u);
        const CheckAnswer& a = run.answers[0];
        EXPECT_EQ(a.reached, c.reached);
        EXPECT_EQ(a.reason.utf8_string(), c.reason);
        EXPECT_EQ(a.mode, c.match);
        EXPECT_EQ(a.found, c.found);
        EXPECT_EQ(a.line.utf8_string(), c.line);
        EXPECT_EQ(a.looseMatch.utf8_string(), c.loose);
        EXPECT_EQ(a.firstLines.utf8_string(), c.firstLines);
        EXPECT_EQ(a.builtByScript, c.builtByScript);
        EXPECT_EQ(run.fetches.size(), 1u);
        EXPECT_EQ(result.kind, c.found ? CheckResult::Kind::Match : CheckResult::Kind::NoMatch);
        EXPECT_EQ(result.index, c.found ? 0 : -1);
        EXPECT_LT(run.seconds, 20);
    }
}

} // namespace
