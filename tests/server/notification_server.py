#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A stand-in desktop notification service on the session bus, for the tests.

Usage: notification_server.py MODE LOG

Owns org.freedesktop.Notifications on the bus of DBUS_SESSION_BUS_ADDRESS, prints "READY" once it
does, and appends one line per call it receives to LOG ("Notify<TAB>app<TAB>icon<TAB>summary<TAB>
body<TAB>actions joined by |<TAB>expire<TAB>desktop-entry hint", "Close<TAB>id"). Ends when its stdin
closes (the test that started it is gone). Needs /usr/bin/python3 with GObject introspection.

Modes:
  record   answers Notify with ids 1, 2, 3 ...; CloseNotification(id) sends NotificationClosed(id, 3)
  silent   never answers Notify
  error    answers Notify with an error (org.freedesktop.DBus.Error.Failed "out of room")
  act      like record, and 0.1 s after each Notify with actions: ActionInvoked for an id it never gave,
           ActionInvoked(id, the last action's key), then NotificationClosed(id, 2), as a user's click does
"""

import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"

mode, log_path = sys.argv[1], sys.argv[2]
loop = GLib.MainLoop()
unanswered = []  # the silent mode keeps its calls, so that nothing answers them
next_id = [1]


def log(*fields):
    with open(log_path, "a", encoding="utf-8") as f:
        f.write("\t".join(str(x) for x in fields) + "\n")


def emit(connection, signal, parameters):
    connection.emit_signal(None, PATH, NAME, signal, parameters)
    return GLib.SOURCE_REMOVE


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "Notify":
        app, _replaces, icon, summary, body, actions, hints, expire = params.unpack()
        entry = hints.get("desktop-entry", "")
        log("Notify", app, icon, summary, body, "|".join(actions), expire, entry)
        if mode == "silent":
            unanswered.append(invocation)
            return
        if mode == "error":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "out of room")
            return
        nid = next_id[0]
        next_id[0] += 1
        invocation.return_value(GLib.Variant("(u)", (nid,)))
        if mode == "act" and actions:
            GLib.timeout_add(100, emit, connection, "ActionInvoked", GLib.Variant("(us)", (nid + 1000, actions[0])))
            GLib.timeout_add(110, emit, connection, "ActionInvoked", GLib.Variant("(us)", (nid, actions[-2])))
            GLib.timeout_add(120, emit, connection, "NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
    elif method == "CloseNotification":
        (nid,) = params.unpack()
        log("Close", nid)
        invocation.return_value(None)
        emit(connection, "NotificationClosed", GLib.Variant("(uu)", (nid, 3)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "belfrost-tests", "1", "1.2")))


def on_bus(connection, _name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object(PATH, node.interfaces[0], on_call, None, None)


def on_name(_connection, _name):
    print("READY", flush=True)


def on_lost(_connection, _name):
    print("name lost", file=sys.stderr, flush=True)
    loop.quit()


def on_stdin(_channel, _condition):
    loop.quit()
    return GLib.SOURCE_REMOVE


Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_IN,
                  on_stdin)
loop.run()
