// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// The one question the editor asks before unsaved changes are lost, shown within
// `window`. True when the user chose to discard them.
class DiscardQuestion {
public:
    static bool ask(QWidget* window);
};
