// SPDX-License-Identifier: GPL-3.0-or-later
// The StatusNotifierItem object, its name on the bus, and its registration with whichever watcher is there.
// Every call is asynchronous; answers come through the GLib main loop, which the GUI runs.
#include "tray/StatusNotifierItem.h"

#include <wx/translation.h>

#include <unistd.h>

#include <optional>

namespace {

// Puts an icon item on a private D-Bus connection, registers it with the desktop's watcher and
// tells the program whether a tray shows it. Control starts in start(), goes on in onConnected,
// which exports the item and menu, claims a bus name and watches for the watcher; from there the
// GDBus callbacks drive a phase held in the shared State. tryRegister needs both a service name
// and a present watcher, and an accepted registration leads to askForHost, whose answer decides
// what report() says. Callbacks hold State weakly, so those that arrive after the item is
// destroyed find nothing to work on.
const char* const kItemInterface = "org.kde.StatusNotifierItem";
// Serves as bus name, interface name and, in askForHost, the interface whose property is read.
const char* const kWatcherName = "org.kde.StatusNotifierWatcher";
const char* const kWatcherPath = "/StatusNotifierWatcher";
// A watcher that takes longer than this to answer is not showing the icon any time soon.
const int kRegisterTimeoutMs = 5000;

// GDBus checks incoming calls against this description before they reach onMethodCall, which is
// why the arguments can be unpacked there as "(ii)" without a further type check. A property added
// here also needs a branch in onGetProperty.
const char* const kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// The usual path is Idle, Connecting, NoWatcher, Registering, Registered, falling back to
// NoWatcher when the watcher vanishes or refuses. Closed is final: tryRegister and the vanished
// handler leave it alone, and start() runs from Idle only.
enum class Phase {
    Idle,        // not started
    Connecting,  // waiting for the bus
    NoWatcher,   // on the bus; no watcher there, or it did not take the item
    Registering, // asked the watcher
    Registered,  // the watcher took the item
    Closed,      // no bus, or it went away
};

// Whether a tray shows what the watcher holds: a watcher can run without one (left running after its
// panel has gone), and an item registered there is seen by nobody.
enum class Host {
    Unknown, // not asked yet, or the answer is on its way
    Present,
    Absent,
};

} // namespace

// Owned by the StatusNotifierItem through a shared_ptr, while callbacks keep weak ones and lock
// them as they run. If a handler destroys the item, the callback's own lock keeps this struct in
// memory until that callback returns.
struct StatusNotifierItem::State {
    std::string id;
    std::string title;
    Handlers handlers;

    Phase phase = Phase::Idle;
    // Set by the first report() that gets through and not cleared afterwards; `reportedShown`
    // means something only once this is true.
    bool settled = false;
    bool reportedShown = false;
    unsigned attempt = 0; // numbers registrations, so that a late answer to an earlier one is passed over

    // Shared by the connection attempt and the calls to the watcher, so one cancel in the
    // destructor ends whichever are pending.
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* connection = nullptr;
    gulong closedHandler = 0;
    // For this and the ids below, 0 means that nothing is held; the destructor tests for it
    // because the item may go before the connection was made.
    guint itemRegistration = 0;
    guint nameOwning = 0;
    guint watcherWatch = 0;
    guint watcherSignals = 0;
    Host host = Host::Unknown;
    unsigned hostQuery = 0;      // numbers the questions about a tray, as `attempt` numbers registrations
    bool noTrayLogged = false;   // said once that no tray shows the item
    bool waitingForTray = false; // and none has shown it since, through re-registrations too
    std::unique_ptr<DbusMenu> menu;
    std::string serviceName; // set once the name is owned, or known to be out of reach
    bool watcherPresent = false;

    // The values from here down are kept whether or not there is a connection. The icon and
    // tooltip are read from here when a tray asks for a property, and the menu is handed over in
    // onConnected.
    std::string iconName;
    std::vector<TrayPixmap> pixmaps;
    std::string toolTipTitle, toolTipText;
    std::vector<TrayMenuEntry> menuEntries;
    bool rightToLeft = false;

