// SPDX-License-Identifier: GPL-3.0-or-later
// A private D-Bus session bus for the lifetime of one object, with a stand-in notification service on it
// (tests/server/notification_server.py). Linux test support.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class PrivateSessionBus {
public:
    // Starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS of this process at it (put back when
    // destroyed); throws std::runtime_error when it cannot.
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return m_address; }

    // Starts the stand-in notification service in `mode` (record, silent, error, act: see the script) and
    // waits until it owns its name.
    void startNotificationService(const std::string& mode);
    // The calls the service received so far, one line each.
    std::vector<std::string> notificationCalls() const;

private:
    struct Child {
        pid_t pid = -1;
        int input = -1;  // its stdin: closing it ends the stand-in service
        int output = -1; // its stdout
    };
    static Child spawn(const std::vector<std::string>& args);
    // Reads the child's stdout until a whole first line has come.
    static std::string firstLine(const Child& child, const char* what);
    static void stop(Child& child);

    std::string m_dir;
    std::string m_address;
    std::string m_oldAddress;
    bool m_hadAddress = false;
    Child m_daemon, m_service;
};
