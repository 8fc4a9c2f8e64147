// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/TextBuilder.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "store/Node.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store {

using namespace detail;

namespace {

// Leaves and nodes are built three quarters full, so typing into a loaded text splits
// nothing for a good while; leaves are trimmed to their units, so this costs no memory.
qsizetype roomy(qsizetype limit) {
    return std::max<qsizetype>(1, limit - limit / 4);
}

}  // namespace

TextBuilder::TextBuilder() = default;

TextBuilder::~TextBuilder() {
    std::free(m_pending);
}

void TextBuilder::startPending(bool wide) {
    m_capacity = roomy(wide ? limits.leafBytes / 2 : limits.leafBytes);
    m_pending = allocateLeaf(wide, m_capacity);
    m_narrowTail = 0;
}

void TextBuilder::flushPending() {
    if (!m_pending) {
        return;
    }
    // Taken first: from here on the leaf is the levels' to free, not the builder's.
    Leaf* leaf = std::exchange(m_pending, nullptr);
    m_narrowTail = 0;
    if (leaf->summary.length == 0) {
        std::free(leaf);
    } else {
        pushFinished(leaf, m_capacity);
    }
}

void TextBuilder::pushFinished(Leaf* leaf, qsizetype capacity) {
    m_lastWide = leaf->wide;
    NodeRef node(finishLeaf(leaf, capacity));
    m_done += node->summary;
    push(0, std::move(node));
}

// A short narrow stretch before wide text goes into the wide leaf: a leaf of its own would
// cost more than it saves.
void TextBuilder::widenPending() {
    Leaf* narrow = m_pending;
    startPending(true);
    widen(narrow->latin1(), narrow->latin1() + narrow->summary.length, m_pending->utf16());
    m_pending->summary.length = narrow->summary.length;
    m_narrowTail = narrow->summary.length;
    std::free(narrow);
}

// Wide units come next: a short narrow pending leaf is widened, else a wide one started.
void TextBuilder::startWide() {
    if (m_pending && m_pending->summary.length < limits.narrowRun &&
        m_pending->summary.length < limits.leafBytes / 2) {
        widenPending();
    } else {
        flushPending();
        startPending(true);
    }
}

// The narrow units at the end of the wide pending leaf start a narrow leaf.
void TextBuilder::splitNarrowTail() {
    Leaf* wide = m_pending;
    const qsizetype tail = m_narrowTail;
    const qsizetype wideCapacity = m_capacity;
    startPending(false);
    const qsizetype length = wide->summary.length;
    std::copy(wide->utf16() + length - tail, wide->utf16() + length, m_pending->bytes());
    m_pending->summary.length = tail;
    wide->summary.length -= tail;
    if (wide->summary.length == 0) {
        std::free(wide);
    } else {
        pushFinished(wide, wideCapacity);
    }
}

void TextBuilder::appendLatin1(const char* data, qsizetype size) {
    while (size > 0) {
        if (m_pending && m_pending->wide) {
            if (m_narrowTail + size >= limits.narrowRun) {
                splitNarrowTail();
                continue;
            }
            const qsizetype k = std::min(size, m_capacity - m_pending->summary.length);
            char16_t* out = m_pending->utf16() + m_pending->summary.length;
            for (qsizetype i = 0; i < k; ++i) {
                out[i] = char16_t(uchar(data[i]));
            }
            m_pending->summary.length += k;
            m_narrowTail += k;
            data += k;
            size -= k;
        } else {
            if (!m_pending) {
                startPending(false);
            }
            const qsizetype k = std::min(size, m_capacity - m_pending->summary.length);
            std::memcpy(m_pending->bytes() + m_pending->summary.length, data, size_t(k));
            m_pending->summary.length += k;
            data += k;
            size -= k;
        }
        if (m_pending->summary.length == m_capacity) {
            flushPending();
        }
    }
}

void TextBuilder::append(QStringView s) {
    const char16_t* p = s.utf16();
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        if (!m_pending || !m_pending->wide) {
            qsizetype j = i;
            while (j < n && p[j] < 256) {
                ++j;
            }
            if (j > i) {
                // Narrowed a block at a time so a long ASCII run costs a copy, not a call per unit.
                char block[1024];
                while (i < j) {
                    const qsizetype k = std::min<qsizetype>(j - i, sizeof block);
                    std::copy(p + i, p + i + k, block);
                    appendLatin1(block, k);
                    i += k;
                }
                continue;
            }
            startWide();
        }
        Leaf* leaf = m_pending;
        char16_t* out = leaf->utf16();
        i += appendWideGroups(p + i, n - i);
        if (m_pending != leaf) {
            continue;
        }
        while (i < n && leaf->summary.length < m_capacity) {
            const char16_t c = p[i];
            out[leaf->summary.length++] = c;
            ++i;
            if (c >= 256) {
                m_narrowTail = 0;
            } else if (++m_narrowTail >= limits.narrowRun) {
                splitNarrowTail();
                break;
            }
        }
        if (m_pending == leaf && leaf->summary.length == m_capacity) {
            flushPending();
        }
    }
}

