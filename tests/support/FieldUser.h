// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <Qt>

class QEvent;
class QWidget;
namespace framework {
class TextField;
}  // namespace framework

// A text field used only as its user can use it: key strokes and input-method events go to
// the widget inside it that takes the keyboard focus, and what it holds is read the way
// assistive tools read it, past the field's own cache. The same for every backend.
class FieldUser {
public:
    // Each character as a key stroke: "\n" as Return, printable ASCII as its key, anything
    // else as a key event carrying the character.
    static void type(framework::TextField* field, const QString& text);
    static void key(framework::TextField* field, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
    static void send(framework::TextField* field, QEvent* event);
    // The whole text as the backend holds it.
    static QString held(framework::TextField* field);
    // Where the user's key strokes land.
    static QWidget* keyTarget(framework::TextField* field);
};
