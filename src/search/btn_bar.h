// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/PushButton.h"

// A framework push button under its own type, with no added behaviour.
class btn_bar : public framework::PushButton {
    Q_OBJECT
public:
    explicit btn_bar(QWidget* parent = nullptr);
};
