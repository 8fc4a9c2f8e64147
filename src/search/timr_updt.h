// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/Timer.h"

class wind_edocSrch;

// Delays the update of the Find button; it tells its owner window when it fires.
class timr_updt : public framework::Timer {
    Q_OBJECT
public:
    explicit timr_updt(wind_edocSrch* owner);

protected:
    void actionEvent() override;

private:
    wind_edocSrch* m_owner;
};
