// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/TextView.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <cmath>

#include "textview/SelectionMimeData.h"
#include "textview/TextBoundaries.h"
#include "textview/TextViewAccessible.h"

namespace textview {

// Runs a plain-text editor widget that draws and hit-tests wrapped rows taken from m_rows. Text
// changes funnel through editWith, which swaps the document, lets the row cache follow, refills
// the viewport, carries the anchor and caret along and only then emits signals. Caret and
// selection changes made outside an edit go through setSelectionInternal, which clamps, repaints
// and notifies. Rows are placed by their index relative to m_rows.top(), times m_rowHeight, plus
// m_margin, so the font and row height must be set before rows are built.
TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    installAccessibleFactory();
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &TextView::onScrollAction);
    m_wrapper.setFont(font());
    m_rowHeight = QFontMetricsF(m_wrapper.font()).lineSpacing();
    m_rows.setDefaultDirection(layoutDirection());
    rebuildRows();
}

TextView::~TextView() = default;

// ---- rows ----

void TextView::rebuildRows() {
    // A viewport 400 wide with a margin of 4 gives 400 - 8 - 1 = 391; the floor of 8 keeps the
    // width positive in a tiny viewport. resizeEvent repeats this expression to decide whether to
    // rewrap, so the two must stay the same.
    m_wrapper.setWidth(qMax<qreal>(8, viewport()->width() - 2 * m_margin - 1));
    m_rows.rebuild();
    fill();
}

// Rows that fit entirely, used as the page size. With a height of 100, a margin of 4 and rows of
// 20, 96 / 20 = 4.8 gives 4 here and 5 in visibleRowCount, which counts the cut-off row too. Both
// return at least 1, so paging still moves in a very low viewport.
int TextView::fullRows() const {
    return qMax(1, int((viewport()->height() - m_margin) / m_rowHeight));
}

int TextView::visibleRowCount() const {
    return qMax(1, int(std::ceil((viewport()->height() - m_margin) / m_rowHeight)));
}

// Makes sure the rows on screen exist and that the view does not scroll past the end.
void TextView::fill() {
    // Settling comes first because it may change the top row, and the scroll bar is computed from
    // the result.
    m_rows.settle(ScreenRows{fullRows(), visibleRowCount()});
    updateScrollBar();
    viewport()->update();
}

int TextView::ensureRowOf(qsizetype offset) {
    return m_rows.ensureRowOf(offset, visibleRowCount());
}

void TextView::scrollRows(int rows) {
    m_rows.scrollRows(rows);
    fill();
}

void TextView::scrollToBottom() {
    m_rows.scrollToBottom();
    fill();
}

void TextView::updateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    const int page = fullRows();
    const ScrollBarState state = m_rows.scrollBar(page);
    // With tracking on, setSliderPosition triggers a SliderMove action, which would come back into
    // onScrollAction and scroll the rows again from the estimated position. The flag makes that
    // slot return at once.
    m_syncingBar = true;
    // The range is set before the value, since the bar clamps a value to its current range.
    bar->setRange(0, state.maximum);
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setSliderPosition(state.value);
    bar->setValue(state.value);
    m_syncingBar = false;
}

void TextView::onScrollAction(int action) {
    if (m_syncingBar) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Steps and pages move by real rows, because the bar's value is only an estimate of the
    // position. Only dragging the slider turns a bar position back into a place in the text.
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            scrollRows(1);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            scrollRows(-1);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            scrollRows(fullRows());
            break;
        case QAbstractSlider::SliderPageStepSub:
            scrollRows(-fullRows());
            break;
        case QAbstractSlider::SliderToMinimum:
            m_rows.resetAt(0);
            fill();
            break;
        case QAbstractSlider::SliderToMaximum:
            scrollToBottom();
            break;
        case QAbstractSlider::SliderMove:
            m_rows.scrollToBarValue(bar->sliderPosition(), bar->minimum(), bar->maximum());
            fill();
            break;
        default:
            break;
    }
    // The action's own position would otherwise be applied after this slot.
    m_syncingBar = true;
    // fill has already given the bar its new value through updateScrollBar, so putting the slider
    // back on it leaves Qt nothing more to apply. The guard is needed again because this call can
    // itself trigger an action.
    bar->setSliderPosition(bar->value());
    m_syncingBar = false;
}

