// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Node.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "store/ExternalLeaf.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store::detail {

// Builds, joins and cuts the reference-counted tree that holds a text, with units in leaves and a
// length and break summary for each child in inner nodes. join() and slice() leave their inputs
// unchanged and share whole subtrees with the result, so older trees stay valid. slice() trims the
// children at both edges and glues the pieces with join(); join() descends along the seam and
// passes the new child list to fromChildren(), which adds a level when there are too many.
// makeInnerOf() takes the references and adds up the summaries, while NodeRef::drop() gives the
// references back.
Limits limits;
// Negative means no simulated failure.
int allocationsBeforeFailure = -1;

void countAllocation() {
    // Starting from 2, two allocations pass and the third throws, leaving the counter at -1, so
    // later ones succeed again. The first test keeps a negative counter from moving.
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) {
        throw std::bad_alloc();
    }
}

void NodeRef::drop(Node* n) noexcept {
    // The sole holder frees without the atomic step: nobody else can reach the node.
    if (n->refs.load(std::memory_order_acquire) != 1 &&
        n->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    if (n->isLeaf()) {
        // External leaves come from new and own a source reference; in-memory leaves are one
        // malloc block with the units behind the header, so they go back through free.
        if (Q_UNLIKELY(n->external)) {
            destroyExternal(n);
        } else {
            std::free(n);
        }
        return;
    }
    Inner* inner = static_cast<Inner*>(n);
    // The children's counts are spread over the whole text: fetch them all at once.
    for (int i = 0; i < inner->count; ++i) {
        __builtin_prefetch(inner->child[i], 1);
    }
    for (int i = 0; i < inner->count; ++i) {
        // Gives up this node's reference to the child; a child shared with another tree survives.
        // The recursion is as deep as the tree is high.
        drop(inner->child[i]);
    }
    delete inner;
}

Leaf* allocateLeaf(bool wide, qsizetype capacity) {
    countAllocation();
    // Capacity is in units: 10 units take 10 bytes narrow or 20 wide, after the header. The caller
    // fills in the units and the summary.
    void* memory = std::malloc(sizeof(Leaf) + size_t(capacity) * (wide ? 2 : 1));
    if (!memory) {
        throw std::bad_alloc();
    }
    Leaf* leaf = new (memory) Leaf;
    leaf->wide = wide;
    return leaf;
}

// Counted sixteen bytes or eight units at a time into lane counters, summed before they can
// overflow; no popcount, which the baseline x86-64 lacks.
qsizetype countLineFeeds(const char* p, qsizetype n) {
    qsizetype count = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (n >= 16) {
        __m128i lanes = _mm_setzero_si128();
        // A byte lane gains at most one per block, so 255 blocks is the most it can hold. For 5000
        // bytes the rounds take 255 and 57 blocks, leaving 8 bytes for std::count.
        const qsizetype blocks = std::min<qsizetype>(n / 16, 255);
        for (qsizetype b = 0; b < blocks; ++b, p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // A match compares as all ones, which is -1, so subtracting it adds one to the lane.
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, lf));
        }
        // Adds the lanes in two groups of eight. A group reaches at most 8 * 255 = 2040, so
        // reading 16 bits of the upper sum is enough.
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        n -= blocks * 16;
    }
#endif
    // Counts the tail, or the whole range where SSE2 is absent.
    return count + std::count(p, p + n, '\n');
}

qsizetype countLineFeeds(const char16_t* p, qsizetype n) {
    qsizetype count = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16('\n');
    while (n >= 8) {
        __m128i lanes = _mm_setzero_si128();
        // The multiply-add below reads lanes as signed 16-bit numbers, hence 32767 and not 65535.
        const qsizetype blocks = std::min<qsizetype>(n / 8, 32767);
        for (qsizetype b = 0; b < blocks; ++b, p += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(units, lf));
        }
        // Pairs of lanes into four 32-bit sums, then across.
        __m128i sums = _mm_madd_epi16(lanes, _mm_set1_epi16(1));
        // Adds the other half, then the neighbour, so the lowest lane ends up with the sum of all
        // four.
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
        count += _mm_cvtsi128_si32(sums);
        n -= blocks * 8;
    }
#endif
    return count + std::count(p, p + n, u'\n');
}

qsizetype countBreaks(const Leaf* leaf, qsizetype from, qsizetype to) {
    if (leaf->wide) {
        return countLineFeeds(leaf->utf16() + from, to - from);
    }
    return countLineFeeds(leaf->latin1() + from, to - from);
}

// The caller has written the units and set summary.length; capacity is what was allocated. It must
// continue with the returned pointer, as realloc may give a different one.
Leaf* finishLeaf(Leaf* leaf, qsizetype capacity) {
    if (leaf->summary.length < capacity) {
        // Shrinking in place: realloc keeps the block, the header stays valid.
        void* memory = std::realloc(leaf, sizeof(Leaf) + size_t(leaf->byteSize()));
        // If realloc fails the old block is still valid, just larger than needed.
        if (memory) {
            leaf = static_cast<Leaf*>(memory);
        }
    }
    leaf->summary.breaks = countBreaks(leaf, 0, leaf->summary.length);
    return leaf;
}

