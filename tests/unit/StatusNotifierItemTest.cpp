// SPDX-License-Identifier: GPL-3.0-or-later
// The StatusNotifierItem and its menu on a private session bus, read and clicked as a tray does, with a
// stand-in watcher that takes the item, refuses it, leaves and comes back.
#include "tray/StatusNotifierItem.h"

#include "TrayTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

// Puts a real StatusNotifierItem on a private session bus and looks at it from both sides: a
// TrayHost reads and clicks it as a tray would, while its callbacks append one line each to a
// shared event list. Most tests choose how the watcher behaves, build an item, start it and then
// compare the events, the watcher's registrations and the properties read over the bus. Replies
// and signals come in through the main context, so a test has to keep running it, which this
// polling helper does until its condition holds or the time is up. A separate test at the end
// covers the conversion of menu labels and needs no bus.
bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is asked before the first slice, so one that already holds returns without
    // running the main context.
    while (!done() && std::chrono::steady_clock::now() < end)
        runMainContext(10);
    // Asked once more, so a condition that came true in the last slice counts even when the
    // deadline has passed.
    return done();
}

// Fills every byte with the same shade, so a test can check a byte without caring about the
// channel order. At four bytes a pixel, size 22 gives 22 * 22 * 4 = 1936 bytes.
TrayPixmap plainPixmap(int size, std::uint8_t shade)
{
    TrayPixmap p;
    p.width = p.height = size;
    p.argb.assign(static_cast<std::size_t>(size * size * 4), shade);
    return p;
}

// A click brings the entry's id back unchanged, so the expected events spell these as numbers:
// kRestore gives "clicked 10002".
const int kRestore = 10002;
const int kExit = 10001;

} // namespace

// Tests hold their item in a local variable, so it is destroyed before the fixture's event list
// that its callbacks write to.
class StatusNotifierItemTest : public testing::Test {
protected:
    // What the item told the program, in order.
    std::vector<std::string> events;

    // The callbacks capture this fixture, so the item must not outlive it. Icon, tooltip and menu
    // are set before the caller runs start(), so they are there when the item first registers.
    std::unique_ptr<StatusNotifierItem> makeItem()
    {
        StatusNotifierItem::Handlers h;
        h.activate = [this] { events.push_back("activate"); };
        h.secondaryActivate = [this] { events.push_back("secondary"); };
        h.contextMenu = [this](int x, int y) {
            events.push_back("context " + std::to_string(x) + "," + std::to_string(y));
        };
        h.menuClicked = [this](int id) { events.push_back("clicked " + std::to_string(id)); };
        h.shownChanged = [this](bool shown) { events.push_back(shown ? "shown" : "not shown"); };
        // The "log " prefix keeps log lines apart from the other events, and tests match on it.
        h.log = [this](const std::string& line) { events.push_back("log " + line); };
        auto item = std::make_unique<StatusNotifierItem>("org.belfrost.Belfrost", "Belfrost", std::move(h));
        // The two sizes have different shades, so the pixmap test can tell which pixels belong to
        // which size.
        item->setIcon("org.belfrost.Belfrost", {plainPixmap(22, 0x40), plainPixmap(48, 0x80)});
        item->setToolTip("Belfrost: rings 7:00 tomorrow", "The computer may sleep through it.");
        // Each entry is id, label, enabled and separator, so 3 is a separator and 4 is greyed. The
        // last argument of the call is the writing direction, false for left to right.
        item->setMenu({{kRestore, "_Restore Window", true, false},
                       {3, "", true, true},
                       {kExit, "E_xit", true, false},
                       {4, "Greyed", false, false}},
                      false);
        return item;
    }

    // An item started on a bus whose watcher has no tray on the screen, once it has settled.
    std::unique_ptr<StatusNotifierItem> startedBesideAWatcherWithoutTray()
    {
        // The first argument makes the watcher refuse items, the second says whether a tray is on
        // the screen.
        bus.startWatcher(false, false);
        auto item = makeItem();
        item->start(bus.address());
        // The result is not looked at here; the tests that call this assert settled() themselves.
        waitFor([&] { return item->settled(); });
        return item;
    }

