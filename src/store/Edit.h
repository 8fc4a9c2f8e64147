// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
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
    // Where an offset into the text before the edit goes: before the edit it stays, after it
    // it moves with the text, inside it it goes to the edit's start.
    qsizetype offsetAfterEdit(qsizetype at) const {
        if (at <= offset) {
            return at;
        }
        return at >= offset + removed ? at - removed + inserted : offset;
    }
    bool operator==(const Edit& o) const {
        return offset == o.offset && removed == o.removed && inserted == o.inserted;
    }
    bool operator!=(const Edit& o) const { return !(*this == o); }
};

}  // namespace store

// The view's and the field's edit signals carry it, and a signal spy keeps it in a QVariant.
Q_DECLARE_METATYPE(store::Edit)
