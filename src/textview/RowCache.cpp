// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/RowCache.h"

#include "textview/TextBoundaries.h"

namespace textview {

namespace {

// Bound on the scan for a line's first strong character, so no key reads a whole long line.
constexpr qsizetype kDirectionLimit = 4096;
constexpr int kMaxScrollRange = 1 << 30;
// More than the units the wrapper reads past the first unit that does not fit on a row: the
// break rules' context (16) and the next character, for kerning.
constexpr qsizetype kBreakReach = 20;
// How far into a row its first word is looked for.
constexpr qsizetype kFirstWordScan = 256;

Row shifted(Row row, qsizetype delta) {
    row.start += delta;
    row.end += delta;
    row.next += delta;
    return row;
}

}  // namespace

void RowCache::setDefaultDirection(Qt::LayoutDirection direction) {
    m_defaultDirection = direction;
    m_directionLine = -1;
}

// The direction of the line holding `offset`, from its first strong character, as a
// paragraph's is found: code points, not units, so a letter beyond the BMP counts and an
// emoji's high surrogate does not, and nothing inside an isolate. A line with none near its
// start takes the default.
Qt::LayoutDirection RowCache::directionAt(qsizetype offset) const {
    const qsizetype start = lineStartOf(offset);
    auto spans = m_text.spansFrom(start);
    store::Span span;
    qsizetype seen = 0;
    int isolates = 0;
    char16_t high = 0;
    while (seen < kDirectionLimit && spans.next(span)) {
        for (qsizetype i = 0; i < span.size && seen < kDirectionLimit; ++i, ++seen) {
            const char16_t c = span.at(i);
            if (c == u'\n') {
                return m_defaultDirection;
            }
            char32_t code = c;
            if (QChar::isHighSurrogate(c)) {
                high = c;
                continue;
            }
            if (QChar::isLowSurrogate(c) && high != 0) {
                code = QChar::surrogateToUcs4(high, c);
            }
            high = 0;
            if (code < 0x41) {
                continue;
            }
            switch (QChar::direction(code)) {
                case QChar::DirLRI:
                case QChar::DirRLI:
                case QChar::DirFSI:
                    ++isolates;
                    break;
                case QChar::DirPDI:
                    isolates = qMax(0, isolates - 1);
                    break;
                case QChar::DirL:
                    if (isolates == 0) {
                        return Qt::LeftToRight;
                    }
                    break;
                case QChar::DirR:
                case QChar::DirAL:
                    if (isolates == 0) {
                        return Qt::RightToLeft;
                    }
                    break;
                default:
                    break;
            }
        }
    }
    return m_defaultDirection;
}

Qt::LayoutDirection RowCache::lineDirection(qsizetype offset) const {
    const qsizetype start = lineStartOf(offset);
    if (start != m_directionLine) {
        m_direction = directionAt(start);
        m_directionLine = start;
    }
    return m_direction;
}

// A word start at or after `from` (a likely row start in a long line), or `from` itself.
qsizetype RowCache::syncPoint(qsizetype from, qsizetype limit) const {
    qsizetype pos = from;
    bool sawSpace = false;
    auto spans = m_text.spansFrom(from);
    store::Span span;
    while (pos < limit && pos < from + 256 && spans.next(span)) {
        for (qsizetype i = 0; i < span.size && pos < limit; ++i, ++pos) {
            const char16_t c = span.at(i);
            if (c == u' ' || c == u'\t') {
                sawSpace = true;
            } else if (sawSpace) {
                return pos;
            }
        }
    }
    // With no word start near, a row still starts on a grapheme boundary.
    return from < m_text.length() ? boundaries::previousGrapheme(m_text, from + 1) : from;
}

Row RowCache::rowContaining(qsizetype offset, std::optional<Row>& before) const {
    const qsizetype length = m_text.length();
    offset = qBound<qsizetype>(0, offset, length);
    const qsizetype start = lineStartOf(offset);
    qsizetype from = start;
    if (offset - start > m_limits.nearLine) {
        from = syncPoint(offset - m_limits.backStep, offset);
    }
    Row row = wrapAt(from);
    while (!row.contains(offset, length)) {
        before = row;
        row = wrapAt(row.next);
    }
    return row;
}

std::vector<Row> RowCache::rowsBefore(const Row& first) const {
    std::vector<Row> rows;
    const qsizetype s = first.start;
    if (s == 0) {
        return rows;
    }
    const qsizetype lineStart = lineStartOf(s == lineStartOf(s) ? s - 1 : s);
    auto wrapFrom = [&](qsizetype from) {
        rows.clear();
        Row row = wrapAt(from);
        while (true) {
            rows.push_back(row);
            if (row.next >= s) {
                break;
            }
            row = wrapAt(row.next);
        }
        return rows.back().next == s;
    };
    if (s - lineStart <= m_limits.nearLine) {
        wrapFrom(lineStart);
    } else {
        // Far into a long line: wrap a stretch before the row and keep it if it meets the
        // row exactly; repeated widths (text with no break opportunity) meet at a multiple.
        const qsizetype width = first.end - first.start;
        const qsizetype aligned = width > 0 && !first.endsLine()
                                      ? boundaries::previousGrapheme(m_text, s - 3 * width + 1)
                                      : -1;
        bool met = aligned > lineStart && wrapFrom(aligned);
        if (!met) {
            met = wrapFrom(syncPoint(s - m_limits.backStep, s));
        }
    }
    if (rows.back().next != s) {
        // A seam: the last row ends where the known rows begin.
        rows.back().end = s;
        rows.back().next = s;
    }
    return rows;
}

// Whether an edit at `position` may change the row ending where the row at `start` begins.
// That row was settled by the first unit that did not fit on it, which lies before the next
// break, and the few units after it. Spaces between two letters or digits are always a break,
// so an edit past such spaces, in text it did not change, reaches nothing above.
bool RowCache::reachesRowAbove(qsizetype start, qsizetype position) const {
    const qsizetype limit = qMin(position - kBreakReach, start + kFirstWordScan);
    qsizetype pos = start;
    char16_t beforeSpaces = 0;
    bool inSpaces = false;
    auto spans = m_text.spansFrom(start);
    store::Span span;
    while (pos < limit && spans.next(span)) {
        for (qsizetype i = 0; i < span.size && pos < limit; ++i, ++pos) {
            const char16_t c = span.at(i);
            if (c == u'\n') {
                return false;
            }
            if (c == u' ') {
                inSpaces = true;
                continue;
            }
            if (inSpaces && QChar(beforeSpaces).isLetterOrNumber() && QChar(c).isLetterOrNumber()) {
                return false;
            }
            inSpaces = false;
            beforeSpaces = c;
        }
    }
    return true;
}

bool RowCache::extendDown() {
    const Row& last = m_rows.back().row;
    if (isLastRow(last)) {
        return false;
    }
    m_rows.push_back(CachedRow{wrapAt(last.next), nullptr});
    return true;
}

bool RowCache::extendUp() {
    std::vector<Row> rows = rowsBefore(m_rows.front().row);
    if (rows.empty()) {
        return false;
    }
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        m_rows.push_front(CachedRow{*it, nullptr});
    }
    m_top += int(rows.size());
    return true;
}

