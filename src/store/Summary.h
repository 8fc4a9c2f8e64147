// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace store {

// What a stretch of text counts: its UTF-16 units and the line feeds among them. Summaries add
// up, so a node's is the sum of its children's and a descent by offset or by line reads only
// the path it takes. No default values, so an inner node's array of them costs nothing to
// make: `Summary s{}` is zero.
struct Summary {
    qsizetype length;
    qsizetype breaks;

    Summary& operator+=(Summary o) {
        length += o.length;
        breaks += o.breaks;
        return *this;
    }
    Summary& operator-=(Summary o) {
        length -= o.length;
        breaks -= o.breaks;
        return *this;
    }
    friend Summary operator+(Summary a, Summary b) { return a += b; }
    friend Summary operator-(Summary a, Summary b) { return a -= b; }
    friend bool operator==(Summary a, Summary b) {
        return a.length == b.length && a.breaks == b.breaks;
    }
    friend bool operator!=(Summary a, Summary b) { return !(a == b); }
};

}  // namespace store