    void log(const std::string& line) const
    {
        if (handlers.log)
            handlers.log(line);
    }

    // Tells the program when the item starts or stops being shown, and the first answer in any case.
    void report()
    {
        // Registered, but whether a tray shows the item is still to come: the first answer waits for it.
        if (phase == Phase::Registered && host == Host::Unknown)
            return;
        // The same test as shown(). For example, Registered with Host::Absent gives false, and if
        // false was also the last word given, the next line returns without calling the handler.
        const bool shown = phase == Phase::Registered && host == Host::Present;
        if (settled && shown == reportedShown)
            return;
        // Both fields are updated before the handler runs, so a handler that asks settled() gets
        // the new state.
        settled = true;
        reportedShown = shown;
        if (handlers.shownChanged)
            handlers.shownChanged(shown);
    }

    void emit(const char* signal, GVariant* parameters = nullptr) const
    {
        // Before the object is exported there is nobody to tell: the stored values are served once
        // a tray reads the properties.
        if (connection && itemRegistration)
            g_dbus_connection_emit_signal(connection, nullptr, kItemPath, kItemInterface, signal, parameters, nullptr);
    }

    GVariant* pixmapArray() const
    {
        GVariantBuilder b;
        // The full array type is given up front so that an empty `pixmaps` still yields a valid
        // empty array; GVariant could not infer the element type from no elements.
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
        for (const TrayPixmap& p : pixmaps)
            g_variant_builder_add(&b, "(ii@ay)", p.width, p.height,
                                  g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1));
        return g_variant_builder_end(&b);
    }

    void tryRegister(const std::shared_ptr<State>& self);
    void askForHost(const std::shared_ptr<State>& self);
};

namespace {

using WeakState = std::weak_ptr<StatusNotifierItem::State>;

// Makes a separate heap-allocated weak pointer for each registration, to be passed as user data.
// Ownership goes with it: GDBus frees it through freeWeakHandle, except in onConnected, which
// takes it into a unique_ptr itself.
gpointer weakHandle(const std::shared_ptr<StatusNotifierItem::State>& state)
{
    return new WeakState(state);
}

void freeWeakHandle(gpointer data)
{
    delete static_cast<WeakState*>(data);
}

// Gives null once the item is destroyed. Keep the result in a local for the whole callback, since
// a handler called from there may drop the last other reference.
std::shared_ptr<StatusNotifierItem::State> lock(gpointer data)
{
    return static_cast<WeakState*>(data)->lock();
}

// A handler run from the main loop, after the caller has had its answer.
struct Deferred {
    WeakState state;
    std::function<void(StatusNotifierItem::State&)> run;
};

// Queues `run` for the next turns of the main loop and skips it if the item is gone by then. The
// source removes itself after one run, and its destroy function deletes the Deferred whether or
// not `run` was called.
void defer(const std::shared_ptr<StatusNotifierItem::State>& state, std::function<void(StatusNotifierItem::State&)> run)
{
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* d = static_cast<Deferred*>(data);
            if (auto s = d->state.lock())
                d->run(*s);
            return G_SOURCE_REMOVE;
        },
        new Deferred{state, std::move(run)}, [](gpointer data) { delete static_cast<Deferred*>(data); });
}

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer data)
{
    auto state = lock(data);
    const std::string name = method;
    // The invocation has to be answered even when the item is gone, or the caller would wait until
    // its own timeout.
    if (!state || (name != "Activate" && name != "SecondaryActivate" && name != "ContextMenu" && name != "Scroll")) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        return;
    }
    if (name == "Scroll") { // nothing in an alarm clock to turn
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // Answering first means that a handler that takes long, such as one that opens a menu, does
    // not keep the tray waiting. This call also consumes the invocation, so what the handler needs
    // has been copied out of it: `name` is a std::string, x and y are plain integers.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    defer(state, [name, x, y](StatusNotifierItem::State& s) {
        if (name == "Activate" && s.handlers.activate)
            s.handlers.activate();
        else if (name == "SecondaryActivate" && s.handlers.secondaryActivate)
            s.handlers.secondaryActivate();
        else if (name == "ContextMenu" && s.handlers.contextMenu)
            s.handlers.contextMenu(x, y);
    });
}

