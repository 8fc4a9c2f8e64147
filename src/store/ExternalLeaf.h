// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "store/ExternalSource.h"
#include "store/Node.h"

namespace store {
class Text;
}

// Leaves whose units stay in an ExternalSource. Readers see them through an ordinary Leaf
// decoded into the cache and pinned by a reference they hold, so every leaf loop stays as it is.
namespace store::detail {

struct ExternalLeaf : Node {
    std::shared_ptr<const ExternalSource> source;
    qint64 begin = 0;
    qint64 end = 0;
};

inline const ExternalLeaf* asExternal(const Node* n) {
    return static_cast<const ExternalLeaf*>(n);
}

NodeRef makeExternal(std::shared_ptr<const ExternalSource> source, qint64 begin, qint64 end,
                     Summary summary);
// Frees an external leaf once its last reference is gone.
void destroyExternal(Node* n) noexcept;

// The units of external leaf `n` as an in-memory leaf (wider than the tree's limit, maybe),
// which `pin` keeps alive.
const Leaf* decoded(const Node* n, NodeRef& pin);
// Any leaf as one whose units can be read: in-memory leaves as they are.
inline const Leaf* readable(const Node* n, NodeRef& pin) {
    return Q_LIKELY(!n->external) ? asLeaf(n) : decoded(n, pin);
}

// Units [from, to) of external leaf `n` as in-memory leaves under one root.
NodeRef materialized(const Node* n, qsizetype from, qsizetype to);

// The same node, or two external leaves of one source and range: equal without reading them.
inline bool sameUnits(const Node* a, const Node* b) {
    if (a == b) {
        return true;
    }
    if (!a->external || !b->external) {
        return false;
    }
    const ExternalLeaf* x = asExternal(a);
    const ExternalLeaf* y = asExternal(b);
    return x->source == y->source && x->begin == y->begin && x->end == y->end &&
           x->summary == y->summary;
}

// Within external leaf `n`: the local offset just past its k-th break (its end when a failed
// read lost the break), and the breaks before local offset `local` (kept within its summary).
qsizetype externalLineStart(const Node* n, qsizetype k);
qsizetype externalBreaksBefore(const Node* n, qsizetype local);

// A text's root, for the store's own code and its tests.
struct TextAccess {
    static const Node* root(const Text& t);
    static NodeRef take(Text t);
    static Text make(NodeRef root);
};

}  // namespace store::detail
