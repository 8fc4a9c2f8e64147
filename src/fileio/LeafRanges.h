// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "fileio/FileSnapshot.h"

namespace fileio {

// The byte ranges of one snapshot that live leaves still refer to, counted as the leaves of all
// its sources are made and freed: what a copy before another program's change must keep, and
// all a clone must keep. Thread-safe: leaves come and go on any thread, and the snapshot's
// watcher asks on its own.
class LeafRanges {
public:
    explicit LeafRanges(qint64 size);

    // May throw std::bad_alloc, and then counts nothing.
    void add(qint64 begin, qint64 end);
    // True once enough has been let go since it last said so for a release of the disk's
    // blocks to be worth its calls.
    bool remove(qint64 begin, qint64 end) noexcept;

    // While held the whole file counts as in use: ranges still to be handed out, or read
    // otherwise than through leaves (the index in progress, the end shown before it).
    void holdWhole();
    void releaseWhole();

    // Sorted, the ones that touch or overlap merged.
    std::vector<FileSnapshot::Range> inUse() const;

private:
    const qint64 m_size;
    const qint64 m_releaseEvery;
    mutable std::mutex m_lock;                             // guards what follows
    std::map<std::pair<qint64, qint64>, qint64> m_leaves;  // leaves of each range
    int m_wholeHeld = 0;
    qint64 m_letGo = 0;  // bytes whose last leaf went since remove() last said so
};

}  // namespace fileio
