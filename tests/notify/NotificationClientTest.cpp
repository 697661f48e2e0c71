// SPDX-License-Identifier: GPL-3.0-or-later
// The notification client against a stand-in notification service on a private session bus: what the
// service is sent, what comes back, and that nothing waits for it.
#include "notify/NotificationClient.h"

#include "../unit/SessionBus.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs this thread's GLib main context (as a GTK program's event loop does) until `done` or `seconds` pass.
bool runUntil(const std::function<bool()>& done, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // Wakes the loop now and then, so that the deadline is seen.
    const guint tick = g_timeout_add(
        10, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    while (!done() && Clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

void runFor(double seconds)
{
    runUntil([] { return false; }, seconds);
}

// Everything the client delivers, one line each, in order.
struct Events {
    NotificationClient::Handlers handlers()
    {
        NotificationClient::Handlers h;
        h.failed = [this](NotificationClient::Id id, const wxString& why) {
            add("failed " + std::to_string(id) + ": " + std::string(why.utf8_str()));
        };
        h.shown = [this](NotificationClient::Id id, std::uint32_t serverId) {
            add("shown " + std::to_string(id) + " as " + std::to_string(serverId));
        };
        h.actionInvoked = [this](NotificationClient::Id id, const wxString& key) {
            add("action " + std::to_string(id) + " " + std::string(key.utf8_str()));
        };
        h.closed = [this](NotificationClient::Id id, std::uint32_t reason) {
            add("closed " + std::to_string(id) + " " + std::to_string(reason));
        };
        return h;
    }
    void add(const std::string& line)
    {
        if (inside)
            ADD_FAILURE() << "delivered from inside a call of the client: " << line;
        lines.push_back(line);
    }
    std::vector<std::string> lines;
    bool inside = false; // set while the test is inside show() or close()
};

DesktopNotification sentence(const char* text)
{
    DesktopNotification n;
    n.summary = "Belfrost";
    n.body = wxString::FromUTF8(text);
    return n;
}

// Sets an environment variable for the lifetime of the object ("" unsets it).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (*value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

const char* const kDelay = "Center School 2 Hour Delay found: alarm moved to 8:30";

} // namespace

TEST(NotificationClient, TheServiceIsSentTheNotificationAndItsNumberComesBack)
{
    PrivateSessionBus bus;
    bus.startNotificationService("record");
    Events events;
    NotificationClient client(events.handlers());
    events.inside = true;
    const auto first = client.show(sentence(kDelay));
    const auto second = client.show(sentence("Alarm switched off for today: Center School Closed found"));
    events.inside = false;
    EXPECT_NE(first, second);
    ASSERT_TRUE(runUntil([&] { return events.lines.size() == 2; }, 10));
    EXPECT_EQ(events.lines, (std::vector<std::string>{"shown 1 as 1", "shown 2 as 2"}));
    EXPECT_EQ(bus.notificationCalls(),
              (std::vector<std::string>{
                  "Notify\tBelfrost\tdialog-information\tBelfrost\t" + std::string(kDelay) + "\t\t-1\tbelfrost",
                  "Notify\tBelfrost\tdialog-information\tBelfrost\tAlarm switched off for today: Center School "
                  "Closed found\t\t-1\tbelfrost"}));
}

// A service that takes the call and never answers: show() returns at once, the event loop runs on
// meanwhile, and the silence is reported once the reply time is over.
TEST(NotificationClient, AServiceThatNeverAnswersHoldsNothingUp)
{
    PrivateSessionBus bus;
    bus.startNotificationService("silent");
    Events events;
    NotificationClient::Options options;
    options.replyTimeoutMs = 1500;
    NotificationClient client(events.handlers(), options);

    int ticks = 0;
    const guint ticking = g_timeout_add(
        10, [](gpointer count) { return ++*static_cast<int*>(count), gboolean(G_SOURCE_CONTINUE); }, &ticks);
    Clock::duration longest{};
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        events.inside = true;
        client.show(sentence(kDelay));
        events.inside = false;
        longest = std::max(longest, Clock::now() - start);
        runFor(0.05);
    }
    runUntil([&] { return bus.notificationCalls().size() == 5; }, 10);
    ASSERT_EQ(bus.notificationCalls().size(), 5u);
    const int ticksBefore = ticks;
    runFor(0.5);
    const int ticksWhileUnanswered = ticks - ticksBefore;
    EXPECT_TRUE(events.lines.empty()) << events.lines[0];

    ASSERT_TRUE(runUntil([&] { return events.lines.size() == 5; }, 10));
    g_source_remove(ticking);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(events.lines[i],
                  "failed " + std::to_string(i + 1) + ": the notification service did not answer within 2 s");
    const auto longestUs = std::chrono::duration_cast<std::chrono::microseconds>(longest).count();
    EXPECT_LT(longestUs, 50000);
    // A 10 ms timer that is not held up ticks about 50 times in 0.5 s.
    EXPECT_GE(ticksWhileUnanswered, 25);
    std::cout << "figures: the longest show() took " << longestUs << " us; a 10 ms timer ticked "
              << ticksWhileUnanswered << " times in 0.5 s while 5 notifications went unanswered\n";
}

// Every way of not being shown comes back later, from the event loop, once per notification, with the
// reason; none of them from inside show().
TEST(NotificationClient, FailuresComeBackLaterWithTheReason)
{
    const struct {
        const char* what;
        const char* service; // "" for none
        const char* address; // "bus": the private bus; "" none at all
        std::string why;
    } cases[] = {
        {"no session bus", "", "",
         "there is no session bus (neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR/bus)"},
        {"a bus that is gone", "", "unix:path=/nonexistent/belfrost-test-bus",
         "the session bus could not be reached ("},
        {"no notification service on the bus", "", "bus", "no notification service is on the session bus"},
        {"an error answer", "error", "bus", "the notification service answered with an error: out of room"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateSessionBus bus;
        if (*c.service)
            bus.startNotificationService(c.service);
        const std::string address = std::string(c.address) == "bus" ? bus.address() : c.address;
        ScopedEnv busAddress("DBUS_SESSION_BUS_ADDRESS", address.c_str());
        ScopedEnv runtime("XDG_RUNTIME_DIR", "/nonexistent/belfrost-test-runtime");
        Events events;
        NotificationClient client(events.handlers());
        events.inside = true;
        client.show(sentence(kDelay));
        client.show(sentence("A page of your conditions could not be reached"));
        events.inside = false;
        ASSERT_TRUE(runUntil([&] { return events.lines.size() == 2; }, 10));
        runFor(0.2);
        ASSERT_EQ(events.lines.size(), 2u);
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(events.lines[i].rfind("failed " + std::to_string(i + 1) + ": " + c.why, 0), 0u)
                << events.lines[i];
    }
}

// The parts a ring notification with "Stop" and "Snooze" needs: buttons, the user's choice, the closing;
// a signal for a notification of someone else is not delivered.
TEST(NotificationClient, TheUsersChoiceAndTheClosingComeBackForItsOwnNotifications)
{
    PrivateSessionBus bus;
    bus.startNotificationService("act");
    Events events;
    NotificationClient client(events.handlers());
    DesktopNotification ring = sentence("Alarm!");
    ring.actions = {{"stop", "Stop"}, {"snooze", "Snooze 9 minutes"}};
    ring.expireMs = 0;
    const auto id = client.show(ring);
    ASSERT_TRUE(runUntil([&] { return events.lines.size() == 3; }, 10));
    runFor(0.3);
    const std::string n = std::to_string(id);
    EXPECT_EQ(events.lines,
              (std::vector<std::string>{"shown " + n + " as 1", "action " + n + " snooze", "closed " + n + " 2"}));
    EXPECT_EQ(bus.notificationCalls(),
              (std::vector<std::string>{
                  "Notify\tBelfrost\tdialog-information\tBelfrost\tAlarm!\tstop|Stop|snooze|Snooze 9 minutes\t0\t"
                  "belfrost"}));
}

// close() asks the service to close a notification, also one it has not answered yet; one still waiting
// for the bus is never sent.
TEST(NotificationClient, CloseReachesTheServiceWhenItCan)
{
    PrivateSessionBus bus;
    bus.startNotificationService("record");
    Events events;
    NotificationClient client(events.handlers());
    events.inside = true;
    client.close(client.show(sentence("never sent"))); // still waiting for the bus
    events.inside = false;
    runFor(0.5);
    EXPECT_TRUE(bus.notificationCalls().empty());

    const auto first = client.show(sentence("first"));
    ASSERT_TRUE(runUntil([&] { return events.lines.size() == 1; }, 10));
    const auto second = client.show(sentence("second"));
    events.inside = true;
    client.close(second); // sent, not yet answered
    events.inside = false;
    ASSERT_TRUE(runUntil([&] { return events.lines.size() == 3; }, 10));
    events.inside = true;
    client.close(first); // shown
    events.inside = false;
    ASSERT_TRUE(runUntil([&] { return events.lines.size() == 4; }, 10));
    runFor(0.2);

    const std::string a = std::to_string(first), b = std::to_string(second);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"shown " + a + " as 1", "shown " + b + " as 2",
                                                      "closed " + b + " 3", "closed " + a + " 3"}));
    EXPECT_EQ(bus.notificationCalls(),
              (std::vector<std::string>{"Notify\tBelfrost\tdialog-information\tBelfrost\tfirst\t\t-1\tbelfrost",
                                        "Notify\tBelfrost\tdialog-information\tBelfrost\tsecond\t\t-1\tbelfrost",
                                        "Close\t2", "Close\t1"}));
}

// A client that is gone delivers nothing more, whatever was in flight.
TEST(NotificationClient, NothingIsDeliveredAfterTheClientIsGone)
{
    for (const char* mode : {"record", "silent", "act"}) {
        SCOPED_TRACE(mode);
        PrivateSessionBus bus;
        bus.startNotificationService(mode);
        Events events;
        NotificationClient::Options options;
        options.replyTimeoutMs = 500;
        size_t before = 0;
        {
            NotificationClient client(events.handlers(), options);
            DesktopNotification ring = sentence("Alarm!");
            ring.actions = {{"stop", "Stop"}};
            client.show(ring);
            runUntil([&] { return !bus.notificationCalls().empty(); }, 10);
            before = events.lines.size(); // at most its "shown"
        }
        // Past the reply time, and past the user's choice the "act" service sends.
        runFor(1.0);
        EXPECT_EQ(events.lines.size(), before) << events.lines.back();
        EXPECT_EQ(bus.notificationCalls().size(), 1u);
    }
}
