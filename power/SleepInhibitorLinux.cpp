// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the computer awake on Linux: org.freedesktop.login1.Manager.Inhibit("sleep:idle",
// "Belfrost", why, "block") on the system bus. logind keeps the block while the file descriptor it
// returns stays open. Every call is asynchronous: the answer comes through the GLib main loop, which
// the GUI runs.
#include "power/SleepInhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <wx/translation.h>

#include <unistd.h>

namespace {

// One request to logind; it outlives its inhibitor when that goes or changes its mind first.
struct Request {
    SleepInhibitor::Platform* owner; // null once nobody waits for the answer
    GCancellable* cancellable;
    std::string why;
};

} // namespace

struct SleepInhibitor::Platform {
    SleepInhibitor* self;
    GDBusConnection* bus = nullptr; // a private connection: the shared one would end the process if the bus went away
    Request* pending = nullptr;
    int fd = -1;

    void drop()
    {
        if (pending) {
            pending->owner = nullptr;
            g_cancellable_cancel(pending->cancellable);
            pending = nullptr;
        }
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    void refused(const std::string& why, GError* error)
    {
        if (!self->m_refused)
            return;
        const wxString reason = error ? wxString::FromUTF8(error->message)
                                      // TRANSLATORS: why the computer could not be kept awake: the system
                                      // service did not answer.
                                      : _("no answer");
        // TRANSLATORS: %1$s is what the computer was to be kept awake for, e.g. "The alarm is sounding"; %2$s
        // the system's reason.
        self->m_refused(
            wxString::Format(_("Could not keep the computer awake (%1$s): %2$s."), wxString::FromUTF8(why), reason)
                .utf8_string());
    }
};

namespace {

void finish(Request* request)
{
    g_object_unref(request->cancellable);
    delete request;
}

void onInhibited(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* request = static_cast<Request*>(data);
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, &error);
    int fd = -1;
    if (reply) {
        gint32 handle = -1;
        g_variant_get(reply, "(h)", &handle);
        if (fds)
            fd = g_unix_fd_list_get(fds, handle, &error); // a copy of our own
        g_variant_unref(reply);
    }
    if (fds)
        g_object_unref(fds);
    SleepInhibitor::Platform* owner = request->owner;
    if (owner) {
        owner->pending = nullptr;
        if (fd >= 0)
            owner->fd = fd;
        else
            owner->refused(request->why, error);
    } else if (fd >= 0) {
        close(fd); // given up meanwhile
    }
    if (error)
        g_error_free(error);
    finish(request);
}

void inhibit(GDBusConnection* bus, Request* request)
{
    g_dbus_connection_call_with_unix_fd_list(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", "Belfrost", request->why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, request->cancellable, onInhibited, request);
}

void onConnected(GObject*, GAsyncResult* result, gpointer data)
{
    auto* request = static_cast<Request*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
    SleepInhibitor::Platform* owner = request->owner;
    if (!bus || !owner) {
        if (owner) {
            owner->pending = nullptr;
            owner->refused(request->why, error);
        }
        if (bus)
            g_object_unref(bus);
        if (error)
            g_error_free(error);
        finish(request);
        return;
    }
    owner->bus = bus;
    inhibit(bus, request);
}

} // namespace

SleepInhibitor::SleepInhibitor(std::function<void(const std::string&)> refused)
    : m_refused(std::move(refused)), m_platform(std::make_unique<Platform>())
{
    m_platform->self = this;
}

SleepInhibitor::~SleepInhibitor()
{
    m_platform->drop();
    if (m_platform->bus) {
        g_dbus_connection_close(m_platform->bus, nullptr, nullptr, nullptr);
        g_object_unref(m_platform->bus);
    }
}

void SleepInhibitor::hold(const std::string& why)
{
    if (why == m_why && (m_platform->pending || m_platform->fd >= 0))
        return;
    Platform& p = *m_platform;
    p.drop();
    m_why = why;
    auto* request = new Request{&p, g_cancellable_new(), why};
    p.pending = request;
    if (p.bus && !g_dbus_connection_is_closed(p.bus)) {
        inhibit(p.bus, request);
        return;
    }
    if (p.bus) {
        g_object_unref(p.bus);
        p.bus = nullptr;
    }
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) {
        p.pending = nullptr;
        p.refused(why, error);
        g_error_free(error);
        finish(request);
        return;
    }
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, request->cancellable, onConnected, request);
    g_free(address);
}

void SleepInhibitor::release()
{
    m_why.clear();
    m_platform->drop();
}

bool SleepInhibitor::granted() const
{
    return m_platform->fd >= 0;
}
