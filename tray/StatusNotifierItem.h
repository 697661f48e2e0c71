// SPDX-License-Identifier: GPL-3.0-or-later
// tray/: the program's icon in the desktop's tray as a StatusNotifierItem on the session bus, the kind of
// tray item that today's desktops show (on Wayland the only kind). Depends on GIO alone; no window code.
// The item speaks on a private connection of its own, so a session bus that goes away never ends the
// program; it registers whenever a StatusNotifierWatcher is on the bus, and says when it is shown and when
// not, so that the program can show its icon another way.
#pragma once

#include "tray/DbusMenu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One size of the icon: ARGB32 pixels, row by row, each in network byte order (as the protocol sends them).
struct TrayPixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
};

class StatusNotifierItem {
public:
    struct Handlers {
        std::function<void()> activate;                   // the icon clicked
        std::function<void()> secondaryActivate;          // middle-clicked
        std::function<void(int x, int y)> contextMenu;    // a tray that cannot show the exported menu itself
        std::function<void(int id)> menuClicked;          // an entry of the exported menu chosen
        std::function<void(bool shown)> shownChanged;     // registered where a tray shows it, or no longer
        std::function<void(const std::string& line)> log; // one sentence for the program's log
    };

    // `id`: the application's name for the item; `title`: what the tray calls it. Handlers are called from
    // the main loop, never from inside this object's calls.
    StatusNotifierItem(std::string id, std::string title, Handlers handlers);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Connects to the session bus at `address`, exports the item and its menu and registers with the
    // watcher whenever one is on the bus. Without an address (no session bus) it settles at once as not
    // shown. Never blocks.
    void start(const std::string& address);

    // `themeName`: the icon's name in the desktop's icon theme ("" when the theme lacks it); `pixmaps`: the
    // same icon drawn, for trays that cannot find the name.
    void setIcon(const std::string& themeName, std::vector<TrayPixmap> pixmaps);
    // The tooltip: a first line and the lines under it.
    void setToolTip(const std::string& title, const std::string& text);
    void setMenu(std::vector<TrayMenuEntry> entries, bool rightToLeft);

    // Registered with a watcher now, and a tray shows what the watcher holds.
    bool shown() const;
    // The first answer has come: shown, or no tray, or no watcher, or no bus.
    bool settled() const;
    // The name the item registered under (empty before it owns one).
    std::string serviceName() const;

    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";

    struct State;

private:
    std::shared_ptr<State> m_state;
};
