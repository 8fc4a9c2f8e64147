# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the accessible objects of a running application's shown windows through AT-SPI, as a
# screen reader walks them: one line each, indented by depth, "ROLE: NAME", then "focusable"
# and "focused" where the object says so. With --windows, only the windows, "ROLE: NAME", and
# "busy" after a busy one.
# Usage: read-accessible-tree.py APPLICATION-NAME [--windows]
import sys
import pyatspi


windows_only = "--windows" in sys.argv[2:]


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
                walk(window, 0)
        sys.exit(0)
print("not found: " + ", ".join(a.name for a in desktop if a is not None))
sys.exit(1)
