// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/PushButton.h"

namespace framework {

PushButton::PushButton(QWidget* parent) : QPushButton(parent) {
    // Auto-default would let a dialog make the focused button its default, whatever
    // setDefaultButton() was told.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Q_EMIT action(controlIndex()); });
}

void PushButton::setDefaultButton(bool on) {
    m_default = on;
    setDefault(on);
}

}  // namespace framework
