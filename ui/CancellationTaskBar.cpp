// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon: its menu, the double-click toggle, Restore, the Exit shut-down, and the choice between
// the desktop's tray over the session bus and the library's icon.
#include "ui/CancellationTaskBar.h"

#include "Version.h"
#include "files/DataFiles.h"
#include "resources/Icons.h"
#include "ui/BelfrostFrm.h"
#include "ui/ThemeIcon.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <chrono>
#include <utility>

#ifdef __WINDOWS__
// Windows has one notification area, which the library's icon reaches; there is no item on a bus.
class StatusNotifierItem {};
#else
#include "notify/NotificationClient.h"
#include "tray/StatusNotifierItem.h"
#endif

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

// How long the tray waits for the session bus before it shows the library's icon meanwhile.
constexpr int kSettleLimitMs = 3000;

// The library's icon needs an X11 display on GTK (on Wayland there is no XEmbed, and the library's tray
// code reaches for X11 regardless).
bool taskBarIconPossible()
{
#ifdef __WXGTK__
    return wxGetDisplayInfo().type == wxDisplayX11;
#else
    return true;
#endif
}

#ifndef __WINDOWS__
std::vector<TrayPixmap> trayPixmaps(const wxIcon& icon)
{
    std::vector<TrayPixmap> pixmaps;
    if (!icon.IsOk())
        return pixmaps;
    wxImage image = wxBitmap(icon).ConvertToImage();
    if (!image.HasAlpha())
        image.InitAlpha();
    // The sizes trays draw most; each tray picks the nearest.
    for (int size : {22, 32, 48}) {
        const wxImage scaled = image.Scale(size, size, wxIMAGE_QUALITY_HIGH);
        TrayPixmap p;
        p.width = p.height = size;
        p.argb.reserve(static_cast<std::size_t>(size * size * 4));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                p.argb.push_back(scaled.HasAlpha() ? scaled.GetAlpha(x, y) : 255);
                p.argb.push_back(scaled.GetRed(x, y));
                p.argb.push_back(scaled.GetGreen(x, y));
                p.argb.push_back(scaled.GetBlue(x, y));
            }
        pixmaps.push_back(std::move(p));
    }
    return pixmaps;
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

void CancellationTaskBar::start(const std::string& busAddress)
{
    if (m_frontEnd != FrontEnd::Pending || m_exiting)
        return;
#ifndef __WINDOWS__
    if (!busAddress.empty()) {
        StatusNotifierItem::Handlers handlers;
        handlers.activate = [this] {
            if (myFrm)
                myFrm->bringToFront();
        };
        handlers.secondaryActivate = [this] {
            wxTaskBarIconEvent event(wxEVT_TASKBAR_LEFT_DCLICK, this);
            OnLeftButtonDClick(event);
        };
        handlers.contextMenu = [this](int x, int y) { popUpMenuFor(x, y); };
        handlers.menuClicked = [this](int id) { dispatchMenuCommand(id); };
        handlers.shownChanged = [this](bool shown) {
            useFrontEnd(shown ? FrontEnd::StatusNotifier
                              : (taskBarIconPossible() ? FrontEnd::TaskBarIcon : FrontEnd::None));
        };
        handlers.log = [this](const std::string& line) {
            if (myFrm)
                myFrm->logLine("\n" + wxString::FromUTF8(line));
        };
        m_statusItem = std::make_unique<StatusNotifierItem>(BELFROST_APP_ID, "Belfrost", std::move(handlers));

        std::vector<TrayMenuEntry> entries;
        std::unique_ptr<wxMenu> menu(CreatePopupMenu());
        for (const wxMenuItem* item : menu->GetMenuItems()) {
            TrayMenuEntry entry;
            entry.id = item->GetId();
            entry.separator = item->IsSeparator();
            entry.label = dbusMenuLabel(item->GetItemLabel().utf8_string());
            entry.enabled = item->IsEnabled();
            entries.push_back(std::move(entry));
        }
        m_statusItem->setMenu(std::move(entries), wxTheApp->GetLayoutDirection() == wxLayout_RightToLeft);
        m_statusItem->setIcon(m_themeName.utf8_string(), trayPixmaps(m_icon));
        showTooltip(m_tooltip);
        m_statusItem->start(busAddress);

        // A bus that does not answer must not leave the program without any icon.
        m_settleTimer.SetOwner(this);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (m_frontEnd == FrontEnd::Pending)
                useFrontEnd(taskBarIconPossible() ? FrontEnd::TaskBarIcon : FrontEnd::None);
        });
        m_settleTimer.StartOnce(kSettleLimitMs);
        return;
    }
#else
    (void)busAddress;
#endif
    useFrontEnd(taskBarIconPossible() ? FrontEnd::TaskBarIcon : FrontEnd::None);
}

