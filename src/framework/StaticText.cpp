// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/StaticText.h"

namespace framework {

StaticText::StaticText(QWidget* parent) : QLabel(parent) {}

void StaticText::labels(QWidget* control) {
    // The widget that takes the keyboard is what a screen reader announces.
    QWidget* target = control;
    while (target->focusProxy()) {
        target = target->focusProxy();
    }
    setBuddy(target);
    QString name = text();
    name.remove(QLatin1Char('&'));
    target->setAccessibleName(name);
}

}  // namespace framework
