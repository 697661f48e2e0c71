// The tray icon: double-click toggles the main window; its menu restores the window or exits.
#pragma once

#include <wx/taskbar.h>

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

    void OnLeftButtonDClick(wxTaskBarIconEvent& event);
    void OnMenuExit(wxCommandEvent& event);
    void OnMenuRestore(wxCommandEvent& event);

    BelfrostFrm* myFrm;

private:
    wxDECLARE_EVENT_TABLE();
};

// Creates the tray object, sets myTaskBarIcon and shows the icon from "Belfrost.ico" (or the
// window's own icon when the file cannot be loaded). Lines to log go to frame->logLine.
void createTrayIcon(BelfrostFrm* frame);
