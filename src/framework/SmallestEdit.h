#pragma once

#include <QStringView>

namespace framework {

// The one edit that turns one text into another: the common start and end are kept, the
// rest replaced. Neither end cuts a surrogate pair in two.
struct SmallestEdit {
    qsizetype prefix = 0;
    qsizetype suffix = 0;

    static SmallestEdit between(QStringView from, QStringView to);
};

}  // namespace framework
