// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace framework {

BusyCursor::BusyCursor(qint64 units, qint64 unitsPerSecond)
    : m_shown(units > unitsPerSecond / 10 &&
              qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (m_shown) {
        // The window does not answer until the work is done: the wait cursor, not the
        // arrow with a clock.
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
}

BusyCursor::~BusyCursor() {
    if (m_shown) {
        QGuiApplication::restoreOverrideCursor();
    }
}

}  // namespace framework