bool RowCache::coversWholeText() const {
    return !m_rows.empty() && m_rows.front().row.start == 0 && isLastRow(m_rows.back().row);
}

void RowCache::rebuild() {
    const qsizetype top = topRowStart();
    if (isSmall()) {
        m_rows.clear();
        m_rows.push_back(CachedRow{wrapAt(0), nullptr});
        while (extendDown()) {
        }
        m_top = qMax(0, indexOf(top));
    } else {
        resetAt(top);
    }
}

void RowCache::clear() {
    m_rows.clear();
    m_top = 0;
}

void RowCache::resetAt(qsizetype offset) {
    m_rows.clear();
    std::optional<Row> before;
    const Row row = rowContaining(offset, before);
    // Kept, the row above lets an edit on the top row pull a word back up without wrapping
    // the rows above again; the wrap has just made it.
    if (before) {
        m_rows.push_back(CachedRow{*before, nullptr});
    }
    m_rows.push_back(CachedRow{row, nullptr});
    m_top = int(m_rows.size()) - 1;
}

void RowCache::settle(ScreenRows screen) {
    const int wanted = screen.visible + 1;
    while (int(m_rows.size()) - m_top < wanted && extendDown()) {
    }
    while (int(m_rows.size()) - m_top < screen.full && isLastRow(m_rows.back().row)) {
        if (m_top > 0) {
            --m_top;
        } else if (extendUp()) {
            --m_top;
        } else {
            break;
        }
    }
    trim(screen.visible);
}

void RowCache::trim(int visible) {
    // Layouts are held only near the screen; rows without one cost a few words each.
    const int reach = 2 * visible;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (i < m_top - reach || i > m_top + 2 * reach) {
            m_rows[i].layout.reset();
        }
    }
    if (isSmall()) {
        return;
    }
    const int keepBefore = m_limits.keptRows;
    const int keepAfter = visible + m_limits.keptRows;
    if (m_top > 2 * keepBefore) {
        const int drop = m_top - keepBefore;
        m_rows.erase(m_rows.begin(), m_rows.begin() + drop);
        m_top -= drop;
    }
    if (int(m_rows.size()) - m_top > 2 * keepAfter) {
        m_rows.erase(m_rows.begin() + m_top + keepAfter, m_rows.end());
    }
}