// The deltas are ignored: painting starts from m_rows.top(), so there are no pixels to shift, only
// a repaint to request.
void TextView::scrollContentsBy(int, int) {
    viewport()->update();
}

// Left and right step through the text in its order, the other way round on a
// right-to-left line, as Qt's own plain-text editor does.
qsizetype TextView::horizontalMove(bool right) {
    const int index = ensureRowOf(m_position);
    const bool rightToLeft =
        m_rows.layoutOf(index)->textOption().textDirection() == Qt::RightToLeft;
    // Right on a left-to-right line and Left on a right-to-left line both go forward in the text;
    // the other two pairs go back.
    return right != rightToLeft ? boundaries::nextGrapheme(text(), m_position)
                                : boundaries::previousGrapheme(text(), m_position);
}

// Whether the row holding `offset` runs right to left.
bool TextView::isRightToLeftAt(qsizetype offset) {
    return m_rows.layoutOf(ensureRowOf(offset))->textOption().textDirection() == Qt::RightToLeft;
}

// Returns copies, and fewer than visibleRowCount() when the rows end before the viewport does.
std::vector<Row> TextView::visibleRows() {
    std::vector<Row> rows;
    const int count = visibleRowCount();
    const int top = m_rows.top();
    for (int i = top; i < m_rows.size() && i < top + count; ++i) {
        rows.push_back(m_rows.row(i));
    }
    return rows;
}

// ---- edits ----

template <typename Inserted>
void TextView::editWith(qsizetype position, qsizetype removed, const Inserted& inserted) {
    // From here on the edit's own offset and counts are used, not the parameters, which may reach
    // outside the text.
    const store::Edit edit =
        store::Edit{position, removed, inserted.length()}.within(text().length());
    if (edit.isEmpty()) {
        return;
    }
    const bool announce = QAccessible::isActive();
    // Must be copied before the document is replaced. At most 1024 units are taken, and none
    // unless accessibility is active, so that a huge deletion stays cheap.
    const QString removedText =
        announce ? text().mid(edit.offset, qMin<qsizetype>(edit.removed, 1024)) : QString();
    // Read before the change, to be compared with the direction of the same line afterwards.
    const Qt::LayoutDirection direction = m_rows.lineDirection(edit.offset);
    // The row cache holds a reference to this document's text, so the new text has to be in place
    // before applyEdit wraps from it.
    m_document = m_document.replaced(edit.offset, edit.removed, inserted);
    m_rows.forgetDirection();
    m_rows.applyEdit(edit, visibleRowCount());
    fill();
    if (m_rows.lineDirection(edit.offset) != direction) {
        // The line's first strong character changed: the rows kept below the edit are laid
        // out the other way now.
        m_rows.dropLayouts();
    }
    // Both ends are mapped from their old values and stored directly rather than through
    // setSelectionInternal, so that edited is emitted before selectionChanged and listeners
    // already see the new text, rows and caret in either signal.
    const qsizetype anchor = edit.offsetAfterEdit(m_anchor);
    const qsizetype caret = edit.offsetAfterEdit(m_position);
    const bool moved = anchor != m_anchor || caret != m_position;
    // The row the caret was drawn at the end of may be wrapped differently now.
    m_atRowEnd = false;
    m_anchor = anchor;
    m_position = caret;
    if (announce) {
        notifyAccessibility(edit.offset, removedText, edit.inserted);
        if (moved) {
            announceCaret();
        }
    }
    Q_EMIT edited(edit);
    if (moved) {
        Q_EMIT selectionChanged();
    }
}

void TextView::edit(qsizetype position, qsizetype removed, const store::Text& inserted) {
    editWith(position, removed, inserted);
}

void TextView::edit(qsizetype position, qsizetype removed, QStringView inserted) {
    editWith(position, removed, inserted);
}

