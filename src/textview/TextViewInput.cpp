// SPDX-License-Identifier: GPL-3.0-or-later
// The text view's input: caret moves, keys, the mouse, input methods, and drag and drop.
#include "textview/TextView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyleHints>
#include <QTimer>
#include <cmath>

#include "textview/KeyMap.h"
#include "textview/SelectionMimeData.h"
#include "textview/TextBoundaries.h"

namespace textview {

// ---- moves ----

qreal TextView::caretX(int rowIndex, qsizetype offset) {
    const Row& row = m_rows.row(rowIndex);
    // Each row has a layout of its own holding one line, so the line index is 0 and offsets are
    // counted from the row's start.
    return m_rows.layoutOf(rowIndex)->lineAt(0).cursorToX(int(offset - row.start));
}

// Whether the row wraps with no space before the next row's start: its end is then a caret
// position of its own, drawn at its end (the offset is the next row's start too). A row
// wrapped after spaces keeps its end before them, as Qt's editor does.
bool TextView::wrapsInsideWord(const Row& row) const {
    // The length test protects the read at row.end - 1. If "abcdef" wraps as "abc" and "def",
    // offset 3 is both the end of the first row and the start of the second, and m_atRowEnd tells
    // which of them the caret is drawn on.
    return !row.endsLine() && !m_rows.isLastRow(row) && row.end > row.start &&
           !QChar(text().at(row.end - 1)).isSpace();
}

// The kept row wrapped inside a word that ends at `offset`, or -1.
int TextView::rowEndingAt(qsizetype offset) const {
    const int next = m_rows.indexOf(offset);
    // A wrap offset is looked up as the start of the lower row, so the row ending there is the one
    // before it. If the offset is in no kept row, the last kept row may still end at it. Both an
    // empty list and a match at row 0 give -1.
    const int index = next >= 0 ? next - 1 : m_rows.size() - 1;
    if (index < 0) {
        return -1;
    }
    const Row& row = m_rows.row(index);
    return row.end == offset && wrapsInsideWord(row) ? index : -1;
}

// The kept row the caret is drawn on, or -1.
int TextView::caretRowIndex() const {
    // The flag is a wish, honoured while a row really ends inside a word at the caret. After a
    // re-wrap moves that break, the caret falls back to the row that holds its offset.
    if (m_atRowEnd) {
        const int index = rowEndingAt(m_position);
        if (index >= 0) {
            return index;
        }
    }
    return m_rows.indexOf(m_position);
}

// The row the caret is drawn on, brought into the kept rows.
int TextView::ensureCaretRow() {
    const int index = ensureRowOf(m_position);
    if (!m_atRowEnd) {
        return index;
    }
    // The lookup found the lower of the two rows sharing this offset. If that is the first kept
    // row, the one the caret should be drawn on is not kept yet and has to be fetched.
    if (index == 0 && m_rows.row(0).start == m_position) {
        m_rows.extendUp();
    }
    // Looked up afresh, since rows added above shift every index.
    const int shown = caretRowIndex();
    return shown >= 0 ? shown : m_rows.indexOf(m_position);
}

// The caret offset nearest to `x` on the row at `index`.
qsizetype TextView::offsetInRow(int index, qreal x, bool* atRowEnd) {
    const Row& row = m_rows.row(index);
    QTextLayout* layout = m_rows.layoutOf(index);
    qsizetype offset = row.start + layout->lineAt(0).xToCursor(x);
    if (!row.endsLine() && !m_rows.isLastRow(row) && offset >= row.end && row.end > row.start) {
        if (wrapsInsideWord(row)) {
            if (atRowEnd) {
                *atRowEnd = true;
            }
            // This offset alone would draw the caret on the next row, so a caller that wants it on
            // this one has to pass the flag on.
            return row.end;
        }
        // The end of a row wrapped after spaces is the start of the next one: stay on this
        // row, before them.
        offset = row.start + layout->previousCursorPosition(int(row.end - row.start));
    }
    return offset;
}

// The offset `rows` rows above or below the caret, at the remembered x position.
qsizetype TextView::verticalMove(int rows, bool* atRowEnd) {
    int index = ensureCaretRow();
    // A negative value means no x is remembered. It is measured on the first vertical move and
    // reused by those that follow, so passing through a short row does not pull the caret to the
    // left for good.
    if (m_goalX < 0) {
        m_goalX = caretX(index, m_position);
    }
    int target = index + rows;
    // Rows added above renumber the kept ones, so the target is counted again from the caret's row
    // each time. Rows added below leave the indexes alone, and the next loop needs no such step.
    while (target < 0 && m_rows.extendUp()) {
        target = caretRowIndex() + rows;
    }
    while (target >= m_rows.size() && m_rows.extendDown()) {
    }
    // No row is left in that direction: a move past the first row goes to the document's start,
    // and one past the last row goes to its end.
    if (target < 0) {
        return 0;
    }
    if (target >= m_rows.size()) {
        return text().length();
    }
    return offsetInRow(target, m_goalX, atRowEnd);
}

void TextView::extendSelectionTo(qsizetype offset, bool atRowEnd) {
    qsizetype anchor = m_anchor;
    qsizetype position = offset;
    if (m_unit != Unit::Character) {
        atRowEnd = false;
        const boundaries::Range unit = m_unit == Unit::Word ? boundaries::wordAt(text(), offset)
                                                            : boundaries::lineAt(text(), offset);
        // The word or line first pressed stays selected whichever way the drag goes. With a word
        // at 10..15, dragging into a word at 2..6 selects from 15 back to 2, and dragging into one
        // at 20..25 selects from 10 to 25. The maximum keeps the end from falling short of the
        // first unit.
        if (offset < m_unitAnchorStart) {
            anchor = m_unitAnchorEnd;
            position = unit.start;
        } else {
            anchor = m_unitAnchorStart;
            position = qMax(unit.end, m_unitAnchorEnd);
        }
    }
    setSelectionInternal(anchor, position, true, atRowEnd);
    ensureCaretVisible();
}

void TextView::ensureCaretVisible() {
    if (m_rows.empty()) {
        return;
    }
    const int index = ensureCaretRow();
    const int shown = fullRows();
    if (index < m_rows.top()) {
        m_rows.setTop(index);
    } else if (index >= m_rows.top() + shown) {
        // Puts the caret's row last among the fully visible ones: index 12 with 10 full rows gives
        // top 3.
        int top = index - shown + 1;
        m_rows.setTop(top);
        // A negative top lies above the kept rows. Each extension shifts the caret's index, so the
        // top is worked out again, and it settles at 0 when there are no more rows to add.
        while (top < 0 && m_rows.extendUp()) {
            top = caretRowIndex() - shown + 1;
            m_rows.setTop(top);
        }
        m_rows.setTop(qMax(0, top));
    }
    fill();
}

// Where a move sends the caret; vertical moves keep the remembered x position. `atRowEnd`
// is set when the caret is to be drawn at the end of a row wrapped inside a word.
qsizetype TextView::moveTarget(KeyAction action, bool extend, bool* atRowEnd) {
    switch (action) {
        case KeyAction::NextChar:
        case KeyAction::PreviousChar: {
            const bool right = action == KeyAction::NextChar;
            // Without extending, an arrow key on a selection goes to the edge it points at instead
            // of moving one character.
            const bool collapse = hasSelection() && !extend;
            const qsizetype target =
                collapse ? (right ? selectionEnd() : selectionStart()) : horizontalMove(right);
            // Reached from before it, the caret stays at the end of the row it came along.
            const bool forward = collapse ? target == selectionEnd() : target > m_position;
            *atRowEnd = forward && rowEndingAt(target) >= 0;
            return target;
        }
        case KeyAction::NextWord:
        // The comparison acts as an exclusive or: in right-to-left text the two actions swap, so
        // NextWord searches backwards there.
        case KeyAction::PreviousWord:
            // Word moves go the way their arrow points, as the character moves do.
            return (action == KeyAction::NextWord) != isRightToLeftAt(m_position)
                       ? boundaries::nextWordStart(text(), m_position)
                       : boundaries::previousWordStart(text(), m_position);
        case KeyAction::RowStart:
            return m_rows.row(ensureCaretRow()).start;
        case KeyAction::RowEnd: {
            const int index = ensureCaretRow();
            const Row& row = m_rows.row(index);
            if (wrapsInsideWord(row)) {
                *atRowEnd = true;
                return row.end;
            }
            // For a row wrapped after spaces, row.end is already the next row's start, so the
            // caret stops one cursor position earlier. Rows ending a line and the last row can use
            // their end directly.
            if (!row.endsLine() && !m_rows.isLastRow(row) && row.end > row.start) {
                return row.start +
                       m_rows.layoutOf(index)->previousCursorPosition(int(row.end - row.start));
            }
            return row.end;
        }
        case KeyAction::LineStart:
            return boundaries::lineAt(text(), m_position).start;
        case KeyAction::LineEnd:
            return boundaries::lineAt(text(), m_position).end;
        case KeyAction::DocumentStart:
            return 0;
        case KeyAction::DocumentEnd:
            return text().length();
        case KeyAction::Down:
        case KeyAction::Up:
            return verticalMove(action == KeyAction::Down ? 1 : -1, atRowEnd);
        case KeyAction::PageDown:
        case KeyAction::PageUp: {
            const int rows = action == KeyAction::PageDown ? fullRows() : -fullRows();
            const qsizetype target = verticalMove(rows, atRowEnd);
            // The remembered x is held across the scroll and put back, so a run of page moves
            // keeps its column whatever scrolling does to it.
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
    // A selection is deleted whole, whichever delete key was pressed. Without one, the range runs
    // between the caret and the nearest word or grapheme boundary; whole graphemes keep a
    // combining mark from being parted from its letter.
    if (hasSelection()) {
        deleteRange(selectionStart(), selectionEnd());
    } else if (action == KeyAction::DeleteToWordEnd) {
        deleteRange(m_position, boundaries::nextWordStart(text(), m_position));
    } else if (action == KeyAction::DeleteToWordStart) {
        deleteRange(boundaries::previousWordStart(text(), m_position), m_position);
    } else if (action == KeyAction::DeleteNextChar) {
        deleteRange(m_position, boundaries::nextGrapheme(text(), m_position));
    } else {
        deleteRange(boundaries::previousGrapheme(text(), m_position), m_position);
    }
}

// Whether the view takes the key; with `dryRun`, without acting on it.
bool TextView::handleKey(QKeyEvent* e, bool dryRun) {
    const KeyCommand command = commandForKey(*e);
    // A Tab with any modifier, or in a view where Tab changes focus, is left to the caller to pass
    // on.
    if (command.action == KeyAction::None ||
        (command.action == KeyAction::Tab &&
         (m_tabChangesFocus || e->modifiers() != Qt::NoModifier))) {
        return false;
    }
    // The answer is given before anything is touched. The real key press goes through the same
    // test above, so both passes agree on which keys are taken.
    if (dryRun) {
        return true;
    }
    // A selection out to an end needs the whole document between; a move alone, only that end.
    if (command.action == KeyAction::DocumentEnd && !command.extend) {
        beforeEdit(Before::MoveToEnd);
    } else if (command.action == KeyAction::DocumentStart && !command.extend) {
        beforeEdit(Before::MoveToStart);
    } else if (command.isDelete() || (!command.isMove() && !m_readOnly) ||
               command.action == KeyAction::DocumentEnd ||
               command.action == KeyAction::DocumentStart) {
        // Reached by deletions, by typing in an editable view and by selecting out to either end
        // of the document. It comes before the target is worked out, as that reads the text and
        // its length.
        beforeEdit(Before::Edit);
    }
    if (command.isMove()) {
        const bool vertical =
            command.action == KeyAction::Up || command.action == KeyAction::Down ||
            command.action == KeyAction::PageUp || command.action == KeyAction::PageDown;
        bool atRowEnd = false;
        const qsizetype target = moveTarget(command.action, command.extend, &atRowEnd);
        // Moving the caret may reset the remembered x. A vertical move puts it back, while any
        // other move forgets it, so that the next Up or Down measures from the new place.
        const qreal goal = m_goalX;
        moveTo(target, command.extend, atRowEnd);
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

// ---- keys ----

bool TextView::event(QEvent* e) {
    // Qt sends this event ahead of the key press and, once it is accepted, delivers the key to the
    // widget instead of firing a shortcut. The dry run matters here: acting now would apply the
    // key twice.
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
    // An ignored key goes on to the parent widget, which is how Tab can still change focus.
    e->ignore();
}

// ---- mouse, wheel, timers and focus ----

void TextView::mousePressEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    m_pressPos = pos;
    m_lastMousePos = pos;
    if (!m_preedit.isEmpty()) {
        // A press on the composition is the input method's (its release says where); any
        // other ends the composition where it was typed, before the caret moves.
        if (preeditOffsetAt(pos) >= 0) {
            e->accept();
            return;
        }
        commitPreedit();
    }
    if (e->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection() && !m_readOnly) {
            const store::Text pasted = clipboardText(QClipboard::Selection);
            const qsizetype at = offsetAt(pos);
            // The owner is asked last, once there is something to paste. The caret is then set at
            // the click with nothing selected, so the paste replaces no text.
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
    bool atRowEnd = false;
    const qsizetype offset = offsetAt(pos, &atRowEnd);
    // Qt has no triple-click event. A left press counts as one when it comes soon after a double
    // click and close to where that happened.
    const bool tripleClick =
        m_lastDoubleClick.isValid() &&
        m_lastDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (pos - m_doubleClickPos).manhattanLength() <
            QGuiApplication::styleHints()->startDragDistance();
    // Cleared on every left press that gets here, so a fourth quick press is an ordinary one.
    m_lastDoubleClick.invalidate();
    if (tripleClick) {
        m_unit = Unit::Line;
        const boundaries::Range line = boundaries::lineAt(text(), offset);
        m_unitAnchorStart = line.start;
        m_unitAnchorEnd = line.end;
        setSelectionInternal(m_unitAnchorStart, m_unitAnchorEnd, true);
        m_mouseSelecting = true;
        return;
    }
    // A press inside the selection may be the start of a drag, so the selection is left alone
    // until the mouse moves far enough or is released. The selection's end offset counts as
    // outside, and in a read-only view the press simply places the caret.
    if (hasSelection() && !(e->modifiers() & Qt::ShiftModifier) && offset >= selectionStart() &&
        offset < selectionEnd() && !m_readOnly) {
        m_dragCandidate = true;
        return;
    }
    m_unit = Unit::Character;
    m_mouseSelecting = true;
    m_goalX = -1;
    if (e->modifiers() & Qt::ShiftModifier) {
        setSelectionInternal(m_anchor, offset, true, atRowEnd);
    } else {
        setSelectionInternal(offset, offset, true, atRowEnd);
    }
    ensureCaretVisible();
}

void TextView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        return;
    }
    commitPreedit();
    const boundaries::Range word = boundaries::wordAt(text(), offsetAt(e->position()));
    m_unit = Unit::Word;
    m_unitAnchorStart = word.start;
    m_unitAnchorEnd = word.end;
    m_mouseSelecting = true;
    // The first press of the pair may have marked a drag; the double click selects a word instead.
    m_dragCandidate = false;
    // Starts the clock that mousePressEvent reads to recognise a third click.
    m_lastDoubleClick.start();
    m_doubleClickPos = e->position();
    setSelectionInternal(word.start, word.end, true);
}

void TextView::mouseMoveEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    m_lastMousePos = pos;
    if (m_dragCandidate && (e->buttons() & Qt::LeftButton)) {
        // Until the pointer has gone this far the press may still turn out to be a click, which
        // the release handles.
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        m_dragCandidate = false;
        // A move may take the text away: the document is whole before its bounds are taken.
        beforeEdit(Before::Edit);
        auto* drag = new QDrag(this);
        drag->setMimeData(new SelectionMimeData(text(), selectionStart(), selectionEnd()));
        // The drag runs its own event loop, so the text can change before exec returns. The saved
        // offsets are used for the deletion only if the text still shares its root with this copy.
        const store::Text before = text();
        const qsizetype start = selectionStart();
        const qsizetype end = selectionEnd();
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        // A move to another widget takes the text away from here; a move within the view was
        // done by the drop itself.
        if (action == Qt::MoveAction && drag->target() != viewport() && drag->target() != this &&
            askOwner(UserChange::DragMove) && text().sharesRootWith(before)) {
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
        // The further outside the pointer is, the faster the scroll, with at least one row a tick.
        // With rows 20 high, a pointer 50 below the view gives 2 + 1 = 3 rows, and one 50 above it
        // gives -3.
        m_autoScrollRows = int(beyond / m_rowHeight) + (beyond < 0 ? -1 : 1);
        // A running timer is left alone, since restarting it on each mouse move would keep pushing
        // its next tick back.
        if (!m_autoScrollTimer.isActive()) {
            m_autoScrollTimer.start(50, this);
        }
    } else {
        m_autoScrollTimer.stop();
    }
    bool atRowEnd = false;
    // The y is held inside the viewport so that the offset comes from a row on screen; the timer
    // brings in the rows beyond.
    const qsizetype offset =
        offsetAt(QPointF(pos.x(), qBound<qreal>(0, pos.y(), height - 1)), &atRowEnd);
    extendSelectionTo(offset, atRowEnd);
}

void TextView::mouseReleaseEvent(QMouseEvent* e) {
    m_autoScrollTimer.stop();
    if (!m_preedit.isEmpty()) {
        const int inPreedit = preeditOffsetAt(e->position());
        if (inPreedit >= 0) {
            QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, inPreedit);
            m_mouseSelecting = false;
            return;
        }
    }
    // The press fell inside the selection but never became a drag, so it was a click after all:
    // the selection goes and the caret is placed there.
    if (e->button() == Qt::LeftButton && m_dragCandidate) {
        m_dragCandidate = false;
        bool atRowEnd = false;
        const qsizetype offset = offsetAt(e->position(), &atRowEnd);
        setSelectionInternal(offset, offset, true, atRowEnd);
    }
    m_mouseSelecting = false;
}

void TextView::wheelEvent(QWheelEvent* e) {
    qreal rows = 0;
    if (!e->pixelDelta().isNull()) {
        rows = -e->pixelDelta().y() / m_rowHeight;
    } else {
        // An angle delta of 120 is one notch of an ordinary wheel. Turning the wheel up gives a
        // positive delta, hence the minus sign for rows.
        rows = -e->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    }
    // Fractions of a row are carried to the next event, so fine steps add up. Two steps of 0.75
    // scroll 0 rows and then 1, leaving 0.5. The cast cuts towards zero, so both directions behave
    // alike.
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
        // A pointer held still outside the view sends no move events, so each tick extends the
        // selection itself, using the last known position.
        scrollRows(m_autoScrollRows);
        const qreal height = viewport()->height();
        bool atRowEnd = false;
        const qsizetype offset =
            offsetAt(QPointF(m_lastMousePos.x(), qBound<qreal>(0, m_lastMousePos.y(), height - 1)),
                     &atRowEnd);
        extendSelectionTo(offset, atRowEnd);
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

void TextView::restartBlink() {
    m_caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // Each phase lasts half the flash time, so 1000 ms toggles the caret every 500 ms. With no
    // focus or a flash time of 0 the timer is stopped and the caret is left in its visible phase.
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
    // The replacement range is counted from the caret. With the caret at 10, a start of -3 and a
    // length of 3 select 7..10, and the commit then takes that place. A replacement may come with
    // an empty commit string, so it is tested separately.
    const bool replacing = e->replacementLength() > 0 || e->replacementStart() != 0;
    if (!e->commitString().isEmpty() || replacing || !e->preeditString().isEmpty()) {
        beforeEdit(Before::Edit);
    }
    if (!e->commitString().isEmpty() || replacing) {
        if (replacing) {
            const qsizetype from =
                qBound<qsizetype>(0, m_position + e->replacementStart(), text().length());
            const qsizetype to =
                qBound<qsizetype>(from, from + e->replacementLength(), text().length());
            setSelectionInternal(from, to, false);
        }
        // The composition ends before its final text goes in, so the two do not stand side by side
        // during the insertion.
        m_preedit.clear();
        insert(e->commitString());
    }
    if (!e->preeditString().isEmpty() && hasSelection()) {
        // Composing starts by taking the selection away, as typing would.
        deleteRange(selectionStart(), selectionEnd());
    }
    const QString oldPreedit = m_preedit;
    const int oldCursor = m_preeditCursor;
    m_preedit = e->preeditString();
    // The caret goes to the end of the composition unless a cursor attribute below says otherwise.
    m_preeditCursor = int(m_preedit.size());
    m_preeditCaretHidden = false;
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = qBound(0, a.start, int(m_preedit.size()));
            // An input method hides the caret by sending a cursor attribute of length 0.
            m_preeditCaretHidden = a.length == 0;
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
    if (m_preedit != oldPreedit || m_preeditCursor != oldCursor) {
        // The candidate window follows the caret inside the composition: told now, and once
        // more after the event, when an input method (ibus) is ready to take it.
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
        // Passing the view as context cancels the call if the view is destroyed before it runs.
        QTimer::singleShot(0, this,
                           [] { QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle); });
    }
    e->accept();
}

// Re-wraps from the caret's row, or the row above it on the same line (a word the preedit
// breaks may move up), until a row starts where a kept row starts after the preedit: only
// the rows the preedit changes, never the whole line.
TextView::Composition TextView::composition() {
    Composition c;
    if (m_preedit.isEmpty() || m_rows.empty()) {
        return c;
    }
    const int caretRow = ensureRowOf(m_position);
    if (caretRow < 0) {
        return c;
    }
    c.first = caretRow;
    if (c.first > 0 && !m_rows.row(c.first - 1).endsLine()) {
        --c.first;
    }
    const qsizetype added = m_preedit.size();
    const qsizetype preeditEnd = m_position + added;
    // The preedit is spliced into a separate text value; the document itself does not hold it
    // until it is committed.
    c.text = text().replaced(m_position, 0, m_preedit);
    const Qt::LayoutDirection direction = m_rows.lineDirection(m_position);
    const int screenEnd = m_rows.top() + visibleRowCount();
    qsizetype start = m_rows.row(c.first).start;
    for (;;) {
        const Row row = m_wrapper.wrap(c.text, start, direction);
        c.rows.push_back(row);
        if (row.end == c.text.length()) {
            c.after = m_rows.size();
            break;
        }
        // Past the preedit, a composed offset minus the preedit's length is a document offset.
        // With the caret at 10 and 4 units composed, a next row at 24 maps to 20. If a kept row
        // starts at 20, the wrapping agrees again from there on and that row's index is stored.
        if (row.next > preeditEnd) {
            const qsizetype old = row.next - added;
            const int index = m_rows.indexOf(old);
            if (index >= 0 && m_rows.row(index).start == old) {
                c.after = index;
                break;
            }
            // Rows below the screen are not worth wrapping, so the search stops there, with -1
            // recording that no kept row was met. The test comes after the preedit's end, so the
            // preedit itself is wrapped in full.
            if (c.first + int(c.rows.size()) >= screenEnd) {
                c.after = -1;
                break;
            }
        }
        start = row.next;
    }
    return c;
}

std::unique_ptr<QTextLayout> TextView::composedLayout(const Composition& c, const Row& row) const {
    const QString shown = m_wrapper.displayText(c.text, row.start, row.end);
    auto layout = std::make_unique<QTextLayout>(shown, m_wrapper.font());
    // Qt's layout leaves the spaces a line wraps after undecorated.
    qsizetype end = row.end;
    if (!row.endsLine() && row.end < c.text.length()) {
        // Trims the range to be decorated, not the text. The index relies on the shown string
        // having one unit for each unit of the row.
        while (end > row.start && shown.at(end - 1 - row.start).isSpace()) {
            --end;
        }
    }
    // The input method's ranges count from the preedit's start; the layout's from the row's.
    QList<QTextLayout::FormatRange> formats;
    for (const QTextLayout::FormatRange& f : m_preeditFormats) {
        // Cuts each range to this row, as a composition can span several. With the caret at 10 and
        // a row starting at 12, a format over preedit units 0..5 covers 12..15 and becomes 0..3 in
        // the layout.
        const qsizetype from = qMax(m_position + f.start, row.start);
        const qsizetype to = qMin(m_position + f.start + f.length, end);
        if (to > from) {
            formats.push_back({int(from - row.start), int(to - from), f.format});
        }
    }
    // Formats can change the width of the glyphs, so they are set before the row is laid out.
    layout->setFormats(formats);
    m_wrapper.layOutRow(*layout, m_rows.lineDirection(m_position));
    return layout;
}

int TextView::composedRowOf(const Composition& c, qsizetype offset) {
    for (size_t i = 0; i < c.rows.size(); ++i) {
        if (c.rows[i].contains(offset, c.text.length())) {
            return int(i);
        }
    }
    // An offset no row claims falls to the last row; with no rows at all the result is -1.
    return int(c.rows.size()) - 1;
}

int TextView::preeditOffsetAt(const QPointF& pos) {
    const Composition c = composition();
    if (!c.active()) {
        return -1;
    }
    // Rounding down keeps a point just above the first row negative, where a plain cast would turn
    // it into row 0.
    const int slot = int(std::floor((pos.y() - m_margin) / m_rowHeight));
    // Turns a screen row into an index among the composed rows, which stand in for the kept ones
    // from c.first on. With top 5, slot 3 and first 6, the index is 2.
    const int index = m_rows.top() + slot - c.first;
    if (index < 0 || index >= int(c.rows.size())) {
        return -1;
    }
    const Row& row = c.rows[size_t(index)];
    const qsizetype offset =
        row.start + composedLayout(c, row)->lineAt(0).xToCursor(pos.x() - m_margin) - m_position;
    // Both ends of the preedit count as inside it. A point elsewhere on the same rows gives -1,
    // which makes a mouse press end the composition.
    return offset >= 0 && offset <= m_preedit.size() ? int(offset) : -1;
}

void TextView::commitPreedit() {
    if (m_preedit.isEmpty()) {
        return;
    }
    // An input method that commits in answer to this does so through inputMethodEvent, which
    // empties m_preedit before the check below.
    QGuiApplication::inputMethod()->commit();
    if (!m_preedit.isEmpty()) {
        // An input method that commits nothing loses its composition here, as in Qt's editor.
        m_preedit.clear();
        m_preeditFormats.clear();
        viewport()->update();
    }
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Surrounding text is a bounded window around the caret, never the whole line.
    constexpr qsizetype kAround = 500;
    // Cursor and anchor positions are reported from the start of this window, so that they index
    // into the surrounding text. A caret at 1200 gives a start of 700 and a cursor position of
    // 500; an anchor outside the window is moved to its nearer edge.
    const qsizetype from = qMax<qsizetype>(0, m_position - kAround);
    const qsizetype to = qMin(text().length(), m_position + kAround);
    // The query is const, but finding the caret's rectangle may need rows that are not kept yet,
    // so it goes through a non-const pointer.
    auto* self = const_cast<TextView*>(this);
    switch (query) {
        case Qt::ImEnabled:
            return !m_readOnly;
        case Qt::ImCursorRectangle:
            // The rectangle is relative to the viewport, while Qt expects it relative to the
            // widget.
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
            return text().mid(from, to - from);
        case Qt::ImCurrentSelection: {
            // The selection is cut to the same window, so a huge one is not turned into a string.
            // If no part of it lies inside, the answer is empty.
            const qsizetype s = qMax(selectionStart(), from);
            const qsizetype e = qMin(selectionEnd(), to);
            return e > s ? text().mid(s, e - s) : QString();
        }
        case Qt::ImTextBeforeCursor:
            return text().mid(from, m_position - from);
        case Qt::ImTextAfterCursor:
            return text().mid(m_position, to - m_position);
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
    // Remembers where the drop would land for as long as the drag is over the view; -1 means there
    // is no drop position.
    m_dropCaret = offsetAt(e->position());
    // The selection's own edges pass this test, as copying to them makes sense; dropEvent turns
    // them down for a move.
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
        // Moving text into itself or to either of its edges would change nothing, so the drop is
        // refused before anything is removed.
        if (at >= s && at <= end) {
            e->ignore();
            return;
        }
        edit(s, end - s, store::Text());
        // Taking the text away first shifts what follows it. Moving 5..8 to 12 removes 3 units and
        // lands at 9, while a target before the selection stays as it is.
        if (at > end) {
            target -= end - s;
        }
    }
    // The selection is collapsed first so that the insertion replaces nothing; afterwards the
    // dropped text is selected.
    setSelectionInternal(target, target, false);
    insert(dropped);
    setSelectionInternal(target, target + dropped.length(), true);
    e->acceptProposedAction();
}

}  // namespace textview
