// SPDX-License-Identifier: GPL-3.0-or-later
// One copy per user: where the lock and the socket live, a second start answered by the running
// copy, a second start while the running copy is ending, and requests from another user. The
// second start runs in a child process, as it does in real use.
#include "ui/SingleInstance.h"

#include "tests/gui/GuiTestSupport.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sets environment variables for the scope of a test (unset when the value is null).
class ScopedEnv {
public:
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name, value;
        bool had;
    };
    std::vector<Saved> m_saved;
};

// Runs `body` in a child process and returns at once; the child ends with what body returns.
template <typename Body> pid_t inChild(Body body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return pid;
}

// Dispatches events (so that the running copy can answer) until the child ends; its exit code,
// or -1 when it has not ended within 20 s.
int exitCodeOf(pid_t child)
{
    int status = 0;
    bool reaped = false;
    const bool ended = pumpUntil([&] { return reaped || (reaped = waitpid(child, &status, WNOHANG) == child); }, 20000);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int secondStart()
{
    SingleInstance second;
    return static_cast<int>(second.start());
}

const int kFirstCopy = static_cast<int>(SingleInstance::Start::FirstCopy);
const int kRaised = static_cast<int>(SingleInstance::Start::OtherCopyRaised);
const int kUnreachable = static_cast<int>(SingleInstance::Start::OtherCopyUnreachable);

std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        fs::create_directories(home.dir() + "/home");
        env.set("XDG_RUNTIME_DIR", runtime().c_str());
        env.set("HOME", (home.dir() + "/home").c_str());
        env.set("TMPDIR", home.dir().c_str());
    }

    std::string runtime() const { return home.dir() + "/runtime"; }
    std::string user() const { return std::string(wxGetUserId().utf8_str()); }
    std::string socketPath() const { return runtime() + "/Belfrost-" + user() + ".sock"; }

    TempHome home;
    ScopedEnv env;
};

TEST_F(SingleInstanceTest, LockAndSocketLiveInAFolderPrivateToTheUser)
{
    const std::string fallback = home.dir() + "/Belfrost-" + std::to_string(getuid());
    const std::string names[] = {"Belfrost-" + user() + ".lock", "Belfrost-" + user() + ".sock"};
    const struct {
        const char* what;
        bool runtimeDir;
        fs::perms existing; // of a fallback folder already there (none: not there)
    } cases[] = {
        {"$XDG_RUNTIME_DIR", true, fs::perms::none},
        {"no $XDG_RUNTIME_DIR", false, fs::perms::none},
        {"no $XDG_RUNTIME_DIR, a folder of ours open to others", false, fs::perms::all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(fallback);
        ScopedEnv caseEnv;
        if (!c.runtimeDir)
            caseEnv.set("XDG_RUNTIME_DIR", nullptr);
        if (c.existing != fs::perms::none) {
            fs::create_directory(fallback);
            fs::permissions(fallback, c.existing);
        }
        const std::string dir = c.runtimeDir ? runtime() : fallback;
        {
            SingleInstance first;
            ASSERT_EQ(first.start(), SingleInstance::Start::FirstCopy);
            first.serve([] {});
            EXPECT_EQ(namesIn(dir), std::vector<std::string>(std::begin(names), std::end(names)));
            EXPECT_EQ(fs::status(dir).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
            EXPECT_TRUE(fs::is_empty(home.dir() + "/home"));
        }
        EXPECT_TRUE(fs::is_empty(dir)) << "left behind: " << namesIn(dir)[0];
    }
}

// A fallback folder that is not a real folder of this user's is not used: the program runs without
// the lock rather than put it where another user can reach it.
TEST_F(SingleInstanceTest, AFallbackFolderThatIsALinkIsNotUsed)
{
    env.set("XDG_RUNTIME_DIR", nullptr);
    const std::string fallback = home.dir() + "/Belfrost-" + std::to_string(getuid());
    fs::create_directory(home.dir() + "/elsewhere");
    fs::create_directory_symlink(home.dir() + "/elsewhere", fallback);
    SingleInstance first;
    EXPECT_EQ(first.start(), SingleInstance::Start::FirstCopy);
    first.serve([] {});
    EXPECT_TRUE(fs::is_empty(home.dir() + "/elsewhere"));
}

TEST_F(SingleInstanceTest, ASecondStartRaisesTheRunningCopyAndEnds)
{
    SingleInstance first;
    ASSERT_EQ(first.start(), SingleInstance::Start::FirstCopy);
    int raised = 0;
    first.serve([&] { ++raised; });
    EXPECT_EQ(exitCodeOf(inChild(secondStart)), kRaised);
    EXPECT_EQ(raised, 1);
}

// The running copy releases as its exit begins: a start after that is the first copy, and is not
// answered by the copy that is going away.
TEST_F(SingleInstanceTest, AfterReleaseASecondStartIsTheFirstCopy)
{
    SingleInstance first;
    ASSERT_EQ(first.start(), SingleInstance::Start::FirstCopy);
    int raised = 0;
    first.serve([&] { ++raised; });
    first.release();
    EXPECT_TRUE(fs::is_empty(runtime()));
    EXPECT_EQ(exitCodeOf(inChild(secondStart)), kFirstCopy);
    EXPECT_EQ(raised, 0);
    first.release(); // a second call does nothing
}

// A second start that reaches a copy which takes its request but never answers (a copy that is
// ending, or hung) keeps polling the lock: once the lock is free it starts as the first copy;
// while the lock stays held it ends saying the running copy did not answer.
TEST_F(SingleInstanceTest, ASecondStartWaitsForACopyThatIsEnding)
{
    for (bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "the running copy ends" : "the running copy hangs");
        SingleInstance first;
        ASSERT_EQ(first.start(), SingleInstance::Start::FirstCopy);
        // The running copy's socket, served by no event loop.
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socketPath().c_str());
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(listen(listener, 4), 0);

        const pid_t child = inChild(secondStart);
        pollfd waiting{listener, POLLIN, 0};
        ASSERT_EQ(poll(&waiting, 1, 10000), 1) << "the second start did not connect";
        const int request = accept(listener, nullptr, nullptr);
        if (ends) {
            close(request); // taken, not answered: the copy is going away
            close(listener);
            unlink(addr.sun_path);
            first.release();
            EXPECT_EQ(exitCodeOf(child), kFirstCopy);
        } else {
            EXPECT_EQ(exitCodeOf(child), kUnreachable);
            close(request);
            close(listener);
            unlink(addr.sun_path);
        }
    }
}

// The running copy answers only its own user: a request over a socket left open to others is
// not obeyed.
TEST_F(SingleInstanceTest, ARequestFromAnotherUserIsNotAnswered)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a second user to connect as";
    SingleInstance first;
    ASSERT_EQ(first.start(), SingleInstance::Start::FirstCopy);
    int raised = 0;
    first.serve([&] { ++raised; });
    fs::permissions(home.dir(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(runtime(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(socketPath(), fs::perms::all);

    const std::string path = socketPath();
    const pid_t child = inChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 10;
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            return 11;
        if (write(fd, "raise\n", 6) != 6)
            return 12;
        char reply[8];
        return read(fd, reply, sizeof(reply)) > 0 ? 1 : 0; // 0: closed without an answer
    });
    EXPECT_EQ(exitCodeOf(child), 0);
    EXPECT_EQ(raised, 0);
}

} // namespace
