// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Text.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "store/Node.h"
#include "store/TextBuilder.h"

namespace store {

using namespace detail;

namespace detail {

RootRef::RootRef(Node* n) : m_node(retained(n)) {}
RootRef::RootRef(const RootRef& other) : m_node(retained(other.m_node)) {}
RootRef& RootRef::operator=(const RootRef& other) {
    Node* kept = retained(other.m_node);
    release(m_node);
    m_node = kept;
    return *this;
}
RootRef::~RootRef() {
    release(m_node);
}

}  // namespace detail

namespace {

// The child of `inner` holding `offset`, and the offset where that child starts. An offset at
// a seam goes to the right child; the last child takes the end.
int childAt(const Inner* inner, qsizetype offset, qsizetype& start) {
    int i = 0;
    while (i < inner->count - 1 && start + inner->len[i] <= offset) {
        start += inner->len[i++];
    }
    return i;
}

// The same with a seam going to the left child.
int childEndingAt(const Inner* inner, qsizetype offset, qsizetype& start) {
    int i = 0;
    while (i < inner->count - 1 && start + inner->len[i] < offset) {
        start += inner->len[i++];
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
        index[depth] = pick(asInner(n), offset, leafStart);
        n = asInner(n)->child[index[depth]];
        path[++depth] = n;
    }
    return depth;
}

}  // namespace

Text::Text(Node* adopted) : m_root(adopted) {}
Text::Text(const Text& other) : m_root(retained(other.m_root)) {}
Text::Text(Text&& other) noexcept : m_root(other.m_root) {
    other.m_root = nullptr;
}
Text& Text::operator=(const Text& other) {
    Node* kept = retained(other.m_root);
    release(m_root);
    m_root = kept;
    return *this;
}
Text& Text::operator=(Text&& other) noexcept {
    std::swap(m_root, other.m_root);
    return *this;
}
Text::~Text() {
    release(m_root);
}

Text Text::fromString(QStringView s) {
    TextBuilder builder;
    builder.append(s);
    return builder.finish();
}

qsizetype Text::length() const {
    return m_root ? m_root->length : 0;
}

char16_t Text::at(qsizetype offset) const {
    if (offset < 0 || offset >= length()) {
        return 0;
    }
    const Node* n = m_root;
    qsizetype start = 0;
    while (!n->isLeaf()) {
        n = asInner(n)->child[childAt(asInner(n), offset, start)];
    }
    return asLeaf(n)->at(offset - start);
}

QString Text::mid(qsizetype offset, qsizetype count) const {
    offset = std::clamp<qsizetype>(offset, 0, length());
    count = std::clamp<qsizetype>(count, 0, length() - offset);
    QString result(count, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    ForwardIterator it = spansFrom(offset);
    Span span;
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

Text Text::replaced(qsizetype offset, qsizetype removed, QStringView inserted) const {
    offset = std::clamp<qsizetype>(offset, 0, length());
    removed = std::clamp<qsizetype>(removed, 0, length() - offset);
    if (removed == 0 && inserted.isEmpty()) {
        return *this;
    }
    if (!m_root || removed == length()) {
        return fromString(inserted);
    }
    // Typing and small edits inside one leaf copy that leaf and the path above it.
    const Inner* path[kPathDepth];
    int index[kPathDepth];
    int depth = 0;
    const Node* n = m_root;
    qsizetype start = 0;
    while (!n->isLeaf()) {
        path[depth] = asInner(n);
        index[depth] = childEndingAt(asInner(n), offset, start);
        n = asInner(n)->child[index[depth++]];
    }
    const Leaf* leaf = asLeaf(n);
    const qsizetype local = offset - start;
    const qsizetype newLength = leaf->length - removed + inserted.size();
    const bool insertedWide = std::any_of(inserted.utf16(), inserted.utf16() + inserted.size(),
                                          [](char16_t c) { return c >= 256; });
    // Up to two leaves' worth: a full leaf splits in two, as in any B-tree insertion.
    const qsizetype unitBytes = leaf->wide ? 2 : 1;
    const bool fits = local + removed <= leaf->length && newLength > 0 &&
                      newLength * unitBytes <= 2 * limits.leafBytes &&
                      (leaf->wide ? inserted.size() < limits.narrowRun : !insertedWide);
    if (!fits) {
        return replaced(offset, removed, fromString(inserted));
    }
    Leaf* changed = allocateLeaf(leaf->wide, newLength);
    if (leaf->wide) {
        char16_t* out = changed->utf16();
        out = std::copy(leaf->utf16(), leaf->utf16() + local, out);
        out = std::copy(inserted.utf16(), inserted.utf16() + inserted.size(), out);
        std::copy(leaf->utf16() + local + removed, leaf->utf16() + leaf->length, out);
    } else {
        char* out = changed->bytes();
        out = std::copy(leaf->latin1(), leaf->latin1() + local, out);
        out = std::copy(inserted.utf16(), inserted.utf16() + inserted.size(), out);
        std::copy(leaf->latin1() + local + removed, leaf->latin1() + leaf->length, out);
    }
    changed->length = newLength;
    changed->breaks = leaf->breaks - countBreaks(leaf, local, local + removed) +
                      std::count(inserted.utf16(), inserted.utf16() + inserted.size(), u'\n');
    // What replaces the node one level down: one node, or two after a split.
    Node* carry[2] = {changed, nullptr};
    int carried = 1;
    if (newLength * unitBytes > limits.leafBytes) {
        carry[0] = leafRange(changed, 0, newLength / 2);
        carry[1] = leafRange(changed, newLength / 2, newLength);
        std::free(changed);
        carried = 2;
    }
    for (int d = depth - 1; d >= 0; --d) {
        const Inner* parent = path[d];
        const int i = index[d];
        Node* kids[kFanOut + 1];
        int count = int(std::copy(parent->child, parent->child + i, kids) - kids);
        for (int k = 0; k < carried; ++k) {
            kids[count++] = carry[k];
        }
        count = int(std::copy(parent->child + i + 1, parent->child + parent->count, kids + count) -
                    kids);
        Node* made[2];
        int madeCount = 1;
        if (count <= limits.maxChildren) {
            made[0] = makeInner(kids, count);
        } else {
            made[0] = makeInner(kids, count / 2);
            made[1] = makeInner(kids + count / 2, count - count / 2);
            madeCount = 2;
        }
        for (int k = 0; k < carried; ++k) {
            release(carry[k]);  // the new parents hold them now
        }
        std::copy(made, made + madeCount, carry);
        carried = madeCount;
    }
    if (carried == 2) {
        Node* root = makeInner(carry, 2);
        release(carry[0]);
        release(carry[1]);
        return Text(root);
    }
    return Text(carry[0]);
}

Text Text::replaced(qsizetype offset, qsizetype removed, const Text& inserted) const {
    offset = std::clamp<qsizetype>(offset, 0, length());
    removed = std::clamp<qsizetype>(removed, 0, length() - offset);
    if (removed == 0 && inserted.isEmpty()) {
        return *this;
    }
    Node* left = detail::slice(m_root, 0, offset);
    Node* right = detail::slice(m_root, offset + removed, length());
    Node* leftInserted = join(left, inserted.m_root);
    Node* result = join(leftInserted, right);
    release(left);
    release(right);
    release(leftInserted);
    return Text(normalized(result));
}

Text Text::slice(qsizetype offset, qsizetype count) const {
    offset = std::clamp<qsizetype>(offset, 0, length());
    count = std::clamp<qsizetype>(count, 0, length() - offset);
    return Text(normalized(detail::slice(m_root, offset, offset + count)));
}

qsizetype Text::lineCount() const {
    return (m_root ? m_root->breaks : 0) + 1;
}

qsizetype Text::lineStart(qsizetype line) const {
    if (line <= 0) {
        return 0;
    }
    if (line >= lineCount()) {
        return length();
    }
    // The offset just after break number `line`.
    qsizetype k = line;
    const Node* n = m_root;
    qsizetype start = 0;
    while (!n->isLeaf()) {
        const Inner* inner = asInner(n);
        int i = 0;
        while (inner->brk[i] < k) {
            k -= inner->brk[i];
            start += inner->len[i++];
        }
        n = inner->child[i];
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
    const char* end = p + leaf->length;
    for (;;) {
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
    qsizetype lines = 0;
    const Node* n = m_root;
    qsizetype start = 0;
    while (!n->isLeaf()) {
        const Inner* inner = asInner(n);
        int i = 0;
        while (i < inner->count - 1 && start + inner->len[i] <= offset) {
            start += inner->len[i];
            lines += inner->brk[i++];
        }
        n = inner->child[i];
    }
    // Counted from the nearer end of the leaf.
    const Leaf* leaf = asLeaf(n);
    const qsizetype local = offset - start;
    return local <= leaf->length / 2
               ? lines + countBreaks(leaf, 0, local)
               : lines + leaf->breaks - countBreaks(leaf, local, leaf->length);
}

Text::ForwardIterator::ForwardIterator(const Text& text, qsizetype offset) : m_root(text.m_root) {
    if (!text.m_root || offset >= text.length()) {
        return;
    }
    offset = std::max<qsizetype>(offset, 0);
    m_depth = descendPath(text.m_root, offset, childAt, m_path, m_index, m_leafStart);
    m_from = offset;
}

bool Text::ForwardIterator::next(Span& out) {
    if (m_depth < 0) {
        return false;
    }
    const Leaf* leaf = asLeaf(m_path[m_depth]);
    const qsizetype skip = m_from - m_leafStart;
    out.offset = m_from;
    out.size = leaf->length - skip;
    out.latin1 = leaf->wide ? nullptr : leaf->latin1() + skip;
    out.utf16 = leaf->wide ? leaf->utf16() + skip : nullptr;
    m_from = m_leafStart = m_leafStart + leaf->length;
    int d = m_depth - 1;
    while (d >= 0 && m_index[d] + 1 >= m_path[d]->count) {
        --d;
    }
    if (d < 0) {
        m_depth = -1;
        return true;
    }
    ++m_index[d];
    while (d < m_depth) {
        m_path[d + 1] = asInner(m_path[d])->child[m_index[d]];
        ++d;
        if (d < m_depth) {
            m_index[d] = 0;
        }
    }
    return true;
}

Text::BackwardIterator::BackwardIterator(const Text& text, qsizetype offset) : m_root(text.m_root) {
    offset = std::min(offset, text.length());
    if (!text.m_root || offset <= 0) {
        return;
    }
    m_depth = descendPath(text.m_root, offset, childEndingAt, m_path, m_index, m_leafStart);
    m_to = offset;
}

bool Text::BackwardIterator::next(Span& out) {
    if (m_depth < 0) {
        return false;
    }
    const Leaf* leaf = asLeaf(m_path[m_depth]);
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
        m_depth = -1;
        return true;
    }
    --m_index[d];
    while (d < m_depth) {
        m_path[d + 1] = asInner(m_path[d])->child[m_index[d]];
        ++d;
        if (d < m_depth) {
            m_index[d] = asInner(m_path[d])->count - 1;
        }
    }
    m_leafStart = m_to - m_path[m_depth]->length;
    return true;
}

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
        pos = forward ? 0 : root->length;
    }

    const Leaf* leaf() const { return asLeaf(path[depth]); }
    qsizetype leafStart() const { return start[depth]; }

    // From path[d] down to the leaf at its first (forward) or last unit.
    void descend(int d) {
        while (!path[d]->isLeaf()) {
            const Inner* inner = asInner(path[d]);
            const int i = forward ? 0 : inner->count - 1;
            index[d] = i;
            path[d + 1] = inner->child[i];
            start[d + 1] = forward ? start[d] : start[d] + inner->length - inner->len[i];
            ++d;
        }
        depth = d;
    }

    // The highest level whose node begins (forward) or ends (backward) at pos, or -1.
    int topLevel() const {
        const qsizetype edge = forward ? start[depth] : start[depth] + path[depth]->length;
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
        pos = forward ? start[level] + path[level]->length : start[level];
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
        start[d + 1] = forward ? pos : pos - next->length;
        descend(d + 1);
    }

    // Units readable in the current leaf from pos on (forward) or before pos (backward).
    qsizetype available() const {
        return forward ? start[depth] + path[depth]->length - pos : pos - start[depth];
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
        if (a.path[i]->length > limit) {
            continue;
        }
        for (int j = lb; j <= b.depth; ++j) {
            if (a.path[i] == b.path[j]) {
                skipped = a.path[i]->length;
                a.skip(i);
                b.skip(j);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

qsizetype commonPrefixLength(const Text& a, const Text& b) {
    if (a.m_root == b.m_root) {
        return a.length();
    }
    Cursor ca(a.m_root, true);
    Cursor cb(b.m_root, true);
    qsizetype common = 0;
    while (!ca.atEnd && !cb.atEnd) {
        qsizetype skipped = 0;
        if (skipShared(ca, cb, std::numeric_limits<qsizetype>::max(), skipped)) {
            common += skipped;
            continue;
        }
        const Leaf* la = ca.leaf();
        const Leaf* lb = cb.leaf();
        const qsizetype ia = ca.pos - ca.leafStart();
        const qsizetype ib = cb.pos - cb.leafStart();
        const qsizetype n = std::min(ca.available(), cb.available());
        qsizetype k = 0;
        if (!la->wide && !lb->wide) {
            k = std::mismatch(la->latin1() + ia, la->latin1() + ia + n, lb->latin1() + ib).first -
                (la->latin1() + ia);
        } else if (la->wide && lb->wide) {
            k = std::mismatch(la->utf16() + ia, la->utf16() + ia + n, lb->utf16() + ib).first -
                (la->utf16() + ia);
        } else {
            while (k < n && la->at(ia + k) == lb->at(ib + k)) {
                ++k;
            }
        }
        if (k < n) {
            return common + k;
        }
        common += n;
        ca.advance(n);
        cb.advance(n);
    }
    return common;
}

qsizetype commonSuffixLength(const Text& a, const Text& b, qsizetype maxLength) {
    maxLength = std::min({maxLength, a.length(), b.length()});
    if (maxLength <= 0) {
        return 0;
    }
    Cursor ca(a.m_root, false);
    Cursor cb(b.m_root, false);
    qsizetype common = 0;
    while (common < maxLength && !ca.atEnd && !cb.atEnd) {
        qsizetype skipped = 0;
        if (skipShared(ca, cb, maxLength - common, skipped)) {
            common += skipped;
            continue;
        }
        const Leaf* la = ca.leaf();
        const Leaf* lb = cb.leaf();
        const qsizetype ea = ca.pos - ca.leafStart();
        const qsizetype eb = cb.pos - cb.leafStart();
        const qsizetype n = std::min({ca.available(), cb.available(), maxLength - common});
        qsizetype k = 0;
        while (k < n && la->at(ea - 1 - k) == lb->at(eb - 1 - k)) {
            ++k;
        }
        if (k < n) {
            return common + k;
        }
        common += n;
        ca.advance(n);
        cb.advance(n);
    }
    return common;
}

bool Text::operator==(const Text& o) const {
    return m_root == o.m_root ||
           (length() == o.length() && commonPrefixLength(*this, o) == length());
}

namespace {

qsizetype memoryOf(const Node* n) {
    if (n->isLeaf()) {
        return qsizetype(sizeof(Leaf)) + asLeaf(n)->byteSize();
    }
    qsizetype total = sizeof(Inner);
    const Inner* inner = asInner(n);
    for (int i = 0; i < inner->count; ++i) {
        total += memoryOf(inner->child[i]);
    }
    return total;
}

QString checkNode(const Node* n, bool root, int height) {
    if (n->refs.load() < 1) {
        return QStringLiteral("a node with no reference");
    }
    if (n->height != height) {
        return QStringLiteral("leaves at different depths");
    }
    if (n->isLeaf()) {
        if (n->length <= 0) {
            return QStringLiteral("an empty leaf");
        }
        if (asLeaf(n)->byteSize() > limits.leafBytes) {
            return QStringLiteral("a leaf of %1 bytes").arg(asLeaf(n)->byteSize());
        }
        if (countBreaks(asLeaf(n), 0, n->length) != n->breaks) {
            return QStringLiteral("a leaf with a wrong break count");
        }
        return QString();
    }
    const Inner* inner = asInner(n);
    if (inner->count > limits.maxChildren || inner->count < (root ? 2 : limits.minChildren)) {
        return QStringLiteral("an inner node of %1 children at height %2")
            .arg(inner->count)
            .arg(height);
    }
    qsizetype length = 0;
    qsizetype breaks = 0;
    for (int i = 0; i < inner->count; ++i) {
        const Node* c = inner->child[i];
        if (inner->len[i] != c->length || inner->brk[i] != c->breaks) {
            return QStringLiteral("a child summary that differs from the child");
        }
        length += c->length;
        breaks += c->breaks;
        const QString fault = checkNode(c, false, height - 1);
        if (!fault.isEmpty()) {
            return fault;
        }
    }
    if (length != inner->length || breaks != inner->breaks) {
        return QStringLiteral("a node summary that differs from its children");
    }
    return QString();
}

}  // namespace

qsizetype Text::memoryUsage() const {
    return m_root ? memoryOf(m_root) : 0;
}

QString Text::checkTree() const {
    return m_root ? checkNode(m_root, true, m_root->height) : QString();
}

}  // namespace store
