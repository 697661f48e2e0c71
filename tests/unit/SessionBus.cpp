// SPDX-License-Identifier: GPL-3.0-or-later
// Starting and stopping the private bus and the stand-in notification service.
#include "SessionBus.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs a private dbus-daemon and, on request, a notification service on it, both as child
// processes behind pipes. The constructor writes the bus configuration, waits for the daemon to
// print its address and only then changes the environment, which the service started later
// inherits. The temporary directory holds the configuration, the bus socket and the service's log,
// so it is removed last, after both children have ended.
extern char** environ;

namespace {

// Takes its reason from errno, so nothing that may change errno can come between the failed call
// and this one.
std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so pattern holds the
    // real directory name afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/belfrost-bus.XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw systemError("cannot make a temporary directory");
    m_dir = pattern;
    try {
        // A bus of its own that starts no service (the machine's would start a real notification server for
        // a call that finds none).
        std::ofstream(m_dir + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:path="
            << m_dir
            << "/bus</listen>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        // The configuration is complete on disk by now, as the temporary stream above closes at
        // the end of its statement. --nofork keeps the daemon under the pid that stop() signals,
        // and --print-address=1 sends the address to the stdout that firstLine reads.
        m_daemon = spawn(
            {"dbus-daemon", "--config-file=" + m_dir + "/bus.conf", "--nofork", "--nosyslog", "--print-address=1"});
        m_address = firstLine(m_daemon, "dbus-daemon");
    } catch (...) {
        // The destructor does not run when the constructor throws, so the cleanup is done here. If
        // spawn itself failed, m_daemon is still a default Child and stop() has nothing to close
        // or signal.
        stop(m_daemon);
        std::filesystem::remove_all(m_dir);
        throw;
    }
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    m_hadAddress = old != nullptr;
    if (old)
        m_oldAddress = old;
    // Set only after the daemon has answered, so a failed constructor leaves the environment as it
    // was.
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus()
{
    // The service goes first, while the bus it is connected to is still up.
    stop(m_service);
    stop(m_daemon);
    if (m_hadAddress)
        setenv("DBUS_SESSION_BUS_ADDRESS", m_oldAddress.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void PrivateSessionBus::startNotificationService(const std::string& mode)
{
    // A second call replaces the running service; on the first one this does nothing.
    stop(m_service);
    // Not the first python3 on PATH, which may be one without GObject introspection.
    m_service = spawn({"/usr/bin/python3", BELFROST_SOURCE_DIR "/tests/server/notification_server.py", mode,
                       m_dir + "/notifications.log"});
    const std::string line = firstLine(m_service, "the notification service");
    // The child stays in m_service when this throws, so the destructor still ends it.
    if (line != "READY")
        throw std::runtime_error("the notification service said: " + line);
}

std::vector<std::string> PrivateSessionBus::notificationCalls() const
{
    std::vector<std::string> calls;
    // A log that does not exist yet reads as no calls.
    std::ifstream in(m_dir + "/notifications.log");
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    return calls;
}

PrivateSessionBus::Child PrivateSessionBus::spawn(const std::vector<std::string>& args)
{
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        throw systemError("pipe");
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        throw systemError("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    // posix_spawnp wants non-const pointers but does not write to the strings, which args keeps
    // alive through the call.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child child;
    const int error = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here so that its exit shows up as end of file in firstLine.
    close(input[0]);
    close(output[1]);
    child.input = input[1];
    child.output = output[0];
    if (error != 0) {
        // The pid is not meaningful after a failed spawn; with -1, stop() closes the pipes and
        // signals nobody.
        child.pid = -1;
        stop(child);
        // Set after stop(), whose calls may change errno, so that systemError names the reason of
        // the spawn.
        errno = error;
        throw systemError("cannot start " + args[0]);
    }
    return child;
}

std::string PrivateSessionBus::firstLine(const Child& child, const char* what)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The deadline covers the whole line, so output that trickles in without a line end cannot
        // extend the wait.
        if (left.count() <= 0)
            throw std::runtime_error(std::string(what) + " did not start in time");
        pollfd wait{child.output, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            throw systemError("poll");
        if (ready <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(child.output, buffer, sizeof buffer);
        if (n == 0)
            throw std::runtime_error(std::string(what) + " ended before it was ready (see its stderr)");
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

void PrivateSessionBus::stop(Child& child)
{
    if (child.input >= 0)
        close(child.input);
    if (child.pid > 0) {
        kill(child.pid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        pid_t done = 0;
        while ((done = waitpid(child.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Still running three seconds after SIGTERM: SIGKILL cannot be ignored, so the blocking
        // wait that follows ends and leaves no zombie.
        if (done == 0) {
            kill(child.pid, SIGKILL);
            while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (child.output >= 0)
        close(child.output);
    // Back to -1 everywhere, so that another stop() neither closes a reused descriptor nor signals
    // a reused pid.
    child = Child();
}