int RowCache::indexOf(qsizetype offset) const {
    if (m_rows.empty() || offset < m_rows.front().row.start) {
        return -1;
    }
    int lo = 0;
    int hi = int(m_rows.size()) - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (m_rows[mid].row.start <= offset) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    // An offset at a wrapped row's end belongs to the next row, which may not be kept.
    return m_rows[lo].row.contains(offset, m_text.length()) ? lo : -1;
}

Row RowCache::rowAt(qsizetype offset) const {
    const int index = indexOf(offset);
    if (index >= 0) {
        return m_rows[index].row;
    }
    std::optional<Row> before;
    return rowContaining(offset, before);
}

int RowCache::ensureRowOf(qsizetype offset, int visible) {
    int index = indexOf(offset);
    if (index >= 0) {
        return index;
    }
    // Walking row by row pays only for a few screens; farther, start afresh at the offset.
    const int reach = 4 * visible + 8;
    const qreal perRow = qMax<qreal>(1, m_wrapper.width() / m_wrapper.averageAdvance());
    auto near = [&](qsizetype edge) {
        const qsizetype lines = qAbs(m_text.lineOf(offset) - m_text.lineOf(edge));
        return lines <= reach && qAbs(offset - edge) <= qsizetype(2 * reach * perRow) + lines;
    };
    if (!m_rows.empty() && offset > m_rows.back().row.start) {
        if (near(m_rows.back().row.start)) {
            for (int i = 0; i < reach && extendDown(); ++i) {
                if (m_rows.back().row.contains(offset, m_text.length())) {
                    return int(m_rows.size()) - 1;
                }
            }
        }
    } else if (!m_rows.empty() && near(m_rows.front().row.start)) {
        for (int i = 0; i < reach && extendUp(); ++i) {
            index = indexOf(offset);
            if (index >= 0) {
                return index;
            }
        }
    }
    resetAt(offset);
    return m_top;
}

void RowCache::scrollRows(int rows) {
    if (rows > 0) {
        while (int(m_rows.size()) <= m_top + rows && extendDown()) {
        }
        m_top = qMin(m_top + rows, int(m_rows.size()) - 1);
    } else if (rows < 0) {
        while (m_top + rows < 0 && extendUp()) {
        }
        m_top = qMax(0, m_top + rows);
    }
}

void RowCache::scrollToBottom() {
    if (m_rows.empty() || !isLastRow(m_rows.back().row)) {
        resetAt(m_text.length());
    }
    m_top = int(m_rows.size()) - 1;
}

// ---- edits ----

void RowCache::shiftRows(qsizetype delta) {
    for (CachedRow& cached : m_rows) {
        cached.row = shifted(cached.row, delta);
    }
}

void RowCache::applyEdit(const store::Edit& edit, int visible) {
    const qsizetype delta = edit.inserted - edit.removed;
    const qsizetype oldEditEnd = edit.offset + edit.removed;
    const qsizetype top = edit.offsetAfterEdit(m_rows[m_top].row.start);
    if (isSmall() && !coversWholeText()) {
        m_rows.clear();
    }
    if (m_rows.empty()) {
        m_rows.push_back(CachedRow{wrapAt(0), nullptr});
        m_top = 0;
    }
    const Row& front = m_rows.front().row;
    if (edit.offset < front.start) {
        if (oldEditEnd <= front.start &&
            m_text.lineOf(edit.offset + edit.inserted) < m_text.lineOf(front.start + delta)) {
            shiftRows(delta);
        } else {
            resetAt(top);
        }
    } else if (edit.offset > m_rows.back().row.next + RowWrapper::kMaxRowUnits) {
        // Far below the kept rows: nothing they show changed.
    } else {
        rewrapFrom(edit, visible);
    }
    placeTop(top);
}

