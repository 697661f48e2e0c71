#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the running program's windows as a screen reader does, through AT-SPI.
#
#   atspi.py unnamed APP WINDOW   the controls of WINDOW with no name ("role" per line); exit 1 if none found at all
#   atspi.py focused APP          "role|name" of the control that has the keyboard focus
#   atspi.py press APP WINDOW NAME  presses the button NAME of WINDOW through its Action interface
#   atspi.py focus APP WINDOW NAME  gives the control NAME of WINDOW the keyboard focus
#   atspi.py windows APP          the names of the application's showing windows, one per line
#   atspi.py menu APP             the names of the menu items on the screen, one per line
import sys

import pyatspi

# What a user reaches or reads: every one of these must have a name.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_LABEL, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE,
    pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_SCROLL_PANE, pyatspi.ROLE_MENU, pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_ANIMATION,
}


def app(name):
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == name:
            return a
    sys.exit("no application named %s on the accessibility bus" % name)


def window(a, name):
    for w in a:
        if w is not None and w.name == name:
            return w
    sys.exit("no window named %s" % name)


def walk(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from walk(child)


def find(w, name):
    for node in walk(w):
        if node.name == name and node.getRole() != pyatspi.ROLE_LABEL:
            return node
    sys.exit("no control named %s" % name)


def main():
    cmd, a = sys.argv[1], app(sys.argv[2])
    if cmd == "unnamed":
        w = window(a, sys.argv[3])
        seen = 0
        for node in walk(w):
            if node.getRole() in CONTROL_ROLES:
                seen += 1
                if not node.name.strip():
                    print(node.getRoleName())
        if seen == 0:
            sys.exit("no controls in %s" % sys.argv[3])
        print("controls: %d" % seen, file=sys.stderr)
    elif cmd == "focused":
        for w in a:
            for node in walk(w):
                if node.getState().contains(pyatspi.STATE_FOCUSED):
                    print("%s|%s" % (node.getRoleName(), node.name))
                    return
        print("none|")
    elif cmd == "press":
        node = find(window(a, sys.argv[3]), sys.argv[4])
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("click", "press", "activate"):
                action.doAction(i)
                return
        sys.exit("%s has no click action" % sys.argv[4])
    elif cmd == "focus":
        if not find(window(a, sys.argv[3]), sys.argv[4]).queryComponent().grabFocus():
            sys.exit("could not focus %s" % sys.argv[4])
    elif cmd == "windows":
        for w in a:
            if w is not None and w.getState().contains(pyatspi.STATE_SHOWING):
                print(w.name)
    elif cmd == "menu":
        items = (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM)
        for w in a:
            for node in walk(w):
                if node.getRole() in items and node.getState().contains(pyatspi.STATE_SHOWING):
                    print(node.name)
    else:
        sys.exit("unknown command " + cmd)


main()
