// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/LineEdit.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>
#include <QValidator>

namespace framework {

namespace {

// What Qt's own line edit interface tells a screen reader, and the labels that name the field
// wherever they sit in its window.
class AccessibleLineEdit : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit AccessibleLineEdit(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {
        // Qt reports objects connected to a controlling signal as controlled by this field when
        // the base class is asked for relations.
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QLineEdit* lineEdit() const { return static_cast<QLineEdit*>(widget()); }

    // The caller gets a bare void* and casts it to the interface it asked for. With several base
    // classes those addresses differ, so each pointer is converted to the exact base before it is
    // returned.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // Tries in order: the value (masked unless the echo mode is Normal), what the base class says,
    // and for a description the placeholder. An empty field therefore never reads its placeholder
    // out as its value.
    QString text(QAccessible::Text t) const override {
        QString text;
        if (t == QAccessible::Value) {
            text = lineEdit()->echoMode() == QLineEdit::Normal ? lineEdit()->text() : masked();
        }
        if (text.isEmpty()) {
            text = QAccessibleWidget::text(t);
        }
        if (text.isEmpty() && t == QAccessible::Description) {
            text = lineEdit()->placeholderText();
        }
        return text;
    }

    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        // Read-only holds back the user, not setText(), and setText() would cut a text that is too
        // long. Both are checked first, so the new value goes in whole or not at all.
        if (lineEdit()->isReadOnly() || !acceptable(text)) {
            return;
        }
        lineEdit()->setText(text);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (lineEdit()->isReadOnly()) {
            state.readOnly = true;
        } else {
            state.editable = true;
        }
        // Every echo mode but Normal counts as a password, also those that show nothing or show
        // characters only while editing.
        state.passwordEdit = lineEdit()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto relations = QAccessibleWidget::relations(match);
        // `match` is a set of flags, and the search through the window is only worth its cost when
        // labels are asked for.
        if (!(match & QAccessible::Label)) {
            return relations;
        }
        // Qt finds a label among the siblings only; a label's buddy says it names this field
        // from anywhere in the window.
        const QList<QLabel*> labels = widget()->window()->findChildren<QLabel*>();
        for (QLabel* label : labels) {
            // The base class may have found the same label as a sibling already; without the check
            // it would be listed twice.
            if (label->buddy() != widget() || reports(relations, label)) {
                continue;
            }
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label)) {
                relations.append({iface, QAccessible::Label});
            }
        }
        return relations;
    }

