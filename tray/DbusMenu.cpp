// SPDX-License-Identifier: GPL-3.0-or-later
// The com.canonical.dbusmenu object: layout, item properties and events for a menu of a few entries.
#include "tray/DbusMenu.h"

#include <algorithm>

namespace {

// Serves a tray menu over D-Bus and turns a host's click events into calls of the clicked
// callback. setEntries replaces the entries held in State, raises the revision and emits
// LayoutUpdated; hosts can then fetch the new layout and properties, which onMethodCall builds
// from State on request. Clicks go the other way, through handleEvent and an idle source on the
// main loop. DbusMenu owns State, while the registered object and queued clicks hold weak
// pointers, so a request or click that arrives after the menu is destroyed finds nothing to act
// on. dbusMenuLabel stands apart and converts label markup.
const char* const kInterface = "com.canonical.dbusmenu";

// GDBus checks incoming calls against these signatures before it runs onMethodCall, so the
// g_variant_get formats there must stay in step with the types here.
const char* const kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

} // namespace

// Menu data shared by the D-Bus handlers and DbusMenu. The root, id 0, is implied and has no
// entry, so entries need other ids.
struct DbusMenu::State {
    GDBusConnection* connection = nullptr;
    std::string path;
    guint registration = 0;
    std::function<void(int)> clicked;
    std::vector<TrayMenuEntry> entries;
    bool rightToLeft = false;
    // Goes out with GetLayout replies and LayoutUpdated, so a host can match a layout to the
    // change that caused it.
    guint32 revision = 1;

    // The pointer leads into entries and holds only until setEntries replaces them. With duplicate
    // ids the first entry wins.
    const TrayMenuEntry* find(int id) const
    {
        auto it = std::find_if(entries.begin(), entries.end(), [id](const TrayMenuEntry& e) { return e.id == id; });
        return it == entries.end() ? nullptr : &*it;
    }
    bool known(int id) const { return id == 0 || find(id); }

    // The item's properties as a{sv}, only those in `names` when that list is not empty.
    GVariant* properties(int id, const std::vector<std::string>& names) const
    {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        auto wanted = [&names](const char* name) {
            return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
        };
        if (id == 0) {
            if (wanted("children-display"))
                g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
        } else if (const TrayMenuEntry* e = find(id)) {
            if (e->separator) {
                if (wanted("type"))
                    g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
            } else {
                if (wanted("label"))
                    g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(e->label.c_str()));
                if (wanted("enabled"))
                    g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(e->enabled));
            }
            if (wanted("visible"))
                g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
        }
        // The result is a floating reference, which the g_variant_new or builder call that
        // receives it takes over; a caller that keeps it must sink it, as GetProperty does.
        return g_variant_builder_end(&b);
    }

    // (ia{sv}av) for `id`, its children down to `depth` levels (-1: all).
    GVariant* layout(int id, int depth, const std::vector<std::string>& names) const
    {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        // Only the root has children, so recursion ends after one level. Depth 0 gives an empty
        // child list, 1 lays the entries out at depth 0, and -1 is passed on unchanged.
        if (id == 0 && depth != 0)
            for (const TrayMenuEntry& e : entries)
                g_variant_builder_add(&children, "v", layout(e.id, depth < 0 ? -1 : depth - 1, names));
        return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
    }

    // Parent 0 tells hosts that the whole menu changed. An unregistered object has no layout to
    // announce.
    void emitLayoutUpdated() const
    {
        if (registration)
            g_dbus_connection_emit_signal(connection, nullptr, path.c_str(), kInterface, "LayoutUpdated",
                                          g_variant_new("(ui)", revision, 0), nullptr);
    }
};

