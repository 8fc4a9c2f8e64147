// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/Timer.h"

namespace framework {

Timer::Timer(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The subclass's hook runs before the signal, so receivers find its work already done.
        actionEvent();
        Q_EMIT action();
    });
}

}  // namespace framework
