#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A stand-in for logind's sleep inhibitors on a private system bus, for tests: starts its own
# dbus-daemon, owns org.freedesktop.login1 there and answers Manager.Inhibit with the write end of a
# pipe, as logind does. It records every call and the moment its descriptor is closed by everyone
# holding it. Prints "ADDRESS <bus address>" once it serves; ends when its stdin closes or at SIGTERM.
#
#   standin-logind.py RECORD-FILE [--refuse]
#
# The record file gets "inhibit N WHAT|WHO|WHY|MODE" for the Nth call and "released N" when that
# call's descriptor is closed. With --refuse every call is answered with AccessDenied.
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
  </interface>
</node>"""

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


def main():
    record = open(sys.argv[1], "a", buffering=1)
    refuse = "--refuse" in sys.argv[2:]
    folder = tempfile.mkdtemp(prefix="standin-logind-")
    os.chmod(folder, 0o755)  # a program under test may run as another user
    socket = os.path.join(folder, "system_bus_socket")
    config = os.path.join(folder, "system.conf")
    with open(config, "w") as f:
        f.write(CONFIG.format(socket=socket))
    daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = daemon.stdout.readline().strip()
    os.chmod(socket, 0o777)

    loop = GLib.MainLoop()
    bus = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    calls = [0]

    def released(fd, condition, n):
        record.write("released %d\n" % n)
        os.close(fd)
        return False

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        calls[0] += 1
        n = calls[0]
        record.write("inhibit %d %s\n" % (n, "|".join(parameters.unpack())))
        if refuse:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "Permission denied")
            return
        read_end, write_end = os.pipe()
        fds = Gio.UnixFDList.new()
        index = fds.append(write_end)
        os.close(write_end)
        GLib.io_add_watch(read_end, GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_ERR, released, n)
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (index,)), fds)

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object("/org/freedesktop/login1", node.interfaces[0], on_call, None, None)

    def owned(*_):
        print("ADDRESS " + address, flush=True)

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.login1", Gio.BusNameOwnerFlags.NONE, owned, None)

    def stdin_closed(*_):
        loop.quit()
        return False

    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, stdin_closed)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stdin_closed)
    loop.run()
    daemon.terminate()
    daemon.wait()
    shutil.rmtree(folder, ignore_errors=True)


main()
