// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <algorithm>

namespace store {

// One replacement in a text: `removed` units at `offset` gave way to `inserted` units.
struct Edit {
    qsizetype offset = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;

    // Cut to a text of `length` units: the offset into [0, length], the removed units to what
    // follows it. Text::replaced takes any arguments this way.
    Edit within(qsizetype length) const {
        const qsizetype at = std::clamp<qsizetype>(offset, 0, length);
        return {at, std::clamp<qsizetype>(removed, 0, length - at), inserted};
    }
    bool isEmpty() const { return removed == 0 && inserted == 0; }
    bool operator==(const Edit& o) const {
        return offset == o.offset && removed == o.removed && inserted == o.inserted;
    }
    bool operator!=(const Edit& o) const { return !(*this == o); }
};

}  // namespace store