void TextView::setText(const store::Text& text) {
    // A shared root means the same text, so there is nothing to compare or report.
    if (text.sharesRootWith(this->text())) {
        return;
    }
    const qsizetype prefix = store::commonPrefixLength(this->text(), text);
    // The suffix may only use what the prefix left of the shorter text. From "aa" to "aaa" the
    // prefix is 2 and the suffix limit 0, giving an insertion of 1 unit at 2; without the limit
    // the two would overlap and the removed count would be negative.
    const qsizetype suffix = store::commonSuffixLength(
        this->text(), text, qMin(this->text().length(), text.length()) - prefix);
    edit(prefix, this->text().length() - prefix - suffix,
         text.slice(prefix, text.length() - prefix - suffix));
    // The texts are equal now; keep the caller's value so later comparisons share it.
    m_document = m_document.withText(text);
}

void TextView::assign(const store::Document& whole, qsizetype prefix, qsizetype suffix) {
    // The caller must keep prefix + suffix within the length of both texts, or these counts go
    // negative.
    const qsizetype removed = text().length() - prefix - suffix;
    const qsizetype added = whole.text().length() - prefix - suffix;
    if (removed != 0 || added != 0) {
        // The record comes with the new value: the old one is not followed through the edit.
        m_document = store::Document(text());
        edit(prefix, removed, whole.text().slice(prefix, added));
    }
    // Done even when no units differ, since the line ends in the new document may still be
    // different.
    m_document = whole;
}

// The caret is only carried along by the edit, whereas insert places it after the new text.
void TextView::replace(qsizetype position, qsizetype removed, QStringView inserted) {
    edit(position, removed, inserted);
}

void TextView::replace(qsizetype position, qsizetype removed, const store::Text& inserted) {
    edit(position, removed, inserted);
}

template <typename Inserted>
void TextView::insertWith(const Inserted& text) {
    // Saved before the edit, which moves the anchor and caret. Inserting 3 units over the
    // selection [5, 9) removes 4 at 5 and leaves the caret at 8.
    const qsizetype start = selectionStart();
    const qsizetype removed = selectionEnd() - start;
    m_preedit.clear();
    edit(start, removed, text);
    setSelectionInternal(start + text.length(), start + text.length(), true);
    m_goalX = -1;
    ensureCaretVisible();
}

void TextView::insert(QStringView text) {
    insertWith(text);
}

void TextView::insert(const store::Text& text) {
    insertWith(text);
}

void TextView::deleteRange(qsizetype start, qsizetype end) {
    if (m_readOnly || start >= end) {
        return;
    }
    // Taken before the edit. In this case neither editWith nor setSelectionInternal sees a change
    // of offset, so neither announces the caret.
    const bool caretStays = m_anchor == start && m_position == start;
    edit(start, end - start, QStringView());
    setSelectionInternal(start, start, true);
    // Screen readers read the new position from the caret event, even when the caret did
    // not move (Delete): the characters after it did.
    if (caretStays && QAccessible::isActive()) {
        announceCaret();
    }
    m_goalX = -1;
    ensureCaretVisible();
}

// ---- selection ----

void TextView::setSelection(qsizetype anchor, qsizetype position) {
    setSelectionInternal(anchor, position, false);
    m_goalX = -1;
}

