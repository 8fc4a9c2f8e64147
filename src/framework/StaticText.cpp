// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/StaticText.h"

namespace framework {

StaticText::StaticText(QWidget* parent) : QLabel(parent) {}

}  // namespace framework
