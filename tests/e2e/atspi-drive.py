#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the running program through AT-SPI, as a screen reader's user would (xdotool and the library's
# input simulator reach X11 only): presses "Test Alarm", waits for the "Alarm!" box and answers it with OK,
# then chooses File > Exit. Prints one line per step ("STEP ok" or "STEP FAILED: why") and exits 0 only
# when every step worked.
#
#   atspi-drive.py PID   (or the application's name, for a program run under a debugger)
#   atspi-drive.py PID --tray RECORD-FILE
#
# With --tray it plays the desktop's tray instead, beside the stand-in watcher that writes RECORD-FILE
# (tests/server/standin-sni-watcher.py): waits for the item to register, reads its title and its menu,
# hides the window with the middle click (SecondaryActivate), brings it back with Activate, and chooses
# the menu's Exit.
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

TARGET = sys.argv[1]


def say(line):
    print(line, flush=True)


def app_of_pid():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and (str(app.get_process_id()) == TARGET or app.name == TARGET):
                return app
        except Exception:  # an application that left meanwhile
            pass
    return None


def find(root, role, name, showing=True):
    """The first accessible under root with this role and name (depth first)."""
    def match(acc):
        try:
            if acc.getRole() != role or acc.name != name:
                return False
            return not showing or acc.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            return False
    try:
        return pyatspi.findDescendant(root, match)
    except Exception:
        return None


def wait(what, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = what()
        if found is not None:
            return found
        time.sleep(0.2)
    return None


def press(acc):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "press", "activate"):
            return action.doAction(i)
    return action.doAction(0)


def label_texts(root):
    texts = []

    def walk(acc, depth):
        if depth > 12:
            return
        try:
            if acc.getRole() == pyatspi.ROLE_LABEL:
                texts.append(acc.name)
            for i in range(acc.childCount):
                walk(acc.getChildAtIndex(i), depth + 1)
        except Exception:
            pass
    walk(root, 0)
    return texts


def frame_showing(frame):
    try:
        return frame.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def tray(frame, record_path):
    def registered():
        try:
            with open(record_path) as record:
                lines = record.read().split()
            return lines[1] if lines and lines[0] == "register" else None
        except OSError:
            return None
    service = wait(registered, 15)
    if service is None:
        say("registered FAILED: no RegisterStatusNotifierItem reached the watcher")
        return 1
    say("registered ok")

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(path, interface, method, args, reply=None):
        return bus.call_sync(service, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 10000, None)

    def item(name):
        return call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                    GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)").unpack()[0]
    title = item("Title")
    if title != "Belfrost":
        say("title FAILED: %r" % title)
        return 1
    say("title ok")

    menu_path = item("Menu")
    _, (_, _, children) = call(menu_path, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
    labels = {child[1].get("label", "").replace("_", ""): child[0] for child in children}
    if "Restore Window" not in labels or "Exit" not in labels:
        say("menu FAILED: the menu holds %r" % sorted(labels))
        return 1
    say("menu ok")

    call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "SecondaryActivate", GLib.Variant("(ii)", (0, 0)))
    if wait(lambda: None if frame_showing(frame) else True, 10) is None:
        say("hide FAILED: the window is still shown after the middle click")
        return 1
    say("hide ok")
    call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)))
    if wait(lambda: True if frame_showing(frame) else None, 10) is None:
        say("activate FAILED: the window did not come back")
        return 1
    say("activate ok")

    call(menu_path, "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (labels["Exit"], "clicked", GLib.Variant("i", 0), 0)))
    say("exit ok")
    return 0


def main():
    app = wait(app_of_pid, 30)
    if app is None:
        say("window FAILED: no application %s on the accessibility bus" % TARGET)
        return 1
    frame = wait(lambda: find(app, pyatspi.ROLE_FRAME, "Belfrost"), 30)
    if frame is None:
        say("window FAILED: no frame named Belfrost")
        return 1
    say("window ok")

    if "--tray" in sys.argv:
        return tray(frame, sys.argv[sys.argv.index("--tray") + 1])

    button = wait(lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Test Alarm"), 10)
    if button is None:
        say("test-alarm FAILED: no Test Alarm button")
        return 1
    press(button)
    say("test-alarm ok")

    def alarm_box():
        for i in range(app.childCount):
            win = app.getChildAtIndex(i)
            try:
                if win.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT) and "Alarm!" in label_texts(win):
                    return win
            except Exception:
                pass
        return None
    box = wait(alarm_box, 30)
    if box is None:
        say("rings FAILED: no Alarm! box")
        return 1
    say("rings ok")
    ok = wait(lambda: find(box, pyatspi.ROLE_PUSH_BUTTON, "OK"), 10)
    if ok is None:
        say("answer FAILED: the Alarm! box has no OK button")
        return 1
    press(ok)
    if wait(lambda: None if alarm_box() else True, 10) is None:
        say("answer FAILED: the Alarm! box stayed")
        return 1
    say("answer ok")

    # The menu is opened first, as a user does; an item of a closed menu is not there to be chosen.
    file_menu = wait(lambda: find(frame, pyatspi.ROLE_MENU, "File"), 10)
    if file_menu is None:
        say("exit FAILED: no File menu")
        return 1
    press(file_menu)
    exit_item = wait(lambda: find(file_menu, pyatspi.ROLE_MENU_ITEM, "Exit"), 10)
    if exit_item is None:
        say("exit FAILED: no Exit shown in the File menu")
        return 1
    press(exit_item)
    say("exit ok")
    return 0


sys.exit(main())
