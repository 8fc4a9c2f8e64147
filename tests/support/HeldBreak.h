// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <vector>

#include "framework/TextField.h"

// A line break and what each backend holds for it, one column per backend. Written out by
// hand, so a backend that comes to hold more than another shows as rows that change.
struct HeldBreak {
    const char* name;
    QString given;
    QString qtLine;
    QString view;

    QString heldBy(framework::TextField::Backend backend) const;

    static const std::vector<HeldBreak>& all();
    // `text` as the backend holds it: each given break replaced, in the order of all().
    static QString held(framework::TextField::Backend backend, QString text);
};