NodeRef leafRange(const Leaf* leaf, qsizetype from, qsizetype to) {
    const qsizetype size = to - from;
    bool wide = leaf->wide;
    // A piece cut from a wide leaf may hold nothing above 255, and then takes half the bytes.
    if (wide &&
        std::all_of(leaf->utf16() + from, leaf->utf16() + to, [](char16_t c) { return c < 256; })) {
        wide = false;
    }
    NodeRef ref(allocateLeaf(wide, size));
    Leaf* result = static_cast<Leaf*>(ref.get());
    if (!leaf->wide) {
        std::memcpy(result->bytes(), leaf->latin1() + from, size_t(size));
    } else if (wide) {
        std::memcpy(result->bytes(), leaf->utf16() + from, size_t(size) * 2);
    } else {
        std::copy(leaf->utf16() + from, leaf->utf16() + to, result->bytes());
    }
    result->summary = {size, countBreaks(result, 0, size)};
    return ref;
}

namespace {

// The two overloads let one template accept arrays of plain pointers and of NodeRefs.
Node* raw(Node* n) {
    return n;
}
Node* raw(const NodeRef& n) {
    return n.get();
}

template <typename Child>
NodeRef makeInnerOf(const Child* children, int count) {
    countAllocation();
    Inner* inner = new Inner;
    // The height comes from the first child, so count must be at least 1 and the children must
    // share one height.
    inner->height = quint8(raw(children[0])->height + 1);
    inner->count = quint8(count);
    for (int i = 0; i < count; ++i) {
        __builtin_prefetch(raw(children[i]), 1);
    }
    for (int i = 0; i < count; ++i) {
        Node* c = raw(children[i]);
        // Takes a new reference and leaves it in the raw slot, where drop() later gives it back.
        // The caller keeps its own references.
        inner->child[i] = NodeRef::share(c).release();
        inner->sum[i] = c->summary;
        inner->summary += c->summary;
    }
    return NodeRef(inner);
}

template <typename Child>
NodeRef fromChildrenOf(const Child* children, int count) {
    if (count <= limits.maxChildren) {
        return makeInnerOf(children, count);
    }
    // With a limit of 8, nine children become nodes of 4 and 5 under a new root, one level higher.
    // Each half must fit in a node.
    const int half = count / 2;
    const NodeRef parts[2] = {makeInnerOf(children, half),
                              makeInnerOf(children + half, count - half)};
    return makeInnerOf(parts, 2);
}

}  // namespace

NodeRef makeInner(Node* const* children, int count) {
    return makeInnerOf(children, count);
}
NodeRef makeInner(const NodeRef* children, int count) {
    return makeInnerOf(children, count);
}
NodeRef fromChildren(Node* const* children, int count) {
    return fromChildrenOf(children, count);
}
NodeRef fromChildren(const NodeRef* children, int count) {
    return fromChildrenOf(children, count);
}

namespace {

// wide must be true if either part is wide, because units are not narrowed here.
NodeRef concatenated(const Leaf* a, const Leaf* b, bool wide) {
    NodeRef ref(allocateLeaf(wide, a->summary.length + b->summary.length));
    Leaf* result = static_cast<Leaf*>(ref.get());
    char* out = result->bytes();
    for (const Leaf* part : {a, b}) {
        if (part->wide == wide) {
            // Equal kinds copy as bytes; byteSize() covers both unit widths.
            std::memcpy(out, part->latin1(), size_t(part->byteSize()));
            out += part->byteSize();
        } else {
            // Only a narrow part goes into a wide leaf.
            char16_t* wideOut = reinterpret_cast<char16_t*>(out);
            widen(part->latin1(), part->latin1() + part->summary.length, wideOut);
            out += part->summary.length * 2;
        }
    }
    result->summary = a->summary + b->summary;
    return ref;
}

// Two neighbouring leaves become one when they fit, or share their units evenly when one
// of them is so small that it would only cost memory on its own.
NodeRef joinLeaves(const Leaf* a, const Leaf* b) {
    if (a->external || b->external) {
        // Merging would mean reading the source, so an external leaf goes under the new node
        // whole.
        Node* pair[2] = {const_cast<Leaf*>(a), const_cast<Leaf*>(b)};
        return makeInner(pair, 2);
    }
    const qsizetype total = a->summary.length + b->summary.length;
    if (a->wide == b->wide) {
        const qsizetype unitBytes = a->wide ? 2 : 1;
        if (total * unitBytes <= limits.leafBytes) {
            return concatenated(a, b, a->wide);
        }
        // Say leafBytes is 4096 and both leaves are wide: 2048 units fit and a quarter is 512.
        // Leaves of 2000 and 100 units do not fit together, but 100 is below 512, so they become
        // two of 1050.
        const qsizetype quarter = limits.leafBytes / unitBytes / 4;
        if (a->summary.length < quarter || b->summary.length < quarter) {
            NodeRef whole = concatenated(a, b, a->wide);
            const Leaf* units = asLeaf(whole.get());
            const NodeRef parts[2] = {leafRange(units, 0, total / 2),
                                      leafRange(units, total / 2, total)};
            // Frees the combined copy as soon as both halves exist.
            whole = NodeRef();
            return makeInner(parts, 2);
        }
    } else {
        const Leaf* narrow = a->wide ? b : a;
        // A short narrow run is widened into its neighbour if the result fits at two bytes a unit;
        // a longer one keeps its one-byte form in a leaf of its own.
        if (narrow->summary.length < limits.narrowRun && total * 2 <= limits.leafBytes) {
            return concatenated(a, b, true);
        }
    }
    Node* pair[2] = {const_cast<Leaf*>(a), const_cast<Leaf*>(b)};
    return makeInner(pair, 2);
}

// Children of `r` as they go into a node one level above r's height or r's own.
int appendJoined(Node** out, Node* r, int parentHeight) {
    if (r->height == parentHeight - 1) {
        out[0] = r;
        return 1;
    }
    const Inner* inner = asInner(r);
    std::copy(inner->child, inner->child + inner->count, out);
    return inner->count;
}

}  // namespace