// Re-wraps from the row before the edit (a shorter word may now fit there) and stops where a
// new row starts on an old one: from there on the old rows hold, shifted.
void RowCache::rewrapFrom(const store::Edit& edit, int visible) {
    const qsizetype delta = edit.inserted - edit.removed;
    const qsizetype oldEditEnd = edit.offset + edit.removed;
    int first = 0;
    while (first + 1 < int(m_rows.size()) && m_rows[first].row.next <= edit.offset) {
        ++first;
    }
    // The row before an edit on the first kept row is not kept when that row starts inside a
    // line (after a jump or a trim): bring it back, as scrolling up would, so a bounded
    // stretch of a long line. Its start is before the edit, so the unchanged text gives it.
    const qsizetype frontStart = m_rows.front().row.start;
    if (first == 0 && frontStart > 0 && frontStart != lineStartOf(frontStart) &&
        reachesRowAbove(frontStart, edit.offset)) {
        const int kept = int(m_rows.size());
        extendUp();
        first = int(m_rows.size()) - kept;
    }
    first = qMax(0, first - 1);
    std::deque<CachedRow> rows(m_rows.begin(), m_rows.begin() + first);
    int old = first + 1;
    qsizetype start = m_rows[first].row.start;
    const qsizetype newEditEnd = edit.offset + edit.inserted;
    // Rows that never meet the old ones (text with no break opportunity) are re-wrapped only
    // down to the screen's end; the kept rows end there.
    const int bound = m_top + visible + 8;
    bool converged = false;
    while (true) {
        const Row row = wrapAt(start);
        rows.push_back(CachedRow{row, nullptr});
        if (isLastRow(row)) {
            break;
        }
        start = row.next;
        if (start > newEditEnd) {
            while (old < int(m_rows.size()) &&
                   (m_rows[old].row.start < oldEditEnd || m_rows[old].row.start + delta < start)) {
                ++old;
            }
            if (old < int(m_rows.size()) && m_rows[old].row.start + delta == start) {
                converged = true;
                break;
            }
        }
        // A large insertion (a file loaded, an Undo of Replace All) is wrapped only as far as
        // the screen needs; the rest is wrapped when it is scrolled to.
        if (int(rows.size()) > bound && !isSmall()) {
            break;
        }
    }
    if (converged) {
        for (int i = old; i < int(m_rows.size()); ++i) {
            rows.push_back(CachedRow{shifted(m_rows[i].row, delta), m_rows[i].layout});
        }
    }
    m_rows = std::move(rows);
}

void RowCache::placeTop(qsizetype top) {
    const int index = indexOf(top);
    if (index >= 0) {
        m_top = index;
    } else if (m_rows.empty() || top < m_rows.front().row.start ||
               (!isLastRow(m_rows.back().row) && top >= m_rows.back().row.next)) {
        // The kept rows may end before the top row when an edit above it was not wrapped
        // through.
        resetAt(top);
    } else {
        m_top = int(m_rows.size()) - 1;
    }
}

// ---- layouts ----

QTextLayout* RowCache::layoutOf(int index) {
    CachedRow& cached = m_rows[index];
    if (!cached.layout) {
        auto layout = std::make_shared<QTextLayout>(
            m_wrapper.displayText(m_text, cached.row.start, cached.row.end), m_wrapper.font());
        layout->setCacheEnabled(true);
        m_wrapper.layOutRow(*layout, lineDirection(cached.row.start));
        cached.layout = std::move(layout);
    }
    return cached.layout.get();
}

void RowCache::dropLayouts() {
    for (CachedRow& cached : m_rows) {
        cached.layout.reset();
    }
}

// ---- estimates ----

qreal RowCache::estimateRows(qsizetype offset) const {
    const qsizetype line = m_text.lineOf(offset);
    const qreal perRow = qMax<qreal>(1.0, m_wrapper.width() / m_wrapper.averageAdvance());
    // Each line is a row plus one per full row's worth of its units; a line's last row is on
    // average half full, which is what keeps short lines from counting twice.
    return qreal(line) + qMax<qreal>(0, qreal(offset - line) / perRow - 0.5 * qreal(line));
}

qsizetype RowCache::offsetForEstimate(qreal rows) const {
    qsizetype lo = 0;
    qsizetype hi = m_text.length();
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (estimateRows(mid) < rows) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Scroll bar values past its int range are scaled down.
qreal RowCache::barScale() const {
    const qreal total = estimateRows(m_text.length()) + 1;
    return total > kMaxScrollRange ? kMaxScrollRange / total : 1.0;
}

ScrollBarState RowCache::scrollBar(int page) const {
    ScrollBarState bar;
    if (coversWholeText()) {
        bar.maximum = qMax(0, int(m_rows.size()) - page);
        bar.value = qMin(m_top, bar.maximum);
        return bar;
    }
    const qreal total = estimateRows(m_text.length()) + 1;
    const qreal scale = barScale();
    bar.maximum = qMax(1, int((total - page) * scale));
    const bool atEnd = isLastRow(m_rows.back().row) && int(m_rows.size()) - m_top <= page;
    if (atEnd) {
        bar.value = bar.maximum;
    } else if (m_top == 0 && m_rows.front().row.start == 0) {
        bar.value = 0;
    } else {
        bar.value = qBound(1, int(estimateRows(m_rows[m_top].row.start) * scale), bar.maximum - 1);
    }
    return bar;
}

void RowCache::scrollToBarValue(int value, int minimum, int maximum) {
    if (coversWholeText()) {
        m_top = qBound(0, value, int(m_rows.size()) - 1);
    } else if (value >= maximum) {
        scrollToBottom();
    } else if (value <= minimum) {
        resetAt(0);
    } else {
        const qsizetype offset = offsetForEstimate(value / barScale());
        const int index = indexOf(offset);
        if (index >= 0) {
            m_top = index;
        } else {
            resetAt(offset);
        }
    }
}

}  // namespace textview
