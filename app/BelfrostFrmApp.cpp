// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: one copy per user, the log routing, then the main window.
#include "app/BelfrostFrmApp.h"

#include "files/Translations.h"
#include "ui/BelfrostFrm.h"
#include "ui/CancellationTaskBar.h"
#include "ui/CommandLine.h"
#include "ui/LogRouting.h"
#include "ui/SingleInstance.h"

#include <wx/msgdlg.h>

namespace {
SingleInstance* g_instance = nullptr;
bool g_startMinimized = false;
}

wxIMPLEMENT_APP_NO_MAIN(BelfrostFrmApp);

// --help, --version and --check are answered by a console application: no display is opened, and
// the one-copy guard, which belongs to the window, does not refuse a --check.
int main(int argc, char** argv)
{
    if (command_line::wantsConsole(argc, argv))
        wxApp::SetInstance(command_line::createConsoleApp());
    else
        g_startMinimized = command_line::wantsMinimized(argc, argv);
    return wxEntry(argc, argv);
}

bool BelfrostFrmApp::OnInit()
{
    routeLibraryMessages();
    // Before any window: every text after this is in the user's language.
    std::vector<wxString> languageNotes = useUserLanguage();

    g_instance = new SingleInstance;
    switch (g_instance->start()) {
    case SingleInstance::Start::FirstCopy:
        break;
    case SingleInstance::Start::OtherCopyRaised:
        // The running copy shows its window; this one ends at once, successfully (returning
        // false from here would end with an error status).
        CallAfter([this] { ExitMainLoop(); });
        return true;
    case SingleInstance::Start::OtherCopyUnreachable:
        wxMessageBox(_("Belfrost is already running, but the running copy did not answer.\n"
                       "Look for its window or its tray icon."),
                     "Belfrost", wxOK | wxICON_INFORMATION);
        return false;
    }

    // Exit frees the lock and the socket at once, so that a start made while this copy is
    // ending becomes the running copy instead of asking this one.
    FrameServices services;
    services.startNotes = std::move(languageNotes);
    services.exitHook = [] {
        if (g_instance)
            g_instance->release();
    };
    BelfrostFrm* frame = new BelfrostFrm(nullptr, 1, "Belfrost", wxDefaultPosition, wxDefaultSize,
                                         wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX, services);
    SetTopWindow(frame);
    wxWeakRef<BelfrostFrm> weakFrame(frame);
    if (g_startMinimized)
        frame->startTray(); // whether the window can hide depends on the tray's answer
    if (!g_startMinimized) {
        frame->Show(true);
    } else if (myTaskBarIcon) {
        // The desktop's tray answers over the session bus; with no tray the window could not be found
        // again, so it starts minimised instead.
        myTaskBarIcon->whenSettled([weakFrame](bool reachable) {
            if (reachable || !weakFrame || weakFrame->IsShown())
                return;
            weakFrame->Iconize(true);
            weakFrame->Show(true);
        });
    } else {
        frame->Iconize(true);
        frame->Show(true);
    }
    g_instance->serve([weakFrame] {
        if (weakFrame)
            weakFrame->bringToFront();
    });
    return true;
}

int BelfrostFrmApp::OnExit()
{
    // Releases the per-user lock and the socket that later starts look for.
    delete g_instance;
    g_instance = nullptr;
    return 0;
}
