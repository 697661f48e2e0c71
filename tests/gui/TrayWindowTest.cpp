// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window with its tray item on a private session bus: a stand-in StatusNotifierWatcher
// takes the item, and the test plays the desktop's tray (reads the item, opens its menu, clicks). The
// watcher leaves and comes back; without one, the library's XEmbed icon is shown instead.
#include "AlarmWindowFixture.h"

#include "Version.h"
#include "ui/ThemeIcon.h"

#include "../unit/TrayTestSupport.h"

#include <wx/weakref.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace {

const int kMenuRestore = 10002;
const int kMenuExit = 10001;

// Answers the "still running" box that the first close to the tray shows.
class AnswerStillRunning : public wxExpectModal<wxMessageDialog> {
public:
    AnswerStillRunning() : wxExpectModal<wxMessageDialog>(wxID_OK) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        EXPECT_EQ(dlg->GetMessage().BeforeFirst('\n'), "Belfrost is still running on the taskbar!");
        return wxID_OK;
    }
};

} // namespace

class TrayWindow : public AlarmWindow {
protected:
    TrayWindow()
    {
        // The window finds its session bus where every program does.
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            m_oldAddress = old;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        bus.startWatcher();
    }
    ~TrayWindow() override
    {
        if (m_oldAddress)
            setenv("DBUS_SESSION_BUS_ADDRESS", m_oldAddress->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    CancellationTaskBar::FrontEnd frontEnd() const
    {
        return myTaskBarIcon ? myTaskBarIcon->frontEnd() : CancellationTaskBar::FrontEnd::Pending;
    }
    bool waitForFrontEnd(CancellationTaskBar::FrontEnd wanted, int ms = 10000)
    {
        return pumpUntil([&] { return frontEnd() == wanted; }, ms);
    }
    // Closes the window with its close box, as the user does.
    void closeBox(bool expectBox)
    {
        if (expectBox) {
            AnswerStillRunning answer;
            wxTEST_DIALOG(frame->Close(), answer);
        } else {
            frame->Close();
        }
        pumpEvents(50);
    }
    bool hidden() const { return !frame->IsShown(); }
    // Where the item says its menu is, as a tray asks.
    std::string menuPath() { return host.itemString(service, "Menu"); }

    TrayBus bus;
    TrayHost host{bus.address(), pumpEvents};
    const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

private:
    std::optional<std::string> m_oldAddress;
};

class TrayWindowWithoutWatcher : public TrayWindow {
protected:
    TrayWindowWithoutWatcher() { bus.stopWatcher(); }
};

// A watcher runs, but no tray on the screen shows what it holds (left running after its panel has gone).
class TrayWindowWithoutTrayOnScreen : public TrayWindow {
protected:
    TrayWindowWithoutTrayOnScreen()
    {
        bus.stopWatcher();
        bus.startWatcher(false, false);
    }
};

TEST_F(TrayWindow, TheItemRegistersWithTitleIconTooltipAndTheTrayMenusCommands)
{
    ASSERT_TRUE(waitForFrontEnd(CancellationTaskBar::FrontEnd::StatusNotifier));
    ASSERT_EQ(bus.registrations().size(), 1u);
    EXPECT_EQ(bus.registrations()[0].rfind("register " + service + " ", 0), 0u) << bus.registrations()[0];
    // One icon only: a tray that shows both kinds would show two.
    EXPECT_FALSE(myTaskBarIcon->IsIconInstalled());

    EXPECT_EQ(host.itemString(service, "Title"), "Belfrost");
    EXPECT_EQ(host.itemString(service, "Id"), BELFROST_APP_ID);
    EXPECT_EQ(host.itemString(service, "Status"), "Active");
    // The theme's name when the theme has the icon (an installed Belfrost); the drawn icon always.
    const bool inTheme = themeIcon(BELFROST_APP_ID, 48).IsOk();
    EXPECT_EQ(host.itemString(service, "IconName"), inTheme ? BELFROST_APP_ID : "");
    GVariant* pixmaps = host.itemProperty(service, "IconPixmap");
    ASSERT_TRUE(pixmaps);
    ASSERT_EQ(g_variant_n_children(pixmaps), 3u);
    for (gsize i = 0; i < 3; ++i) {
        gint32 w = 0, h = 0;
        GVariant* bytes = nullptr;
        g_variant_get_child(pixmaps, i, "(ii@ay)", &w, &h, &bytes);
        gsize n = 0;
        const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &n, 1));
        EXPECT_EQ(n, static_cast<gsize>(w * h * 4));
        // Drawn: some pixels opaque, and more than one colour among them.
        int opaque = 0;
        bool varied = false;
        for (gsize p = 0; p + 3 < n; p += 4) {
            opaque += argb[p] == 255;
            varied = varied || argb[p + 1] != argb[1] || argb[p + 2] != argb[2] || argb[p + 3] != argb[3];
        }
        EXPECT_GT(opaque, w * h / 4) << w;
        EXPECT_TRUE(varied) << w;
        g_variant_unref(bytes);
    }
    g_variant_unref(pixmaps);

