// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/WindowHints.h"

namespace framework {

// Elsewhere Qt's window flags say it all.
void askWindowManagerForButtons(QWidget*, const WindowSettings&) {}

}  // namespace framework
