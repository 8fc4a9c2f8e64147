#include "textview/TextView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <cmath>

#include "textview/KeyMap.h"
#include "textview/SelectionMimeData.h"
#include "textview/TextBoundaries.h"
#include "textview/TextViewAccessible.h"

namespace textview {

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

qsizetype TextView::lineEndOf(qsizetype offset) const {
    const qsizetype line = m_text.lineOf(offset);
    return line + 1 < m_text.lineCount() ? m_text.lineStart(line + 1) - 1 : m_text.length();
}

qsizetype TextView::lineStartOf(qsizetype offset) const {
    return m_text.lineStart(m_text.lineOf(offset));
}

void TextView::rebuildRows() {
    m_wrapper.setWidth(qMax<qreal>(8, viewport()->width() - 2 * m_margin - 1));
    m_rows.rebuild();
    fill();
}

int TextView::fullRows() const {
    return qMax(1, int((viewport()->height() - m_margin) / m_rowHeight));
}

int TextView::visibleRowCount() const {
    return qMax(1, int(std::ceil((viewport()->height() - m_margin) / m_rowHeight)));
}

// Makes sure the rows on screen exist and that the view does not scroll past the end.
void TextView::fill() {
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
    m_syncingBar = true;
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
    bar->setSliderPosition(bar->value());
    m_syncingBar = false;
}

void TextView::scrollContentsBy(int, int) {
    viewport()->update();
}

// Left and right step through the text in its order, the other way round on a
// right-to-left line, as Qt's own plain-text editor does.
qsizetype TextView::horizontalMove(bool right) {
    const int index = ensureRowOf(m_position);
    const bool rightToLeft =
        m_rows.layoutOf(index)->textOption().textDirection() == Qt::RightToLeft;
    return right != rightToLeft ? nextGrapheme(m_position) : previousGrapheme(m_position);
}

// Whether the row holding `offset` runs right to left.
bool TextView::isRightToLeftAt(qsizetype offset) {
    return m_rows.layoutOf(ensureRowOf(offset))->textOption().textDirection() == Qt::RightToLeft;
}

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
    const qsizetype length = m_text.length();
    position = qBound<qsizetype>(0, position, length);
    removed = qBound<qsizetype>(0, removed, length - position);
    const qsizetype added = inserted.length();
    if (removed == 0 && added == 0) {
        return;
    }
    const bool announce = QAccessible::isActive();
    const QString removedText =
        announce ? m_text.mid(position, qMin<qsizetype>(removed, 1024)) : QString();
    const Qt::LayoutDirection direction = m_rows.lineDirection(position);
    m_text = m_text.replaced(position, removed, inserted);
    m_rows.forgetDirection();
    m_rows.applyEdit(position, removed, added, visibleRowCount());
    fill();
    if (m_rows.lineDirection(position) != direction) {
        // The line's first strong character changed: the rows kept below the edit are laid
        // out the other way now.
        m_rows.dropLayouts();
    }
    const qsizetype anchor = offsetAfterEdit(m_anchor, position, removed, added);
    const qsizetype caret = offsetAfterEdit(m_position, position, removed, added);
    const bool moved = anchor != m_anchor || caret != m_position;
    m_anchor = anchor;
    m_position = caret;
    if (announce) {
        notifyAccessibility(position, removedText, added);
        if (moved) {
            announceCaret();
        }
    }
    Q_EMIT edited(position, removed, added);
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
    if (text.sharesRootWith(m_text)) {
        return;
    }
    const qsizetype prefix = store::commonPrefixLength(m_text, text);
    const qsizetype suffix =
        store::commonSuffixLength(m_text, text, qMin(m_text.length(), text.length()) - prefix);
    assign(text, prefix, suffix);
}

void TextView::assign(const store::Text& whole, qsizetype prefix, qsizetype suffix) {
    const qsizetype removed = m_text.length() - prefix - suffix;
    const qsizetype added = whole.length() - prefix - suffix;
    if (removed != 0 || added != 0) {
        edit(prefix, removed, whole.slice(prefix, added));
    }
    // The texts are equal now; keep the caller's value so later comparisons share it.
    m_text = whole;
}

