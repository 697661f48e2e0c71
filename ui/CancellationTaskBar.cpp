// The tray icon: its menu, the double-click toggle, Restore, and the Exit shut-down.
#include "ui/CancellationTaskBar.h"

#include "Version.h"
#include "files/DataFiles.h"
#include "resources/Icons.h"
#include "ui/BelfrostFrm.h"
#include "ui/ThemeIcon.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/weakref.h>

#include <chrono>
#include <utility>

namespace {
// Loaded a little larger than trays draw it, so that the tray only ever scales it down.
constexpr int kTrayIconPixels = 48;

#ifdef __WXGTK__
// The longest pause between the two clicks of a double-click.
std::chrono::milliseconds doubleClickLimit()
{
    const int limitMs = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    return std::chrono::milliseconds(limitMs > 0 ? limitMs : 400);
}
#endif
} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CancellationTaskBar, wxTaskBarIcon)
    EVT_TASKBAR_LEFT_DCLICK(CancellationTaskBar::OnLeftButtonDClick)
    EVT_MENU(ID_MNU_EXIT, CancellationTaskBar::OnMenuExit)
    EVT_MENU(ID_MNU_RESTORE, CancellationTaskBar::OnMenuRestore)
wxEND_EVENT_TABLE()
// clang-format on

CancellationTaskBar::CancellationTaskBar(BelfrostFrm* frame) : myFrm(frame)
{
#ifdef __WXGTK__
    // wxGTK turns every single click on the icon into a left-button-down event and, when that is
    // not handled, into a double-click event as well; a real double-click gives two of each. So
    // clicks are taken from the button-down events and paired: the first click waits for its partner.
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent& event) {
        const auto now = std::chrono::steady_clock::now();
        if (m_firstClick && now - *m_firstClick <= doubleClickLimit()) {
            m_firstClick.reset();
            OnLeftButtonDClick(event);
        } else {
            m_firstClick = now;
        }
    });
#endif
}

CancellationTaskBar::~CancellationTaskBar()
{
    // Exit deletes the tray object; the global must not go on pointing at it.
    if (myTaskBarIcon == this)
        myTaskBarIcon = nullptr;
}

wxMenu* CancellationTaskBar::CreatePopupMenu()
{
    wxMenu* menu = new wxMenu;
    menu->Append(ID_MNU_RESTORE, "&Restore Window");
    menu->Append(ID_MNU_EXIT, "E&xit");
    return menu;
}

void CancellationTaskBar::OnLeftButtonDClick(wxTaskBarIconEvent& WXUNUSED(event))
{
    if (!myFrm)
        return;
    // A minimised window is still shown: it hides too.
    if (myFrm->IsShown()) {
        myFrm->Show(false);
        return;
    }
    myFrm->Show(true);
    myFrm->Raise();
}

void CancellationTaskBar::OnMenuRestore(wxCommandEvent& WXUNUSED(event))
{
    if (!myFrm || myFrm->IsShown())
        return;
    myFrm->Show(true);
    myFrm->Raise();
}

void CancellationTaskBar::OnMenuExit(wxCommandEvent& WXUNUSED(event))
{
    if (std::exchange(m_exiting, true))
        return;
    BelfrostFrm* frame = myFrm;

    RemoveIcon();
    // Only the destructor destroys the hidden top-level window that the tray menu is shown from.
    // When this runs from the tray menu, the library is still inside its menu dispatch on this
    // object, so the deletion waits for the event loop; by then someone may have deleted it already.
    wxWeakRef<CancellationTaskBar> self(this);
    wxTheApp->CallAfter([self] { delete self.get(); });

    if (!frame)
        return;
    wxCloseEvent closeEvent;
    closeEvent.SetCanVeto(false);
    frame->BelfrostFrmClose(closeEvent);
}

void createTrayIcon(BelfrostFrm* frame)
{
    myTaskBarIcon = new CancellationTaskBar(frame);

    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
        wxImage::AddHandler(new wxICOHandler);

    // An installed Belfrost's icon is in the desktop's icon theme, at every size; Belfrost.ico is
    // there for a program run from its build tree, and for Windows.
    wxIcon icon = themeIcon(BELFROST_APP_ID, kTrayIconPixels);
    if (icon.IsOk()) {
        myTaskBarIcon->setTrayIcon(icon);
        return;
    }
    const wxString path = findDataFile("Belfrost.ico");
    const bool found = wxFileName::FileExists(path);
    if (found) {
        wxLogNull quiet; // a damaged file is reported below, not in a message box
        icon.LoadFile(path, wxBITMAP_TYPE_ICO, -1, -1);
    }
    if (!icon.IsOk()) {
        icon = wxIcon(belfrostFrmXpm());
        frame->logLine(found ? "\nThe tray icon file " + path + " could not be read; the window's icon is used instead."
                             : wxString("\nThe tray icon file Belfrost.ico was not found; the window's icon is used "
                                        "instead."));
    }
    myTaskBarIcon->setTrayIcon(icon);
}

void CancellationTaskBar::setTrayIcon(const wxIcon& icon)
{
    m_icon = icon;
    SetIcon(m_icon, m_tooltip);
}

void CancellationTaskBar::showTooltip(const wxString& tooltip)
{
    m_tooltip = tooltip;
    if (m_icon.IsOk() && IsIconInstalled()) // never puts back an icon that Exit removed
        SetIcon(m_icon, m_tooltip);
}
