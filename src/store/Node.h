// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <atomic>

#include "store/NodeRef.h"
#include "store/Summary.h"

// The tree behind Text: leaves hold units one or two bytes wide, inner nodes keep the summary
// of each child so a descent reads no child it does not enter.
namespace store::detail {

constexpr int kFanOut = 32;    // room in an inner node
constexpr int kMaxDepth = 64;  // enough even for the smallest test limits

// Sizes the tree keeps to; tests shrink them to get deep trees from short texts.
struct Limits {
    int maxChildren = kFanOut;
    int minChildren = 8;
    qsizetype leafBytes = 4064;
    // A stretch of Latin-1 at least this long gets a leaf of its own next to wide text.
    qsizetype narrowRun = 256;
};
extern Limits limits;

// Tests: this many more nodes are allocated, then one fails as if memory had run out; negative
// for never.
extern int allocationsBeforeFailure;
// Counts one allocation against that, throwing std::bad_alloc when it is the one to fail.
void countAllocation();

struct Node {
    std::atomic<int> refs{1};
    quint8 height = 0;      // 0 for a leaf
    bool wide = false;      // leaf units are char16_t
    bool external = false;  // an ExternalLeaf: the units are in a source, read on demand
    quint8 count = 0;       // children of an inner node
    Summary summary{};

    bool isLeaf() const { return height == 0; }
};

// Units follow the header in the same allocation.
struct Leaf : Node {
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    const char* latin1() const { return reinterpret_cast<const char*>(this + 1); }
    char16_t* utf16() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* utf16() const { return reinterpret_cast<const char16_t*>(this + 1); }
    char16_t at(qsizetype i) const { return wide ? utf16()[i] : char16_t(uchar(latin1()[i])); }
    qsizetype byteSize() const { return wide ? summary.length * 2 : summary.length; }
};

// Each child holds one reference, dropped with the node; sum[i] is child i's summary.
struct Inner : Node {
    Node* child[kFanOut];
    Summary sum[kFanOut];
};

// Narrow units to UTF-16; through uchar so bytes from 0x80 do not sign-extend.
inline char16_t* widen(const char* from, const char* to, char16_t* out) {
    while (from != to) {
        *out++ = char16_t(uchar(*from++));
    }
    return out;
}

inline const Leaf* asLeaf(const Node* n) {
    return static_cast<const Leaf*>(n);
}
inline const Inner* asInner(const Node* n) {
    return static_cast<const Inner*>(n);
}

NodeRef NodeRef::share(Node* borrowed) noexcept {
    if (borrowed) {
        borrowed->refs.fetch_add(1, std::memory_order_relaxed);
    }
    return NodeRef(borrowed);
}

// A leaf with room for `capacity` units; length 0, breaks not yet counted. Freed with
// std::free until it is final.
Leaf* allocateLeaf(bool wide, qsizetype capacity);
// Gives back unused room and counts the breaks: the leaf is final afterwards.
Leaf* finishLeaf(Leaf* leaf, qsizetype capacity);
// A new leaf with units [from, to) of `leaf`.
NodeRef leafRange(const Leaf* leaf, qsizetype from, qsizetype to);

// Takes a reference to each child, which the caller keeps holding.
NodeRef makeInner(Node* const* children, int count);
NodeRef makeInner(const NodeRef* children, int count);
// One node, or two under a new parent when there are too many children.
NodeRef fromChildren(Node* const* children, int count);
NodeRef fromChildren(const NodeRef* children, int count);

// Every function below borrows its arguments and returns a new reference (null when empty).
// The result is a valid tree whose root alone may have too few children.
NodeRef join(Node* a, Node* b);
NodeRef slice(Node* n, qsizetype from, qsizetype to);
// The root without single-child inner nodes on top.
NodeRef normalized(NodeRef n);

qsizetype countBreaks(const Leaf* leaf, qsizetype from, qsizetype to);
qsizetype countLineFeeds(const char* p, qsizetype n);
qsizetype countLineFeeds(const char16_t* p, qsizetype n);

}  // namespace store::detail
