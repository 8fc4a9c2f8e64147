# SPDX-License-Identifier: GPL-3.0-or-later
# Lists the shown top-level windows of a running application through AT-SPI, as a screen
# reader sees them: one line each, "ROLE: NAME".
# Usage: read-accessible-windows.py APPLICATION-NAME
import sys
import pyatspi

app_name = sys.argv[1]
desktop = pyatspi.Registry.getDesktop(0)
for app in desktop:
    if app is not None and app.name == app_name:
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None and window.getState().contains(pyatspi.STATE_SHOWING):
                print("%s: %s" % (window.getRoleName(), window.name))
        sys.exit(0)
print("not found: " + ", ".join(a.name for a in desktop if a is not None))
sys.exit(1)