    // Text

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // A line edit has one selection at most, so index 0 is the only one. Otherwise both
        // offsets stay 0.
        if (selectionIndex != 0 || !lineEdit()->hasSelectedText()) {
            return;
        }
        *startOffset = lineEdit()->selectionStart();
        *endOffset = lineEdit()->selectionEnd();
    }
    int selectionCount() const override { return lineEdit()->hasSelectedText() ? 1 : 0; }
    // There is no second selection to add: this one takes the place of the current one.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) {
            lineEdit()->deselect();
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0) {
            return;
        }
        // Both ends are brought into the text before the length is taken. The length may be
        // negative: 7 to 3 becomes start 7, length -4, which selects the same characters with the
        // caret at 3.
        startOffset = clamped(startOffset);
        lineEdit()->setSelection(startOffset, clamped(endOffset) - startOffset);
    }

    int cursorPosition() const override { return lineEdit()->cursorPosition(); }
    void setCursorPosition(int position) override { lineEdit()->setCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override {
        if (startOffset > endOffset) {
            return QString();
        }
        return shownText().mid(startOffset, endOffset - startOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override {
        // Qt's default looks for the boundary in text(), which is empty for a masked field
        // although characterCount() is not. Such a field is answered here, with both offsets -1.
        if (!readable(offset, startOffset, endOffset)) {
            return QString();
        }
        return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset,
                                                          endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override {
        if (!readable(offset, startOffset, endOffset)) {
            return QString();
        }
        return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset,
                                                         endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override {
        if (!readable(offset, startOffset, endOffset)) {
            return QString();
        }
        if (offset == -1) {
            offset = characterCount();  // the end, as Qt's own names it
        }
        // Qt's own loops for ever on a word or sentence at the text's end; Qt's editor
        // answers the one that ends there.
        if (boundaryType != QAccessible::CharBoundary && offset > 0 && offset == characterCount()) {
            // In "one two" offset 7 is the end; stepping back to 6 lands inside "two", the word
            // that ends there.
            --offset;
        }
        return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    }
    // Counts UTF-16 units of the real text, in every echo mode, so a masked field still tells its
    // length.
    int characterCount() const override { return int(lineEdit()->text().size()); }

    // Measures the text as drawn, so a password gives the places of its marks, and a field that
    // draws nothing gives an empty rectangle.
    QRect characterRect(int offset) const override {
        const QString shown = lineEdit()->displayText();
        if (offset < 0 || offset >= shown.size()) {
            return QRect();
        }
        // A character outside the basic plane takes two units; half of the pair has no width of
        // its own to measure.
        const int units = shown.at(offset).isHighSurrogate() ? 2 : 1;
        const QFontMetrics metrics(lineEdit()->font());
        QRect rect(xAt(offset), caretRect().top(),
                   metrics.horizontalAdvance(shown.mid(offset, units)), metrics.height());
        // Everything so far is in the widget's coordinates, while accessibility works in screen
        // coordinates.
        rect.moveTo(lineEdit()->mapToGlobal(rect.topLeft()));
        return rect;
    }
    int offsetAtPoint(const QPoint& point) const override {
        return lineEdit()->cursorPositionAt(lineEdit()->mapFromGlobal(point));
    }

    void scrollToSubstring(int startIndex, int endIndex) override {
        // The line edit keeps its caret in view, so moving the caret is what scrolls. It ends at
        // startIndex, and any selection is lost.
        lineEdit()->setCursorPosition(endIndex);
        lineEdit()->setCursorPosition(startIndex);
    }
    // One font, one colour: one run, holding every offset up to the end itself. A screen
    // reader leaves out what no run covers.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        if (offset == -2) {
            offset = cursorPosition();
        }
        // The offset just past the last character belongs to the run too. Here -1 does not stand
        // for the end and gets no run.
        if (offset < 0 || offset > characterCount()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    // Editable text: as if the user had selected the range and typed the text, so the field
    // hears of the change as of any other.

    void deleteText(int startOffset, int endOffset) override {
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        // Offsets outside the text move to its nearest end, but a reversed range is ignored, not
        // swapped.
        startOffset = clamped(startOffset);
        endOffset = clamped(endOffset);
        if (lineEdit()->isReadOnly() || startOffset > endOffset) {
            return;
        }
        // The result is built and checked on a copy first, so a refused edit leaves text, caret
        // and selection alone. Replacing 2 to 4 of "abcdef" with "X" checks "abXef".
        QString result = lineEdit()->text();
        result.replace(startOffset, endOffset - startOffset, text);
        if (!acceptable(result)) {
            return;
        }
        // insert() puts its text in place of the selection; with an empty range it inserts at the
        // caret, and with an empty text it only deletes.
        lineEdit()->setSelection(startOffset, endOffset - startOffset);
        lineEdit()->insert(text);
    }

private:
    // What a screen reader may read: a password's characters are not.
    QString shownText() const {
        return lineEdit()->echoMode() == QLineEdit::Normal ? lineEdit()->text() : QString();
    }
    // As Qt tells it: a mark a character, or nothing where none is drawn.
    QString masked() const {
        if (lineEdit()->echoMode() == QLineEdit::NoEcho) {
            return QString();
        }
        return QString(lineEdit()->text().size(), QLatin1Char('*'));
    }
    // Changes `offset` in place, so that callers go on with the caret's real offset. -1 passes
    // through for them to handle.
    bool readable(int& offset, int* startOffset, int* endOffset) const {
        if (lineEdit()->echoMode() != QLineEdit::Normal) {
            *startOffset = *endOffset = -1;
            return false;
        }
        if (offset == -2) {  // the caret, in the bridge's words
            offset = cursorPosition();
        }
        return true;
    }
    int clamped(int offset) const { return qBound(0, offset, characterCount()); }
    // Takes a copy because validate() may rewrite what it is given; the rewritten text is dropped.
    // Intermediate is refused, though a user may type through it: with an integer range of 10 to
    // 99, "1" does not pass.
    bool acceptable(QString text) const {
        const QValidator* validator = lineEdit()->validator();
        int position = 0;
        return text.size() <= lineEdit()->maxLength() &&
               (!validator || validator->validate(text, position) == QValidator::Acceptable);
    }
    QRect caretRect() const { return lineEdit()->inputMethodQuery(Qt::ImCursorRectangle).toRect(); }
    // Qt gives the caret's place for the caret alone: another offset is found from it by the
    // distance between the two in a layout of the shown text.
    int xAt(int offset) const {
        QTextLayout layout(lineEdit()->displayText(), lineEdit()->font());
        QTextOption option;
        // The direction must be the field's, or offsets in right-to-left text would be measured
        // from the wrong side.
        option.setTextDirection(lineEdit()->layoutDirection());
        layout.setTextOption(option);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const int caretX = caretRect().center().x();
        if (!line.isValid()) {
            return caretX;
        }
        // Only the distance comes from the layout, so margins and scrolling, already in caretX,
        // need no account. With the caret drawn at 60, and the layout placing it at 40 and
        // `offset` at 16, the answer is 60 + (16 - 40) = 36.
        return caretX + qRound(line.cursorToX(offset) - line.cursorToX(cursorPosition()));
    }
    // Compares the objects behind the interfaces, since the label at hand is a widget and not yet
    // an interface.
    static bool reports(const QList<QPair<QAccessibleInterface*, QAccessible::Relation>>& relations,
                        const QObject* object) {
        for (const auto& relation : relations) {
            if (relation.first->object() == object && relation.second == QAccessible::Label) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace

LineEdit::LineEdit(QWidget* parent) : QLineEdit(parent) {}

QAccessibleInterface* LineEdit::accessibleInterface(const QString& className, QObject* object) {
    // Qt asks by class name, from the object's own class up through its bases, until it gets an
    // interface. Null for other names lets that search go on, and a subclass is still served when
    // its turn comes to this class.
    if (className != QLatin1String(staticMetaObject.className())) {
        return nullptr;
    }
    auto* edit = qobject_cast<LineEdit*>(object);
    // Qt's accessibility cache takes ownership of the returned interface.
    return edit ? new AccessibleLineEdit(edit) : nullptr;
}

}  // namespace framework
