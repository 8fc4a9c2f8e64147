// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/btn_bar.h"

// Builds a framework push button under the given parent, adding nothing.
btn_bar::btn_bar(QWidget* parent) : framework::PushButton(parent) {}