void TextView::replace(qsizetype position, qsizetype removed, QStringView inserted) {
    edit(position, removed, inserted);
}

void TextView::replace(qsizetype position, qsizetype removed, const store::Text& inserted) {
    edit(position, removed, inserted);
}

template <typename Inserted>
void TextView::insertWith(const Inserted& text) {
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

void TextView::setSelectionInternal(qsizetype anchor, qsizetype position, bool fromUser) {
    const qsizetype length = m_text.length();
    anchor = qBound<qsizetype>(0, anchor, length);
    position = qBound<qsizetype>(0, position, length);
    if (anchor == m_anchor && position == m_position) {
        return;
    }
    const bool selectionDiffers = anchor != position || m_anchor != m_position;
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
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

void TextView::selectAll() {
    setSelectionInternal(0, m_text.length(), true);
}

void TextView::moveTo(qsizetype position, bool extend) {
    setSelectionInternal(extend ? m_anchor : position, position, true);
    ensureCaretVisible();
}

void TextView::setPrimarySelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !hasSelection()) {
        return;
    }
    clipboard->setMimeData(new SelectionMimeData(m_text, selectionStart(), selectionEnd()),
                           QClipboard::Selection);
}

bool TextView::askOwner(UserChange change) const {
    return !m_readOnly && (!m_userChangeHook || m_userChangeHook(change));
}

void TextView::announceCaret() {
    QAccessibleTextCursorEvent cursor(this, int(qMin<qsizetype>(m_position, INT_MAX)));
    QAccessible::updateAccessibility(&cursor);
}

void TextView::notifyAccessibility(qsizetype position, const QString& removed, qsizetype added) {
    const int pos = int(qMin<qsizetype>(position, INT_MAX));
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, pos, removed);
        QAccessible::updateAccessibility(&event);
    }
    if (added > 0) {
        QAccessibleTextInsertEvent event(this, pos,
                                         m_text.mid(position, qMin<qsizetype>(added, 1024)));
        QAccessible::updateAccessibility(&event);
    }
}

// ---- moves ----

qsizetype TextView::nextGrapheme(qsizetype offset) const {
    return boundaries::nextGrapheme(m_text, offset);
}

qsizetype TextView::previousGrapheme(qsizetype offset) const {
    return boundaries::previousGrapheme(m_text, offset);
}

qsizetype TextView::nextWordStart(qsizetype offset) const {
    return boundaries::nextWordStart(m_text, offset);
}

qsizetype TextView::previousWordStart(qsizetype offset) const {
    return boundaries::previousWordStart(m_text, offset);
}

void TextView::wordAt(qsizetype offset, qsizetype* start, qsizetype* end) const {
    const boundaries::Range word = boundaries::wordAt(m_text, offset);
    *start = word.start;
    *end = word.end;
}

qreal TextView::caretX(int rowIndex, qsizetype offset) {
    const Row& row = m_rows.row(rowIndex);
    return m_rows.layoutOf(rowIndex)->lineAt(0).cursorToX(int(offset - row.start));
}

// The caret offset nearest to `x` on the row at `index`.
qsizetype TextView::offsetInRow(int index, qreal x) {
    const Row& row = m_rows.row(index);
    QTextLayout* layout = m_rows.layoutOf(index);
    qsizetype offset = row.start + layout->lineAt(0).xToCursor(x);
    if (!row.endsLine() && !m_rows.isLastRow(row) && offset >= row.end && row.end > row.start) {
        // The end of a wrapped row is the start of the next one: stay on this row.
        offset = row.start + layout->previousCursorPosition(int(row.end - row.start));
    }
    return offset;
}

