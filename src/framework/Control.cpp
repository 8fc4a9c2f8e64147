// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/Control.h"

#include <QApplication>
#include <QWidget>

#include "framework/Window.h"

namespace framework {

Control::~Control() = default;

void Control::installMenuHandler(const QString& arrayName, MenuHandler handler) {
    m_handlers.insert(arrayName, std::move(handler));
}

bool Control::hasMenuHandler(const QString& arrayName) const {
    return m_handlers.contains(arrayName);
}

bool Control::handleMenu(const QString& arrayName, int index) {
    const auto found = m_handlers.constFind(arrayName);
    if (found == m_handlers.constEnd()) {
        return false;
    }
    // Copy: the handler may replace handlers while it runs.
    const MenuHandler handler = found.value();
    return handler(index);
}

Control* Control::containing(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* control = dynamic_cast<Control*>(w)) {
            return control;
        }
        if (w->isWindow()) {
            break;
        }
    }
    return nullptr;
}

Control* Control::focused() {
    QWidget* widget = QApplication::focusWidget();
    // The menu bar holding the keyboard stands in for the control that had it.
    if (auto* window = widget ? dynamic_cast<Window*>(widget->window()) : nullptr) {
        if (QWidget* behind = window->focusBehindMenuBar()) {
            widget = behind;
        }
    }
    return containing(widget);
}

}  // namespace framework
