# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the accessible objects of a running application's shown windows through AT-SPI, as a
# screen reader walks them: one line each, indented by depth, "ROLE: NAME", then "focusable"
# and "focused" where the object says so. With --windows, only the windows, "ROLE: NAME", and
# "busy" after a busy one. With --open-menu, the open menu found in the shown windows and its
# parents up to its window, "ROLE: NAME" each, joined by " < ", as a screen reader tells where
# the menu is.
# Usage: read-accessible-tree.py APPLICATION-NAME [--windows | --open-menu]
import sys
import pyatspi


windows_only = "--windows" in sys.argv[2:]
open_menu = "--open-menu" in sys.argv[2:]


def find_open_menu(acc, depth):
    if acc is None or depth > 14:
        return None
    if acc.getRole() == pyatspi.ROLE_POPUP_MENU and acc.getState().contains(pyatspi.STATE_SHOWING):
        return acc
    for i in range(acc.childCount):
        found = find_open_menu(acc.getChildAtIndex(i), depth + 1)
        if found is not None:
            return found
    return None


def print_parents(acc):
    chain = []
    while acc is not None and acc.getRole() != pyatspi.ROLE_APPLICATION and len(chain) < 16:
        chain.append("%s: %s" % (acc.getRoleName(), acc.name))
        acc = acc.parent
    print(" < ".join(chain))


def walk(acc, depth):
    if acc is None or depth > 14:
        return
    if windows_only:
        busy = " busy" if acc.getState().contains(pyatspi.STATE_BUSY) else ""
        print("%s: %s%s" % (acc.getRoleName(), acc.name, busy))
        return
    states = acc.getState()
    line = "  " * depth + "%s: %s" % (acc.getRoleName(), acc.name)
    if states.contains(pyatspi.STATE_FOCUSABLE):
        line += " focusable"
    if states.contains(pyatspi.STATE_FOCUSED):
        line += " focused"
    print(line)
    for i in range(acc.childCount):
        walk(acc.getChildAtIndex(i), depth + 1)


app_name = sys.argv[1]
desktop = pyatspi.Registry.getDesktop(0)
for app in desktop:
    if app is not None and app.name == app_name:
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None and window.getState().contains(pyatspi.STATE_SHOWING):
                if open_menu:
                    menu = find_open_menu(window, 0)
                    if menu is not None:
                        print_parents(menu)
                else:
                    walk(window, 0)
        sys.exit(0)
print("not found: " + ", ".join(a.name for a in desktop if a is not None))
sys.exit(1)
