// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include "store/NodeRef.h"

namespace store {

class ExternalSource;

namespace detail {
struct Leaf;
struct TextAccess;
constexpr int kPathDepth = 64;
}  // namespace detail

// One leaf's units seen as a span: exactly one of latin1/utf16 is non-null.
struct Span {
    const char* latin1 = nullptr;     // units < 256, one byte each
    const char16_t* utf16 = nullptr;  // otherwise
    qsizetype offset = 0;             // document offset of the span's first unit
    qsizetype size = 0;
    bool isLatin1() const { return latin1 != nullptr; }
    char16_t at(qsizetype i) const { return latin1 ? char16_t(uchar(latin1[i])) : utf16[i]; }
};

// A whole document's text as an immutable value. Copies share the tree, and a changed text
// shares every node the change did not touch with the text it came from, so keeping old
// versions costs only what differs. Positions and lengths count UTF-16 units; "\n" is the
// only line break.
class Text {
public:
    Text() = default;
    Text(const Text& other);
    Text(Text&& other) noexcept;
    Text& operator=(const Text& other);
    Text& operator=(Text&& other) noexcept;
    ~Text();

    static Text fromString(QStringView s);

    qsizetype length() const;
    bool isEmpty() const { return length() == 0; }
    char16_t at(qsizetype offset) const;
    QString mid(qsizetype offset, qsizetype length) const;
    QString toString() const;

    Text replaced(qsizetype offset, qsizetype removed, QStringView inserted) const;
    Text replaced(qsizetype offset, qsizetype removed, const Text& inserted) const;
    Text slice(qsizetype offset, qsizetype length) const;

    qsizetype lineCount() const;
    // Offset of the first unit of `line`; lineCount() gives length().
    qsizetype lineStart(qsizetype line) const;
    // Line holding `offset`; length() is on the last line.
    qsizetype lineOf(qsizetype offset) const;

    // Leaf spans from `offset` on, the first one cut to start there.
    class ForwardIterator;
    ForwardIterator spansFrom(qsizetype offset) const;
    // Leaf spans ending at `offset`, the first one cut to end there, towards the start.
    class BackwardIterator;
    BackwardIterator spansBefore(qsizetype offset) const;

    bool operator==(const Text& o) const;
    bool operator!=(const Text& o) const { return !(*this == o); }
    bool sharesRootWith(const Text& o) const { return m_root.get() == o.m_root.get(); }

    // Bytes held by the tree's leaves and nodes, each counted once.
    qsizetype memoryUsage() const;
    // Empty when the tree keeps its shape rules, else what is wrong; for tests.
    QString checkTree() const;

private:
    friend class TextBuilder;
    friend struct detail::TextAccess;
    friend qsizetype commonPrefixLength(const Text& a, const Text& b);
    friend qsizetype commonSuffixLength(const Text& a, const Text& b, qsizetype maxLength);
    explicit Text(detail::NodeRef root);

    detail::NodeRef m_root;
};

// Each iterator holds the text, so what it walks stays alive, and the units of the last two
// leaves it gave that are kept outside the tree (a span and the one looked ahead to).
class Text::ForwardIterator {
public:
    bool next(Span& out);

    // The leaf next() would give, when its units are kept outside the tree and the iterator
    // stands at its first unit: where they are, told without reading them. A writer of the
    // source's own bytes then steps past it with skip().
    struct ExternalRange {
        const ExternalSource* source = nullptr;
        qint64 begin = 0;
        qint64 end = 0;
        qsizetype length = 0;
        qsizetype breaks = 0;
    };
    bool external(ExternalRange& out) const;
    void skip();

private:
    friend class Text;
    ForwardIterator(const Text& text, qsizetype offset);
    void advance(qsizetype leafLength);
    const detail::Node* m_path[detail::kPathDepth];
    int m_index[detail::kPathDepth];
    int m_depth = -1;  // -1 once past the end
    qsizetype m_leafStart = 0;
    qsizetype m_from = 0;
    Text m_text;
    Text m_pinned[2];
};

class Text::BackwardIterator {
public:
    bool next(Span& out);

private:
    friend class Text;
    BackwardIterator(const Text& text, qsizetype offset);
    const detail::Node* m_path[detail::kPathDepth];
    int m_index[detail::kPathDepth];
    int m_depth = -1;
    qsizetype m_leafStart = 0;
    qsizetype m_to = 0;
    Text m_text;
    Text m_pinned[2];
};

inline Text::ForwardIterator Text::spansFrom(qsizetype offset) const {
    return ForwardIterator(*this, offset);
}
inline Text::BackwardIterator Text::spansBefore(qsizetype offset) const {
    return BackwardIterator(*this, offset);
}

// Common start / end of two texts; shared subtrees are skipped without reading them.
qsizetype commonPrefixLength(const Text& a, const Text& b);
// At most maxLength units; with maxLength = min(lengths) - prefix the suffix never overlaps
// the common prefix.
qsizetype commonSuffixLength(const Text& a, const Text& b, qsizetype maxLength);

}  // namespace store
