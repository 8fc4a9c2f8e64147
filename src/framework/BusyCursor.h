// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

namespace framework {

// Shows the busy cursor while it lives, over work expected to take longer than about 100 ms:
// `units` of text handled at about `unitsPerSecond`. Shorter work leaves the cursor alone, so
// it does not flicker on every command. While it is shown, screen readers see every window
// of the application busy: the work holds them all.
class BusyCursor {
public:
    BusyCursor(qint64 units, qint64 unitsPerSecond);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    bool isShown() const { return m_shown; }

private:
    bool m_shown = false;
};

// Marks one window busy for screen readers while it lives: work that goes on in the
// background (a document still being read) while the window still answers.
class BusyMark {
public:
    explicit BusyMark(QWidget* window);
    ~BusyMark();
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    QPointer<QWidget> m_window;
};

// Whether screen readers are told that `window` is busy.
bool isBusy(const QWidget* window);

}  // namespace framework