    bool eventSeen(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // Compares whole strings, so counting "shown" does not pick up "not shown".
    int eventCount(const std::string& event) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    // The name the item is expected to take, built from this process's id: process 4321 would give
    // org.kde.StatusNotifierItem-4321-1.
    const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    TrayBus bus;
    TrayHost host{bus.address(), runMainContext};
};

TEST_F(StatusNotifierItemTest, RegistersWithTheWatcherAndShowsTitleIconTooltipAndMenu)
{
    bus.startWatcher();
    auto item = makeItem();
    item->start(bus.address());
    ASSERT_TRUE(waitFor([&] { return item->shown(); })) << testing::PrintToString(events);
    // Exactly one event: no "not shown" came before the registration succeeded, and nothing was
    // logged.
    EXPECT_EQ(events, std::vector<std::string>{"shown"});
    EXPECT_TRUE(item->settled());
    EXPECT_EQ(item->serviceName(), service);

    const std::vector<std::string> registered = bus.registrations();
    ASSERT_EQ(registered.size(), 1u);
    // rfind with position 0 tests for a prefix. What follows the colon is the sender's unique bus
    // name, which the test cannot know beforehand.
    EXPECT_EQ(registered[0].rfind("register " + service + " :", 0), 0u) << registered[0];

    struct {
        const char* property;
        const char* value;
    } strings[] = {{"Title", "Belfrost"}, {"Id", "org.belfrost.Belfrost"},       {"Category", "ApplicationStatus"},
                   {"Status", "Active"},  {"IconName", "org.belfrost.Belfrost"}, {"Menu", "/MenuBar"}};
    for (const auto& s : strings)
        EXPECT_EQ(host.itemString(service, s.property), s.value) << s.property;

    GVariant* isMenu = host.itemProperty(service, "ItemIsMenu");
    ASSERT_TRUE(isMenu);
    // False tells the tray that the item does more than open a menu, so a plain click should go to
    // Activate.
    EXPECT_FALSE(g_variant_get_boolean(isMenu));
    g_variant_unref(isMenu);

    // The drawn icon: each size with its pixels, four bytes each.
    GVariant* pixmaps = host.itemProperty(service, "IconPixmap");
    ASSERT_TRUE(pixmaps);
    // Stops the test on a wrong count, because the loop below fetches children 0 and 1 by index.
    ASSERT_EQ(g_variant_n_children(pixmaps), 2u);
    for (gsize i = 0; i < 2; ++i) {
        gint32 w = 0, h = 0;
        GVariant* bytes = nullptr;
        // "@ay" hands the byte array out as a GVariant with its own reference, which each round
        // has to release.
        g_variant_get_child(pixmaps, i, "(ii@ay)", &w, &h, &bytes);
        const int size = i == 0 ? 22 : 48;
        EXPECT_EQ(w, size);
        EXPECT_EQ(h, size);
        gsize n = 0;
        // The pointer leads into memory that belongs to bytes, so the pixels must be read before
        // the unref.
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
        EXPECT_EQ(n, static_cast<gsize>(size * size * 4));
        // The last byte shows that the data is filled to its end and that each size kept its own
        // shade.
        EXPECT_EQ(data[n - 1], i == 0 ? 0x40 : 0x80);
        g_variant_unref(bytes);
    }
    g_variant_unref(pixmaps);

    GVariant* tip = host.itemProperty(service, "ToolTip");
    ASSERT_TRUE(tip);
    const gchar *iconName = nullptr, *title = nullptr, *text = nullptr;
    // "&s" lends strings that live inside tip, so tip is released only after the comparisons. The
    // nullptr skips the tooltip's own pixmaps.
    g_variant_get(tip, "(&sa(iiay)&s&s)", &iconName, nullptr, &title, &text);
    EXPECT_STREQ(title, "Belfrost: rings 7:00 tomorrow");
    EXPECT_STREQ(text, "The computer may sleep through it.");
    g_variant_unref(tip);

    // The separator reads back as "-", and the access keys keep their underscores.
    const std::vector<std::pair<int, std::string>> expected{
        {kRestore, "_Restore Window"}, {3, "-"}, {kExit, "E_xit"}, {4, "Greyed"}};
    EXPECT_EQ(host.menuEntries(service, "/MenuBar"), expected);
}

TEST_F(StatusNotifierItemTest, MenuClicksAndIconClicksReachTheProgramAfterTheTrayHasItsAnswer)
{
    bus.startWatcher();
    auto item = makeItem();
    item->start(bus.address());
    ASSERT_TRUE(waitFor([&] { return item->shown(); }));
    // Drops the "shown" from starting, so the list below holds only what the clicks caused.
    events.clear();

    // An empty string from the host means that the call succeeded; otherwise it is the error text.
    EXPECT_EQ(host.clickMenu(service, "/MenuBar", kRestore), "");
    EXPECT_EQ(host.clickMenu(service, "/MenuBar", kExit), "");
    // A greyed entry and a separator take the click and do nothing; an unknown id is an error.
    EXPECT_EQ(host.clickMenu(service, "/MenuBar", 4), "");
    EXPECT_EQ(host.clickMenu(service, "/MenuBar", 3), "");
    EXPECT_NE(host.clickMenu(service, "/MenuBar", 999), "");
    EXPECT_EQ(host.itemMethod(service, "Activate", 5, 6), "");
    EXPECT_EQ(host.itemMethod(service, "SecondaryActivate", 5, 6), "");
    // Only this callback records its coordinates, so the odd pair 640 and 12 shows that both
    // arrive in the right order.
    EXPECT_EQ(host.itemMethod(service, "ContextMenu", 640, 12), "");
    std::string error;
    // Scrolling must be answered without an error, yet the program has no callback for it and no
    // event follows.
    GVariant* scrolled = host.call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll",
                                   g_variant_new("(is)", 120, "vertical"), &error);
    EXPECT_TRUE(scrolled) << error;
    if (scrolled)
        g_variant_unref(scrolled);
    // The callbacks may run after the tray has its reply, so the main context gets time to deliver
    // them, along with any event that ought not to come.
    runMainContext(100);
    // The clicks on 4, 3 and 999 and the scroll leave no trace here.
    const std::vector<std::string> expected{"clicked 10002", "clicked 10001", "activate", "secondary",
                                            "context 640,12"};
    EXPECT_EQ(events, expected);