// Eight units at a time into the wide pending leaf, the narrow tail kept in step: a group all
// below 256 lengthens it, any other group ends it at its last wide unit. Stops before a group
// that would not fit, and after one that makes the tail long enough for a leaf of its own.
qsizetype TextBuilder::appendWideGroups(const char16_t* p, qsizetype n) {
    qsizetype i = 0;
#if defined(__SSE2__)
    Leaf* leaf = m_pending;
    const __m128i high = _mm_set1_epi16(short(0xFF00));
    while (n - i >= 8 && m_capacity - leaf->summary.length >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(leaf->utf16() + leaf->summary.length), units);
        leaf->summary.length += 8;
        i += 8;
        // Two bits per unit that is below 256.
        const uint narrow = uint(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128())));
        if (narrow == 0xFFFF) {
            m_narrowTail += 8;
        } else {
            const int lastWide = 31 - int(qCountLeadingZeroBits(quint32(~narrow & 0xFFFF)));
            m_narrowTail = (15 - lastWide) / 2;
        }
        if (m_narrowTail >= limits.narrowRun) {
            splitNarrowTail();
            break;
        }
    }
#else
    Q_UNUSED(p);
    Q_UNUSED(n);
#endif
    return i;
}

void TextBuilder::append(const Text& t, qsizetype offset, qsizetype length) {
    offset = std::clamp<qsizetype>(offset, 0, t.length());
    length = std::clamp<qsizetype>(length, 0, t.length() - offset);
    if (length == 0) {
        return;
    }
    if (length < 4 * limits.leafBytes) {
        Text::ForwardIterator it = t.spansFrom(offset);
        Span span;
        qsizetype left = length;
        while (left > 0 && it.next(span)) {
            const qsizetype k = std::min(left, span.size);
            if (span.isLatin1()) {
                appendLatin1(span.latin1, k);
            } else {
                append(QStringView(span.utf16, k));
            }
            left -= k;
        }
        return;
    }
    const NodeRef bottom = takeLevels();
    const NodeRef before = join(m_prefix.get(), bottom.get());
    const NodeRef piece = slice(t.m_root.get(), offset, offset + length);
    m_prefix = join(before.get(), piece.get());
    m_done += piece->summary;
}

TextBuilder::WideRoom TextBuilder::wideRoom(qsizetype wanted) {
    if (!m_pending || !m_pending->wide) {
        startWide();
    } else if (m_capacity - m_pending->summary.length < std::min(wanted, m_capacity / 2)) {
        // The few units left would go one at a time: the next leaf takes them.
        flushPending();
        startPending(true);
    }
    const qsizetype length = m_pending->summary.length;
    return {m_pending->utf16() + length, m_capacity - length, m_narrowTail, limits.narrowRun};
}

void TextBuilder::wroteWide(qsizetype count, qsizetype narrowTail) {
    Q_ASSERT(m_pending && m_pending->wide && m_pending->summary.length + count <= m_capacity);
    m_pending->summary.length += count;
    m_narrowTail = narrowTail;
    if (m_narrowTail >= limits.narrowRun) {
        splitNarrowTail();
    } else if (m_pending->summary.length == m_capacity) {
        flushPending();
    }
}

bool TextBuilder::endsWide() const {
    return m_pending ? m_pending->wide : m_lastWide;
}

qsizetype TextBuilder::length() const {
    return m_done.length + (m_pending ? m_pending->summary.length : 0);
}

qsizetype TextBuilder::breaks() const {
    return m_done.breaks + (m_pending ? countBreaks(m_pending, 0, m_pending->summary.length) : 0);
}

void TextBuilder::push(int level, NodeRef node) {
    if (int(m_levels.size()) <= level) {
        m_levels.resize(size_t(level) + 1);
    }
    std::vector<NodeRef>& nodes = m_levels[size_t(level)];
    nodes.push_back(std::move(node));
    // Enough are kept back that the last node of the level never has too few children.
    const int fill = int(roomy(limits.maxChildren));
    if (int(nodes.size()) == fill + limits.minChildren) {
        NodeRef parent = makeInner(nodes.data(), fill);
        nodes.erase(nodes.begin(), nodes.begin() + fill);
        push(level + 1, std::move(parent));
    }
}

NodeRef TextBuilder::takeLevels() {
    flushPending();
    NodeRef result;
    for (size_t h = 0; h < m_levels.size(); ++h) {
        // Taken out: pushing above may grow m_levels.
        std::vector<NodeRef> nodes = std::move(m_levels[h]);
        m_levels[h].clear();
        const bool above = std::any_of(m_levels.begin() + qsizetype(h) + 1, m_levels.end(),
                                       [](const std::vector<NodeRef>& v) { return !v.empty(); });
        const int count = int(nodes.size());
        if (!above) {
            if (count == 1) {
                result = std::move(nodes[0]);
            } else if (count > 0) {
                result = fromChildren(nodes.data(), count);
            }
            break;
        }
        if (count == 0) {
            continue;
        }
        if (count <= limits.maxChildren) {
            push(int(h) + 1, makeInner(nodes.data(), count));
        } else {
            push(int(h) + 1, makeInner(nodes.data(), count / 2));
            push(int(h) + 1, makeInner(nodes.data() + count / 2, count - count / 2));
        }
    }
    m_levels.clear();
    return result;
}

Text TextBuilder::finish() {
    NodeRef bottom = takeLevels();
    NodeRef root = join(m_prefix.get(), bottom.get());
    m_prefix = NodeRef();
    bottom = NodeRef();
    m_done = Summary();
    m_lastWide = false;
    return Text(normalized(std::move(root)));
}

}  // namespace store
