// SPDX-License-Identifier: GPL-3.0-or-later
// The notification service's calls and signals over GDBus, all asynchronous.
#include "notify/NotificationClient.h"

#include <gio/gio.h>

#include <wx/filename.h>
#include <wx/translation.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";

// Returns an owning string, so a c_str() taken from the temporary stays valid until the end of the
// full expression, long enough for the GLib calls below.
std::string utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// A null pointer gives an empty string.
wxString fromUtf8(const char* text)
{
    return wxString::FromUTF8(text ? text : "");
}

void onConnected(GObject* source, GAsyncResult* result, gpointer data);
gboolean onNoBus(gpointer data);
void onNotifyAnswer(GObject* source, GAsyncResult* result, gpointer data);
void onCloseAnswer(GObject* source, GAsyncResult* result, gpointer data);
void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
              gpointer data);
void freeCall(gpointer data);

} // namespace

// What outlives the client. Each asynchronous call and each signal subscription carries a Call
// with a shared pointer to this, so a callback that arrives after the client's destructor still
// finds valid memory and sees alive == false. A notification moves from waiting to unanswered when
// it is sent, then into serverIds and ids when the service answers, and leaves those two on
// NotificationClosed.
struct NotificationClient::State : std::enable_shared_from_this<State> {
    Handlers handlers;
    Options options;
    bool alive = true; // false once the client is gone: nothing is delivered any more
    // Shared by the connection attempt and every method call, so the destructor ends them all with
    // one cancel.
    GCancellable* cancellable = g_cancellable_new();
    // Null until the bus is first reached. A connection that has closed since stays here until
    // onConnected puts a new one in its place, so a non-null pointer alone does not mean it can be
    // used.
    GDBusConnection* connection = nullptr;
    // True from connect() until onConnected has stored the connection or failWaiting has run;
    // meanwhile show() only queues and starts no second attempt.
    bool connecting = false;
    // Ids given out by the current connection; they must be unsubscribed on that same connection
    // before it is replaced.
    std::vector<guint> subscriptions;
    // Starts at 1, which leaves 0 for calls that belong to no particular notification.
    Id nextId = 1;
    // Asked for before the bus was reached.
    std::vector<std::pair<Id, DesktopNotification>> waiting;
    // Sent and not yet answered; of those, the ones to close as soon as the service answers.
    std::set<Id> unanswered, closeWhenAnswered;
    // Shown and not yet closed, both ways.
    std::map<Id, std::uint32_t> serverIds;
    // The reverse of serverIds, for signals, which carry only the service's number. Both maps are
    // filled and erased together.
    std::map<std::uint32_t, Id> ids;

    ~State()
    {
        // The last reference goes only after the calls in flight have dropped their Calls, which
        // may be later than the client's destructor.
        if (connection)
            g_object_unref(connection);
        g_object_unref(cancellable);
    }

    void connect();
    void send(Id id, const DesktopNotification& notification);
    void sendClose(std::uint32_t serverId);
    void failWaiting(const wxString& why);
    void fail(Id id, const wxString& why)
    {
        if (alive && handlers.failed)
            handlers.failed(id, why);
    }
    wxString describe(const GError* error) const;
};

namespace {

// What a call in flight needs when it ends: the client's state, kept while the call lasts.
struct Call {
    std::shared_ptr<NotificationClient::State> state;
    NotificationClient::Id id = 0;
};

} // namespace

NotificationClient::NotificationClient(Handlers handlers) : NotificationClient(std::move(handlers), Options()) {}

NotificationClient::NotificationClient(Handlers handlers, Options options) : m_state(std::make_shared<State>())
{
    m_state->handlers = std::move(handlers);
    m_state->options = std::move(options);
}

NotificationClient::~NotificationClient()
{
    State& state = *m_state;
    // Set before the cancel: cancelled calls still run their callbacks later, and those must find
    // that the handlers may no longer be called.
    state.alive = false;
    g_cancellable_cancel(state.cancellable);
    if (state.connection) {
        // Also lets go of the state the subscriptions hold.
        for (guint s : state.subscriptions)
            g_dbus_connection_signal_unsubscribe(state.connection, s);
        // Closes in the background with no callback; the reference itself is released by ~State.
        g_dbus_connection_close(state.connection, nullptr, nullptr, nullptr);
    }
}

NotificationClient::Id NotificationClient::show(const DesktopNotification& notification)
{
    State& state = *m_state;
    const Id id = state.nextId++;
    // A closed connection counts as none: the notification is queued and a new connection is made,
    // which is how the client recovers after the bus went away.
    if (state.connection && !g_dbus_connection_is_closed(state.connection)) {
        state.send(id, notification);
        return id;
    }
    state.waiting.emplace_back(id, notification);
    if (!state.connecting)
        state.connect();
    return id;
}