NodeRef join(Node* a, Node* b) {
    if (!a || a->summary.length == 0) {
        return NodeRef::share(b);
    }
    if (!b || b->summary.length == 0) {
        return NodeRef::share(a);
    }
    if (a->height == 0 && b->height == 0) {
        return joinLeaves(asLeaf(a), asLeaf(b));
    }
    Node* kids[2 * kFanOut + 2];
    int n = 0;
    // Declared outside the branches because kids may point to r or its children until
    // fromChildren() has taken its own references.
    NodeRef r;
    if (a->height == b->height) {
        // The seam is joined too, so small leaves on either side meet and merge.
        const Inner* ia = asInner(a);
        const Inner* ib = asInner(b);
        r = join(ia->child[ia->count - 1], ib->child[0]);
        n = int(std::copy(ia->child, ia->child + ia->count - 1, kids) - kids);
        n += appendJoined(kids + n, r.get(), a->height);
        n = int(std::copy(ib->child + 1, ib->child + ib->count, kids + n) - kids);
    } else if (a->height > b->height) {
        const Inner* ia = asInner(a);
        // Descends the taller tree's near edge until the heights match. Joining heights 3 and 1
        // recurses with 2 and 1, then with 1 and 1, and the rest of the tall tree is shared.
        r = join(ia->child[ia->count - 1], b);
        n = int(std::copy(ia->child, ia->child + ia->count - 1, kids) - kids);
        n += appendJoined(kids + n, r.get(), a->height);
    } else {
        const Inner* ib = asInner(b);
        r = join(a, ib->child[0]);
        n = appendJoined(kids, r.get(), b->height);
        n = int(std::copy(ib->child + 1, ib->child + ib->count, kids + n) - kids);
    }
    return fromChildren(kids, n);
}

NodeRef slice(Node* n, qsizetype from, qsizetype to) {
    // Out-of-range bounds are clamped; a null node or an empty range yields a null reference.
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, n ? n->summary.length : 0);
    if (from >= to) {
        return NodeRef();
    }
    if (from == 0 && to == n->summary.length) {
        return NodeRef::share(n);
    }
    if (n->isLeaf()) {
        return n->external ? materialized(n, from, to) : leafRange(asLeaf(n), from, to);
    }
    const Inner* inner = asInner(n);
    int first = 0;
    qsizetype firstStart = 0;
    // A child ending exactly at from is skipped, while the loop for last stops at a child ending
    // exactly at to. With lengths 10, 20, 30 and the range [10, 30), both pick the second child,
    // which is then shared whole.
    while (firstStart + inner->sum[first].length <= from) {
        firstStart += inner->sum[first++].length;
    }
    int last = first;
    qsizetype lastStart = firstStart;
    while (lastStart + inner->sum[last].length < to) {
        lastStart += inner->sum[last++].length;
    }
    if (first == last) {
        return slice(inner->child[first], from - firstStart, to - firstStart);
    }
    // With lengths 10, 20, 30 and the range [5, 40), left is [5, 10) of the first child, middle is
    // the second, and right is [0, 10) of the third.
    const NodeRef left = slice(inner->child[first], from - firstStart, inner->sum[first].length);
    const NodeRef right = slice(inner->child[last], 0, to - lastStart);
    const NodeRef middle =
        last - first > 1 ? makeInner(inner->child + first + 1, last - first - 1) : NodeRef();
    // The pieces can differ in height and middle can be null; join() handles both.
    const NodeRef leftMiddle = join(left.get(), middle.get());
    return join(leftMiddle.get(), right.get());
}

// slice() can wrap one middle child in a node of its own. Such levels at the root are peeled off
// until a leaf or a node with several children remains.
NodeRef normalized(NodeRef n) {
    while (n && !n->isLeaf() && n->count == 1) {
        n = NodeRef::share(asInner(n.get())->child[0]);
    }
    return n;
}

}  // namespace store::detail
