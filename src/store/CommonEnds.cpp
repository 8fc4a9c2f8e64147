// SPDX-License-Identifier: GPL-3.0-or-later
// The common start and end of two texts, walked side by side over both trees.
#include <algorithm>
#include <limits>

#include "store/ExternalLeaf.h"
#include "store/Node.h"
#include "store/Text.h"

namespace store {

using namespace detail;

namespace {

// A position in a tree with the path to its leaf, for walking two texts side by side and
// stepping over a whole subtree they share. Forward, `pos` is the next unit to read and the
// leaf holds it; backward, `pos` is one past it and the leaf holds the unit before it.
struct Cursor {
    const Node* path[kPathDepth];
    int index[kPathDepth];
    qsizetype start[kPathDepth];
    int depth = 0;
    qsizetype pos = 0;
    bool atEnd = false;
    bool forward = true;

    Cursor(const Node* root, bool ahead) : forward(ahead) {
        if (!root) {
            atEnd = true;
            return;
        }
        path[0] = root;
        start[0] = 0;
        descend(0);
        pos = forward ? 0 : root->summary.length;
    }

    // The leaf's units, an external leaf's held by `pin`.
    const Leaf* leaf(NodeRef& pin) const { return readable(path[depth], pin); }
    qsizetype leafStart() const { return start[depth]; }

    // From path[d] down to the leaf at its first (forward) or last unit.
    void descend(int d) {
        while (!path[d]->isLeaf()) {
            const Inner* inner = asInner(path[d]);
            const int i = forward ? 0 : inner->count - 1;
            index[d] = i;
            path[d + 1] = inner->child[i];
            start[d + 1] =
                forward ? start[d] : start[d] + inner->summary.length - inner->sum[i].length;
            ++d;
        }
        depth = d;
    }

    // The highest level whose node begins (forward) or ends (backward) at pos, or -1.
    int topLevel() const {
        const qsizetype edge = forward ? start[depth] : start[depth] + path[depth]->summary.length;
        if (pos != edge) {
            return -1;
        }
        int level = depth;
        while (level > 0 &&
               index[level - 1] == (forward ? 0 : asInner(path[level - 1])->count - 1)) {
            --level;
        }
        return level;
    }

    // Steps over the node at `level`, which begins or ends at pos.
    void skip(int level) {
        pos = forward ? start[level] + path[level]->summary.length : start[level];
        int d = level - 1;
        while (d >= 0 && index[d] == (forward ? asInner(path[d])->count - 1 : 0)) {
            --d;
        }
        if (d < 0) {
            atEnd = true;
            return;
        }
        index[d] += forward ? 1 : -1;
        const Node* next = asInner(path[d])->child[index[d]];
        path[d + 1] = next;
        start[d + 1] = forward ? pos : pos - next->summary.length;
        descend(d + 1);
    }

    // Units readable in the current leaf from pos on (forward) or before pos (backward).
    qsizetype available() const {
        return forward ? start[depth] + path[depth]->summary.length - pos : pos - start[depth];
    }

    void advance(qsizetype n) {
        if (n == available()) {
            skip(depth);
        } else {
            pos += forward ? n : -n;
        }
    }
};

// The largest node both cursors stand at the edge of, no longer than `limit`.
bool skipShared(Cursor& a, Cursor& b, qsizetype limit, qsizetype& skipped) {
    const int la = a.topLevel();
    const int lb = b.topLevel();
    if (la < 0 || lb < 0) {
        return false;
    }
    for (int i = la; i <= a.depth; ++i) {
        if (a.path[i]->summary.length > limit) {
            continue;
        }
        for (int j = lb; j <= b.depth; ++j) {
            if (sameUnits(a.path[i], b.path[j])) {
                skipped = a.path[i]->summary.length;
                a.skip(i);
                b.skip(j);
                return true;
            }
        }
    }
    return false;
}

// Walks both cursors while their units agree, up to `limit`; `agreeing` counts how many of the
// `n` units the two leaves hold from the cursors on agree.
template <typename Agreeing>
qsizetype commonLength(Cursor& ca, Cursor& cb, qsizetype limit, Agreeing agreeing) {
    qsizetype common = 0;
    NodeRef pinA;
    NodeRef pinB;
    while (common < limit && !ca.atEnd && !cb.atEnd) {
        qsizetype skipped = 0;
        if (skipShared(ca, cb, limit - common, skipped)) {
            common += skipped;
            continue;
        }
        const Leaf* la = ca.leaf(pinA);
        const Leaf* lb = cb.leaf(pinB);
        const qsizetype ia = ca.pos - ca.leafStart();
        const qsizetype ib = cb.pos - cb.leafStart();
        const qsizetype n = std::min({ca.available(), cb.available(), limit - common});
        const qsizetype k = agreeing(la, ia, lb, ib, n);
        if (k < n) {
            return common + k;
        }
        common += n;
        ca.advance(n);
        cb.advance(n);
    }
    return common;
}

}  // namespace

qsizetype commonPrefixLength(const Text& a, const Text& b) {
    if (a.m_root.get() == b.m_root.get()) {
        return a.length();
    }
    Cursor ca(a.m_root.get(), true);
    Cursor cb(b.m_root.get(), true);
    return commonLength(
        ca, cb, std::numeric_limits<qsizetype>::max(),
        [](const Leaf* la, qsizetype ia, const Leaf* lb, qsizetype ib, qsizetype n) -> qsizetype {
            if (!la->wide && !lb->wide) {
                return std::mismatch(la->latin1() + ia, la->latin1() + ia + n, lb->latin1() + ib)
                           .first -
                       (la->latin1() + ia);
            }
            if (la->wide && lb->wide) {
                return std::mismatch(la->utf16() + ia, la->utf16() + ia + n, lb->utf16() + ib)
                           .first -
                       (la->utf16() + ia);
            }
            qsizetype k = 0;
            while (k < n && la->at(ia + k) == lb->at(ib + k)) {
                ++k;
            }
            return k;
        });
}

qsizetype commonSuffixLength(const Text& a, const Text& b, qsizetype maxLength) {
    maxLength = std::min({maxLength, a.length(), b.length()});
    if (maxLength <= 0) {
        return 0;
    }
    Cursor ca(a.m_root.get(), false);
    Cursor cb(b.m_root.get(), false);
    // Backward, each cursor's offset in its leaf is one past the units it compares.
    return commonLength(
        ca, cb, maxLength,
        [](const Leaf* la, qsizetype ea, const Leaf* lb, qsizetype eb, qsizetype n) {
            qsizetype k = 0;
            while (k < n && la->at(ea - 1 - k) == lb->at(eb - 1 - k)) {
                ++k;
            }
            return k;
        });
}

}  // namespace store
