// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <vector>

#include "store/Document.h"
#include "store/Edit.h"
#include "store/Text.h"
#include "textview/KeyMap.h"
#include "textview/RowCache.h"
#include "textview/RowWrapper.h"

namespace textview {

// A multi-line plain-text view and editor over an immutable store::Text. Only the rows
// around the viewport are wrapped and laid out (RowCache); elsewhere the scroll bar is
// estimated from line and unit counts, so opening, scrolling and typing cost the same at any
// size. The widget paints, routes events to the row cache, the key map (KeyMap) and the text
// boundaries (TextBoundaries), and talks to accessibility and input methods; its input
// handling is in TextViewInput.cpp. Positions count UTF-16 units from 0.
class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // What the view is about to change the text for on its own initiative.
    enum class UserChange { Paste, Drop, DragMove };

    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    // The document shown: its text and the record of its lines' ends, which follows every edit.
    const store::Document& document() const { return m_document; }
    const store::Text& text() const { return m_document.text(); }
    // Replaces the whole text; only the part that differs from the current text is
    // re-wrapped, and it is reported as a single edit, which the line ends follow.
    void setText(const store::Text& text);
    // The same with a whole document, whose line ends are taken as they are, when the caller
    // knows that only the units between `prefix` and `suffix` from the end differ.
    void assign(const store::Document& whole, qsizetype prefix, qsizetype suffix);
    void replace(qsizetype position, qsizetype removed, QStringView inserted);
    void replace(qsizetype position, qsizetype removed, const store::Text& inserted);
    // Replaces the selection and puts the caret after the inserted text.
    void insert(QStringView text);
    void insert(const store::Text& text);