namespace {

using WeakState = std::weak_ptr<DbusMenu::State>;

// The "&s" format lends a string that belongs to the variant; emplace_back copies it, so callers
// may unref the variant afterwards.
std::vector<std::string> stringList(GVariant* strv)
{
    std::vector<std::string> list;
    GVariantIter iter;
    g_variant_iter_init(&iter, strv);
    const gchar* s = nullptr;
    while (g_variant_iter_next(&iter, "&s", &s))
        list.emplace_back(s);
    return list;
}

std::vector<int> intList(GVariant* aiv)
{
    std::vector<int> list;
    GVariantIter iter;
    g_variant_iter_init(&iter, aiv);
    gint32 i = 0;
    while (g_variant_iter_next(&iter, "i", &i))
        list.push_back(i);
    return list;
}

struct Click {
    WeakState state;
    int id;
};

// The lock keeps State, and with it the running callback, alive even if the callback destroys the
// DbusMenu. G_SOURCE_REMOVE makes the source fire once; its destroy notify then frees the Click.
gboolean deliverClick(gpointer data)
{
    auto* click = static_cast<Click*>(data);
    if (auto state = click->state.lock())
        if (state->clicked)
            state->clicked(click->id);
    return G_SOURCE_REMOVE;
}

// The click reaches the program from the main loop: what it starts may close the very connection
// this answer goes out on.
void queueClick(const std::shared_ptr<DbusMenu::State>& state, int id)
{
    g_idle_add_full(G_PRIORITY_DEFAULT, deliverClick, new Click{state, id},
                    [](gpointer data) { delete static_cast<Click*>(data); });
}

// True when the event was for a known entry; queues the click for "clicked" on an enabled one.
bool handleEvent(const std::shared_ptr<DbusMenu::State>& state, int id, const char* eventId)
{
    if (!state->known(id))
        return false;
    // Null for the root, whose events are accepted without a click, as are events other than
    // "clicked" and clicks on disabled entries or separators.
    const TrayMenuEntry* e = state->find(id);
    if (e && e->enabled && !e->separator && g_strcmp0(eventId, "clicked") == 0)
        queueClick(state, id);
    return true;
}

// Each branch answers the invocation exactly once, since both the value and the error replies use
// it up. The locked State lasts for the whole call.
void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer data)
{
    auto state = static_cast<WeakState*>(data)->lock();
    if (!state) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "menu gone");
        return;
    }
    auto unknownItem = [invocation](int id) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                   ("no menu item " + std::to_string(id)).c_str());
    };
    const std::string name = method;
    if (name == "GetLayout") {
        gint32 parent = 0, depth = 0;
        GVariant* names = nullptr;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
        const std::vector<std::string> wanted = stringList(names);
        g_variant_unref(names);
        if (!state->known(parent))
            return unknownItem(parent);
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", state->revision, state->layout(parent, depth, wanted)));
    } else if (name == "GetGroupProperties") {
        GVariant *ids = nullptr, *names = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &names);
        std::vector<int> wantedIds = intList(ids);
        const std::vector<std::string> wanted = stringList(names);
        g_variant_unref(ids);
        g_variant_unref(names);
        if (wantedIds.empty()) { // every item
            wantedIds.push_back(0);
            for (const TrayMenuEntry& e : state->entries)
                wantedIds.push_back(e.id);
        }
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
        // Unknown ids are left out without an error: with entries 1 and 2, a request for 1 and 9
        // gives one result.
        for (int id : wantedIds)
            if (state->known(id))
                g_variant_builder_add(&b, "(i@a{sv})", id, state->properties(id, wanted));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &b));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const gchar* property = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property);
        if (!state->known(id))
            return unknownItem(id);
        // Nothing else takes over this floating dictionary, so it is sunk and released here. The
        // lookup returns its own reference, or null when the item lacks the property, such as a
        // label on a separator.
        GVariant* all = g_variant_ref_sink(state->properties(id, {property}));
        GVariant* value = g_variant_lookup_value(all, property, nullptr);
        g_variant_unref(all);
        if (!value) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                       "no such property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (name == "Event") {
        gint32 id = 0;
        const gchar* eventId = nullptr;
        // The null pointers skip the event's data and timestamp; eventId is borrowed from
        // parameters.
        g_variant_get(parameters, "(i&svu)", &id, &eventId, nullptr, nullptr);
        if (!handleEvent(state, id, eventId))
            return unknownItem(id);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint32 id = 0;
        const gchar* eventId = nullptr;
        // Events for unknown ids don't stop the group; their ids are collected for the reply,
        // twice if sent twice.
        while (g_variant_iter_next(events, "(i&svu)", &id, &eventId, nullptr, nullptr))
            if (!handleEvent(state, id, eventId))
                g_variant_builder_add(&errors, "i", id);
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    } else if (name == "AboutToShow") {
        gint32 id = 0;
        g_variant_get(parameters, "(i)", &id);
        if (!state->known(id))
            return unknownItem(id);
        // No refresh is needed before showing, because setEntries announces a change when it
        // happens.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        GVariant* ids = nullptr;
        g_variant_get(parameters, "(@ai)", &ids);
        GVariantBuilder updates, errors;
        g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        for (int id : intList(ids))
            if (!state->known(id))
                g_variant_builder_add(&errors, "i", id);
        g_variant_unref(ids);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

// Still answers when State is gone: only TextDirection needs it, and that falls back to "ltr".
// GDBus requires error to be set whenever null is returned.
GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                        GError** error, gpointer data)
{
    auto state = static_cast<WeakState*>(data)->lock();
    const std::string name = property;
    if (name == "Version")
        return g_variant_new_uint32(3);
    if (name == "TextDirection")
        return g_variant_new_string(state && state->rightToLeft ? "rtl" : "ltr");
    if (name == "Status")
        return g_variant_new_string("normal");
    if (name == "IconThemePath")
        return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

GDBusInterfaceInfo* interfaceInfo()
{
    // Parsed on the first call and kept for the life of the process, so the interface pointer
    // stays valid for each registration.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node->interfaces[0];
}

} // namespace