void NotificationClient::close(Id id)
{
    State& state = *m_state;
    for (auto w = state.waiting.begin(); w != state.waiting.end(); ++w)
        if (w->first == id) {
            state.waiting.erase(w); // never sent
            return;
        }
    // The maps are left alone here: the entry goes when the service confirms with
    // NotificationClosed, and that is also when the closed handler hears of it. One still
    // unanswered has no service number yet, so the wish is noted for onNotifyAnswer. An id in none
    // of these places is ignored.
    const auto shown = state.serverIds.find(id);
    if (shown != state.serverIds.end())
        state.sendClose(shown->second);
    else if (state.unanswered.count(id))
        state.closeWhenAnswered.insert(id);
}

wxString NotificationClient::sessionBusAddress()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Set but empty is treated as unset.
    if (address && *address)
        return fromUtf8(address);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        const wxString socket = fromUtf8(runtime) + "/bus";
        // Any kind of file is accepted, because a socket is not a regular file and the usual file
        // test would miss it.
        if (wxFileName::Exists(socket, wxFILE_EXISTS_ANY)) {
            // Characters with a meaning in a D-Bus address are percent-encoded: /run/user/1000/bus
            // passes unchanged, while a space in the path becomes %20.
            gchar* escaped = g_dbus_address_escape_value(utf8(socket).c_str());
            const wxString result = "unix:path=" + fromUtf8(escaped);
            g_free(escaped);
            return result;
        }
    }
    return wxString();
}

void NotificationClient::State::connect()
{
    connecting = true;
    const wxString address = NotificationClient::sessionBusAddress();
    if (address.empty()) {
        // Said from the event loop, as every other answer is.
        GSource* idle = g_idle_source_new();
        // Calling failWaiting directly would run the failed handler inside show(), before the
        // caller has received the id it is told about.
        g_source_set_callback(idle, onNoBus, new Call{shared_from_this(), 0}, nullptr);
        // Attached to the calling thread's own context, where GDBus delivers its answers too. The
        // context keeps its own reference, so ours can be dropped at once.
        g_source_attach(idle, g_main_context_get_thread_default());
        g_source_unref(idle);
        return;
    }
    // Connecting and the bus's greeting happen on GDBus's own thread; the result comes back to this thread.
    g_dbus_connection_new_for_address(utf8(address).c_str(),
                                      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, cancellable, onConnected, new Call{shared_from_this(), 0});
}

void NotificationClient::State::failWaiting(const wxString& why)
{
    // The flag is reset and the list taken over before any handler runs, so a failed handler may
    // call show() again: that queues into the fresh list and starts a new attempt without
    // disturbing the loop.
    connecting = false;
    auto failing = std::move(waiting);
    waiting.clear();
    for (const auto& w : failing)
        fail(w.first, why);
}

wxString NotificationClient::State::describe(const GError* error) const
{
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        return _("no notification service is on the session bus");
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
        // TRANSLATORS: why a notification was not shown; %d is a number of seconds.
        return wxString::Format(_("the notification service did not answer within %d s"),
                                (options.replyTimeoutMs + 999) / 1000);
    // Stripping the remote error's name from the front of the message changes the error in place,
    // so it is done on a copy. The (ms + 999) / 1000 above rounds up: 2500 ms reads as 3 s, and
    // 500 ms as 1 s rather than 0.
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    const wxString message =
        // TRANSLATORS: why a notification was not shown; %s is the service's own message.
        wxString::Format(_("the notification service answered with an error: %s"), fromUtf8(copy->message));
    g_error_free(copy);
    return message;
}

void NotificationClient::State::send(Id id, const DesktopNotification& notification)
{
    // The protocol wants a flat list in which each action's key is followed by its label, so two
    // actions become four strings.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const auto& action : notification.actions) {
        g_variant_builder_add(&actions, "s", utf8(action.first).c_str());
        g_variant_builder_add(&actions, "s", utf8(action.second).c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!options.desktopEntry.empty())
        g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                              g_variant_new_string(utf8(options.desktopEntry).c_str()));
    // The 0 is the id of a notification to replace, meaning none: each one is new. g_variant_new
    // uses up both builders, and the call takes over the floating result, so nothing is freed
    // here.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", utf8(options.appName).c_str(), 0u,
                                         utf8(options.icon).c_str(), utf8(notification.summary).c_str(),
                                         utf8(notification.body).c_str(), &actions, &hints, notification.expireMs);
    unanswered.insert(id);
    // With the reply type given as (u), an answer of another shape arrives as an error, so
    // onNotifyAnswer can unpack the number without checking.
    g_dbus_connection_call(connection, kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, options.replyTimeoutMs, cancellable, onNotifyAnswer,
                           new Call{shared_from_this(), id});
}

