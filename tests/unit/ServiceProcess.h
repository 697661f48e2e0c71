// SPDX-License-Identifier: GPL-3.0-or-later
// A helper process of the tests (a local server, a stand-in system service): started with its stdin
// and stdout on pipes, ready once it has printed its first line, stopped by closing its stdin and
// SIGTERM (SIGKILL when that is not enough). Linux test support.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ServiceProcess {
public:
    // Starts `args` (found on PATH) and waits up to `seconds` for its first line; throws
    // std::runtime_error, naming `what`, when it cannot start or says nothing in time.
    ServiceProcess(const std::string& what, std::vector<std::string> args, int seconds = 30);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // The first line it printed, without its line end.
    const std::string& firstLine() const { return m_firstLine; }
    pid_t pid() const { return m_pid; }

private:
    void stop();

    std::string m_what;
    pid_t m_pid = -1;
    int m_toService = -1;   // its stdin: closing it asks it to end
    int m_fromService = -1; // its stdout
    std::string m_firstLine;
};

// Exit status of the finished command, or -1 when it could not run or was killed.
int runCommand(std::vector<std::string> args);
