// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace store {
// Units kept outside the tree, in byte ranges of a source such as an opened file: the tree
// holds each range's summary and asks for its units when they are read.
class ExternalSource {
public:
    virtual ~ExternalSource() = default;
    // Appends the units of bytes [begin, end) to `out`: exactly summary.length units holding
    // summary.breaks "\n", the summary the range was given with. A range that cannot be read
    // appends that many U+FFFD (keeping breaks where the summary puts them is not required)
    // and failed() becomes true for good.
    virtual void decode(qint64 begin, qint64 end, QString& out) const = 0;
    virtual bool failed() const = 0;
};
}  // namespace store
