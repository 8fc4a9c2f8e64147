// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

#include "codec/DocumentCodec.h"
#include "store/LineEndRecord.h"
#include "store/Summary.h"

namespace codec {

// A stretch of an opened file that decodes on its own: it splits no character, surrogate pair
// or "\r\n". Its summary counts the units it decodes to.
struct FileRange {
    qint64 begin = 0;
    qint64 end = 0;
    store::Summary summary{};
    // ByteCheck of its bytes as they were indexed; 0 for none (FileIndexOptions::check).
    quint64 check = 0;
};

struct FileIndexOptions {
    // How long a range is at least (the last one may be shorter); a few bytes more where a cut
    // would split a character or a line end.
    qint64 rangeBytes = qint64(256) << 10;
    // How much one read asks for.
    qint64 blockBytes = qint64(1) << 20;
    // False: the scalar loops alone, as on a processor without AVX2.
    bool vectorised = true;
    // Each range gets the ByteCheck of its bytes, for a file nothing else keeps as it was; it
    // slows the pass by about a third.
    bool check = false;
    // Told how many bytes are done after each block, from whatever thread runs the pass; false
    // stops it. A UTF-16 mark on a file that is not UTF-16 starts the count again from 0.
    std::function<bool(qint64 bytesDone)> progress;
    // Told after each block, from the pass's thread, the ranges cut since the last call with
    // their summaries as the encoding looks so far (`format`'s line end is not yet known).
    // `again`: the look has changed, and `ranges` are all of them again. A file whose look
    // never changes gets exactly the ranges of the finished index, in order.
    std::function<void(const TextFormat& format, std::vector<FileRange>&& ranges, bool again)>
        soFar;
};

// What an opened file is, found without holding its text: the format and line-end record
// DocumentCodec::decode gives the same bytes, and the bytes cut into ranges, back to back from
// past the byte-order mark to the end.
struct FileIndex {
    TextFormat format;
    store::LineEndRecord lineEnds;
    std::vector<FileRange> ranges;

    enum class Result { Done, Stopped, ReadFailed };
    // Up to `size` bytes at `offset` into `into`: the count read (0 at the end) or -1 on
    // failure. The codec reads no file itself; whoever holds one reads it for the index.
    using ReadAt = std::function<qint64(qint64 offset, char* into, qint64 size)>;
    // Reads from the first byte to the end in blocks, in one pass: the encoding may turn on the
    // last byte, so every range is counted for both of the encodings still possible. Runs on
    // any thread; `index` is filled only on Done.
    static Result build(const ReadAt& readAt, FileIndex& index,
                        const FileIndexOptions& options = {});
};

}  // namespace codec