DbusMenu::DbusMenu(GDBusConnection* connection, const std::string& path, std::function<void(int id)> clicked)
    : m_state(std::make_shared<State>())
{
    // The reference keeps the connection usable for signals and for unregistering in the
    // destructor.
    m_state->connection = G_DBUS_CONNECTION(g_object_ref(connection));
    m_state->path = path;
    m_state->clicked = std::move(clicked);
    static const GDBusInterfaceVTable vtable = {onMethodCall, onGetProperty, nullptr, {}};
    // State is filled in before this call makes the object reachable. The heap-allocated weak
    // pointer is freed by the lambda on unregistering; a failed registration returns 0, which
    // exported() reports.
    m_state->registration = g_dbus_connection_register_object(
        connection, path.c_str(), interfaceInfo(), &vtable, new WeakState(m_state),
        [](gpointer data) { delete static_cast<WeakState*>(data); }, nullptr);
}

// Unregistering needs the connection, so its reference is dropped last.
DbusMenu::~DbusMenu()
{
    if (m_state->registration)
        g_dbus_connection_unregister_object(m_state->connection, m_state->registration);
    g_object_unref(m_state->connection);
}

// The revision rises before the signal so that LayoutUpdated carries the new number: the first
// call sends 2. Without a registration the entries are still stored and no signal goes out.
void DbusMenu::setEntries(std::vector<TrayMenuEntry> entries, bool rightToLeft)
{
    m_state->entries = std::move(entries);
    m_state->rightToLeft = rightToLeft;
    ++m_state->revision;
    m_state->emitLayoutUpdated();
}

bool DbusMenu::exported() const
{
    return m_state->registration != 0;
}

// Turns a label that marks its mnemonic with & into one that marks it with _, doubling literal
// underscores. For example, "&Save_as" becomes "_Save__as" and "A && B" becomes "A & B".
std::string dbusMenuLabel(const std::string& toolkitLabel)
{
    std::string label;
    for (std::size_t i = 0; i < toolkitLabel.size(); ++i) {
        char c = toolkitLabel[i];
        // A lone & at the very end marks nothing and is copied as it is.
        if (c == '&' && i + 1 < toolkitLabel.size()) {
            c = toolkitLabel[++i];
            if (c == '&') {
                label += c;
                continue;
            }
            label += '_';
        }
        // The marked character passes this test too: "&_x" gives a marker and a doubled
        // underscore, "___x".
        if (c == '_')
            label += "__";
        else
            label += c;
    }
    return label;
}
