# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the caret events of a text field of a running application, as a screen reader
# hears them: "ready" once listening, then "caret=OFFSET" for each; stops when stdin closes.
# Usage: watch-caret-events.py APPLICATION-NAME FIELD-NAME
import sys
import pyatspi
from gi.repository import GLib

app_name, field_name = sys.argv[1], sys.argv[2]


def on_caret(event):
    try:
        app = event.host_application
        if event.source.name == field_name and app is not None and app.name == app_name:
            print("caret=%d" % event.detail1, flush=True)
    except Exception:
        pass


def on_input(*_):
    pyatspi.Registry.stop()
    return False


pyatspi.Registry.registerEventListener(on_caret, "object:text-caret-moved")
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
GLib.timeout_add_seconds(60, on_input)
GLib.idle_add(lambda: print("ready", flush=True) and False)
pyatspi.Registry.start()