// Answers a tray's read from the values stored in State. GDBus takes over the returned variant; a
// null return must come with `error` set, as in the first and last branches.
GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                        GError** error, gpointer data)
{
    auto state = lock(data);
    if (!state) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "the item is gone");
        return nullptr;
    }
    const std::string name = property;
    if (name == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
        return g_variant_new_string(state->id.c_str());
    if (name == "Title")
        return g_variant_new_string(state->title.c_str());
    if (name == "Status")
        return g_variant_new_string("Active");
    if (name == "WindowId")
        return g_variant_new_int32(0);
    if (name == "IconName")
        return g_variant_new_string(state->iconName.c_str());
    if (name == "IconPixmap")
        return state->pixmapArray();
    if (name == "IconThemePath" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName")
        return g_variant_new_string("");
    // Built by hand as an empty array of the declared type, because a reply must match the
    // property's signature even when there is no such icon.
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    // The "@" takes the pixmap array as a ready-made variant; the fields are icon name, pixmaps,
    // first line and the text under it.
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", state->iconName.c_str(), state->pixmapArray(),
                             state->toolTipTitle.c_str(), state->toolTipText.c_str());
    if (name == "ItemIsMenu")
        return g_variant_new_boolean(FALSE);
    if (name == "Menu")
        return g_variant_new_object_path(StatusNotifierItem::kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

// Parsed on first use and kept for the life of the program, so the returned pointer stays valid
// for later items too. The XML holds one interface, hence index 0.
GDBusInterfaceInfo* itemInterface()
{
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node->interfaces[0];
}

// An asynchronous call to the watcher, numbered so that a late answer to an earlier one is passed over.
struct NumberedCall {
    WeakState state;
    unsigned number;
};

// Receives the watcher's answer to tryRegister. A reply means the item was taken, and askForHost
// then finds out whether a tray shows it; an error, a timeout included, leaves the item in
// NoWatcher until a further event calls tryRegister again.
void onRegistered(GObject* source, GAsyncResult* result, gpointer data)
{
    // The callback runs once for a call, cancelled calls included, so taking ownership here frees
    // the NumberedCall on each path.
    std::unique_ptr<NumberedCall> call(static_cast<NumberedCall*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply)
        g_variant_unref(reply);
    auto state = call->state.lock();
    // If the watcher restarts while attempt 1 is pending, vanishing raises the count to 2 and the
    // new registration to 3. The answer to 1 then no longer matches and cannot change the phase.
    if (state && call->number == state->attempt && state->phase == Phase::Registering) {
        if (reply) {
            state->phase = Phase::Registered;
            state->askForHost(state);
        } else {
            state->phase = Phase::NoWatcher;
            state->log(wxString::Format(_("The desktop's tray did not take the tray icon (%s)."),
                                        wxString::FromUTF8(error->message))
                           .utf8_string());
        }
        // After a success this returns without calling the handler, as `host` is still Unknown;
        // onHostAnswer reports later. After a refusal it reports "not shown" at once.
        state->report();
    }
    if (error)
        g_error_free(error);
}

// An error that means the watcher does not know the question, rather than that it could not answer.
bool unknownQuestion(const GError* error)
{
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED);
}

// Turns the watcher's answer into Present or Absent. `present` stays empty when the call failed
// for a reason other than an unknown question, for instance a timeout, and is then filled from
// what was known before.
void onHostAnswer(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<NumberedCall> call(static_cast<NumberedCall*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // A watcher that does not know the question is taken at its word for having taken the item.
    std::optional<bool> present;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // The property arrives wrapped in a variant whose inner type is the watcher's choice.
        // g_variant_get_boolean requires a boolean, so the type is tested first, and another type
        // counts as a tray being present.
        present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) ? g_variant_get_boolean(value) != FALSE : true;
        g_variant_unref(value);
        g_variant_unref(reply);
    } else if (unknownQuestion(error)) {
        present = true;
    }
    if (error)
        g_error_free(error);
    auto state = call->state.lock();
    // Two tray signals in quick succession send questions 1 and 2; the answer to 1 is dropped
    // because `hostQuery` is already 2. The phase test drops answers that arrive after the
    // registration was lost.
    if (!state || call->number != state->hostQuery || state->phase != Phase::Registered)
        return;
    // No answer (the watcher is going away, or hangs): what was known stands, and nothing known means no tray.
    if (!present)
        present = state->host == Host::Present;
    state->host = *present ? Host::Present : Host::Absent;
    if (!*present) {
        if (!state->noTrayLogged)
            state->log(_("The desktop's tray service is running, but no tray on the screen shows its icons; the "
                         "tray icon is shown another way until one does.")
                           .utf8_string());
        // The two flags differ in life: this one is not cleared, the next is cleared when a tray
        // returns. With answers absent, present, absent, present, the missing tray is logged once
        // and its return twice.
        state->noTrayLogged = true;
        state->waitingForTray = true;
    } else if (state->waitingForTray) {
        state->waitingForTray = false;
        state->log(_("A tray on the screen now shows the tray icon.").utf8_string());
    }
    state->report();
}

