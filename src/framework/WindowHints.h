// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "framework/Window.h"

namespace framework {

// Asks the window manager for the title bar's buttons `settings` name, where it reads more than
// Qt's window flags (X11); CMake picks the platform's file. Called before `widget` is shown.
void askWindowManagerForButtons(QWidget* widget, const WindowSettings& settings);

}  // namespace framework