void TextView::setSelectionInternal(qsizetype anchor, qsizetype position, bool fromUser,
                                    bool atRowEnd) {
    const qsizetype length = text().length();
    // Out-of-range offsets are clamped here, so callers may pass them.
    anchor = qBound<qsizetype>(0, anchor, length);
    position = qBound<qsizetype>(0, position, length);
    if (anchor == m_anchor && position == m_position) {
        if (atRowEnd != m_atRowEnd) {
            // The same offset, drawn on the other row.
            m_atRowEnd = atRowEnd;
            restartBlink();
            QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
        }
        return;
    }
    // True when there is a selection now or there was one before, so that clearing one is reported
    // too; a plain caret move is not a selection change.
    const bool selectionDiffers = anchor != position || m_anchor != m_position;
    m_atRowEnd = atRowEnd;
    m_anchor = anchor;
    m_position = position;
    restartBlink();
    viewport()->update();
    if (fromUser && selectionDiffers) {
        setPrimarySelection();
    }
    if (QAccessible::isActive()) {
        announceCaret();
        if (selectionDiffers) {
            // Accessibility events carry int offsets, so larger positions are capped at INT_MAX.
            QAccessibleTextSelectionEvent sel(this, int(qMin<qsizetype>(selectionStart(), INT_MAX)),
                                              int(qMin<qsizetype>(selectionEnd(), INT_MAX)));
            QAccessible::updateAccessibility(&sel);
        }
    }
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition |
                                           Qt::ImAnchorPosition | Qt::ImSurroundingText |
                                           Qt::ImCurrentSelection);
    Q_EMIT selectionChanged();
}

QString TextView::selectedText() const {
    return text().mid(selectionStart(), selectionEnd() - selectionStart());
}

void TextView::selectAll() {
    setSelectionInternal(0, text().length(), true);
}

// Without extend the anchor follows the caret and the selection collapses. m_goalX is left alone,
// so a caller that wants it reset must do so itself.
void TextView::moveTo(qsizetype position, bool extend, bool atRowEnd) {
    setSelectionInternal(extend ? m_anchor : position, position, true, atRowEnd);
    ensureCaretVisible();
}

void TextView::setPrimarySelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An empty selection leaves the platform's primary selection as it was, so moving the caret
    // away does not wipe it.
    if (!clipboard->supportsSelection() || !hasSelection()) {
        return;
    }
    // The clipboard takes ownership of the mime data object.
    clipboard->setMimeData(new SelectionMimeData(text(), selectionStart(), selectionEnd()),
                           QClipboard::Selection);
}

void TextView::beforeEdit(Before what) const {
    if (m_beforeEditHook) {
        m_beforeEditHook(what);
    }
}

// A read-only view refuses without calling the hook; a view with no hook allows the change.
bool TextView::askOwner(UserChange change) const {
    return !m_readOnly && (!m_userChangeHook || m_userChangeHook(change));
}

void TextView::announceCaret() {
    QAccessibleTextCursorEvent cursor(this, int(qMin<qsizetype>(m_position, INT_MAX)));
    QAccessible::updateAccessibility(&cursor);
}

// Must run after the document is replaced, because the inserted text is read back from it. A
// replacement is reported as a removal followed by an insertion, both at the same position.
void TextView::notifyAccessibility(qsizetype position, const QString& removed, qsizetype added) {
    const int pos = int(qMin<qsizetype>(position, INT_MAX));
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, pos, removed);
        QAccessible::updateAccessibility(&event);
    }
    if (added > 0) {
        QAccessibleTextInsertEvent event(this, pos,
                                         text().mid(position, qMin<qsizetype>(added, 1024)));
        QAccessible::updateAccessibility(&event);
    }
}

// ---- painting and geometry ----

void TextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(viewport()->rect(), pal.brush(QPalette::Base));
    painter.setPen(pal.color(QPalette::Text));
    const qsizetype selStart = selectionStart();
    const qsizetype selEnd = selectionEnd();
    const bool caretShown = hasFocus() && m_caretOn && !m_readOnly;
    QTextCharFormat selected;
    selected.setBackground(pal.brush(QPalette::Highlight));
    selected.setForeground(pal.brush(QPalette::HighlightedText));
    const qreal height = viewport()->height();
    // The end of a wrapped row and the start of the next share one offset, so the caret's row is
    // looked up as an index rather than tested by offset, which would match the wrong row.
    const int caretRow = caretRowIndex();
    auto paintRow = [&](int i, qreal y) {
        const Row& row = m_rows.row(i);
        QTextLayout* layout = m_rows.layoutOf(i);
        QVector<QTextLayout::FormatRange> ranges;
        if (selEnd > row.start && selStart < row.next) {
            const qsizetype from = qMax(selStart, row.start);
            qsizetype to = qMin(selEnd, row.end);
            if (!row.endsLine() && !m_rows.isLastRow(row)) {
                // Spaces hanging past a wrapped row's end show no highlight, as in Qt's layout.
                const QString& shown = layout->text();
                qsizetype shownEnd = row.end;
                // The layout's text is indexed from the row's start. A row from 10 to 16 showing
                // "word  " steps back to 14, and the highlight stops there.
                while (shownEnd > row.start && shown.at(shownEnd - row.start - 1) == u' ') {
                    --shownEnd;
                }
                to = qMin(to, shownEnd);
            }
            if (to > from) {
                // Format ranges count from the row's start: a selection from 12 to 18 in a row
                // starting at 10 becomes start 2, length 6.
                ranges.push_back({int(from - row.start), int(to - from), selected});
            }
        }
        const QPointF origin(m_margin, y);
        layout->draw(&painter, origin, ranges);
        // Holds only when the selection covers the break itself; one that ends exactly at row.end
        // gets no extra block.
        if (selEnd > row.end && selStart <= row.end && row.endsLine()) {
            // The selected line break, as a space's width of highlight.
            const qreal x = layout->lineAt(0).cursorToX(int(row.end - row.start));
            painter.fillRect(
                QRectF(origin.x() + x, y, QFontMetricsF(m_wrapper.font()).horizontalAdvance(u' '),
                       m_rowHeight),
                pal.brush(QPalette::Highlight));
        }
        if (caretShown && i == caretRow) {
            layout->drawCursor(&painter, origin, int(m_position - row.start));
        }
        if (m_dropCaret >= 0 && row.contains(m_dropCaret, text().length())) {
            layout->drawCursor(&painter, origin, int(m_dropCaret - row.start));
        }
    };
    const int top = m_rows.top();
    const Composition composed = composition();
    if (!composed.active()) {
        qreal y = m_margin;
        for (int i = top; i < m_rows.size() && y < height; ++i, y += m_rowHeight) {
            paintRow(i, y);
        }
        return;
    }
    // The kept rows above the composition, its own rows, then the kept rows after it.
    int slot = 0;
    for (int i = top; i < composed.first && i < m_rows.size(); ++i, ++slot) {
        paintRow(i, m_margin + slot * m_rowHeight);
    }
    // Negative when the composed line begins above the screen: with top at 10 and first at 8 the
    // slot is -2, so its first two rows fall above the viewport and are skipped below.
    slot = composed.first - top;
    // In offsets of the composed text, where the preedit sits at m_position.
    const qsizetype caret = m_position + m_preeditCursor;
    for (const Row& row : composed.rows) {
        // The slot advances before the skip below, so rows off screen still take up their place.
        const qreal y = m_margin + slot++ * m_rowHeight;
        if (y + m_rowHeight <= 0 || y >= height) {
            continue;
        }
        const std::unique_ptr<QTextLayout> layout = composedLayout(composed, row);
        const QPointF origin(m_margin, y);
        layout->draw(&painter, origin);
        if (caretShown && !m_preeditCaretHidden && row.contains(caret, composed.text.length())) {
            layout->drawCursor(&painter, origin, int(caret - row.start));
        }
    }
    if (composed.after < 0) {
        return;
    }
    // The slot carries on from the composed rows, so the kept rows shift when the composition
    // needs more or fewer rows than it replaces. With top 4, first 5, after 7 and three composed
    // rows, row 7 is drawn in slot 4 instead of 3.
    for (int i = composed.after; i < m_rows.size(); ++i, ++slot) {
        const qreal y = m_margin + slot * m_rowHeight;
        if (y >= height) {
            break;
        }
        if (y + m_rowHeight > 0) {
            paintRow(i, y);
        }
    }
}

void TextView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    const qreal width = qMax<qreal>(8, viewport()->width() - 2 * m_margin - 1);
    // A change of height alone keeps the wrapping and only needs more or fewer rows.
    if (width != m_wrapper.width()) {
        rebuildRows();
    } else {
        fill();
    }
}

