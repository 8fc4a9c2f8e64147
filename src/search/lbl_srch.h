// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/StaticText.h"

// A framework static text under its own type, with no added behaviour.
class lbl_srch : public framework::StaticText {
    Q_OBJECT
public:
    explicit lbl_srch(QWidget* parent = nullptr);
};