    // A tray that opens the menu asks first; nothing in this menu changes on opening.
    GVariant* about = host.call(service, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0));
    ASSERT_TRUE(about);
    // Starts as TRUE, so the check below passes only if the reply really wrote FALSE.
    gboolean needUpdate = TRUE;
    g_variant_get(about, "(b)", &needUpdate);
    EXPECT_FALSE(needUpdate);
    g_variant_unref(about);

    // The properties of chosen items, only those asked for.
    GVariant* group =
        host.call(service, "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties",
                  g_variant_new("(@ai^as)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, &kExit, 1, sizeof(int)),
                                std::vector<const char*>{"enabled", nullptr}.data()));
    ASSERT_TRUE(group);
    gchar* printed = g_variant_print(group, FALSE);
    // Only kExit and only "enabled" were asked for, so neither its label nor the other entries may
    // appear.
    EXPECT_STREQ(printed, "([(10001, {'enabled': <true>})],)");
    g_free(printed);
    g_variant_unref(group);
}

TEST_F(StatusNotifierItemTest, MenuLayoutFollowsTheEntriesAndTheWritingDirection)
{
    bus.startWatcher();
    auto item = makeItem();
    item->start(bus.address());
    ASSERT_TRUE(waitFor([&] { return item->shown(); }));

    // Reads one property of the menu object and returns it as GVariant text, in which strings keep
    // their quotes: 'ltr', but 3 for a number.
    auto menuProperty = [&](const char* name) {
        GVariant* reply = host.call(service, "/MenuBar", "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "com.canonical.dbusmenu", name));
        // A failed call becomes ordinary text, so the comparison reports it instead of the lambda
        // unpacking a null reply.
        if (!reply)
            return std::string("(no answer)");
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        gchar* text = g_variant_print(value, FALSE);
        // Copied into a std::string before the printed text is freed.
        std::string result = text;
        g_free(text);
        g_variant_unref(value);
        g_variant_unref(reply);
        return result;
    };
    EXPECT_EQ(menuProperty("TextDirection"), "'ltr'");
    EXPECT_EQ(menuProperty("Version"), "3");

    // Replaces the whole menu of an item that is already shown, without a new start(); the old
    // four entries must be gone.
    item->setMenu({{kExit, "_Quitter", true, false}}, true);
    const std::vector<std::pair<int, std::string>> expected{{kExit, "_Quitter"}};
    EXPECT_EQ(host.menuEntries(service, "/MenuBar"), expected);
    EXPECT_EQ(menuProperty("TextDirection"), "'rtl'");
}

TEST_F(StatusNotifierItemTest, ChangesOfTooltipAndIconAreSignalled)
{
    bus.startWatcher();
    auto item = makeItem();
    item->start(bus.address());
    ASSERT_TRUE(waitFor([&] { return item->shown(); }));

    item->setToolTip("Belfrost: off for today", "");
    item->setToolTip("Belfrost: off for today", ""); // the same again: no signal
    item->setIcon("", {plainPixmap(32, 0x10)});
    // The icon was changed last, so once its signal is in, the tooltip's signals should be in too,
    // and the count below would show a second one.
    ASSERT_TRUE(waitFor([&] { return host.signalsSeen("NewIcon") == 1; }, 5000));
    EXPECT_EQ(host.signalsSeen("NewToolTip"), 1);
    GVariant* tip = host.itemProperty(service, "ToolTip");
    ASSERT_TRUE(tip);
    const gchar *title = nullptr, *text = nullptr;
    g_variant_get(tip, "(&sa(iiay)&s&s)", nullptr, nullptr, &title, &text);
    EXPECT_STREQ(title, "Belfrost: off for today");
    EXPECT_STREQ(text, "");
    g_variant_unref(tip);
    // A theme without the icon: the tray draws the pixmap.
    EXPECT_EQ(host.itemString(service, "IconName"), "");
}

TEST_F(StatusNotifierItemTest, WithoutAWatcherItSettlesUnshownAndRegistersWhenOneComes)
{
    auto item = makeItem();
    item->start(bus.address());
    // settled() means that the outcome is known, shown or not, so it can be waited for when no
    // tray will come.
    ASSERT_TRUE(waitFor([&] { return item->settled(); }));
    EXPECT_FALSE(item->shown());
    EXPECT_EQ(events, std::vector<std::string>{"not shown"});
    EXPECT_TRUE(bus.registrations().empty());

    bus.startWatcher();
    // The item was started only once; it has to notice the new watcher by itself.
    ASSERT_TRUE(waitFor([&] { return item->shown(); })) << testing::PrintToString(events);
    EXPECT_EQ(events, (std::vector<std::string>{"not shown", "shown"}));
    EXPECT_EQ(bus.registrations().size(), 1u);
}

TEST_F(StatusNotifierItemTest, AWatcherThatGoesAwayAndComesBackGetsTheItemAgain)
{
    bus.startWatcher();
    auto item = makeItem();
    item->start(bus.address());
    ASSERT_TRUE(waitFor([&] { return item->shown(); }));

    bus.stopWatcher();
    ASSERT_TRUE(waitFor([&] { return !item->shown(); })) << testing::PrintToString(events);
    EXPECT_EQ(events, (std::vector<std::string>{"shown", "not shown"}));
    // The item stays on the bus, ready for the next watcher.
    EXPECT_TRUE(host.nameHasOwner(service));

    bus.startWatcher();
    ASSERT_TRUE(waitFor([&] { return item->shown(); })) << testing::PrintToString(events);
    EXPECT_EQ(events, (std::vector<std::string>{"shown", "not shown", "shown"}));
    const std::vector<std::string> registered = bus.registrations();
    ASSERT_EQ(registered.size(), 2u);
    // The lines include the sender's unique name, so equal lines mean that the item registered
    // again from the same connection.
    EXPECT_EQ(registered[0], registered[1]);
    EXPECT_EQ(host.itemString(service, "Title"), "Belfrost");
}

TEST_F(StatusNotifierItemTest, AWatcherThatRefusesTheItemLeavesItUnshownWithALogLine)
{
    bus.startWatcher(true);
    auto item = makeItem();
    item->start(bus.address());
    // Waits for settled() because shown() is expected to stay false and would use up the whole
    // time limit.
    ASSERT_TRUE(waitFor([&] { return item->settled(); }));
    EXPECT_FALSE(item->shown());
    ASSERT_EQ(events.size(), 2u) << testing::PrintToString(events);
    // Only the beginning is compared, as the bus's own error text follows the bracket; the next
    // check looks for the watcher's reason in it.
    EXPECT_EQ(events[0].rfind("log The desktop's tray did not take the tray icon (", 0), 0u) << events[0];
    EXPECT_NE(events[0].find("registration refused"), std::string::npos) << events[0];
    // The reason is logged before the program is told the outcome.
    EXPECT_EQ(events[1], "not shown");
}

TEST_F(StatusNotifierItemTest, AWatcherWithNoTrayOnScreenLeavesTheItemUnshownUntilATrayComes)
{
    // Only the watcher runs (left running after its panel has gone): the item is registered but nobody
    // would see it, so the program must show its icon another way.
    auto item = startedBesideAWatcherWithoutTray();
    ASSERT_TRUE(item->settled());
    EXPECT_FALSE(item->shown());
    // The watcher did accept the item, so a registration alone must not count as being shown.
    EXPECT_EQ(bus.registrations().size(), 1u);
    ASSERT_EQ(events.size(), 2u) << testing::PrintToString(events);
    EXPECT_EQ(events[0].rfind("log The desktop's tray service is running, but no tray", 0), 0u) << events[0];
    EXPECT_EQ(events[1], "not shown");

    // A tray comes, goes and comes again: the item follows without registering again; the log says
    // each time a tray shows it, and says only once that none does.
    bus.setHost(true);
    ASSERT_TRUE(waitFor([&] { return item->shown(); })) << testing::PrintToString(events);
    bus.setHost(false);
    ASSERT_TRUE(waitFor([&] { return !item->shown(); })) << testing::PrintToString(events);
    bus.setHost(true);
    ASSERT_TRUE(waitFor([&] { return item->shown(); })) << testing::PrintToString(events);
    const std::string trayCame = "log A tray on the screen now shows the tray icon.";
    // The first event stands in for itself, since its beginning was checked above. The second
    // departure adds "not shown" but no log line, which makes seven events.
    EXPECT_EQ(events,
              (std::vector<std::string>{events[0], "not shown", trayCame, "shown", "not shown", trayCame, "shown"}));
    EXPECT_EQ(bus.registrations().size(), 1u);
}

TEST_F(StatusNotifierItemTest, ADesktopShellThatRestartsWithItsTrayShowsTheItemAndSaysSo)
{
    auto item = startedBesideAWatcherWithoutTray();
    ASSERT_TRUE(item->settled());
    ASSERT_FALSE(item->shown());

    // The shell quits and comes back, this time with its tray: a new watcher, a new registration.
    bus.stopWatcher();
    // The item was already unshown, so the count must stay at one. Waiting for the name to leave
    // the bus keeps the old watcher from being mistaken for the new one.
    ASSERT_TRUE(
        waitFor([&] { return eventCount("not shown") == 1 && !host.nameHasOwner("org.kde.StatusNotifierWatcher"); }));
    bus.startWatcher();
    ASSERT_TRUE(waitFor([&] { return item->shown(); })) << testing::PrintToString(events);
    // One registration with each of the two watchers.
    EXPECT_EQ(bus.registrations().size(), 2u);
    EXPECT_EQ(eventCount("log A tray on the screen now shows the tray icon."), 1) << testing::PrintToString(events);
    EXPECT_EQ(events.back(), "shown");
}

TEST_F(StatusNotifierItemTest, WithoutABusItSettlesUnshownFromTheMainLoop)
{
    auto item = makeItem();
    item->start("");
    // The outcome must arrive later through the main loop, so a caller is never called back while
    // still inside start().
    EXPECT_TRUE(events.empty()) << "said from inside start()";
    ASSERT_TRUE(waitFor([&] { return item->settled(); }));
    // An empty address gives no log line, unlike the unreachable address below, which gives two
    // events.
    EXPECT_EQ(events, std::vector<std::string>{"not shown"});

    // A bus address where nothing listens.
    events.clear();
    auto other = makeItem();
    other->start("unix:path=/nonexistent/belfrost-no-bus");
    ASSERT_TRUE(waitFor([&] { return other->settled(); }));
    // The first item is still alive and writes to the same list, so this count also shows that it
    // says nothing more.
    ASSERT_EQ(events.size(), 2u) << testing::PrintToString(events);
    EXPECT_EQ(events[0].rfind("log The session bus could not be reached (", 0), 0u) << events[0];
    EXPECT_EQ(events[1], "not shown");
}

TEST_F(StatusNotifierItemTest, ABusThatGoesAwayLeavesTheProgramRunning)
{
    bus.startWatcher();
    auto item = makeItem();
    item->start(bus.address());
    ASSERT_TRUE(waitFor([&] { return item->shown(); }));

    // With the shared session connection GLib would end this process here.
    bus.stopBus();
    // The watcher's name may leave before the connection closes, or not: either way the program hears
    // "not shown" once, and the log says why.
    auto busGoneLogged = [&] {
        return std::any_of(events.begin(), events.end(),
                           [](const std::string& e) { return e.rfind("log The session bus went away", 0) == 0; });
    };
    // Waits for both signs, because the order in which they arrive is not fixed.
    ASSERT_TRUE(waitFor([&] { return !item->shown() && busGoneLogged(); })) << testing::PrintToString(events);
    // Gives a late duplicate time to turn up before the events are counted.
    runMainContext(200);
    EXPECT_EQ(events.size(), 3u) << testing::PrintToString(events);
    // Only the first event has a fixed place; the log line and "not shown" may follow in either
    // order.
    EXPECT_EQ(events.front(), "shown");
    EXPECT_EQ(eventCount("not shown"), 1);
}

TEST_F(StatusNotifierItemTest, AnItemDestroyedLeavesTheBus)
{
    bus.startWatcher();
    auto item = makeItem();
    item->start(bus.address());
    ASSERT_TRUE(waitFor([&] { return item->shown(); }));
    item.reset();
    // Polled, because the bus may take a moment to drop the name after the item is destroyed.
    EXPECT_TRUE(waitFor([&] { return !host.nameHasOwner(service); }));
}

// "&" before a letter becomes "_", "&&" becomes one "&", and a literal "_" is doubled so that it
// is not taken for an access key. In "&_under" the mark gives one underscore and the literal gives
// two, hence "___under". A final "&" has nothing to mark and stays.
TEST(DbusMenuLabel, AccessKeysAndLiteralCharacters)
{
    struct {
        const char* toolkit;
        const char* dbusmenu;
    } cases[] = {
        {"&Restore Window", "_Restore Window"},
        {"E&xit", "E_xit"},
        {"Fish && Chips", "Fish & Chips"},
        {"snake_case", "snake__case"},
        {"&_under", "___under"},
        {"trailing &", "trailing &"},
        {"Plain", "Plain"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dbusMenuLabel(c.toolkit), c.dbusmenu) << c.toolkit;
}
