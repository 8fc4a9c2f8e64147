// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

#include "framework/Control.h"

namespace framework {

// A horizontal line dividing parts of a window.
class Separator : public QFrame, public Control {
    Q_OBJECT
public:
    explicit Separator(QWidget* parent = nullptr);
    QWidget* widget() override { return this; }
};

}  // namespace framework