// The watcher's word that a tray came or went.
void onWatcherSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*,
                     gpointer data)
{
    auto state = lock(data);
    const std::string name = member;
    // The subscription passes on other signals of the watcher too, hence the test by name. Before
    // the item is registered there is no need to ask, since onRegistered does so.
    if (state && state->phase == Phase::Registered &&
        (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered"))
        state->askForHost(state);
}

// Also runs when a watcher comes back after a restart; the new one does not know the item, so it
// is registered again.
void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data)
{
    if (auto state = lock(data)) {
        state->watcherPresent = true;
        state->tryRegister(state);
    }
}

void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data)
{
    auto state = lock(data);
    if (!state || state->phase == Phase::Closed)
        return;
    state->watcherPresent = false;
    // Makes a registration answer still on its way from the departed watcher count as late.
    ++state->attempt;
    state->phase = Phase::NoWatcher;
    state->report();
}

// The name and the watcher can turn up in either order. Both handlers call tryRegister, which does
// nothing until the second of the two has arrived.
void onNameAcquired(GDBusConnection*, const gchar* name, gpointer data)
{
    if (auto state = lock(data)) {
        state->serviceName = name;
        state->tryRegister(state);
    }
}

// The well-known name is out of reach (or was taken away): the connection's own name serves as well, as the
// watchers accept both.
void onNameLost(GDBusConnection* connection, const gchar*, gpointer data)
{
    auto state = lock(data);
    // GDBus passes a null connection when the connection itself is gone; there is then no unique
    // name to fall back on, and onClosed deals with the loss.
    if (!state || !connection || g_dbus_connection_is_closed(connection))
        return;
    const bool wasRegistered = state->phase == Phase::Registered;
    state->serviceName = g_dbus_connection_get_unique_name(connection);
    // No report() here: the item is registered again at once under the other name, and the program
    // hears of a change only if the final answer differs from the last one reported.
    if (wasRegistered)
        state->phase = Phase::NoWatcher;
    state->tryRegister(state);
}

// Handles a connection that ends from outside; the destructor disconnects this handler before it
// closes the bus itself. `error` may be null, which is why there are two wordings.
void onClosed(GDBusConnection*, gboolean, GError* error, gpointer data)
{
    auto state = lock(data);
    if (!state || state->phase == Phase::Closed)
        return;
    state->phase = Phase::Closed;
    state->watcherPresent = false;
    ++state->attempt;
    state->log((error ? wxString::Format(_("The session bus went away (%s); the tray icon is no longer offered to the "
                                           "desktop's tray."),
                                         wxString::FromUTF8(error->message))
                      : _("The session bus went away; the tray icon is no longer offered to the desktop's tray."))
                   .utf8_string());
    state->report();
}

