// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FieldUser.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QCoreApplication>
#include <QTest>

#include "framework/TextField.h"

// Acts on a text field through the widget that takes its keyboard input: the focus proxy if there
// is one, else the field itself. Typing, single keys, raw events and reading back all resolve that
// widget through keyTarget() on each call, so they address the same one as long as the proxy
// stays.
QWidget* FieldUser::keyTarget(framework::TextField* field) {
    return field->focusProxy() ? field->focusProxy() : field;
}

void FieldUser::type(framework::TextField* field, const QString& text) {
    QWidget* target = keyTarget(field);
    for (QChar c : text) {
        if (c == u'\n') {
            QTest::keyClick(target, Qt::Key_Return);
        } else if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            QTest::keyClick(target, char(c.unicode()));
        } else {
            // A tab or U+00E9 comes this way; a character beyond U+FFFF arrives as two events, one
            // for each surrogate.
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

void FieldUser::key(framework::TextField* field, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(keyTarget(field), key, modifiers);
}

void FieldUser::send(framework::TextField* field, QEvent* event) {
    QCoreApplication::sendEvent(keyTarget(field), event);
}

QString FieldUser::held(framework::TextField* field) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(keyTarget(field));
    QAccessibleTextInterface* text = accessible ? accessible->textInterface() : nullptr;
    if (!text) {
        // A message instead of an empty string, so that an unreadable field can't pass for an
        // empty one.
        return QStringLiteral("<the field's text is not accessible>");
    }
    return text->text(0, text->characterCount());
}
