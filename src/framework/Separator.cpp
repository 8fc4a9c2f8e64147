// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/Separator.h"

namespace framework {

// Draws the line as a sunken horizontal frame, using QFrame's own painting.
Separator::Separator(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
}

}  // namespace framework
