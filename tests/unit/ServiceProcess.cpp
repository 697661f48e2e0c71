// SPDX-License-Identifier: GPL-3.0-or-later
// Starting, reading and stopping the tests' helper processes.
#include "tests/unit/ServiceProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

// Starts helper programs with posix_spawnp, either running one to its end for its exit status or
// keeping one alive behind two pipes. The constructor returns only once the helper has printed a
// whole line, so whoever holds the object can use the service at once. Failed starts and the
// destructor share one stop routine, which marks what it has released and can therefore run on a
// half-built object.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The result points into the strings of args, so args must outlive it and stay unchanged until the
// spawn. The closing null pointer is the end mark that argv needs.
std::vector<char*> pointersTo(std::vector<std::string>& args)
{
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

int runCommand(std::vector<std::string> args)
{
    pid_t pid = -1;
    std::vector<char*> pointers = pointersTo(args);
    if (posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ServiceProcess::ServiceProcess(const std::string& what, std::vector<std::string> args, int seconds) : m_what(what)
{
    // A constructor that throws gets no destructor call, so the helper and the pipes are released
    // here. The reason is built before the call, so stop() cannot disturb the errno it was made
    // from.
    const auto failure = [&](const std::string& why) {
        stop();
        return std::runtime_error(m_what + ": " + why);
    };
    int toService[2];
    int fromService[2];
    // Close-on-exec keeps the helper from inheriting the test's ends; with a copy of its own
    // stdin's write end it would never see that stdin close. The dup2 copies made below do not
    // carry the flag.
    if (pipe2(toService, O_CLOEXEC) != 0)
        throw failure(std::string("pipe: ") + std::strerror(errno));
    m_toService = toService[1];
    if (pipe2(fromService, O_CLOEXEC) != 0) {
        close(toService[0]);
        throw failure(std::string("pipe: ") + std::strerror(errno));
    }
    m_fromService = fromService[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toService[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromService[1], STDOUT_FILENO);
    std::vector<char*> pointers = pointersTo(args);
    const int spawnError = posix_spawnp(&m_pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toService[0]);
    // While this process held a write end, read would not return 0 when the helper dies early.
    close(fromService[1]);
    if (spawnError != 0) {
        m_pid = -1;
        throw failure("cannot start " + args[0] + ": " + std::strerror(spawnError));
    }

    // A slow machine may take a while to start Python.
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            throw failure("it did not say it was ready in time");
        pollfd wait{m_fromService, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            throw failure(std::string("poll: ") + std::strerror(errno));
        if (ready <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(m_fromService, buffer, sizeof buffer);
        if (n == 0)
            throw failure("it ended before it was ready (see its stderr)");
        if (n < 0 && errno != EINTR)
            throw failure(std::string("read: ") + std::strerror(errno));
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
    }
    // Whatever arrived after the first line end in the same read is dropped.
    m_firstLine = text.substr(0, text.find('\n'));
}

ServiceProcess::~ServiceProcess()
{
    stop();
}

void ServiceProcess::stop()
{
    if (m_toService >= 0) {
        close(m_toService);
        m_toService = -1;
    }
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        pid_t done = 0;
        // Polls every 10 ms for up to three seconds; done stays 0 only while the helper is still
        // running.
        while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done == 0) {
            kill(m_pid, SIGKILL);
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        m_pid = -1;
    }
    if (m_fromService >= 0) {
        close(m_fromService);
        m_fromService = -1;
    }
}
