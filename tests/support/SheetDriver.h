// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QWidget;
class wind_edocSrch;

// Drives a Search and Replace window from inside the modal loop that its "show" runs.
namespace SheetDriver {

// The Search and Replace window shown within `owner`, or null.
wind_edocSrch* shownWithin(QWidget* owner);

// Calls `open`, which is expected to show a Search and Replace window within `owner` and
// return once it has closed, and runs `steps` on that window from inside its modal loop.
// A window the steps leave open (a failed check returns early) is closed, so `open` never
// hangs. Returns whether a window was shown; when none was, `steps` never ran.
bool drive(QWidget* owner, const std::function<void()>& open,
           const std::function<void(wind_edocSrch&)>& steps);

}  // namespace SheetDriver
