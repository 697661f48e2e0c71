// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon: double-click toggles the main window; its menu restores the window or exits. On Linux the
// same object also offers itself to the desktop's tray as a StatusNotifierItem, and shows the library's
// (XEmbed) icon only while no tray takes that item.
#pragma once

#include <wx/icon.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BelfrostFrm;
class StatusNotifierItem;

enum {
    ID_MNU_EXIT = 10001,
    ID_MNU_RESTORE = 10002,
};

class CancellationTaskBar : public wxTaskBarIcon {
public:
    // Where the icon is shown.
    enum class FrontEnd {
        Pending,        // waiting for the session bus to say whether a tray takes the item
        StatusNotifier, // the desktop's tray shows the StatusNotifierItem
        TaskBarIcon,    // the library's icon (XEmbed on X11, the notification area on Windows)
        None,           // nowhere: Wayland without a tray that takes the item
    };

    explicit CancellationTaskBar(BelfrostFrm* frame);
    ~CancellationTaskBar() override;

    wxMenu* CreatePopupMenu() override;

    // Shows `tooltip` over the icon (what the alarm will do next).
    void showTooltip(const wxString& tooltip);
    const wxString& tooltip() const { return m_tooltip; }
    // The icon shown in the tray; `themeName` is its name in the icon theme when it came from there.
    void setTrayIcon(const wxIcon& icon, const wxString& themeName = wxString());

    // Offers the icon to the desktop's tray over the session bus at `busAddress` (none: the library's icon
    // at once). Until the bus answers, or for 3 s at most, no icon is shown.
    void start(const std::string& busAddress);
    FrontEnd frontEnd() const { return m_frontEnd; }
    // Whether the user can get back to a hidden window through the icon.
    bool reachable() const;
    // Calls `then` with reachable() once the front end is chosen (at once when it is).
    void whenSettled(std::function<void(bool reachable)> then);

    void OnLeftButtonDClick(wxTaskBarIconEvent& event);
    void OnMenuExit(wxCommandEvent& event);
    void OnMenuRestore(wxCommandEvent& event);

    BelfrostFrm* myFrm;

private:
    void useFrontEnd(FrontEnd frontEnd);
    // What a tray that cannot show the exported menu asks for: the menu, where the library can pop it up.
    void popUpMenuFor(int x, int y);
    void dispatchMenuCommand(int id);

    wxIcon m_icon;
    wxString m_themeName;
    wxString m_tooltip;
    FrontEnd m_frontEnd = FrontEnd::Pending;
    std::unique_ptr<StatusNotifierItem> m_statusItem;
    wxTimer m_settleTimer; // stops waiting for the session bus
    std::vector<std::function<void(bool)>> m_whenSettled;
    bool m_exiting = false; // Exit has begun; a repeated Exit does nothing
    std::optional<std::chrono::steady_clock::time_point> m_firstClick; // a click waiting for its partner

    wxDECLARE_EVENT_TABLE();
};

// Whether the user can get back to a hidden main window through a tray icon now.
bool trayIconReachable();

// Creates the tray object, sets myTaskBarIcon and shows the program's icon from the icon theme, or
// else from "Belfrost.ico" (or the window's own icon when the file cannot be loaded), in the desktop's
// tray over the session bus when one takes it, else as the library's icon. Lines to log go to
// frame->logLine.
void createTrayIcon(BelfrostFrm* frame);
