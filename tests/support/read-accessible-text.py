# SPDX-License-Identifier: GPL-3.0-or-later
# Reads a text field of a running application through AT-SPI, as a screen reader does, with
# the labels it says it is labelled by. Given an offset and a text, it then inserts the text
# there and reads the field again, as a screen reader's user edits it.
# Usage: read-accessible-text.py APPLICATION-NAME FIELD-NAME [OFFSET TEXT]
import sys
import pyatspi

def find(acc, name, depth=0):
    if acc is None or depth > 12:
        return None
    # A label or a button may carry the field's name too.
    if acc.name == name and acc.getRole() == pyatspi.ROLE_TEXT:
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
        if text.characterCount > 0:
            # The attribute run a screen reader speaks the last character by.
            _, start, end = text.getAttributes(text.characterCount - 1)
            print("run-of-last=%d,%d" % (start, end))
        line, start, end = text.getTextAtOffset(text.caretOffset, pyatspi.TEXT_BOUNDARY_LINE_START)
        print("line-at-caret=%d,%d,%s" % (start, end, line.replace("\n", "\\n")))
        print("role=" + field.getRoleName())
        states = field.getState()
        print("states=" + " ".join(name for name, state in (
            ("editable", pyatspi.STATE_EDITABLE), ("read-only", pyatspi.STATE_READ_ONLY),
            ("single-line", pyatspi.STATE_SINGLE_LINE), ("multi-line", pyatspi.STATE_MULTI_LINE))
            if states.contains(state)))
        for relation in field.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    label = relation.getTarget(i)
                    print("labelled-by=%s: %s" % (label.getRoleName(), label.name))
        if len(sys.argv) > 4:
            offset, inserted = int(sys.argv[3]), sys.argv[4]
            done = field.queryEditableText().insertText(offset, inserted, len(inserted))
            print("inserted=%s" % ("yes" if done else "no"))
            print("edited=" + text.getText(0, -1))
        sys.exit(0)
print("not found: " + ", ".join(a.name for a in desktop if a is not None))
sys.exit(1)