// The offset `rows` rows above or below the caret, at the remembered x position.
qsizetype TextView::verticalMove(int rows) {
    int index = ensureRowOf(m_position);
    if (m_goalX < 0) {
        m_goalX = caretX(index, m_position);
    }
    int target = index + rows;
    while (target < 0 && m_rows.extendUp()) {
        target = m_rows.indexOf(m_position) + rows;
    }
    while (target >= m_rows.size() && m_rows.extendDown()) {
    }
    if (target < 0) {
        return 0;
    }
    if (target >= m_rows.size()) {
        return m_text.length();
    }
    return offsetInRow(target, m_goalX);
}

void TextView::extendSelectionTo(qsizetype offset) {
    qsizetype anchor = m_anchor;
    qsizetype position = offset;
    if (m_unit != Unit::Character) {
        qsizetype s = offset;
        qsizetype e = offset;
        if (m_unit == Unit::Word) {
            wordAt(offset, &s, &e);
        } else {
            s = lineStartOf(offset);
            e = lineEndOf(offset);
        }
        if (offset < m_unitAnchorStart) {
            anchor = m_unitAnchorEnd;
            position = s;
        } else {
            anchor = m_unitAnchorStart;
            position = qMax(e, m_unitAnchorEnd);
        }
    }
    setSelectionInternal(anchor, position, true);
    ensureCaretVisible();
}

void TextView::ensureCaretVisible() {
    if (m_rows.empty()) {
        return;
    }
    const int index = ensureRowOf(m_position);
    const int shown = fullRows();
    if (index < m_rows.top()) {
        m_rows.setTop(index);
    } else if (index >= m_rows.top() + shown) {
        int top = index - shown + 1;
        m_rows.setTop(top);
        while (top < 0 && m_rows.extendUp()) {
            top = m_rows.indexOf(m_position) - shown + 1;
            m_rows.setTop(top);
        }
        m_rows.setTop(qMax(0, top));
    }
    fill();
}

// Where a move sends the caret; vertical moves keep the remembered x position.
qsizetype TextView::moveTarget(KeyAction action, bool extend) {
    switch (action) {
        case KeyAction::NextChar:
            return hasSelection() && !extend ? selectionEnd() : horizontalMove(true);
        case KeyAction::PreviousChar:
            return hasSelection() && !extend ? selectionStart() : horizontalMove(false);
        case KeyAction::NextWord:
        case KeyAction::PreviousWord:
            // Word moves go the way their arrow points, as the character moves do.
            return (action == KeyAction::NextWord) != isRightToLeftAt(m_position)
                       ? boundaries::nextWordStart(m_text, m_position)
                       : boundaries::previousWordStart(m_text, m_position);
        case KeyAction::RowStart:
            return m_rows.row(ensureRowOf(m_position)).start;
        case KeyAction::RowEnd: {
            const int index = ensureRowOf(m_position);
            const Row& row = m_rows.row(index);
            if (!row.endsLine() && !m_rows.isLastRow(row) && row.end > row.start) {
                return row.start +
                       m_rows.layoutOf(index)->previousCursorPosition(int(row.end - row.start));
            }
            return row.end;
        }
        case KeyAction::LineStart:
            return lineStartOf(m_position);
        case KeyAction::LineEnd:
            return lineEndOf(m_position);
        case KeyAction::DocumentStart:
            return 0;
        case KeyAction::DocumentEnd:
            return m_text.length();
        case KeyAction::Down:
        case KeyAction::Up:
            return verticalMove(action == KeyAction::Down ? 1 : -1);
        case KeyAction::PageDown:
        case KeyAction::PageUp: {
            const int rows = action == KeyAction::PageDown ? fullRows() : -fullRows();
            const qsizetype target = verticalMove(rows);
            const qreal goal = m_goalX;
            scrollRows(rows);
            m_goalX = goal;
            return target;
        }
        default:
            return m_position;
    }
}

