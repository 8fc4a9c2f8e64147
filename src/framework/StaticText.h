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
};

}  // namespace framework
