# SPDX-License-Identifier: GPL-3.0-or-later
# Reads a text field of a running application through AT-SPI, as a screen reader does.
# Usage: read-accessible-text.py APPLICATION-NAME FIELD-NAME
import sys
import pyatspi

def find(acc, name, depth=0):
    if acc is None or depth > 12:
        return None
    if acc.name == name:
        return acc
    for i in range(acc.childCount):
        found = find(acc.getChildAtIndex(i), name, depth + 1)
        if found is not None:
            return found
    return None

app_name, field_name = sys.argv[1], sys.argv[2]
desktop = pyatspi.Registry.getDesktop(0)
for app in desktop:
    if app is not None and app.name == app_name:
        field = find(app, field_name)
        if field is None:
            continue
        text = field.queryText()
        print("text=" + text.getText(0, -1))
        print("count=%d" % text.characterCount)
        print("caret=%d" % text.caretOffset)
        if text.getNSelections() > 0:
            print("selection=%d,%d" % text.getSelection(0))
        print("role=" + field.getRoleName())
        sys.exit(0)
print("not found: " + ", ".join(a.name for a in desktop if a is not None))
sys.exit(1)