void TextView::deleteFor(KeyAction action) {
    if (hasSelection()) {
        deleteRange(selectionStart(), selectionEnd());
    } else if (action == KeyAction::DeleteToWordEnd) {
        deleteRange(m_position, boundaries::nextWordStart(m_text, m_position));
    } else if (action == KeyAction::DeleteToWordStart) {
        deleteRange(boundaries::previousWordStart(m_text, m_position), m_position);
    } else if (action == KeyAction::DeleteNextChar) {
        deleteRange(m_position, boundaries::nextGrapheme(m_text, m_position));
    } else {
        deleteRange(boundaries::previousGrapheme(m_text, m_position), m_position);
    }
}

// Whether the view takes the key; with `dryRun`, without acting on it.
bool TextView::handleKey(QKeyEvent* e, bool dryRun) {
    const KeyCommand command = commandForKey(*e);
    if (command.action == KeyAction::None ||
        (command.action == KeyAction::Tab &&
         (m_tabChangesFocus || e->modifiers() != Qt::NoModifier))) {
        return false;
    }
    if (dryRun) {
        return true;
    }
    if (command.isMove()) {
        const bool vertical =
            command.action == KeyAction::Up || command.action == KeyAction::Down ||
            command.action == KeyAction::PageUp || command.action == KeyAction::PageDown;
        const qsizetype target = moveTarget(command.action, command.extend);
        const qreal goal = m_goalX;
        moveTo(target, command.extend);
        m_goalX = vertical ? goal : -1;
    } else if (command.isDelete()) {
        deleteFor(command.action);
    } else if (!m_readOnly) {
        switch (command.action) {
            case KeyAction::NewLine:
                insert(u"\n");
                break;
            case KeyAction::Tab:
                insert(u"\t");
                break;
            default:
                insert(e->text());
                break;
        }
    }
    return true;
}

// ---- events ----

bool TextView::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // Keys the view handles itself beat application shortcuts; the rest reach them.
        if (handleKey(static_cast<QKeyEvent*>(e), true)) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void TextView::keyPressEvent(QKeyEvent* e) {
    if (handleKey(e, false)) {
        e->accept();
        return;
    }
    e->ignore();
}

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
    qreal y = m_margin;
    for (int i = m_rows.top(); i < m_rows.size() && y < height; ++i, y += m_rowHeight) {
        const Row& row = m_rows.row(i);
        QTextLayout* layout = m_rows.layoutOf(i);
        QVector<QTextLayout::FormatRange> ranges;
        if (selEnd > row.start && selStart < row.next) {
            const qsizetype from = qMax(selStart, row.start);
            const qsizetype to = qMin(selEnd, row.end);
            if (to > from) {
                ranges.push_back({int(from - row.start), int(to - from), selected});
            }
        }
        const QPointF origin(m_margin, y);
        const bool caretHere = row.contains(m_position, m_text.length());
        if (caretHere && !m_preedit.isEmpty()) {
            QTextLayout preedit(layout->text(), m_wrapper.font());
            preedit.setTextOption(layout->textOption());
            preedit.setPreeditArea(int(m_position - row.start), m_preedit);
            preedit.setFormats(m_preeditFormats);
            preedit.beginLayout();
            QTextLine line = preedit.createLine();
            line.setLineWidth(m_wrapper.width());
            preedit.endLayout();
            preedit.draw(&painter, origin, ranges);
            if (caretShown) {
                preedit.drawCursor(&painter, origin, int(m_position - row.start) + m_preeditCursor);
            }
            continue;
        }
        layout->draw(&painter, origin, ranges);
        if (selEnd > row.end && selStart <= row.end && row.endsLine()) {
            // The selected line break, as a space's width of highlight.
            const qreal x = layout->lineAt(0).cursorToX(int(row.end - row.start));
            painter.fillRect(
                QRectF(origin.x() + x, y, QFontMetricsF(m_wrapper.font()).horizontalAdvance(u' '),
                       m_rowHeight),
                pal.brush(QPalette::Highlight));
        }
        if (caretHere && caretShown) {
            layout->drawCursor(&painter, origin, int(m_position - row.start));
        }
        if (m_dropCaret >= 0 && row.contains(m_dropCaret, m_text.length())) {
            layout->drawCursor(&painter, origin, int(m_dropCaret - row.start));
        }
    }
}