    // The tooltip is the one the window computes, and follows it.
    auto toolTipTitle = [&] {
        GVariant* tip = host.itemProperty(service, "ToolTip");
        if (!tip)
            return std::string("(no answer)");
        const gchar* title = nullptr;
        g_variant_get(tip, "(&sa(iiay)&ss)", nullptr, nullptr, &title, nullptr);
        std::string text = title;
        g_variant_unref(tip);
        return text;
    };
    EXPECT_EQ(toolTipTitle(), "Belfrost: not armed");
    arm(7, 5);
    EXPECT_EQ(tooltip(), "Belfrost: rings 7:05 tomorrow");
    EXPECT_TRUE(pumpUntil([&] { return host.signalsSeen("NewToolTip") >= 1; }, 5000));
    EXPECT_EQ(toolTipTitle(), "Belfrost: rings 7:05 tomorrow");

    const std::vector<std::pair<int, std::string>> menu{{kMenuRestore, "_Restore Window"}, {kMenuExit, "E_xit"}};
    EXPECT_EQ(host.menuEntries(service, menuPath()), menu);
}

TEST_F(TrayWindow, RestoreActivateAndExitFromTheTrayWorkTheWindow)
{
    ASSERT_TRUE(waitForFrontEnd(CancellationTaskBar::FrontEnd::StatusNotifier));
    closeBox(true);
    ASSERT_TRUE(hidden()) << "the close box hides the window when a tray shows the item";
    EXPECT_EQ(log().Find("minimised instead of hidden"), wxNOT_FOUND);

    EXPECT_EQ(host.clickMenu(service, menuPath(), kMenuRestore), "");
    EXPECT_TRUE(pumpUntil([&] { return frame->IsShown(); }, 5000)) << "Restore Window";

    closeBox(false);
    ASSERT_TRUE(hidden());
    EXPECT_EQ(host.itemMethod(service, "Activate", 10, 10), "");
    EXPECT_TRUE(pumpUntil([&] { return frame->IsShown(); }, 5000)) << "Activate";
    // Activate also brings a minimised window back.
    frame->Iconize(true);
    EXPECT_EQ(host.itemMethod(service, "Activate", 10, 10), "");
    EXPECT_TRUE(pumpUntil([&] { return !frame->IsIconized(); }, 5000)) << "Activate on a minimised window";

    // The middle click is the double-click's toggle.
    EXPECT_EQ(host.itemMethod(service, "SecondaryActivate", 10, 10), "");
    EXPECT_TRUE(pumpUntil([&] { return hidden(); }, 5000));
    EXPECT_EQ(host.itemMethod(service, "SecondaryActivate", 10, 10), "");
    EXPECT_TRUE(pumpUntil([&] { return frame->IsShown(); }, 5000));

    // Exit from the tray's menu ends the program the way the library's menu does, and the item leaves the bus.
    wxWeakRef<BelfrostFrm> watched(frame);
    EXPECT_EQ(host.clickMenu(service, menuPath(), kMenuExit), "");
    EXPECT_TRUE(pumpUntil([&] { return !watched && !myTaskBarIcon; }, 5000));
    if (!watched)
        frame = nullptr;
    EXPECT_TRUE(pumpUntil([&] { return !host.nameHasOwner(service); }, 5000));
}

