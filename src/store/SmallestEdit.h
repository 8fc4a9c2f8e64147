// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

namespace store {

class Text;

// The one edit that turns one text into another: the common start and end are kept, the
// rest replaced. Neither end cuts a surrogate pair in two.
struct SmallestEdit {
    qsizetype prefix = 0;
    qsizetype suffix = 0;

    static SmallestEdit between(QStringView from, QStringView to);
    // Shared parts of the two trees are skipped without being read.
    static SmallestEdit between(const store::Text& from, const store::Text& to);
};

}  // namespace store