void TextView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    const qreal width = qMax<qreal>(8, viewport()->width() - 2 * m_margin - 1);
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
        m_wrapper.setFont(font());
        m_rowHeight = QFontMetricsF(m_wrapper.font()).lineSpacing();
        m_rows.dropLayouts();
        rebuildRows();
    } else if (e->type() == QEvent::ScreenChangeInternal || e->type() == QEvent::StyleChange ||
               e->type() == QEvent::LayoutDirectionChange) {
        m_rows.setDefaultDirection(layoutDirection());
        m_wrapper.clearCache();
        m_rows.clear();
        rebuildRows();
    }
}

qsizetype TextView::offsetAt(const QPointF& pos) {
    int index = m_rows.top() + int(std::floor((pos.y() - m_margin) / m_rowHeight));
    while (index < 0 && m_rows.extendUp()) {
        index = m_rows.top() + int(std::floor((pos.y() - m_margin) / m_rowHeight));
    }
    while (index >= m_rows.size() && m_rows.extendDown()) {
    }
    if (index < 0) {
        return 0;
    }
    if (index >= m_rows.size()) {
        return m_text.length();
    }
    return offsetInRow(index, pos.x() - m_margin);
}

QRectF TextView::caretRect() {
    QRectF r = characterRect(m_position);
    r.setWidth(1);
    return r;
}

QRectF TextView::characterRect(qsizetype offset) {
    const int index = m_rows.indexOf(offset);
    if (index < 0) {
        return QRectF();
    }
    const Row& row = m_rows.row(index);
    const qreal x = caretX(index, offset);
    const qreal right = offset < row.end
                            ? caretX(index, nextGrapheme(offset))
                            : x + QFontMetricsF(m_wrapper.font()).horizontalAdvance(u' ');
    return QRectF(m_margin + qMin(x, right), m_margin + (index - m_rows.top()) * m_rowHeight,
                  qMax<qreal>(1, qAbs(right - x)), m_rowHeight);
}

void TextView::mousePressEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    m_pressPos = pos;
    m_lastMousePos = pos;
    if (e->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection() && !m_readOnly) {
            const store::Text pasted = clipboardText(QClipboard::Selection);
            const qsizetype at = offsetAt(pos);
            if (!pasted.isEmpty() && askOwner(UserChange::Paste)) {
                setSelectionInternal(at, at, false);
                insert(pasted);
            }
        }
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        return;
    }
    const qsizetype offset = offsetAt(pos);
    const bool tripleClick =
        m_lastDoubleClick.isValid() &&
        m_lastDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (pos - m_doubleClickPos).manhattanLength() <
            QGuiApplication::styleHints()->startDragDistance();
    m_lastDoubleClick.invalidate();
    if (tripleClick) {
        m_unit = Unit::Line;
        m_unitAnchorStart = lineStartOf(offset);
        m_unitAnchorEnd = lineEndOf(offset);
        setSelectionInternal(m_unitAnchorStart, m_unitAnchorEnd, true);
        m_mouseSelecting = true;
        return;
    }
    if (hasSelection() && !(e->modifiers() & Qt::ShiftModifier) && offset >= selectionStart() &&
        offset < selectionEnd() && !m_readOnly) {
        m_dragCandidate = true;
        return;
    }
    m_unit = Unit::Character;
    m_mouseSelecting = true;
    m_goalX = -1;
    if (e->modifiers() & Qt::ShiftModifier) {
        setSelectionInternal(m_anchor, offset, true);
    } else {
        setSelectionInternal(offset, offset, true);
    }
    ensureCaretVisible();
}

