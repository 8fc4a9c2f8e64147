// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/lbl_srch.h"

// Builds a framework static text under the given parent, adding nothing.
lbl_srch::lbl_srch(QWidget* parent) : framework::StaticText(parent) {}
