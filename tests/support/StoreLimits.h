// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The store's settings a test changes for itself, put back when it ends. Header-only, so
// suites that link only the layer they test can use it.
#include <QtGlobal>

#include "store/Node.h"

namespace {

// Restores the store's node limits when a test that shrank them ends.
struct LimitsGuard {
    store::detail::Limits saved = store::detail::limits;
    ~LimitsGuard() { store::detail::limits = saved; }
};

}  // namespace
