// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace framework {

// Shows the busy cursor while it lives, over work expected to take longer than about 100 ms:
// `units` of text handled at about `unitsPerSecond`. Shorter work leaves the cursor alone, so
// it does not flicker on every command.
class BusyCursor {
public:
    BusyCursor(qint64 units, qint64 unitsPerSecond);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    bool isShown() const { return m_shown; }

private:
    bool m_shown = false;
};

}  // namespace framework
