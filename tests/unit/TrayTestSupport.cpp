// SPDX-License-Identifier: GPL-3.0-or-later
// The private bus, the stand-in watcher and the tray's side of the calls.
#include "TrayTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <signal.h>

// Everything the bus needs lives in one fresh directory: its configuration, its socket and the
// watcher's record. The constructor returns once the daemon has printed its address, which the
// watcher and a TrayHost need to connect.
TrayBus::TrayBus()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The string must be writable, since mkdtemp replaces the six
    // X's in place.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/belfrost-traybus.XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    m_dir = pattern;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon is started to read it.
    std::ofstream(m_dir + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
           "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
        << m_dir
        << "</listen>\n  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
           "  </policy>\n</busconfig>\n";
    // With --nofork the daemon stays the very process started here instead of moving to the
    // background; --print-address=1 sends the address to standard output.
    m_daemon = std::make_unique<ServiceProcess>(
        "dbus-daemon", std::vector<std::string>{"dbus-daemon", "--config-file=" + m_dir + "/bus.conf", "--nofork",
                                                "--nosyslog", "--print-address=1"});
    m_address = m_daemon->firstLine();
}

TrayBus::~TrayBus()
{
    // The watcher is a client of the bus, so it goes before the daemon, and the directory with the
    // socket goes last.
    m_watcher.reset();
    m_daemon.reset();
    // The overload taking an error code doesn't throw; an exception leaving a destructor would end
    // the test program.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void TrayBus::startWatcher(bool refuse, bool host)
{
    // The old watcher must be gone before the new one is made. Assignment alone would construct
    // the second while the first still existed.
    m_watcher.reset();
    std::vector<std::string> args{"/usr/bin/python3", BELFROST_SOURCE_DIR "/tests/server/standin-sni-watcher.py",
                                  m_address, m_dir + "/registrations.txt"};
    if (refuse)
        args.push_back("--refuse");
    if (!host)
        args.push_back("--no-host");
    m_watcher = std::make_unique<ServiceProcess>("the stand-in watcher", args);
    if (m_watcher->firstLine() != "READY")
        throw std::runtime_error("the stand-in watcher said: " + m_watcher->firstLine());
}

// SIGUSR1 tells the watcher that a host is present, SIGUSR2 that none is. The signal is only sent
// here, so the watcher may act on it after this returns.
void TrayBus::setHost(bool present)
{
    if (!m_watcher || kill(m_watcher->pid(), present ? SIGUSR1 : SIGUSR2) != 0)
        throw std::runtime_error("no stand-in watcher to tell");
}

void TrayBus::stopWatcher()
{
    m_watcher.reset();
}

void TrayBus::stopBus()
{
    m_watcher.reset();
    m_daemon.reset();
}

// Reads the file afresh on each call, one entry per line in file order. A file that doesn't exist
// yet gives an empty list.
std::vector<std::string> TrayBus::registrations() const
{
    std::vector<std::string> lines;
    std::ifstream in(m_dir + "/registrations.txt");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Handles whatever is ready without blocking, then sleeps briefly so as not to spin. The deadline
// is checked after each round, so even 0 ms gives one round, and a slow callback can overrun it.
void runMainContext(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

TrayHost::TrayHost(const std::string& address, std::function<void(int ms)> pump) : m_pump(std::move(pump))
{
    GError* error = nullptr;
    m_connection =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (!m_connection) {
        const std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error("the tray's connection: " + why);
    }
    // With exit-on-close set, GDBus would end the whole process when the bus goes away, which
    // stopBus() brings about on purpose.
    g_dbus_connection_set_exit_on_close(m_connection, FALSE);
    // The null sender, member and first argument match any. The callback runs only while the main
    // context is iterated, so signals go unrecorded until something pumps it.
    m_subscription = g_dbus_connection_signal_subscribe(
        m_connection, nullptr, "org.kde.StatusNotifierItem", nullptr, "/StatusNotifierItem", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*, gpointer data) {
            static_cast<TrayHost*>(data)->m_signals.emplace_back(member);
        },
        this, nullptr);
}

TrayHost::~TrayHost()
{
    // The callback holds a bare `this`, so the subscription ends before the object does.
    g_dbus_connection_signal_unsubscribe(m_connection, m_subscription);
    g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
    g_object_unref(m_connection);
}

// Makes an asynchronous call and pumps until the answer comes, so that whatever this thread's main
// loop serves can still run meanwhile; a blocking call would stall it. The caller owns the
// returned reply, which is null on failure. A floating `parameters` is consumed.
GVariant* TrayHost::call(const std::string& service, const std::string& path, const std::string& interface,
                         const std::string& method, GVariant* parameters, std::string* error)
{
    struct Answer {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    } answer;
    // The 10-second limit is shorter than the 15 seconds of pumping below, so a call without an
    // answer normally ends as a timeout error inside the first loop.
    g_dbus_connection_call(
        m_connection, service.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* a = static_cast<Answer*>(data);
            GError* e = nullptr;
            a->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
            if (e) {
                // Null for an error raised locally, such as a timeout, so the text then starts
                // with ": ". An error from the other side starts with its D-Bus name.
                gchar* remote = g_dbus_error_get_remote_error(e);
                a->error = std::string(remote ? remote : "") + ": " + e->message;
                g_free(remote);
                g_error_free(e);
            }
            a->done = true;
        },
        &answer);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!answer.done && std::chrono::steady_clock::now() < end)
        m_pump(10);
    // The call cannot outlive `answer`: wait for GDBus's own timeout if the pump gave up first.
    while (!answer.done)
        g_main_context_iteration(nullptr, TRUE);
    if (error)
        *error = answer.error;
    return answer.reply;
}