void TextView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        return;
    }
    qsizetype s = 0;
    qsizetype end = 0;
    wordAt(offsetAt(e->position()), &s, &end);
    m_unit = Unit::Word;
    m_unitAnchorStart = s;
    m_unitAnchorEnd = end;
    m_mouseSelecting = true;
    m_dragCandidate = false;
    m_lastDoubleClick.start();
    m_doubleClickPos = e->position();
    setSelectionInternal(s, end, true);
}

void TextView::mouseMoveEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    m_lastMousePos = pos;
    if (m_dragCandidate && (e->buttons() & Qt::LeftButton)) {
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        m_dragCandidate = false;
        auto* drag = new QDrag(this);
        drag->setMimeData(new SelectionMimeData(m_text, selectionStart(), selectionEnd()));
        const store::Text before = m_text;
        const qsizetype start = selectionStart();
        const qsizetype end = selectionEnd();
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        // A move to another widget takes the text away from here; a move within the view was
        // done by the drop itself.
        if (action == Qt::MoveAction && drag->target() != viewport() && drag->target() != this &&
            m_text.sharesRootWith(before) && askOwner(UserChange::DragMove)) {
            deleteRange(start, end);
        }
        return;
    }
    if (!m_mouseSelecting || !(e->buttons() & Qt::LeftButton)) {
        return;
    }
    const qreal height = viewport()->height();
    if (pos.y() < 0 || pos.y() > height) {
        const qreal beyond = pos.y() < 0 ? pos.y() : pos.y() - height;
        m_autoScrollRows = int(beyond / m_rowHeight) + (beyond < 0 ? -1 : 1);
        if (!m_autoScrollTimer.isActive()) {
            m_autoScrollTimer.start(50, this);
        }
    } else {
        m_autoScrollTimer.stop();
    }
    extendSelectionTo(offsetAt(QPointF(pos.x(), qBound<qreal>(0, pos.y(), height - 1))));
}

void TextView::mouseReleaseEvent(QMouseEvent* e) {
    m_autoScrollTimer.stop();
    if (e->button() == Qt::LeftButton && m_dragCandidate) {
        m_dragCandidate = false;
        const qsizetype offset = offsetAt(e->position());
        setSelectionInternal(offset, offset, true);
    }
    m_mouseSelecting = false;
}

void TextView::wheelEvent(QWheelEvent* e) {
    qreal rows = 0;
    if (!e->pixelDelta().isNull()) {
        rows = -e->pixelDelta().y() / m_rowHeight;
    } else {
        rows = -e->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    }
    rows += m_wheelRemainder;
    const int whole = int(rows);
    m_wheelRemainder = rows - whole;
    if (whole != 0) {
        scrollRows(whole);
    }
    e->accept();
}

void TextView::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_blinkTimer.timerId()) {
        m_caretOn = !m_caretOn;
        viewport()->update();
    } else if (e->timerId() == m_autoScrollTimer.timerId()) {
        scrollRows(m_autoScrollRows);
        const qreal height = viewport()->height();
        extendSelectionTo(offsetAt(
            QPointF(m_lastMousePos.x(), qBound<qreal>(0, m_lastMousePos.y(), height - 1))));
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

void TextView::restartBlink() {
    m_caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0) {
        m_blinkTimer.start(flash / 2, this);
    } else {
        m_blinkTimer.stop();
    }
    viewport()->update();
}

void TextView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    restartBlink();
}

void TextView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    m_blinkTimer.stop();
    viewport()->update();
}

// ---- input methods ----

