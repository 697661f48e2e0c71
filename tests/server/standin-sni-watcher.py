#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A stand-in for the desktop's StatusNotifierWatcher, for tests: owns org.kde.StatusNotifierWatcher on the
# session bus at ADDRESS and records every item that registers. Prints "READY" once it owns the name; ends
# (and so leaves the bus, as a desktop shell that quits does) when its stdin closes or at SIGTERM.
#
#   standin-sni-watcher.py ADDRESS RECORD-FILE [--refuse] [--no-host]
#
# The record file gets "register SERVICE SENDER" for each RegisterStatusNotifierItem call, where SENDER is
# the caller's unique name. With --refuse every registration is answered with an error. With --no-host no
# tray shows the items at first (IsStatusNotifierHostRegistered is false), as when only a watcher runs;
# SIGUSR1 then brings a tray (StatusNotifierHostRegistered) and SIGUSR2 takes it away
# (StatusNotifierHostUnregistered).
import signal
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>"""


def main():
    address, record_path = sys.argv[1], sys.argv[2]
    refuse = "--refuse" in sys.argv[3:]
    host = {"registered": "--no-host" not in sys.argv[3:]}
    record = open(record_path, "a", buffering=1)
    loop = GLib.MainLoop()
    bus = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    items = []

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            record.write("register %s %s\n" % (service, sender))
            if refuse:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "registration refused")
                return
            if service not in items:
                items.append(service)
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def get_property(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", host["registered"])
        return GLib.Variant("i", 0)

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, get_property, None)

    def owned(*_):
        print("READY", flush=True)

    def lost(*_):
        print("NAME TAKEN", flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, owned, lost)

    def stop(*_):
        loop.quit()
        return False

    def set_host(registered):
        host["registered"] = registered
        signal_name = "StatusNotifierHostRegistered" if registered else "StatusNotifierHostUnregistered"
        bus.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", signal_name, None)
        return True

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, set_host, True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, set_host, False)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, stop)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
    loop.run()


main()