// Finishes the connection begun in start() and sets up what lives on it. The object and menu are
// exported before the name is claimed and the watcher is watched, so a tray that hears of the item
// can read it straight away.
void onConnected(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<WeakState> handle(static_cast<WeakState*>(data));
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
    auto state = handle->lock();
    if (!state || !connection) {
        if (state) {
            state->phase = Phase::Closed;
            state->log(
                wxString::Format(_("The session bus could not be reached (%s)."), wxString::FromUTF8(error->message))
                    .utf8_string());
            state->report();
        }
        // The connection was made but the item is already destroyed: no State will own it, so it
        // is closed and released here.
        if (connection) {
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (error)
            g_error_free(error);
        return;
    }
    // A bus that goes away must not end the program, as it would with the shared session connection.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    state->connection = connection;
    // Set before the watch below is installed, so that the phase is already right when its first
    // callback comes.
    state->phase = Phase::NoWatcher;
    state->closedHandler = g_signal_connect_data(
        connection, "closed", G_CALLBACK(onClosed), weakHandle(state), [](gpointer d, GClosure*) { freeWeakHandle(d); },
        GConnectFlags(0));

    // The null entry is the property setter; the properties are all declared read-only.
    static const GDBusInterfaceVTable vtable = {onMethodCall, onGetProperty, nullptr, {}};
    state->itemRegistration = g_dbus_connection_register_object(
        connection, StatusNotifierItem::kItemPath, itemInterface(), &vtable, weakHandle(state), freeWeakHandle, &error);
    if (!state->itemRegistration) {
        state->phase = Phase::Closed;
        state->log(wxString::Format(_("The tray icon could not be offered on the session bus (%s)."),
                                    wxString::FromUTF8(error->message))
                       .utf8_string());
        g_error_free(error);
        state->report();
        return;
    }
    // The menu belongs to State, so a strong pointer in its callback would form a cycle and State
    // would never be freed.
    WeakState weak(state);
    state->menu = std::make_unique<DbusMenu>(connection, StatusNotifierItem::kMenuPath, [weak](int id) {
        if (auto s = weak.lock())
            if (s->handlers.menuClicked)
                s->handlers.menuClicked(id);
    });
    // Hands over the entries that setMenu() stored before there was a connection.
    state->menu->setEntries(state->menuEntries, state->rightToLeft);

    // The name the protocol asks for: the process and a number for the item.
    const std::string wellKnown = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    state->nameOwning = g_bus_own_name_on_connection(connection, wellKnown.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                     onNameAcquired, onNameLost, weakHandle(state), freeWeakHandle);
    state->watcherSignals = g_dbus_connection_signal_subscribe(connection, kWatcherName, kWatcherName, nullptr,
                                                               kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                               onWatcherSignal, weakHandle(state), freeWeakHandle);
    // A name watch calls one of its two handlers soon after it starts, even if nothing changes.
    // With no watcher on the bus, onWatcherVanished thus gives the first "not shown" report and
    // settles the item.
    state->watcherWatch =
        g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, onWatcherAppeared,
                                       onWatcherVanished, weakHandle(state), freeWeakHandle);
}

} // namespace

// Safe to call on any event that might make registration possible; it returns while a precondition
// is missing. `self` is the shared pointer to this same State, needed to make the weak one that
// travels with the call.
void StatusNotifierItem::State::tryRegister(const std::shared_ptr<State>& self)
{
    if (!connection || serviceName.empty() || !watcherPresent || phase == Phase::Closed)
        return;
    phase = Phase::Registering;
    // A new registration has to learn afresh whether a tray is there; until then report() stays
    // silent.
    host = Host::Unknown;
    ++attempt;
    g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", serviceName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           kRegisterTimeoutMs, cancellable, onRegistered, new NumberedCall{self, attempt});
}

// Leaves `host` as it is while the question is open, so shown() does not flicker and onHostAnswer
// can fall back on the old value.
void StatusNotifierItem::State::askForHost(const std::shared_ptr<State>& self)
{
    if (!connection)
        return;
    ++hostQuery;
    g_dbus_connection_call(connection, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs, cancellable, onHostAnswer,
                           new NumberedCall{self, hostQuery});
}

