// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Document.h"

#include <utility>

#include "store/Edit.h"

namespace store {

namespace {
// Makes edited copies of a document in which the text and its line end record change together.
// Both forms of replaced count the breaks they insert and meet in replacedWith, which edits the
// text and works out which lines lost their breaks. It passes that to withText, which shares the
// record or adjusts a copy. A null record means an empty one, and this constant is what lineEnds()
// then refers to.
const LineEndRecord kNoLineEnds;
}  // namespace

Document::Document(Text text, const LineEndRecord& lineEnds)
    : m_text(std::move(text)),
      m_lineEnds(lineEnds.isEmpty() ? nullptr : std::make_shared<const LineEndRecord>(lineEnds)) {}

const LineEndRecord& Document::lineEnds() const {
    return m_lineEnds ? *m_lineEnds : kNoLineEnds;
}

Document Document::replaced(qsizetype offset, qsizetype removed, QStringView inserted) const {
    // Typing goes through here: the breaks are counted only when there is a record to follow.
    return replacedWith(offset, removed, inserted, m_lineEnds ? inserted.count(u'\n') : 0);
}

Document Document::replaced(qsizetype offset, qsizetype removed, const Text& inserted) const {
    return replacedWith(offset, removed, inserted, inserted.lineCount() - 1);
}

template <typename Inserted>
Document Document::replacedWith(qsizetype offset, qsizetype removed, const Inserted& inserted,
                                qsizetype insertedBreaks) const {
    Text text = m_text.replaced(offset, removed, inserted);
    if (!m_lineEnds) {
        return Document(std::move(text));
    }
    // Cut the same way as the text edit, so the line numbers describe what was really removed.
    const Edit edit = Edit{offset, removed, inserted.length()}.within(m_text.length());
    const qsizetype first = m_text.lineOf(edit.offset);
    // In "a\nb\nc", removing 3 units at 1 spans the first line to the third, so two breaks go.
    const qsizetype removedBreaks = m_text.lineOf(edit.offset + edit.removed) - first;
    if (removedBreaks == 0 && insertedBreaks == 0) {
        return withText(std::move(text));  // every line keeps its number
    }
    return withText(std::move(text), {{first, removedBreaks, insertedBreaks}});
}

Document Document::withText(Text text, const std::vector<LineEndRecord::LinesEdit>& edits) const {
    Document next;
    next.m_text = std::move(text);
    if (!m_lineEnds || edits.empty()) {
        next.m_lineEnds = m_lineEnds;
        return next;
    }
    // A copy, because other documents may share the record.
    LineEndRecord followed = *m_lineEnds;
    followed.linesReplaced(edits);
    // An emptied record becomes null, so later edits skip the line counting.
    if (!followed.isEmpty()) {
        next.m_lineEnds = std::make_shared<const LineEndRecord>(std::move(followed));
    }
    return next;
}

}  // namespace store