void CancellationTaskBar::useFrontEnd(FrontEnd frontEnd)
{
    if (m_exiting)
        return;
    const FrontEnd before = m_frontEnd;
    m_frontEnd = frontEnd;
    m_settleTimer.Stop();
    // The library's icon only while no tray shows the item: a tray that shows both would show two icons.
    if (frontEnd == FrontEnd::TaskBarIcon) {
        if (m_icon.IsOk())
            SetIcon(m_icon, m_tooltip);
    } else if (IsIconInstalled()) {
        RemoveIcon();
    }
    if (before == FrontEnd::StatusNotifier && frontEnd != before && myFrm)
        myFrm->logLine(frontEnd == FrontEnd::TaskBarIcon
                           ? "\n" + _("The desktop's tray went away; the tray icon is shown the older way (XEmbed).")
                           : "\n" + _("The desktop's tray went away; there is no tray to show the icon in."));
    // A hidden window that the icon no longer leads back to is shown again, minimised. (At the first
    // choice the window has not been shown yet: the program's start decides.)
    if (before != FrontEnd::Pending && !reachable() && myFrm && !myFrm->IsShown()) {
        myFrm->Iconize(true);
        myFrm->Show(true);
        myFrm->logLine("\n" + _("No system tray is available any more, so the hidden window was shown minimised."));
    }
    auto waiting = std::move(m_whenSettled);
    m_whenSettled.clear();
    for (auto& then : waiting)
        then(reachable());
}

bool CancellationTaskBar::reachable() const
{
    if (m_exiting)
        return false;
    switch (m_frontEnd) {
    case FrontEnd::StatusNotifier:
        return true;
    case FrontEnd::TaskBarIcon:
        return wxTaskBarIcon::IsAvailable();
    case FrontEnd::Pending:
    case FrontEnd::None:
        break;
    }
    return false;
}

void CancellationTaskBar::whenSettled(std::function<void(bool reachable)> then)
{
    if (m_frontEnd == FrontEnd::Pending)
        m_whenSettled.push_back(std::move(then));
    else
        then(reachable());
}

void CancellationTaskBar::dispatchMenuCommand(int id)
{
    // The same handlers as the library's menu: through the event table.
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(this);
    SafelyProcessEvent(event);
}

void CancellationTaskBar::popUpMenuFor(int WXUNUSED(x), int WXUNUSED(y))
{
    // The library pops its menu up from a hidden window of its own, which X11 allows; Wayland places a
    // menu only beside a window of the program, so there the window is shown instead.
    if (!taskBarIconPossible()) {
        if (myFrm)
            myFrm->bringToFront();
        return;
    }
    std::unique_ptr<wxMenu> menu(CreatePopupMenu());
    PopupMenu(menu.get());
}

bool trayIconReachable()
{
    return myTaskBarIcon && myTaskBarIcon->reachable();
}

wxMenu* CancellationTaskBar::CreatePopupMenu()
{
    wxMenu* menu = new wxMenu;
    menu->Append(ID_MNU_RESTORE, _("&Restore Window"));
    menu->Append(ID_MNU_EXIT, _("E&xit"));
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

    m_settleTimer.Stop();
    RemoveIcon();
    // Leaving the bus takes the item out of the desktop's tray at once. When this runs from the item's
    // own menu, the item is still inside its click; it keeps what it needs alive until that returns.
    m_statusItem.reset();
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
        myTaskBarIcon->setTrayIcon(icon, BELFROST_APP_ID);
    } else {
        const wxString path = findDataFile("Belfrost.ico");
        const bool found = wxFileName::FileExists(path);
        if (found) {
            wxLogNull quiet; // a damaged file is reported below, not in a message box
            icon.LoadFile(path, wxBITMAP_TYPE_ICO, -1, -1);
        }
        if (!icon.IsOk()) {
            icon = wxIcon(belfrostFrmXpm());
            frame->logLine("\n" + (found ? wxString::Format(_("The tray icon file %s could not be read; the "
                                                              "window's icon is used instead."),
                                                            path)
                                          : _("The tray icon file Belfrost.ico was not found; the window's icon is "
                                              "used instead.")));
        }
        myTaskBarIcon->setTrayIcon(icon);
    }
#ifdef __WINDOWS__
    myTaskBarIcon->start(std::string());
#else
    // The same bus as the notifications.
    myTaskBarIcon->start(NotificationClient::sessionBusAddress().utf8_string());
#endif
}

void CancellationTaskBar::setTrayIcon(const wxIcon& icon, const wxString& themeName)
{
    m_icon = icon;
    m_themeName = themeName;
    if (m_frontEnd == FrontEnd::TaskBarIcon)
        SetIcon(m_icon, m_tooltip);
#ifndef __WINDOWS__
    if (m_statusItem)
        m_statusItem->setIcon(m_themeName.utf8_string(), trayPixmaps(m_icon));
#endif
}

void CancellationTaskBar::showTooltip(const wxString& tooltip)
{
    m_tooltip = tooltip;
    // Never puts back an icon that Exit removed.
    if (m_frontEnd == FrontEnd::TaskBarIcon && m_icon.IsOk() && IsIconInstalled())
        SetIcon(m_icon, m_tooltip);
#ifndef __WINDOWS__
    if (m_statusItem) {
        // The tray shows a title line over the rest.
        const wxString first = tooltip.BeforeFirst('\n');
        m_statusItem->setToolTip(first.utf8_string(), tooltip.AfterFirst('\n').utf8_string());
    }
#endif
}