TEST_F(TrayWindow, AWatcherThatGoesAwayLeavesTheXEmbedIconAndOneThatComesBackGetsTheItemAgain)
{
    ASSERT_TRUE(waitForFrontEnd(CancellationTaskBar::FrontEnd::StatusNotifier));
    closeBox(true);
    ASSERT_TRUE(hidden());

    // The desktop's shell quits. This X display has no XEmbed tray either: the hidden window could not be found
    // again, so it comes back minimised.
    bus.stopWatcher();
    ASSERT_TRUE(waitForFrontEnd(CancellationTaskBar::FrontEnd::TaskBarIcon));
    EXPECT_TRUE(myTaskBarIcon->IsIconInstalled());
    // (Minimised is the window manager's to grant, and this display has none: shown is what can be seen here.)
    EXPECT_TRUE(frame->IsShown());
    EXPECT_NE(log().Find("The desktop's tray went away; the tray icon is shown the older way (XEmbed)."), wxNOT_FOUND);
    EXPECT_NE(log().Find("No system tray is available any more, so the hidden window was shown minimised."),
              wxNOT_FOUND);
    closeBox(false);
    EXPECT_TRUE(frame->IsShown()) << "with no tray, the close box minimises";

    bus.startWatcher();
    ASSERT_TRUE(waitForFrontEnd(CancellationTaskBar::FrontEnd::StatusNotifier));
    EXPECT_FALSE(myTaskBarIcon->IsIconInstalled());
    ASSERT_EQ(bus.registrations().size(), 2u);
    EXPECT_EQ(bus.registrations()[0], bus.registrations()[1].substr(0, bus.registrations()[0].size()));
    frame->Iconize(false);
    closeBox(false);
    EXPECT_TRUE(hidden()) << "the tray shows the item again";
    EXPECT_EQ(host.itemString(service, "Title"), "Belfrost");
}

TEST_F(TrayWindowWithoutWatcher, TheLibrarysIconIsShownAtOnceAndTheItemWaitsForAWatcher)
{
    // At once: the bus answered that no watcher is there, no waiting for the time limit.
    ASSERT_TRUE(waitForFrontEnd(CancellationTaskBar::FrontEnd::TaskBarIcon, 2000));
    EXPECT_TRUE(myTaskBarIcon->IsIconInstalled());
    EXPECT_TRUE(bus.registrations().empty());
    EXPECT_TRUE(host.nameHasOwner(service));
    closeBox(false);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_NE(log().Find("No system tray is available, so the window was minimised instead of hidden."), wxNOT_FOUND);

    frame->Iconize(false);
    bus.startWatcher();
    ASSERT_TRUE(waitForFrontEnd(CancellationTaskBar::FrontEnd::StatusNotifier));
    EXPECT_FALSE(myTaskBarIcon->IsIconInstalled());
    EXPECT_EQ(bus.registrations().size(), 1u);
    closeBox(true);
    EXPECT_TRUE(hidden());
}

TEST_F(TrayWindowWithoutTrayOnScreen, TheWindowIsNotHiddenWhereNobodyWouldSeeTheItem)
{
    ASSERT_TRUE(waitForFrontEnd(CancellationTaskBar::FrontEnd::TaskBarIcon));
    EXPECT_EQ(bus.registrations().size(), 1u);
    EXPECT_NE(log().Find("The desktop's tray service is running, but no tray on the screen shows its icons"),
              wxNOT_FOUND);
    // This X display has no XEmbed tray either: the close box minimises, so the window can be found again.
    closeBox(false);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_NE(log().Find("No system tray is available, so the window was minimised instead of hidden."), wxNOT_FOUND);

    // A tray comes to the screen: the item is seen there, and the close box hides the window to it.
    frame->Iconize(false);
    bus.setHost(true);
    ASSERT_TRUE(waitForFrontEnd(CancellationTaskBar::FrontEnd::StatusNotifier));
    EXPECT_FALSE(myTaskBarIcon->IsIconInstalled());
    EXPECT_EQ(bus.registrations().size(), 1u);
    closeBox(true);
    EXPECT_TRUE(hidden());
}
