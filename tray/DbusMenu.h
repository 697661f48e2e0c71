// SPDX-License-Identifier: GPL-3.0-or-later
// The tray item's menu as the desktop's tray reads it over D-Bus (com.canonical.dbusmenu): a flat list of
// entries under one root, whose clicks come back by id. GIO only; no window code.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One line of the menu. `label` marks its access key with an underscore, as the protocol does.
struct TrayMenuEntry {
    int id = 0; // never 0, which is the root
    std::string label;
    bool enabled = true;
    bool separator = false;
};

class DbusMenu {
public:
    // Exports the menu at `path` on `connection` (kept referenced until destroyed). `clicked` is called from
    // the main loop, after the caller has had its answer, with the id of the entry clicked.
    DbusMenu(GDBusConnection* connection, const std::string& path, std::function<void(int id)> clicked);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // Replaces the entries and tells the tray that the layout changed. `rightToLeft`: the user's language
    // is written from right to left, and the tray lays the menu out so.
    void setEntries(std::vector<TrayMenuEntry> entries, bool rightToLeft);
    // False when the connection refused the object (the path is taken).
    bool exported() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Turns a toolkit label ("E&xit", "&&" for a plain ampersand) into the protocol's ("E_xit", "__" for a
// plain underscore).
std::string dbusMenuLabel(const std::string& toolkitLabel);
