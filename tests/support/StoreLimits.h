// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The store's settings a test changes for itself, put back when it ends. Header-only, so
// suites that link only the layer they test can use it.
#include <QtGlobal>

#include "store/ExternalSource.h"
#include "store/Node.h"

namespace {

// Restores the store's node limits when a test that shrank them ends.
struct LimitsGuard {
    store::detail::Limits saved = store::detail::limits;
    ~LimitsGuard() { store::detail::limits = saved; }
};

// Sets the decoded cache's budget for one test, and empties the cache before and after.
class ScopedDecodedCacheBudget {
public:
    explicit ScopedDecodedCacheBudget(qsizetype budget) {
        store::clearDecodedCache();
        store::setDecodedCacheBudget(budget);
    }
    ~ScopedDecodedCacheBudget() {
        store::clearDecodedCache();
        store::setDecodedCacheBudget(m_old);
    }
    ScopedDecodedCacheBudget(const ScopedDecodedCacheBudget&) = delete;
    ScopedDecodedCacheBudget& operator=(const ScopedDecodedCacheBudget&) = delete;

private:
    qsizetype m_old = store::decodedCacheBudget();
};

}  // namespace
