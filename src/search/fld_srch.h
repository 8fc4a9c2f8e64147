// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/rbc_edocCore.h"

// A field of the Search and Replace window: a single-line core editing control.
class fld_srch : public rbc_edocCore {
    Q_OBJECT
public:
    explicit fld_srch(QWidget* parent = nullptr);
};