    qsizetype anchor() const { return m_anchor; }
    qsizetype position() const { return m_position; }
    qsizetype selectionStart() const { return qMin(m_anchor, m_position); }
    qsizetype selectionEnd() const { return qMax(m_anchor, m_position); }
    bool hasSelection() const { return m_anchor != m_position; }
    void setSelection(qsizetype anchor, qsizetype position);
    QString selectedText() const;
    void selectAll();

    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }
    // Whether Tab is typed as text or moves the focus on.
    void setTabChangesFocus(bool changesFocus) { m_tabChangesFocus = changesFocus; }
    void setTabDistance(qreal distance);
    // Asked before the view changes the text by itself (middle-click paste, drop), so the
    // owner can remember the text first; returning false cancels the change.
    void setUserChangeHook(std::function<bool(UserChange)> hook) {
        m_userChangeHook = std::move(hook);
    }

    // Called before the view edits the text for the user or moves to either of its ends, so
    // an owner whose document is still being read can put the whole of it, or another part
    // read so far, in place first.
    enum class Before { Edit, MoveToStart, MoveToEnd };
    void setBeforeEditHook(std::function<void(Before)> hook) { m_beforeEditHook = std::move(hook); }

    void ensureCaretVisible();

    // Geometry in viewport coordinates, for owners and tests.
    qsizetype topRowStart() const { return m_rows.topRowStart(); }
    std::vector<Row> visibleRows();
    // The row holding `offset`, as shown, without scrolling to it.
    Row rowAt(qsizetype offset) const { return m_rows.rowAt(offset); }
    qreal rowHeight() const { return m_rowHeight; }
    // The caret's box, on the row it is drawn on (see atRowEnd()).
    QRectF caretRect();
    // The box of the character at `offset` when its row is on screen or near it, else null.
    QRectF characterRect(qsizetype offset);
    // The caret offset for a point; `atRowEnd` is set when it is the end of a row wrapped
    // inside a word, to be drawn there.
    qsizetype offsetAt(const QPointF& viewportPos, bool* atRowEnd = nullptr);
    // Whether the caret, at the end of a row wrapped inside a word, is drawn at that row's end
    // rather than at the next row's start (the same offset). Set by the move that put it there.
    bool atRowEnd() const { return m_atRowEnd; }
    const RowWrapper& wrapper() const { return m_wrapper; }
    bool isCaretShown() const { return m_caretOn && hasFocus(); }
    QString preeditText() const { return m_preedit; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    // The units [edit.offset, edit.offset + edit.removed) were replaced by `edit.inserted`
    // units.
    void edited(const store::Edit& edit);
    void selectionChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    enum class Unit { Character, Word, Line };

    // Rows
    void rebuildRows();
    void fill();
    int ensureRowOf(qsizetype offset);
    int fullRows() const;
    int visibleRowCount() const;
    void scrollRows(int rows);
    void scrollToBottom();
    void updateScrollBar();
    void onScrollAction(int action);

    // Editing and moving
    // A short string goes into its leaf in place; a value is joined in, sharing its tree.
    void edit(qsizetype position, qsizetype removed, const store::Text& inserted);
    void edit(qsizetype position, qsizetype removed, QStringView inserted);
    template <typename Inserted>
    void editWith(qsizetype position, qsizetype removed, const Inserted& inserted);
    template <typename Inserted>
    void insertWith(const Inserted& text);
    void moveTo(qsizetype position, bool extend, bool atRowEnd = false);
    void setSelectionInternal(qsizetype anchor, qsizetype position, bool fromUser,
                              bool atRowEnd = false);
    qsizetype verticalMove(int rows, bool* atRowEnd);
    qreal caretX(int rowIndex, qsizetype offset);
    qsizetype offsetInRow(int index, qreal x, bool* atRowEnd = nullptr);
    bool wrapsInsideWord(const Row& row) const;
    int rowEndingAt(qsizetype offset) const;
    int caretRowIndex() const;
    int ensureCaretRow();
    QRectF characterRectOnRow(int index, qsizetype offset);
    qsizetype horizontalMove(bool right);
    bool isRightToLeftAt(qsizetype offset);
    bool handleKey(QKeyEvent* event, bool dryRun);
    qsizetype moveTarget(KeyAction action, bool extend, bool* atRowEnd);
    void deleteFor(KeyAction action);
    void deleteRange(qsizetype start, qsizetype end);
    void extendSelectionTo(qsizetype offset, bool atRowEnd = false);
    void restartBlink();
    void setPrimarySelection();
    bool askOwner(UserChange change) const;
    void beforeEdit(Before what) const;
    void notifyAccessibility(qsizetype position, const QString& removed, qsizetype added);
    void announceCaret();

    // Input methods
    // The rows of the line being composed, wrapped again with the preedit in it, as Qt's
    // editor wraps its block: they stand for the kept rows [first, after) and are in offsets
    // of `text`, the document with the preedit at the caret. `after` is -1 when they run
    // past the screen's end.
    struct Composition {
        store::Text text;
        int first = -1;
        int after = -1;
        std::vector<Row> rows;
        bool active() const { return !rows.empty(); }
    };
    Composition composition();
    std::unique_ptr<QTextLayout> composedLayout(const Composition& composition,
                                                const Row& row) const;
    // The composed row holding `offset` of the composition's text.
    static int composedRowOf(const Composition& composition, qsizetype offset);
    // Where in the preedit a point falls, or -1 when outside it.
    int preeditOffsetAt(const QPointF& viewportPos);
    // Asks the input method to commit what it composes, before the caret moves away from it.
    void commitPreedit();

    // Assigned in place, never replaced, so the row cache's reference to its text holds.
    store::Document m_document;
    RowWrapper m_wrapper;
    RowCache m_rows{m_document.text(), m_wrapper};
    qreal m_rowHeight = 1;
    qreal m_margin = 4;
    bool m_syncingBar = false;

    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    // The caret's affinity: reset by every edit and by every move that does not set it.
    bool m_atRowEnd = false;
    qreal m_goalX = -1;
    bool m_readOnly = false;
    bool m_tabChangesFocus = true;
    std::function<bool(UserChange)> m_userChangeHook;
    std::function<void(Before)> m_beforeEditHook;

    bool m_caretOn = true;
    QBasicTimer m_blinkTimer;
    QBasicTimer m_autoScrollTimer;
    int m_autoScrollRows = 0;

    bool m_mouseSelecting = false;
    bool m_dragCandidate = false;
    Unit m_unit = Unit::Character;
    qsizetype m_unitAnchorStart = 0;
    qsizetype m_unitAnchorEnd = 0;
    QPointF m_pressPos;
    QPointF m_lastMousePos;
    QElapsedTimer m_lastDoubleClick;
    QPointF m_doubleClickPos;
    qsizetype m_dropCaret = -1;
    qreal m_wheelRemainder = 0;

    QString m_preedit;
    int m_preeditCursor = 0;
    bool m_preeditCaretHidden = false;
    // Ranges of the preedit string, as the input method gives them.
    QList<QTextLayout::FormatRange> m_preeditFormats;
};

}  // namespace textview
