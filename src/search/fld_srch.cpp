// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/fld_srch.h"

// Builds the core editing control in its single-line mode.
fld_srch::fld_srch(QWidget* parent) : rbc_edocCore(Mode::SingleLine, parent) {}