void TextView::inputMethodEvent(QInputMethodEvent* e) {
    if (m_readOnly) {
        e->ignore();
        return;
    }
    const bool replacing = e->replacementLength() > 0 || e->replacementStart() != 0;
    if (!e->commitString().isEmpty() || replacing) {
        if (replacing) {
            const qsizetype from =
                qBound<qsizetype>(0, m_position + e->replacementStart(), m_text.length());
            const qsizetype to =
                qBound<qsizetype>(from, from + e->replacementLength(), m_text.length());
            setSelectionInternal(from, to, false);
        }
        m_preedit.clear();
        insert(e->commitString());
    }
    if (!e->preeditString().isEmpty() && hasSelection()) {
        // Composing starts by taking the selection away, as typing would.
        deleteRange(selectionStart(), selectionEnd());
    }
    m_preedit = e->preeditString();
    m_preeditCursor = int(m_preedit.size());
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = a.start;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = a.value.value<QTextFormat>().toCharFormat();
            if (format.isValid()) {
                m_preeditFormats.push_back({a.start, a.length, format});
            }
        } else if (a.type == QInputMethodEvent::Selection && m_preedit.isEmpty()) {
            setSelectionInternal(a.start, a.start + a.length, false);
        }
    }
    ensureCaretVisible();
    viewport()->update();
    e->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Surrounding text is a bounded window around the caret, never the whole line.
    constexpr qsizetype kAround = 500;
    const qsizetype from = qMax<qsizetype>(0, m_position - kAround);
    const qsizetype to = qMin(m_text.length(), m_position + kAround);
    auto* self = const_cast<TextView*>(this);
    switch (query) {
        case Qt::ImEnabled:
            return !m_readOnly;
        case Qt::ImCursorRectangle:
            return self->caretRect().translated(viewport()->pos()).toAlignedRect();
        case Qt::ImFont:
            return m_wrapper.font();
        case Qt::ImCursorPosition:
            return int(m_position - from);
        case Qt::ImAnchorPosition:
            return int(qBound(from, m_anchor, to) - from);
        case Qt::ImAbsolutePosition:
            return int(qMin<qsizetype>(m_position, INT_MAX));
        case Qt::ImSurroundingText:
            return m_text.mid(from, to - from);
        case Qt::ImCurrentSelection: {
            const qsizetype s = qMax(selectionStart(), from);
            const qsizetype e = qMin(selectionEnd(), to);
            return e > s ? m_text.mid(s, e - s) : QString();
        }
        case Qt::ImTextBeforeCursor:
            return m_text.mid(from, m_position - from);
        case Qt::ImTextAfterCursor:
            return m_text.mid(m_position, to - m_position);
        case Qt::ImMaximumTextLength:
            return QVariant();
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- drag and drop ----

void TextView::dragEnterEvent(QDragEnterEvent* e) {
    if (!m_readOnly && e->mimeData()->hasText()) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void TextView::dragMoveEvent(QDragMoveEvent* e) {
    if (m_readOnly || !e->mimeData()->hasText()) {
        e->ignore();
        return;
    }
    m_dropCaret = offsetAt(e->position());
    const bool inSelection =
        e->source() == this && m_dropCaret > selectionStart() && m_dropCaret < selectionEnd();
    if (inSelection) {
        e->ignore();
    } else {
        e->acceptProposedAction();
    }
    viewport()->update();
}

void TextView::dragLeaveEvent(QDragLeaveEvent*) {
    m_dropCaret = -1;
    viewport()->update();
}

void TextView::dropEvent(QDropEvent* e) {
    m_dropCaret = -1;
    const qsizetype at = offsetAt(e->position());
    if (m_readOnly || !e->mimeData()->hasText() || !askOwner(UserChange::Drop)) {
        e->ignore();
        return;
    }
    // A drag from a view of this process brings its value: no string is made of it.
    const auto* own = qobject_cast<const SelectionMimeData*>(e->mimeData());
    const store::Text dropped = own ? own->value() : store::Text::fromString(e->mimeData()->text());
    qsizetype target = at;
    if (e->source() == this && e->dropAction() == Qt::MoveAction) {
        const qsizetype s = selectionStart();
        const qsizetype end = selectionEnd();
        if (at >= s && at <= end) {
            e->ignore();
            return;
        }
        edit(s, end - s, store::Text());
        if (at > end) {
            target -= end - s;
        }
    }
    setSelectionInternal(target, target, false);
    insert(dropped);
    setSelectionInternal(target, target + dropped.length(), true);
    e->acceptProposedAction();
}

}  // namespace textview
