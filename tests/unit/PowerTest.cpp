// SPDX-License-Identifier: GPL-3.0-or-later
// Waking the computer and keeping it awake, against the real kernel timer, the real helper program
// (as root and as an ordinary user, with and without its capability) and a stand-in logind on a
// private system bus. The timer is seen in /proc/PID/fdinfo, without suspending anything.
#include "power/SleepInhibitor.h"
#include "power/WakePlan.h"
#include "power/WakeTimer.h"

#include "PowerTestSupport.h"
#include "TestSupport.h"
#include "tests/unit/ServiceProcess.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHelper = BELFROST_BINARY_DIR "/belfrost-wake";

bool processGone(long pid)
{
    for (int i = 0; i < 300; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string content;
        std::getline(stat, content);
        const size_t close = content.rfind(')');
        if (!stat || (close != std::string::npos && content.compare(close + 2, 1, "Z") == 0))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A folder that an ordinary user can enter, with a copy of the helper in it.
struct HelperCopy {
    std::string dir;
    std::string path;

    explicit HelperCopy(bool withCapability)
    {
        char pattern[] = "/tmp/belfrost-wake-test.XXXXXX";
        dir = mkdtemp(pattern);
        chmod(dir.c_str(), 0755);
        path = dir + "/belfrost-wake";
        fs::copy_file(kHelper, path);
        chmod(path.c_str(), 0755);
        if (withCapability) {
            EXPECT_EQ(runCommand({"setcap", "cap_wake_alarm+ep", path}), 0) << "setcap (libcap2-bin) failed";
        }
    }
    ~HelperCopy() { fs::remove_all(dir); }
};

struct Finished {
    int status = -1; // exit status, or 128 + signal
    std::string output;
};

// Runs `args` with `input` on its stdin, its stdout and stderr collected, and waits for its end.
Finished runWithInput(std::vector<std::string> args, const std::string& input)
{
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    Finished run;
    if (spawned == 0 && !input.empty()) {
        EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    close(in[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    if (spawned != 0)
        return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

const std::vector<std::string> kAsNobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

std::vector<std::string> asNobody(const std::string& program)
{
    std::vector<std::string> args = kAsNobody;
    args.push_back(program);
    return args;
}

WakeTimer::Options options(bool inProcess, const std::string& helper, const std::string& rtcDir)
{
    WakeTimer::Options o;
    o.inProcess = inProcess;
    o.helperPath = helper;
    o.rtcDirectory = rtcDir;
    return o;
}

// Polls the timer until `done` holds or five seconds have passed; returns what it told.
std::vector<std::string> pollUntil(WakeTimer& timer, const std::function<bool()>& done)
{
    std::vector<std::string> told;
    for (int i = 0; i < 500 && !done(); ++i) {
        for (const std::string& s : timer.poll())
            told.push_back(s);
        std::this_thread::sleep_for(10ms);
    }
    for (const std::string& s : timer.poll())
        told.push_back(s);
    return told;
}

class WakeTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(home.dir() + "/rtc/rtc0");
        std::ofstream(home.dir() + "/rtc/rtc0/wakealarm").close();
    }
    std::string rtc() const { return home.dir() + "/rtc"; }

    TempHome home;
};

} // namespace

TEST(WakePlan, TheComputerWakesTwoMinutesBeforeTheRingNeverInThePast)
{
    const std::time_t now = 1'800'000'000;
    struct Case {
        const char* what;
        std::optional<std::time_t> ring;
        std::optional<std::time_t> wake;
    };
    const std::vector<Case> cases{
        {"nothing to ring", std::nullopt, std::nullopt},
        {"hours ahead", now + 3 * 3600, now + 3 * 3600 - 120},
        {"just over the lead", now + 121, now + 1},
        {"exactly the lead", now + 120, now + 120},
        {"a one-minute snooze", now + 60, now + 60},
        {"due now", now, std::nullopt},
        {"passed", now - 30, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wakeMoment(c.ring, now), c.wake);
    }
}

TEST(WakePlan, AWallClockMinuteIsTheMomentItBeginsInTheLocalZone)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    struct Case {
        WallClock minute;
        std::time_t moment;
    };
    const std::vector<Case> cases{
        {WallClock::fromDate(2026, 12, 17, 6, 30), 1797507000},     // EST, UTC-5
        {WallClock::fromDate(2026, 7, 1, 6, 30), 1782901800},       // EDT, UTC-4
        {WallClock::fromDate(2024, 2, 29, 23, 59), 1709269140},     // a leap day
        {WallClock::fromDate(2026, 3, 8, 2, 30), 1772955000},       // skipped by spring forward: 3:30 EDT
        {WallClock::fromDate(1969, 12, 31, 19, 0), 0},              // before 1970 on the wall clock
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minute.minutes);
        const std::tm tm = c.minute.toTm();
        EXPECT_EQ(WallClock::fromTm(tm).minutes, c.minute.minutes);
        EXPECT_EQ(momentOf(c.minute), c.moment);
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// As root this process has the capability: it holds the timer itself, changes it, and lets it go.
TEST_F(WakeTimerTest, ThisProcessHoldsTheTimerWhenItMay)
{
    ASSERT_EQ(geteuid(), 0u) << "the tests run as root, which has CAP_WAKE_ALARM";
    WakeTimer timer(options(true, kHelper, rtc()));
    EXPECT_TRUE(alarmTimers(getpid()).empty());
    const std::time_t first = std::time(nullptr) + 3 * 3600;
    timer.set(first);
    EXPECT_EQ(timer.holder(), WakeTimer::Holder::ThisProcess);
    EXPECT_TRUE(holdsTimerFor(getpid(), first));
    EXPECT_EQ(timer.notice(), "");
    const std::time_t later = first + 2 * 3600;
    timer.set(later);
    EXPECT_TRUE(holdsTimerFor(getpid(), later));
    EXPECT_EQ(timer.helperPid(), 0);
    EXPECT_TRUE(timer.poll().empty());
    timer.release();
    EXPECT_EQ(timer.holder(), WakeTimer::Holder::None);
    EXPECT_TRUE(alarmTimers(getpid()).empty());
}

// The helper holds the timer for a process that may not: one helper at a time, replaced at each
// change, started again at the next change after it died, gone once released.
TEST_F(WakeTimerTest, TheHelperHoldsItOtherwiseAndIsReplacedAtEachChange)
{
    WakeTimer timer(options(false, kHelper, rtc()));
    const std::time_t first = std::time(nullptr) + 3600;
    timer.set(first);
    ASSERT_EQ(timer.holder(), WakeTimer::Holder::Helper);
    const long helper = timer.helperPid();
    EXPECT_TRUE(pollUntil(timer, [&] { return alarmTimers(helper).size() == 1; }).empty());
    EXPECT_TRUE(holdsTimerFor(helper, first));
    EXPECT_TRUE(alarmTimers(getpid()).empty());

    timer.set(first); // the same moment: nothing changes
    EXPECT_EQ(timer.helperPid(), helper);
    const std::time_t snoozed = first + 9 * 60;
    timer.set(snoozed);
    const long second = timer.helperPid();
    EXPECT_NE(second, helper);
    EXPECT_TRUE(processGone(helper));
    pollUntil(timer, [&] { return alarmTimers(second).size() == 1; });
    EXPECT_TRUE(holdsTimerFor(second, snoozed));

    // Killed from outside: told once, started again at the next change only.
    kill(static_cast<pid_t>(second), SIGKILL);
    const std::vector<std::string> told = pollUntil(timer, [&] { return timer.helperPid() == 0; });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "The wake-up helper stopped: it was ended by signal 9; it is started again at the next "
                       "change of the alarm.");
    timer.set(snoozed);
    EXPECT_EQ(timer.helperPid(), 0);
    const std::time_t nextDay = first + 24 * 3600;
    timer.set(nextDay);
    const long third = timer.helperPid();
    ASSERT_NE(third, 0);
    pollUntil(timer, [&] { return alarmTimers(third).size() == 1; });
    EXPECT_TRUE(holdsTimerFor(third, nextDay));

    timer.release();
    EXPECT_TRUE(processGone(third));
    EXPECT_EQ(timer.holder(), WakeTimer::Holder::None);
}

TEST_F(WakeTimerTest, WhatTheUserIsToldWhenNoTimerCanWakeTheComputer)
{
    // An ordinary user's helper without the capability: the notice names the fix and the path.
    HelperCopy copy(false);
    const std::string wrapper = copy.dir + "/as-nobody";
    std::ofstream(wrapper) << "#!/bin/sh\nexec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " << copy.path
                           << "\n";
    chmod(wrapper.c_str(), 0755);
    {
        WakeTimer timer(options(false, wrapper, rtc()));
        timer.set(std::time(nullptr) + 3600);
        const std::vector<std::string> told = pollUntil(timer, [&] { return timer.helperPid() == 0; });
        const std::string fix = "This computer may sleep through the alarm: Belfrost cannot set a wake-up timer. "
                                "To fix it: sudo setcap cap_wake_alarm+ep " +
                                wrapper;
        EXPECT_EQ(told, std::vector<std::string>{fix});
        EXPECT_EQ(timer.notice(), fix);
        timer.set(std::time(nullptr) + 7200); // told once only
        EXPECT_TRUE(pollUntil(timer, [&] { return timer.helperPid() == 0; }).empty());
        timer.release();
        EXPECT_EQ(timer.notice(), ""); // nothing left to ring, nothing to say
    }
    {
        WakeTimer timer(options(false, home.dir() + "/no-such-helper", rtc()));
        timer.set(std::time(nullptr) + 3600);
        EXPECT_EQ(timer.notice(), WakeTimer::helperMissingNotice(home.dir() + "/no-such-helper"));
        EXPECT_EQ(timer.poll(), std::vector<std::string>{timer.notice()});
    }
    {
        // No clock that can wake this computer: the timer is still set, and the notice says so.
        WakeTimer timer(options(true, kHelper, home.dir() + "/no-rtc"));
        const std::time_t moment = std::time(nullptr) + 3600;
        timer.set(moment);
        EXPECT_TRUE(holdsTimerFor(getpid(), moment));
        EXPECT_EQ(timer.notice(), WakeTimer::noWakeClockNotice());
        EXPECT_EQ(timer.poll(), std::vector<std::string>{WakeTimer::noWakeClockNotice()});
    }
}

// The helper as the package installs it, run as an ordinary user: the capability is what lets it
// set the timer; it refuses bad input; it ends with its parent.
TEST(WakeHelper, AsAnOrdinaryUserWithAndWithoutTheCapability)
{
    const std::time_t moment = std::time(nullptr) + 3600;
    const std::string line = std::to_string(moment) + "\n";
    HelperCopy plain(false);
    const Finished refused = runWithInput(asNobody(plain.path), line);
    EXPECT_EQ(refused.status, 3) << refused.output;
    EXPECT_NE(refused.output.find("no permission to set a wake-up timer"), std::string::npos) << refused.output;

    HelperCopy capable(true);
    const Finished set = runWithInput(asNobody(capable.path), line); // stdin closes after the moment: it stops
    EXPECT_EQ(set.status, 0) << set.output;
    EXPECT_EQ(set.output, "set " + std::to_string(moment) + "\n");
}

TEST(WakeHelper, RejectsAMalformedOrPastMoment)
{
    const std::string now = std::to_string(std::time(nullptr));
    struct Case {
        const char* what;
        std::string input;
        int status;
        const char* says;
    };
    const std::vector<Case> cases{
        {"letters", "soon\n", 2, "not a line of seconds"},
        {"a sign", "-5\n", 2, "not a line of seconds"},
        {"no line end", "1900000000", 2, "not a line of seconds"},
        {"empty line", "\n", 2, "not a line of seconds"},
        {"too long", std::string(40, '9') + "\n", 2, "not a line of seconds"},
        {"now", now + "\n", 2, "not in the future"},
        {"the past", "1000\n", 2, "not in the future"},
        {"more input", std::to_string(std::time(nullptr) + 3600) + "\nagain\n", 2, "unexpected input"},
        {"nothing at all", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Finished run = runWithInput({kHelper}, c.input);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

// A helper whose parent dies ends even while its stdin stays open elsewhere: it set the parent-death
// signal itself, which the kernel drops for a file with capabilities.
TEST(WakeHelper, EndsWhenItsParentDies)
{
    HelperCopy capable(true);
    int input[2];
    int report[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // The helper's parent: starts it, hands on its pid, and dies; this test keeps stdin open.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        std::vector<std::string> args = asNobody(capable.path);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t helper = 0;
        posix_spawnp(&helper, argv[0], &actions, nullptr, argv.data(), environ);
        const std::string line = std::to_string(std::time(nullptr) + 3600) + "\n";
        if (write(input[1], line.data(), line.size()) < 0 || write(report[1], &helper, sizeof helper) < 0)
            _exit(1);
        // Long enough for the helper to have set its timer, so that the death comes while it waits.
        for (int i = 0; i < 200 && alarmTimers(helper).empty(); ++i)
            usleep(10000);
        _exit(0);
    }
    close(input[0]);
    close(report[1]);
    pid_t helper = 0;
    ASSERT_EQ(read(report[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
    close(report[0]);
    int status = 0;
    waitpid(parent, &status, 0);
    EXPECT_TRUE(processGone(helper)) << "the helper outlived its parent";
    close(input[1]);
}

namespace {

// Runs GLib's main loop (where the bus's answers arrive) until `done` or five seconds.
bool pumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

} // namespace

TEST(SleepInhibitor, HoldsABlockForSleepAndIdleUntilReleased)
{
    StandInLogind logind;
    std::vector<std::string> refusals;
    SleepInhibitor inhibitor([&](const std::string& s) { refusals.push_back(s); });
    inhibitor.hold("Alarm set for 6:30");
    EXPECT_FALSE(inhibitor.granted()); // the answer comes through the main loop
    ASSERT_TRUE(pumpUntil([&] { return inhibitor.granted(); })) << logind.record();
    EXPECT_EQ(logind.record(), "inhibit 1 sleep:idle|Belfrost|Alarm set for 6:30|block\n");

    inhibitor.hold("Alarm set for 6:30"); // the same reason: no new call
    inhibitor.hold("Alarm set for 8:30"); // a delay: a new hold, the old one let go
    ASSERT_TRUE(pumpUntil([&] { return logind.record().find("released 1") != std::string::npos &&
                                       inhibitor.granted(); }));
    inhibitor.release();
    EXPECT_FALSE(inhibitor.granted());
    EXPECT_TRUE(pumpUntil([&] { return logind.record().find("released 2") != std::string::npos; }));
    EXPECT_EQ(logind.record(), "inhibit 1 sleep:idle|Belfrost|Alarm set for 6:30|block\n"
                               "released 1\n"
                               "inhibit 2 sleep:idle|Belfrost|Alarm set for 8:30|block\n"
                               "released 2\n");
    EXPECT_TRUE(refusals.empty());

    // Released before the answer came: the granted hold is let go at once.
    inhibitor.hold("The alarm is sounding");
    inhibitor.release();
    EXPECT_TRUE(pumpUntil([&] { return logind.record().find("released 3") != std::string::npos; }))
        << logind.record();
}

TEST(SleepInhibitor, ARefusalOrAMissingBusIsToldInOneSentence)
{
    {
        StandInLogind logind(true);
        std::vector<std::string> refusals;
        SleepInhibitor inhibitor([&](const std::string& s) { refusals.push_back(s); });
        inhibitor.hold("Alarm set for 6:30");
        ASSERT_TRUE(pumpUntil([&] { return !refusals.empty(); }));
        EXPECT_EQ(refusals, std::vector<std::string>{"Could not keep the computer awake (Alarm set for 6:30): "
                                                     "GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: "
                                                     "Permission denied."});
        EXPECT_FALSE(inhibitor.granted());
    }
    {
        TempHome nowhere;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + nowhere.dir() + "/no-bus").c_str(), 1);
        std::vector<std::string> refusals;
        SleepInhibitor inhibitor([&](const std::string& s) { refusals.push_back(s); });
        inhibitor.hold("Alarm set for 6:30");
        EXPECT_TRUE(pumpUntil([&] { return !refusals.empty(); }));
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ(refusals[0].rfind("Could not keep the computer awake (Alarm set for 6:30): ", 0), 0u) << refusals[0];
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}
