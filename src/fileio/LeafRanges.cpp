// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/LeafRanges.h"

#include <algorithm>

namespace fileio {

namespace {

// A pass over the ranges costs little next to freeing this much, and leaves at most this much
// taken on the disk for nothing.
constexpr qint64 kReleaseEvery = qint64(16) << 20;

}  // namespace

LeafRanges::LeafRanges(qint64 size)
    : m_size(size), m_releaseEvery(std::clamp<qint64>(size / 16, 1, kReleaseEvery)) {}

void LeafRanges::add(qint64 begin, qint64 end) {
    const std::lock_guard<std::mutex> locked(m_lock);
    ++m_leaves[{begin, end}];
}

bool LeafRanges::remove(qint64 begin, qint64 end) noexcept {
    const std::lock_guard<std::mutex> locked(m_lock);
    const auto found = m_leaves.find({begin, end});
    if (found == m_leaves.end() || --found->second > 0) {
        return false;
    }
    m_leaves.erase(found);
    m_letGo += end - begin;
    if (m_letGo < m_releaseEvery) {
        return false;
    }
    m_letGo = 0;
    return true;
}

void LeafRanges::holdWhole() {
    const std::lock_guard<std::mutex> locked(m_lock);
    ++m_wholeHeld;
}

void LeafRanges::releaseWhole() {
    const std::lock_guard<std::mutex> locked(m_lock);
    --m_wholeHeld;
}

std::vector<FileSnapshot::Range> LeafRanges::inUse() const {
    std::vector<FileSnapshot::Range> ranges;
    const std::lock_guard<std::mutex> locked(m_lock);
    if (m_wholeHeld > 0) {
        ranges.push_back({0, m_size});
        return ranges;
    }
    // Keyed by begin first: in order, so one pass merges them.
    for (const auto& [range, leaves] : m_leaves) {
        const auto [begin, end] = range;
        if (!ranges.empty() && begin <= ranges.back().offset + ranges.back().length) {
            FileSnapshot::Range& last = ranges.back();
            last.length = std::max(last.length, end - last.offset);
        } else {
            ranges.push_back({begin, end - begin});
        }
    }
    return ranges;
}

}  // namespace fileio
