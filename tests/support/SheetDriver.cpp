// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SheetDriver.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "search/wind_edocSrch.h"

namespace SheetDriver {

// Reaches a window that blocks its caller by queuing the steps before opening it. The zero timer
// is started first and fires in the event loop that open() runs, where the sheet is looked up
// among the owner's direct children. It fires once, so a sheet not visible by then is missed.
wind_edocSrch* shownWithin(QWidget* owner) {
    if (!owner) {
        return nullptr;
    }
    const auto sheets = owner->findChildren<wind_edocSrch*>(Qt::FindDirectChildrenOnly);
    for (wind_edocSrch* sheet : sheets) {
        if (sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

bool drive(QWidget* owner, const std::function<void()>& open,
           const std::function<void(wind_edocSrch&)>& steps) {
    bool shown = false;
    // Local, so a call that never blocks leaves nothing queued behind it.
    QTimer turn;
    turn.setSingleShot(true);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        // The steps may delete the sheet, so it is checked again afterwards.
        QPointer<wind_edocSrch> sheet = shownWithin(owner);
        if (!sheet) {
            return;
        }
        shown = true;
        steps(*sheet);
        if (sheet && sheet->isVisible()) {
            sheet->close();
        }
    });
    turn.start(0);
    open();
    return shown;
}

}  // namespace SheetDriver