void TextView::setTabDistance(qreal distance) {
    m_wrapper.setTabDistance(distance);
    rebuildRows();
}

void TextView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // The wrapper's font comes first, since the row height is measured from it and rebuildRows
        // wraps with it.
        m_wrapper.setFont(font());
        m_rowHeight = QFontMetricsF(m_wrapper.font()).lineSpacing();
        m_rows.dropLayouts();
        rebuildRows();
    } else if (e->type() == QEvent::ScreenChangeInternal || e->type() == QEvent::StyleChange ||
               e->type() == QEvent::LayoutDirectionChange) {
        m_rows.setDefaultDirection(layoutDirection());
        // The font is not set again on this path, so the wrapper's cache is cleared explicitly,
        // before any row is wrapped anew.
        m_wrapper.clearCache();
        m_rows.clear();
        rebuildRows();
    }
}

qsizetype TextView::offsetAt(const QPointF& pos, bool* atRowEnd) {
    // floor keeps points above the first row negative: y = -1 with a margin of 4 and rows of 20
    // gives -0.25, which becomes -1, where a plain cast would give 0 and hit the top row.
    int index = m_rows.top() + int(std::floor((pos.y() - m_margin) / m_rowHeight));
    while (index < 0 && m_rows.extendUp()) {
        // Rows added in front shift the index of the top row, so the target is computed again each
        // time round.
        index = m_rows.top() + int(std::floor((pos.y() - m_margin) / m_rowHeight));
    }
    // The work is in the condition: rows are added at the end until the index exists or the text
    // runs out, and the index itself stays valid.
    while (index >= m_rows.size() && m_rows.extendDown()) {
    }
    // Above the first row of the text. Here and past the last row atRowEnd is not written, so the
    // caller should initialise it.
    if (index < 0) {
        return 0;
    }
    if (index >= m_rows.size()) {
        return text().length();
    }
    return offsetInRow(index, pos.x() - m_margin, atRowEnd);
}

QRectF TextView::caretRect() {
    const Composition composed = composition();
    if (composed.active()) {
        // Inside the composition, where the input method puts its caret.
        const qsizetype caret = m_position + m_preeditCursor;
        const int index = composedRowOf(composed, caret);
        const Row& row = composed.rows[size_t(index)];
        const qreal x = composedLayout(composed, row)->lineAt(0).cursorToX(int(caret - row.start));
        // composed.first is an index among the kept rows, so adding the composed row's index and
        // taking off the top gives its slot on screen, as in paintEvent.
        return QRectF(m_margin + x,
                      m_margin + (composed.first + index - m_rows.top()) * m_rowHeight, 1,
                      m_rowHeight);
    }
    const int index = caretRowIndex();
    if (index < 0) {
        return QRectF();
    }
    QRectF r = characterRectOnRow(index, m_position);
    r.setWidth(1);
    return r;
}

QRectF TextView::characterRect(qsizetype offset) {
    // Only looks the row up and never brings it in, so asking for a distant character does not
    // scroll the view.
    const int index = m_rows.indexOf(offset);
    if (index < 0) {
        return QRectF();
    }
    return characterRectOnRow(index, offset);
}

QRectF TextView::characterRectOnRow(int index, qsizetype offset) {
    const Row& row = m_rows.row(index);
    const qreal x = caretX(index, offset);
    // Measures to the next grapheme boundary, so a character made of several units gets one box.
    // At the row's end there is no character to measure, and a space's width stands in.
    const qreal right = offset < row.end
                            ? caretX(index, boundaries::nextGrapheme(text(), offset))
                            : x + QFontMetricsF(m_wrapper.font()).horizontalAdvance(u' ');
    // In right-to-left text the next boundary lies to the left: x = 30 and right = 22 give a box
    // starting at 22 plus the margin, 8 wide. The minimum of 1 keeps zero-width characters from
    // giving an empty box.
    return QRectF(m_margin + qMin(x, right), m_margin + (index - m_rows.top()) * m_rowHeight,
                  qMax<qreal>(1, qAbs(right - x)), m_rowHeight);
}

}  // namespace textview
