// SPDX-License-Identifier: GPL-3.0-or-later
// What the tray tests talk to: a private session bus with a stand-in StatusNotifierWatcher on it
// (tests/server/standin-sni-watcher.py) that can leave and come back, and a tray's side of the
// conversation with an item (reading its properties, its menu, clicking). Linux test support.
#pragma once

#include "tests/unit/ServiceProcess.h"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TrayBus {
public:
    // Starts a dbus-daemon that starts no services (the machine's session configuration would start
    // real ones); throws std::runtime_error when it cannot.
    TrayBus();
    ~TrayBus();
    TrayBus(const TrayBus&) = delete;
    TrayBus& operator=(const TrayBus&) = delete;

    const std::string& address() const { return m_address; }

    // Starts the stand-in watcher (`refuse`: it answers every registration with an error; `host`: a tray
    // that shows the items is there) and waits until it owns its name.
    void startWatcher(bool refuse = false, bool host = true);
    // A tray that shows the items comes to the running watcher, or goes.
    void setHost(bool present);
    // Ends it: its name leaves the bus, as when the desktop's shell quits.
    void stopWatcher();
    // Ends the bus itself.
    void stopBus();
    // "register SERVICE SENDER" for each registration the watchers received, oldest first.
    std::vector<std::string> registrations() const;

private:
    std::string m_dir;
    std::string m_address;
    std::unique_ptr<ServiceProcess> m_daemon;
    std::unique_ptr<ServiceProcess> m_watcher;
};

// A tray's calls to an item, on a connection of its own. The item answers from the thread's main loop, so
// every call waits by running `pump` (which must run that loop) until its answer has come.
class TrayHost {
public:
    TrayHost(const std::string& address, std::function<void(int ms)> pump);
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // The reply (owned by the caller), or null with `*error` set to the error's D-Bus name and message.
    GVariant* call(const std::string& service, const std::string& path, const std::string& interface,
                   const std::string& method, GVariant* parameters, std::string* error = nullptr);
    // One property of the item at /StatusNotifierItem (owned by the caller), or null.
    GVariant* itemProperty(const std::string& service, const std::string& name);
    std::string itemString(const std::string& service, const std::string& name);
    // The menu's top-level entries from GetLayout, as (id, label); separators as (id, "-").
    std::vector<std::pair<int, std::string>> menuEntries(const std::string& service, const std::string& menuPath);
    // Calls Event(id, "clicked") on the menu; the error, or "".
    std::string clickMenu(const std::string& service, const std::string& menuPath, int id);
    // Calls Activate, SecondaryActivate or ContextMenu with (x, y) on the item; the error, or "".
    std::string itemMethod(const std::string& service, const std::string& method, int x = 0, int y = 0);
    // Whether `name` has an owner on the bus.
    bool nameHasOwner(const std::string& name);
    // How many times the item's signal `member` was seen since this object was made.
    int signalsSeen(const std::string& member) const;

private:
    std::function<void(int)> m_pump;
    GDBusConnection* m_connection = nullptr;
    guint m_subscription = 0;
    std::vector<std::string> m_signals;
};

// Runs the thread's default main context for `ms` milliseconds (for tests that have no window loop).
void runMainContext(int ms);
