/*
 * Puts a QPlainTextEdit behind the field interface, as plain text with newlines and positions
 * counted in UTF-16 units. Typing and replace() both change the document, whose contentsChange
 * signal leads to reportEdit(), so edits take one path whoever makes them. Caret and selection
 * signals lead to reportSelection(). The event filter and the contentsChange handler share
 * m_composing, which keeps input method composition from being reported as an edit.
 */
#include "framework/PlainTextEditBackend.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "framework/LineBreaks.h"

namespace framework {

namespace {

QString withNewlines(QString text) {
    // Qt separates blocks with U+2029. One character replaces one, so positions stay the same.
    text.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    return text;
}

}  // namespace

PlainTextEditBackend::PlainTextEditBackend(QWidget* parent) : m_edit(new QPlainTextEdit(parent)) {
    m_edit->setUndoRedoEnabled(false);
    m_edit->setContextMenuPolicy(Qt::NoContextMenu);
    m_edit->setTabChangesFocus(true);
    m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the width that lines wrap at does not change when the text outgrows the
    // field.
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(m_edit->document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) {
                if ((removed != 0 || added != 0) && !m_composing) {
                    reportEdit(position, removed, added);
                }
            });
    connect(m_edit, &QPlainTextEdit::cursorPositionChanged, this, [this] { reportSelection(); });
    connect(m_edit, &QPlainTextEdit::selectionChanged, this, [this] { reportSelection(); });
    m_edit->installEventFilter(this);
}

PlainTextEditBackend::~PlainTextEditBackend() {
    delete m_edit;
}

QWidget* PlainTextEditBackend::widget() {
    return m_edit;
}

QWidget* PlainTextEditBackend::viewport() {
    return m_edit->viewport();
}

QString PlainTextEditBackend::stored(const QString& text) const {
    return withQtDocumentBreaks(text);
}

store::Text PlainTextEditBackend::stored(const store::Text& text) const {
    return withQtDocumentBreaks(text);
}

qsizetype PlainTextEditBackend::length() const {
    // The count includes the separator that ends the last block: an empty document has 1
    // character, so its length is 0.
    return m_edit->document()->characterCount() - 1;
}

QString PlainTextEditBackend::text(qsizetype position, qsizetype length) const {
    constexpr qsizetype few = 8;
    if (length <= few) {
        // Surrogate checks read two characters: no cursor, no fragment copy.
        QString result(length, Qt::Uninitialized);
        for (qsizetype i = 0; i < length; ++i) {
            const QChar ch = m_edit->document()->characterAt(int(position + i));
            result[i] = ch == QChar::ParagraphSeparator ? QChar(u'\n') : ch;
        }
        return result;
    }
    QTextCursor cursor(m_edit->document());
    cursor.setPosition(int(position));
    cursor.setPosition(int(position + length), QTextCursor::KeepAnchor);
    return withNewlines(cursor.selectedText());
}

QString PlainTextEditBackend::text() const {
    // toPlainText() would turn no-break spaces into ordinary ones; the raw text keeps them.
    return withNewlines(m_edit->document()->toRawText());
}

void PlainTextEditBackend::replace(qsizetype position, qsizetype removed, const QString& inserted) {
    QTextCursor cursor(m_edit->document());
    // One edit block, so the document reports one change.
    cursor.beginEditBlock();
    cursor.setPosition(int(position));
    cursor.setPosition(int(position + removed), QTextCursor::KeepAnchor);
    cursor.insertText(inserted);
    // The document emits contentsChange here, so the edit has been reported by the time replace()
    // returns.
    cursor.endEditBlock();
}

qsizetype PlainTextEditBackend::anchor() const {
    return m_edit->textCursor().anchor();
}

qsizetype PlainTextEditBackend::position() const {
    return m_edit->textCursor().position();
}

void PlainTextEditBackend::setSelection(qsizetype anchor, qsizetype position) {
    QTextCursor cursor = m_edit->textCursor();
    // The anchor has to be set first, as this call moves both ends; the next moves only the caret,
    // backwards too if position is smaller. The cursor is a copy, so nothing shows until
    // setTextCursor().
    cursor.setPosition(int(anchor));
    cursor.setPosition(int(position), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(cursor);
}

bool PlainTextEditBackend::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::InputMethod && !m_composing) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        if (input->commitString().isEmpty() && input->replacementLength() == 0 &&
            !m_edit->textCursor().hasSelection()) {
            // Composing at a caret only changes what is drawn, yet the document reports
            // its block as changed: let the editor handle the event with that muted.
            // Over a selection it deletes the selection, which is a change.
            m_composing = true;
            // sendEvent() runs this filter again. With m_composing set, that second pass skips
            // this branch and the event reaches the editor. Returning true then ends the first
            // delivery, so the editor does not handle the event twice.
            QCoreApplication::sendEvent(m_edit, event);
            m_composing = false;
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace framework
