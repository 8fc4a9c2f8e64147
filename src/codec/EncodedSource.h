// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include "codec/DocumentCodec.h"
#include "store/ExternalSource.h"

namespace codec {

// A source whose units are decoded from bytes it still holds in a known form, such as an
// opened file: a save in that form copies such a range as it is instead of encoding its units
// again. The encoder knows sources by this alone, not by where their bytes come from.
class EncodedSource : public store::ExternalSource {
public:
    // The form the bytes are in: encoding, mark and main line end.
    virtual TextFormat format() const = 0;
    // Whether the lines whose breaks lie in ranges [begin, end) still end as they did in the
    // bytes, in a document whose record is `lineEnds` and whose line `firstLine` the first of
    // those breaks ends.
    virtual bool endsAsInFile(qint64 begin, qint64 end, const store::LineEndRecord& lineEnds,
                              qsizetype firstLine) const = 0;
    // Bytes [begin, end) into `sink` as they are held. False when the sink fails, or the read
    // (failed() then says so).
    virtual bool copyTo(qint64 begin, qint64 end, ByteSink& sink) const = 0;
};

}  // namespace codec
