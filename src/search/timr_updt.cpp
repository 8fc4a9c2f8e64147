// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/timr_updt.h"

#include "search/wind_edocSrch.h"

// Passes each firing on to the window the timer was built with.
timr_updt::timr_updt(wind_edocSrch* owner) : framework::Timer(owner), m_owner(owner) {}

void timr_updt::actionEvent() {
    m_owner->timr_updt_Action();
}