void NotificationClient::State::sendClose(std::uint32_t serverId)
{
    g_dbus_connection_call(connection, kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", serverId),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, options.replyTimeoutMs, cancellable, onCloseAnswer,
                           new Call{shared_from_this(), 0});
}

namespace {

gboolean onNoBus(gpointer data)
{
    // Takes back the Call allocated in connect(). The source must therefore run only once, which
    // G_SOURCE_REMOVE ensures.
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    call->state->failWaiting(
        // TRANSLATORS: why a notification was not shown; the names in capitals are environment variables and stay as
        // they are.
        _("there is no session bus (neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR/bus)"));
    return G_SOURCE_REMOVE;
}

void onConnected(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    NotificationClient::State& state = *call->state;
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
    if (!connection) {
        const wxString why =
            // TRANSLATORS: why a notification was not shown; %s is the system's own message.
            wxString::Format(_("the session bus could not be reached (%s)"), fromUtf8(error->message));
        g_error_free(error);
        // After the client's destructor has cancelled the attempt this still runs, but fail() then
        // reports nothing.
        state.failWaiting(why);
        return;
    }
    // The connection may have been completed just before the cancel; the reference is ours and
    // nobody else would close it.
    if (!state.alive) {
        g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        g_object_unref(connection);
        return;
    }
    // A bus that goes away must not end the program (as it would with the shared session connection).
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    if (state.connection) { // one that was closed, with the bus gone
        for (guint s : state.subscriptions)
            g_dbus_connection_signal_unsubscribe(state.connection, s);
        g_object_unref(state.connection);
    }
    state.connection = connection;
    state.subscriptions.clear();
    // Subscribed before anything is sent, so that no signal for a notification of ours is missed.
    for (const char* signal : {"ActionInvoked", "NotificationClosed"})
        state.subscriptions.push_back(g_dbus_connection_signal_subscribe(connection, kService, kInterface, signal,
                                                                         kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                         onSignal, new Call{call->state, 0}, freeCall));
    // Cleared before the queue is sent; from here on show() sends directly. The queue goes out in
    // the order of the show() calls.
    state.connecting = false;
    auto waiting = std::move(state.waiting);
    state.waiting.clear();
    for (const auto& w : waiting)
        state.send(w.first, w.second);
}

void onNotifyAnswer(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    NotificationClient::State& state = *call->state;
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Both sets forget the id whatever the outcome, so a close asked for a notification that then
    // failed leaves nothing behind.
    state.unanswered.erase(call->id);
    const bool closeNow = state.closeWhenAnswered.erase(call->id) > 0;
    if (!answer) {
        // Cancellation comes only from the client's destructor, so there is nobody to tell.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            state.fail(call->id, state.describe(error));
        g_error_free(error);
        return;
    }
    guint32 serverId = 0;
    g_variant_get(answer, "(u)", &serverId);
    g_variant_unref(answer);
    if (!state.alive)
        return;
    // Recorded before the handler and the delayed close, so that the NotificationClosed which
    // follows can be matched to our id.
    state.serverIds[call->id] = serverId;
    state.ids[serverId] = call->id;
    if (state.handlers.shown)
        state.handlers.shown(call->id, serverId);
    if (closeNow)
        state.sendClose(serverId);
}

void onCloseAnswer(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    // The service says that it closed it with NotificationClosed; an error leaves nothing to do.
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (answer)
        g_variant_unref(answer);
}

void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
              gpointer data)
{
    // The Call is only borrowed: it serves every signal of this subscription and is deleted by
    // freeCall.
    NotificationClient::State& state = *static_cast<Call*>(data)->state;
    if (!state.alive)
        return;
    guint32 serverId = 0;
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const gchar* key = nullptr;
        // &s borrows the text from parameters without copying, so the key must not be freed. The
        // entry stays in the maps, since an action does not by itself end the notification;
        // NotificationClosed does.
        g_variant_get(parameters, "(u&s)", &serverId, &key);
        const auto found = state.ids.find(serverId);
        if (found != state.ids.end() && state.handlers.actionInvoked)
            state.handlers.actionInvoked(found->second, fromUtf8(key));
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &serverId, &reason);
        const auto found = state.ids.find(serverId);
        // A number we do not know, from another program's notification or one already closed, is
        // ignored.
        if (found == state.ids.end())
            return;
        const NotificationClient::Id id = found->second;
        // Both entries go before the handler is called, so a close() for this id from inside it
        // finds nothing to send.
        state.ids.erase(found);
        state.serverIds.erase(id);
        if (state.handlers.closed)
            state.handlers.closed(id, reason);
    }
}

void freeCall(gpointer data)
{
    // GDBus calls this once the subscription is gone. Deleting the Call releases its hold on the
    // state, which breaks the cycle of state, connection and subscription.
    delete static_cast<Call*>(data);
}

} // namespace
