// SPDX-License-Identifier: GPL-3.0-or-later
// notify/: desktop notifications through the session bus; depends on GIO (GDBus) and wx base only, no display.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// One notification as the desktop's notification service shows it.
struct DesktopNotification {
    wxString summary;
    wxString body;
    // (key, label) of each button, in the order shown; the key comes back when the user chooses it.
    std::vector<std::pair<wxString, wxString>> actions;
    int expireMs = -1; // -1: as the service decides; 0: until closed
};

// A client of the desktop's notification service (org.freedesktop.Notifications on the session bus) that
// never waits for it: the bus is reached and every call is made asynchronously, and what comes back is
// delivered through the handlers from the thread's GLib main context (the event loop of a GTK program),
// never from inside show() or close().
class NotificationClient {
public:
    // A notification of this client, known at once (the service's own number comes with its answer).
    using Id = std::uint64_t;

    struct Handlers {
        // The service did not show notification `id` (no session bus, no notification service, an error
        // answer, or no answer in time); `why` says which.
        std::function<void(Id id, const wxString& why)> failed;
        // The service shows `id` under its own number.
        std::function<void(Id id, std::uint32_t serverId)> shown;
        // The user chose the action `key` of `id`.
        std::function<void(Id id, const wxString& key)> actionInvoked;
        // `id` is gone: 1 it expired, 2 the user dismissed it, 3 it was closed by close(), 4 anything else.
        std::function<void(Id id, std::uint32_t reason)> closed;
    };

    struct Options {
        // How long the service's answer is awaited (on the bus's own thread, never on the caller's).
        int replyTimeoutMs = 25000;
        wxString appName = "Belfrost";
        wxString icon = "dialog-information";
        // The desktop entry that names the program to the service.
        wxString desktopEntry = "belfrost";
    };

    explicit NotificationClient(Handlers handlers);
    NotificationClient(Handlers handlers, Options options);
    // What is still pending is cancelled; no handler is called afterwards.
    ~NotificationClient();
    NotificationClient(const NotificationClient&) = delete;
    NotificationClient& operator=(const NotificationClient&) = delete;

    // Asks the service to show `notification`, and returns at once.
    Id show(const DesktopNotification& notification);
    // Asks the service to close `id` (at once, or as soon as it has answered show()); returns at once.
    void close(Id id);

    // The session bus's address: $DBUS_SESSION_BUS_ADDRESS, else the socket $XDG_RUNTIME_DIR/bus; "" when
    // there is neither. A bus is never started.
    static wxString sessionBusAddress();

    struct State; // shared with the calls in flight, which may end after this client

private:
    std::shared_ptr<State> m_state;
};
