// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Text.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "store/Edit.h"
#include "store/ExternalLeaf.h"
#include "store/Node.h"
#include "store/TextBuilder.h"

namespace store {

using namespace detail;

namespace {

// The child of `inner` holding `offset`, and the offset where that child starts. An offset at
// a seam goes to the right child; the last child takes the end.
int childAt(const Inner* inner, qsizetype offset, qsizetype& start) {
    // `start` comes in as the offset where `inner` begins and is moved along past each skipped
    // child. With children of 10, 5 and 7 units from 0, offset 10 gives child 1 at 10, and offset
    // 22, the end, gives child 2 at 15.
    int i = 0;
    while (i < inner->count - 1 && start + inner->sum[i].length <= offset) {
        start += inner->sum[i++].length;
    }
    return i;
}

// The same with a seam going to the left child.
int childEndingAt(const Inner* inner, qsizetype offset, qsizetype& start) {
    // The strict comparison is the one difference: with children of 10 and 5 units, offset 10
    // stays in child 0 and offset 11 goes to child 1.
    int i = 0;
    while (i < inner->count - 1 && start + inner->sum[i].length < offset) {
        start += inner->sum[i++].length;
    }
    return i;
}

// Records the path from `root` to the leaf `pick` leads to; returns the leaf's depth.
int descendPath(const Node* root, qsizetype offset,
                int (*pick)(const Inner*, qsizetype, qsizetype&), const Node** path, int* index,
                qsizetype& leafStart) {
    const Node* n = root;
    leafStart = 0;
    int depth = 0;
    path[0] = n;
    while (!n->isLeaf()) {
        // `pick` adds to `leafStart` at each level, so `offset` stays a document offset all the
        // way down. `index[d]` is the child taken out of `path[d]`, and the leaf itself has no
        // index entry.
        index[depth] = pick(asInner(n), offset, leafStart);
        n = asInner(n)->child[index[depth]];
        path[++depth] = n;
    }
    return depth;
}

// An external leaf's units, pinned among the iterator's last two.
const Leaf* pinned(const Node* n, Text (&pins)[2]) {
    NodeRef pin;
    const Leaf* leaf = decoded(n, pin);
    // Move assignment of a Text swaps, so the oldest pin goes to `pins[0]` here and then into the
    // temporary of the next statement, which drops it. The leaf given before this one stays pinned
    // in `pins[1]`.
    pins[1] = std::move(pins[0]);
    pins[0] = TextAccess::make(std::move(pin));
    return leaf;
}

}  // namespace

Text::Text(NodeRef root) : m_root(std::move(root)) {}
Text::Text(const Text& other) : m_root(NodeRef::share(other.m_root.get())) {}
Text::Text(Text&& other) noexcept = default;
Text& Text::operator=(const Text& other) {
    // The new reference is taken before the old one is dropped, so assigning a text to itself
    // never lets the count reach zero.
    m_root = NodeRef::share(other.m_root.get());
    return *this;
}
Text& Text::operator=(Text&& other) noexcept {
    // The old tree passes to `other` and lives until that is destroyed or assigned to.
    m_root.swap(other.m_root);
    return *this;
}
Text::~Text() = default;

Text Text::fromString(QStringView s) {
    TextBuilder builder;
    builder.append(s);
    return builder.finish();
}

qsizetype Text::length() const {
    return m_root ? m_root->summary.length : 0;
}

char16_t Text::at(qsizetype offset) const {
    // This also catches the empty text, whose root is null, so the descent below always has a node
    // to start from.
    if (offset < 0 || offset >= length()) {
        return 0;
    }
    const Node* n = m_root.get();
    qsizetype start = 0;
    while (!n->isLeaf()) {
        n = asInner(n)->child[childAt(asInner(n), offset, start)];
    }
    if (Q_UNLIKELY(n->external)) {
        NodeRef pin;
        // The unit is read before `pin` goes out of scope and gives up the decoded leaf.
        return decoded(n, pin)->at(offset - start);
    }
    return asLeaf(n)->at(offset - start);
}

QString Text::mid(qsizetype offset, qsizetype count) const {
    offset = std::clamp<qsizetype>(offset, 0, length());
    // Clamped after `offset`, on which its upper bound depends: in a text of 10 units, mid(8, 5)
    // gives 2 units. A negative offset becomes 0 without shortening the count.
    count = std::clamp<qsizetype>(count, 0, length() - offset);
    QString result(count, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    ForwardIterator it = spansFrom(offset);
    Span span;
    // `count` is tested first, so no further leaf is fetched, or decoded if external, once the
    // result is full.
    while (count > 0 && it.next(span)) {
        const qsizetype k = std::min(count, span.size);
        if (span.isLatin1()) {
            widen(span.latin1, span.latin1 + k, out);
        } else {
            std::memcpy(out, span.utf16, size_t(k) * 2);
        }
        out += k;
        count -= k;
    }
    return result;
}

QString Text::toString() const {
    return mid(0, length());
}

namespace {

// `leaf` with `removed` units at `local` replaced by `inserted`, which fits its width.
NodeRef editedLeaf(const Leaf* leaf, qsizetype local, qsizetype removed, QStringView inserted) {
    const qsizetype length = leaf->summary.length;
    const qsizetype newLength = length - removed + inserted.size();
    // Allocated at the exact size, so there is no room to give back, and the summary is filled in
    // below instead of by finishLeaf.
    NodeRef ref(allocateLeaf(leaf->wide, newLength));
    Leaf* changed = static_cast<Leaf*>(ref.get());
    if (leaf->wide) {
        char16_t* out = changed->utf16();
        out = std::copy(leaf->utf16(), leaf->utf16() + local, out);
        out = std::copy(inserted.utf16(), inserted.utf16() + inserted.size(), out);
        std::copy(leaf->utf16() + local + removed, leaf->utf16() + length, out);
    } else {
        char* out = changed->bytes();
        out = std::copy(leaf->latin1(), leaf->latin1() + local, out);
        // Each unit is cut to one byte here, so the caller must have made sure that all of them
        // are below 256.
        out = std::copy(inserted.utf16(), inserted.utf16() + inserted.size(), out);
        std::copy(leaf->latin1() + local + removed, leaf->latin1() + length, out);
    }
    // Only the removed and the inserted units are scanned for breaks: a leaf with 5 that loses 2
    // and gains 1 ends up with 4.
    changed->summary = {
        newLength, leaf->summary.breaks - countBreaks(leaf, local, local + removed) +
                       std::count(inserted.utf16(), inserted.utf16() + inserted.size(), u'\n')};
    return ref;
}

// The root above `path` once the node at its bottom gave way to `carry` (one node, or two
// after a split): every node on the path is copied with the new child in place.
NodeRef rebuiltPath(const Inner* const* path, const int* index, int depth, NodeRef (&carry)[2]) {
    // Works from the leaf's parent up to the root, since each new parent becomes what the level
    // above has to take in.
    for (int d = depth - 1; d >= 0; --d) {
        const Inner* parent = path[d];
        const int i = index[d];
        // One place more than a node holds, because one child may give way to two. These are
        // borrowed pointers; makeInner takes its own references.
        Node* kids[kFanOut + 1];
        int count = int(std::copy(parent->child, parent->child + i, kids) - kids);
        for (const NodeRef& c : carry) {
            if (c) {
                kids[count++] = c.get();
            }
        }
        count = int(std::copy(parent->child + i + 1, parent->child + parent->count, kids + count) -
                    kids);
        NodeRef made[2];
        // The number of children never falls here, as one goes and one or two come. A full node of
        // 32 that gains one is split into 16 and 17.
        if (count <= limits.maxChildren) {
            made[0] = makeInner(kids, count);
        } else {
            made[0] = makeInner(kids, count / 2);
            made[1] = makeInner(kids + count / 2, count - count / 2);
        }
        // The new parents hold the carried nodes now.
        carry[0] = std::move(made[0]);
        carry[1] = std::move(made[1]);
    }
    // The tree grows a level only when a split reaches the top. With `depth` 0 the loop does
    // nothing, and a root leaf that was split gets its first parent here.
    return carry[1] ? makeInner(carry, 2) : std::move(carry[0]);
}

}  // namespace

Text Text::replaced(qsizetype offset, qsizetype removed, QStringView inserted) const {
    const Edit edit = Edit{offset, removed, inserted.size()}.within(length());
    if (edit.isEmpty()) {
        // The result shares this text's root, so sharesRootWith() holds between the two.
        return *this;
    }
    if (!m_root || edit.removed == length()) {
        return fromString(inserted);
    }
    // Typing and small edits inside one leaf copy that leaf and the path above it.
    const Inner* path[kPathDepth];
    int index[kPathDepth];
    int depth = 0;
    const Node* n = m_root.get();
    qsizetype start = 0;
    while (!n->isLeaf()) {
        path[depth] = asInner(n);
        // At a seam the left leaf is taken, so text inserted at the end of a leaf extends that
        // leaf.
        index[depth] = childEndingAt(asInner(n), edit.offset, start);
        n = asInner(n)->child[index[depth++]];
    }
    if (n->external) {
        // Its units become ordinary leaves; the external leaves around it stay shared.
        return replaced(edit.offset, edit.removed, fromString(inserted));
    }
    const Leaf* leaf = asLeaf(n);
    const qsizetype local = edit.offset - start;
    const qsizetype newLength = leaf->summary.length - edit.removed + inserted.size();
    const bool insertedWide = std::any_of(inserted.utf16(), inserted.utf16() + inserted.size(),
                                          [](char16_t c) { return c >= 256; });
    // Up to two leaves' worth: a full leaf splits in two, as in any B-tree insertion.
    const qsizetype unitBytes = leaf->wide ? 2 : 1;
    // The removed units must all lie in this leaf: removing one unit at a seam lands at the end of
    // the left leaf and fails this test. An emptied leaf is refused too, since the tree holds
    // none. A narrow leaf cannot take units from 256 up, and a long insertion into a wide leaf
    // goes through the builder, which can give narrow stretches their own leaves.
    const bool fits = local + edit.removed <= leaf->summary.length && newLength > 0 &&
                      newLength * unitBytes <= 2 * limits.leafBytes &&
                      (leaf->wide ? inserted.size() < limits.narrowRun : !insertedWide);
    if (!fits) {
        return replaced(edit.offset, edit.removed, fromString(inserted));
    }
    NodeRef carry[2] = {editedLeaf(leaf, local, edit.removed, inserted), NodeRef()};
    if (newLength * unitBytes > limits.leafBytes) {
        // Moved out first, because assigning `carry[0]` would otherwise free the leaf that both
        // halves are copied from. With 4064-byte leaves, 5001 narrow units become 2500 and 2501.
        const NodeRef whole = std::move(carry[0]);
        carry[0] = leafRange(asLeaf(whole.get()), 0, newLength / 2);
        carry[1] = leafRange(asLeaf(whole.get()), newLength / 2, newLength);
    }
    return Text(rebuiltPath(path, index, depth, carry));
}

Text Text::replaced(qsizetype offset, qsizetype removed, const Text& inserted) const {
    const Edit edit = Edit{offset, removed, inserted.length()}.within(length());
    if (edit.isEmpty()) {
        return *this;
    }
    // The qualifier is needed, since a plain `slice` would find the member function. An edit at
    // either end of the text leaves one side null, which join takes as empty.
    const NodeRef left = detail::slice(m_root.get(), 0, edit.offset);
    const NodeRef right = detail::slice(m_root.get(), edit.offset + edit.removed, length());
    const NodeRef leftInserted = join(left.get(), inserted.m_root.get());
    // The pieces are released on return; what the result uses of them is kept by its own
    // references.
    return Text(normalized(join(leftInserted.get(), right.get())));
}

Text Text::slice(qsizetype offset, qsizetype count) const {
    offset = std::clamp<qsizetype>(offset, 0, length());
    count = std::clamp<qsizetype>(count, 0, length() - offset);
    return Text(normalized(detail::slice(m_root.get(), offset, offset + count)));
}

qsizetype Text::lineCount() const {
    // A text has one line more than it has breaks: the empty text has one, and "a\n" has two, the
    // second empty.
    return (m_root ? m_root->summary.breaks : 0) + 1;
}

qsizetype Text::lineStart(qsizetype line) const {
    if (line <= 0) {
        return 0;
    }
    // From here on `line` is between 1 and the number of breaks, so the root is not null and the
    // break looked for exists. The loops below rely on that and have no end test of their own.
    if (line >= lineCount()) {
        return length();
    }
    // The offset just after break number `line`.
    qsizetype k = line;
    const Node* n = m_root.get();
    qsizetype start = 0;
    while (!n->isLeaf()) {
        const Inner* inner = asInner(n);
        int i = 0;
        while (inner->sum[i].breaks < k) {
            k -= inner->sum[i].breaks;
            start += inner->sum[i++].length;
        }
        n = inner->child[i];
    }
    if (n->external) {
        return start + externalLineStart(n, k);
    }
    const Leaf* leaf = asLeaf(n);
    if (leaf->wide) {
        const char16_t* p = leaf->utf16();
        for (qsizetype i = 0;; ++i) {
            if (p[i] == u'\n' && --k == 0) {
                return start + i + 1;
            }
        }
    }
    const char* p = leaf->latin1();
    const char* end = p + leaf->summary.length;
    for (;;) {
        // Never null, as the leaf holds at least `k` more breaks from `p` on. For "a\nb\n" and `k`
        // 2 it stops at 1, then at 3, and the line starts at 4 within the leaf.
        p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (--k == 0) {
            return start + (p - leaf->latin1()) + 1;
        }
        ++p;
    }
}

qsizetype Text::lineOf(qsizetype offset) const {
    if (!m_root) {
        return 0;
    }
    offset = std::clamp<qsizetype>(offset, 0, length());
    Summary before{};
    const Node* n = m_root.get();
    while (!n->isLeaf()) {
        const Inner* inner = asInner(n);
        int i = 0;
        // Steps like childAt, but sums the breaks along with the lengths, so the lines before the
        // leaf are known on arrival.
        while (i < inner->count - 1 && before.length + inner->sum[i].length <= offset) {
            before += inner->sum[i++];
        }
        n = inner->child[i];
    }
    const qsizetype local = offset - before.length;
    if (n->external) {
        return before.breaks + externalBreaksBefore(n, local);
    }
    // Counted from the nearer end of the leaf.
    const Leaf* leaf = asLeaf(n);
    // A line feed belongs to the line it ends, as only breaks before `local` count. In a leaf of
    // 100 units and 6 breaks, offset 90 scans the last 10 units; if one break is there, 5 come
    // before.
    return local <= leaf->summary.length / 2 ? before.breaks + countBreaks(leaf, 0, local)
                                             : before.breaks + leaf->summary.breaks -
                                                   countBreaks(leaf, local, leaf->summary.length);
}

Text::ForwardIterator::ForwardIterator(const Text& text, qsizetype offset) : m_text(text) {
    // Returning early leaves `m_depth` at -1, so the first next() reports the end.
    if (!text.m_root || offset >= text.length()) {
        return;
    }
    offset = std::max<qsizetype>(offset, 0);
    // The path holds plain pointers, kept valid by the reference in `m_text`. childAt makes an
    // offset at a seam start in the right leaf, so the first span is not empty.
    m_depth = descendPath(text.m_root.get(), offset, childAt, m_path, m_index, m_leafStart);
    m_from = offset;
}

bool Text::ForwardIterator::next(Span& out) {
    if (m_depth < 0) {
        return false;
    }
    const Leaf* leaf = asLeaf(m_path[m_depth]);
    if (Q_UNLIKELY(leaf->external)) {
        leaf = pinned(leaf, m_pinned);
    }
    // Only the first leaf can be entered midway; advance() sets `m_from` to the leaf start for
    // those that follow.
    const qsizetype skip = m_from - m_leafStart;
    out.offset = m_from;
    out.size = leaf->summary.length - skip;
    out.latin1 = leaf->wide ? nullptr : leaf->latin1() + skip;
    out.utf16 = leaf->wide ? leaf->utf16() + skip : nullptr;
    advance(leaf->summary.length);
    return true;
}

bool Text::ForwardIterator::external(ExternalRange& out) const {
    // A leaf entered midway is refused, because the source range describes all of its units. `out`
    // is left untouched then.
    if (m_depth < 0 || !m_path[m_depth]->external || m_from != m_leafStart) {
        return false;
    }
    const ExternalLeaf* leaf = asExternal(m_path[m_depth]);
    out.source = leaf->source.get();
    out.begin = leaf->begin;
    out.end = leaf->end;
    out.length = leaf->summary.length;
    out.breaks = leaf->summary.breaks;
    return true;
}

void Text::ForwardIterator::skip() {
    if (m_depth >= 0) {
        // The length comes from the tree's own node, so an external leaf is passed without
        // decoding it.
        advance(m_path[m_depth]->summary.length);
    }
}

void Text::ForwardIterator::advance(qsizetype leafLength) {
    m_from = m_leafStart = m_leafStart + leafLength;
    int d = m_depth - 1;
    // Climbs to the nearest node with a child further right. With indexes 0 and 3 in nodes of 2
    // and 4 children it stops at the root, moves to child 1, and the loop below goes down its
    // first children to a leaf.
    while (d >= 0 && m_index[d] + 1 >= m_path[d]->count) {
        --d;
    }
    if (d < 0) {
        m_depth = -1;
        return;
    }
    ++m_index[d];
    while (d < m_depth) {
        m_path[d + 1] = asInner(m_path[d])->child[m_index[d]];
        ++d;
        if (d < m_depth) {
            m_index[d] = 0;
        }
    }
}

Text::BackwardIterator::BackwardIterator(const Text& text, qsizetype offset) : m_text(text) {
    offset = std::min(offset, text.length());
    if (!text.m_root || offset <= 0) {
        return;
    }
    // At a seam this picks the leaf that ends there, so the first span is not empty.
    m_depth = descendPath(text.m_root.get(), offset, childEndingAt, m_path, m_index, m_leafStart);
    m_to = offset;
}

bool Text::BackwardIterator::next(Span& out) {
    if (m_depth < 0) {
        return false;
    }
    const Leaf* leaf = asLeaf(m_path[m_depth]);
    if (Q_UNLIKELY(leaf->external)) {
        leaf = pinned(leaf, m_pinned);
    }
    out.offset = m_leafStart;
    out.size = m_to - m_leafStart;
    out.latin1 = leaf->wide ? nullptr : leaf->latin1();
    out.utf16 = leaf->wide ? leaf->utf16() : nullptr;
    m_to = m_leafStart;
    int d = m_depth - 1;
    while (d >= 0 && m_index[d] == 0) {
        --d;
    }
    if (d < 0) {
        // The span in `out` is still good, hence true; the next call reports the end.
        m_depth = -1;
        return true;
    }
    --m_index[d];
    while (d < m_depth) {
        m_path[d + 1] = asInner(m_path[d])->child[m_index[d]];
        ++d;
        if (d < m_depth) {
            // Going backwards, each node below the turning point is entered at its last child.
            m_index[d] = asInner(m_path[d])->count - 1;
        }
    }
    // Only the end of the new leaf is known, so its start comes from its length: one of 15 units
    // ending at 40 starts at 25.
    m_leafStart = m_to - m_path[m_depth]->summary.length;
    return true;
}

bool Text::operator==(const Text& o) const {
    // A shared root, or two null ones, settles it at once, and texts of different length are told
    // apart without reading units.
    return m_root.get() == o.m_root.get() ||
           (length() == o.length() && commonPrefixLength(*this, o) == length());
}

namespace {

// A node the tree holds more than once (a text pasted into itself) is counted once.
qsizetype memoryOf(const Node* n, std::unordered_set<const Node*>& seen) {
    // Only nodes with several references need remembering. One with a single reference can be met
    // twice only below a shared node, and the walk stops there the second time.
    if (n->refs.load(std::memory_order_relaxed) > 1 && !seen.insert(n).second) {
        return 0;
    }
    if (n->isLeaf()) {
        // An external leaf's units are the cache's, counted there.
        return n->external ? qsizetype(sizeof(ExternalLeaf))
                           : qsizetype(sizeof(Leaf)) + asLeaf(n)->byteSize();
    }
    // The child and summary arrays have a fixed size, so a node costs the same however few
    // children it has.
    qsizetype total = sizeof(Inner);
    const Inner* inner = asInner(n);
    for (int i = 0; i < inner->count; ++i) {
        total += memoryOf(inner->child[i], seen);
    }
    return total;
}

QString checkNode(const Node* n, bool root, int height) {
    if (n->refs.load() < 1) {
        return QStringLiteral("a node with no reference");
    }
    // The expected height drops by one per level, so a leaf met anywhere but at 0 is caught here.
    if (n->height != height) {
        return QStringLiteral("leaves at different depths");
    }
    if (n->isLeaf()) {
        if (n->summary.length <= 0) {
            return QStringLiteral("an empty leaf");
        }
        if (n->external) {
            // Its units are not read: that could mean decoding a whole file.
            const ExternalLeaf* e = asExternal(n);
            return e->source && e->begin <= e->end && e->summary.breaks >= 0 &&
                           e->summary.breaks <= e->summary.length
                       ? QString()
                       : QStringLiteral("an external leaf without a source or a range");
        }
        if (asLeaf(n)->byteSize() > limits.leafBytes) {
            return QStringLiteral("a leaf of %1 bytes").arg(asLeaf(n)->byteSize());
        }
        if (countBreaks(asLeaf(n), 0, n->summary.length) != n->summary.breaks) {
            return QStringLiteral("a leaf with a wrong break count");
        }
        return QString();
    }
    const Inner* inner = asInner(n);
    // The root may have as few as 2 children; with one it should have been replaced by that child,
    // as normalized() does.
    if (inner->count > limits.maxChildren || inner->count < (root ? 2 : limits.minChildren)) {
        return QStringLiteral("an inner node of %1 children at height %2")
            .arg(inner->count)
            .arg(height);
    }
    Summary total{};
    for (int i = 0; i < inner->count; ++i) {
        const Node* c = inner->child[i];
        // Descents trust the copy in `sum` without looking at the child, so a stale one would lead
        // them to the wrong place.
        if (inner->sum[i] != c->summary) {
            return QStringLiteral("a child summary that differs from the child");
        }
        total += c->summary;
        const QString fault = checkNode(c, false, height - 1);
        if (!fault.isEmpty()) {
            return fault;
        }
    }
    if (total != inner->summary) {
        return QStringLiteral("a node summary that differs from its children");
    }
    return QString();
}

}  // namespace

qsizetype Text::memoryUsage() const {
    std::unordered_set<const Node*> seen;
    // `seen` lasts for one call, so two texts that share nodes each report them in full.
    return m_root ? memoryOf(m_root.get(), seen) : 0;
}

QString Text::checkTree() const {
    // The root's own height is the starting point, and the levels below are checked against it. An
    // empty text has no tree and passes.
    return m_root ? checkNode(m_root.get(), true, m_root->height) : QString();
}

}  // namespace store
