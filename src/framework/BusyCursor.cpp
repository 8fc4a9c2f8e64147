// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/BusyCursor.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QWidget>

namespace framework {

namespace {

// Two nesting counts make a window busy: one for the whole process, of the cursors now shown, and
// one per window, held in a dynamic property. Screen readers are told only when the two taken
// together change a window's state. Each count is updated before the telling, so isBusy already
// gives the new state when the event goes out.
int g_busyCursors = 0;
const char* const kMarks = "qolmBusyMarks";

int marksOf(const QWidget* window) {
    return window->property(kMarks).toInt();
}

void tellBusyChanged(QWidget* window) {
    // A window going away is hidden first, and needs no telling.
    if (!QAccessible::isActive() || !window->isVisible()) {
        return;
    }
    // The event's state names which flags changed, not their new values, so the same event serves
    // for both start and end.
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(window, changed);
    QAccessible::updateAccessibility(&event);
}

void tellEveryWindow() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A marked window is busy with or without the cursor, so nothing changes for it.
        if (marksOf(window) == 0) {
            tellBusyChanged(window);
        }
    }
}

}  // namespace

// At 1000 units per second, 100 units leave the cursor alone and 101 show it.
BusyCursor::BusyCursor(qint64 units, qint64 unitsPerSecond)
    : m_shown(units > unitsPerSecond / 10 &&
              qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (m_shown) {
        // The window does not answer until the work is done: the wait cursor, not the
        // arrow with a clock.
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        if (g_busyCursors++ == 0) {
            tellEveryWindow();
        }
    }
}

BusyCursor::~BusyCursor() {
    if (m_shown) {
        QGuiApplication::restoreOverrideCursor();
        if (--g_busyCursors == 0) {
            tellEveryWindow();
        }
    }
}

BusyMark::BusyMark(QWidget* window) : m_window(window ? window->window() : nullptr) {
    if (!m_window) {
        return;
    }
    const int marks = marksOf(m_window);
    m_window->setProperty(kMarks, marks + 1);
    if (marks == 0 && g_busyCursors == 0) {
        tellBusyChanged(m_window);
    }
}

BusyMark::~BusyMark() {
    // Null too when the window was destroyed before its mark.
    if (!m_window) {
        return;
    }
    const int marks = marksOf(m_window) - 1;
    // An invalid QVariant removes the property, which marksOf then reads as 0.
    m_window->setProperty(kMarks, marks > 0 ? QVariant(marks) : QVariant());
    if (marks == 0 && g_busyCursors == 0) {
        tellBusyChanged(m_window);
    }
}

bool isBusy(const QWidget* window) {
    return window && (g_busyCursors > 0 || marksOf(window->window()) > 0);
}

}  // namespace framework
