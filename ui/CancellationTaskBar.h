// The tray icon: double-click toggles the main window; its menu restores the window or exits.
#pragma once

#include <wx/icon.h>
#include <wx/taskbar.h>

#include <chrono>
#include <optional>

class BelfrostFrm;

enum {
    ID_MNU_EXIT = 10001,
    ID_MNU_RESTORE = 10002,
};

class CancellationTaskBar : public wxTaskBarIcon {
public:
    explicit CancellationTaskBar(BelfrostFrm* frame);
    ~CancellationTaskBar() override;

    wxMenu* CreatePopupMenu() override;

    // Shows `tooltip` over the icon (what the alarm will do next).
    void showTooltip(const wxString& tooltip);
    const wxString& tooltip() const { return m_tooltip; }
    // The icon shown in the tray.
    void setTrayIcon(const wxIcon& icon);

    void OnLeftButtonDClick(wxTaskBarIconEvent& event);
    void OnMenuExit(wxCommandEvent& event);
    void OnMenuRestore(wxCommandEvent& event);

    BelfrostFrm* myFrm;

private:
    wxIcon m_icon;
    wxString m_tooltip;
    bool m_exiting = false; // Exit has begun; a repeated Exit does nothing
    std::optional<std::chrono::steady_clock::time_point> m_firstClick; // a click waiting for its partner

    wxDECLARE_EVENT_TABLE();
};

// Creates the tray object, sets myTaskBarIcon and shows the program's icon from the icon theme, or
// else from "Belfrost.ico" (or the window's own icon when the file cannot be loaded). Lines to log
// go to frame->logLine.
void createTrayIcon(BelfrostFrm* frame);
