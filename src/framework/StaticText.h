// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

#include "framework/Control.h"

namespace framework {

class StaticText : public QLabel, public Control {
    Q_OBJECT
public:
    explicit StaticText(QWidget* parent = nullptr);
    QWidget* widget() override { return this; }
    // This text names `control`: screen readers announce the control by it.
    void labels(QWidget* control);
};

}  // namespace framework