StatusNotifierItem::StatusNotifierItem(std::string id, std::string title, Handlers handlers)
    : m_state(std::make_shared<State>())
{
    m_state->id = std::move(id);
    m_state->title = std::move(title);
    m_state->handlers = std::move(handlers);
}

// Takes things down in the reverse sense of onConnected: pending calls and bus callbacks first,
// then the menu and object, the connection last. Cancelled calls still complete later from the
// main loop, where their weak pointers no longer lock.
StatusNotifierItem::~StatusNotifierItem()
{
    State& s = *m_state;
    g_cancellable_cancel(s.cancellable);
    if (s.watcherWatch)
        g_bus_unwatch_name(s.watcherWatch);
    if (s.nameOwning)
        g_bus_unown_name(s.nameOwning);
    // The menu is released while the connection it was exported on is still open.
    s.menu.reset();
    if (s.connection) {
        if (s.itemRegistration)
            g_dbus_connection_unregister_object(s.connection, s.itemRegistration);
        if (s.watcherSignals)
            g_dbus_connection_signal_unsubscribe(s.connection, s.watcherSignals);
        // Disconnected before the close below, so that leaving on purpose is not logged as a bus
        // that went away.
        g_signal_handler_disconnect(s.connection, s.closedHandler);
        // Leaving the bus is what tells the watcher that the item is gone.
        g_dbus_connection_close(s.connection, nullptr, nullptr, nullptr);
        g_object_unref(s.connection);
        // A callback further up the stack may still hold State; with a null connection and the
        // Closed phase, emit, tryRegister and askForHost do nothing.
        s.connection = nullptr;
    }
    g_object_unref(s.cancellable);
    s.phase = Phase::Closed;
}

// Takes effect once: a second call, or one after Closed, returns at once.
void StatusNotifierItem::start(const std::string& address)
{
    if (m_state->phase != Phase::Idle)
        return;
    if (address.empty()) {
        m_state->phase = Phase::Closed;
        // Deferred so that shownChanged(false) comes from the main loop and not from inside this
        // call.
        defer(m_state, [](State& s) { s.report(); });
        return;
    }
    m_state->phase = Phase::Connecting;
    // Connecting and the bus's greeting happen on GDBus's own thread; the result comes back to this one.
    g_dbus_connection_new_for_address(address.c_str(),
                                      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, m_state->cancellable, onConnected, weakHandle(m_state));
}

void StatusNotifierItem::setIcon(const std::string& themeName, std::vector<TrayPixmap> pixmaps)
{
    m_state->iconName = themeName;
    m_state->pixmaps = std::move(pixmaps);
    // The signal carries no data; it tells trays to read the icon properties again, so the new
    // values must be stored first.
    m_state->emit("NewIcon");
}

void StatusNotifierItem::setToolTip(const std::string& title, const std::string& text)
{
    // Spares the tray a signal and a fresh read when a caller sets the same text repeatedly.
    if (title == m_state->toolTipTitle && text == m_state->toolTipText)
        return;
    m_state->toolTipTitle = title;
    m_state->toolTipText = text;
    m_state->emit("NewToolTip");
}

void StatusNotifierItem::setMenu(std::vector<TrayMenuEntry> entries, bool rightToLeft)
{
    // Copied here and moved below: State keeps its own list for a menu that does not exist until
    // onConnected.
    m_state->menuEntries = entries;
    m_state->rightToLeft = rightToLeft;
    if (m_state->menu)
        m_state->menu->setEntries(std::move(entries), rightToLeft);
}

// Describes this moment, so it can be false during a re-registration while the last shownChanged
// said true.
bool StatusNotifierItem::shown() const
{
    return m_state->phase == Phase::Registered && m_state->host == Host::Present;
}

bool StatusNotifierItem::settled() const
{
    return m_state->settled;
}

// Changes from the well-known name to the connection's unique name if onNameLost runs.
std::string StatusNotifierItem::serviceName() const
{
    return m_state->serviceName;
}