GVariant* TrayHost::itemProperty(const std::string& service, const std::string& name)
{
    GVariant* reply = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
    if (!reply)
        return nullptr;
    GVariant* value = nullptr;
    // Takes the value out of its variant box with a reference of its own, so it outlives the reply
    // and the caller must release it.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::string TrayHost::itemString(const std::string& service, const std::string& name)
{
    GVariant* value = itemProperty(service, name);
    if (!value)
        return "(no answer)";
    // The characters belong to `value`, so they are copied before it is released.
    std::string text =
        g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
            ? g_variant_get_string(value, nullptr)
            : "(not a string)";
    g_variant_unref(value);
    return text;
}

// Returns id and text of the top-level entries only, in menu order, though the request (parent 0,
// depth -1) asks for the whole tree. No reply and an empty menu both give an empty list.
std::vector<std::pair<int, std::string>> TrayHost::menuEntries(const std::string& service, const std::string& menuPath)
{
    std::vector<std::pair<int, std::string>> entries;
    GVariant* reply = call(service, menuPath, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply)
        return entries;
    guint32 revision = 0;
    GVariant* layout = nullptr;
    // The "@" keeps the layout as one GVariant rather than unpacking it; its child 2 is the "av"
    // array of entries.
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // Elements of an "av" array are each wrapped in a variant, which must be opened to reach
        // the (id, properties, children) tuple.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* properties = nullptr;
        g_variant_get_child(child, 0, "i", &id);
        properties = g_variant_get_child_value(child, 1);
        const gchar* label = nullptr;
        const gchar* type = nullptr;
        std::string text;
        // "&s" only borrows from `properties`, hence the copy into `text` before the release. The
        // type is tested first: a separator with id 3 becomes {3, "-"} even if it has a label, and
        // an entry with neither gets an empty text.
        if (g_variant_lookup(properties, "type", "&s", &type) && g_strcmp0(type, "separator") == 0)
            text = "-";
        else if (g_variant_lookup(properties, "label", "&s", &label))
            text = label;
        entries.emplace_back(id, text);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

// Returns the error text, empty when the call was answered without an error; itemMethod() does the
// same.
std::string TrayHost::clickMenu(const std::string& service, const std::string& menuPath, int id)
{
    std::string error;
    GVariant* reply = call(service, menuPath, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), &error);
    if (reply)
        g_variant_unref(reply);
    return error;
}

std::string TrayHost::itemMethod(const std::string& service, const std::string& method, int x, int y)
{
    std::string error;
    GVariant* reply =
        call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", x, y), &error);
    if (reply)
        g_variant_unref(reply);
    return error;
}

// Asks the bus daemon itself. A failed call also gives false, so false alone doesn't prove that
// the name is free.
bool TrayHost::nameHasOwner(const std::string& name)
{
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", name.c_str()));
    gboolean has = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
    }
    return has;
}

// Counts since this TrayHost was constructed, repeats included; to test one step, compare the
// counts before and after it.
int TrayHost::signalsSeen(const std::string& member) const
{
    return static_cast<int>(std::count(m_signals.begin(), m_signals.end(), member));
}
