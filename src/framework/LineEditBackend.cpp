// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/LineEditBackend.h"

#include <limits>

#include "framework/LineEdit.h"
#include "store/SmallestEdit.h"

namespace framework {

// Drives a QLineEdit as a text field backend and turns its bare change signals into reports of
// where the text changed and by how much. replace() and assign() note their edit in m_known before
// touching the widget; textChanged arrives during that call, and onTextChanged() reports the noted
// edit. With none noted, as when the user types, it compares the new text with m_previous. Caret
// and selection signals go straight to reportSelection().
LineEditBackend::LineEditBackend(QWidget* parent) : m_edit(new LineEdit(parent)) {
    m_edit->setMaxLength(std::numeric_limits<int>::max());  // Qt's default cuts at 32767
    m_edit->setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_edit, &QLineEdit::textChanged, this, &LineEditBackend::onTextChanged);
    connect(m_edit, &QLineEdit::cursorPositionChanged, this, [this] { reportSelection(); });
    connect(m_edit, &QLineEdit::selectionChanged, this, [this] { reportSelection(); });
}

LineEditBackend::~LineEditBackend() {
    // A deleted child leaves its parent's list, so the parent does not delete it again. The
    // backend must go before that parent does.
    delete m_edit;
}

QWidget* LineEditBackend::widget() {
    return m_edit;
}

qsizetype LineEditBackend::length() const {
    return m_edit->text().size();
}

QString LineEditBackend::text(qsizetype position, qsizetype length) const {
    return m_edit->text().mid(position, length);
}

QString LineEditBackend::text() const {
    return m_edit->text();
}

void LineEditBackend::replace(qsizetype position, qsizetype removed, const QString& inserted) {
    m_known = store::Edit{position, removed, inserted.size()};
    m_edit->setSelection(int(position), int(removed));
    m_edit->insert(inserted);
    // Had the call sent no textChanged, an edit left here would be reported for the user's next
    // change.
    m_known.reset();
}

void LineEditBackend::assign(const store::Document& whole, qsizetype prefix, qsizetype suffix) {
    const store::Text& text = whole.text();  // a single line has no line ends to keep
    // length() is still the old text's, so this must come before setText(). From "hello world" to
    // "hello big world", prefix 6 and suffix 5 give 11 - 11 = 0 removed and 15 - 11 = 4 inserted.
    m_known = store::Edit{prefix, length() - prefix - suffix, text.length() - prefix - suffix};
    // As the line edit does it: the caret goes to the end.
    m_edit->setText(text.toString());
    m_known.reset();
}

qsizetype LineEditBackend::anchor() const {
    if (!m_edit->hasSelectedText()) {
        return m_edit->cursorPosition();
    }
    // The caret sits at one end of the selection, so the anchor is the other: with 3 to 7 selected
    // and the caret at 3, it is 7.
    return m_edit->selectionStart() == m_edit->cursorPosition() ? m_edit->selectionEnd()
                                                                : m_edit->selectionStart();
}

qsizetype LineEditBackend::position() const {
    return m_edit->cursorPosition();
}

void LineEditBackend::setSelection(qsizetype anchor, qsizetype position) {
    if (anchor == position) {
        m_edit->setCursorPosition(int(position));
    } else {
        // A negative length selects backwards and keeps the caret at `position`.
        m_edit->setSelection(int(anchor), int(position - anchor));
    }
}

void LineEditBackend::onTextChanged(const QString& text) {
    const QString before = m_previous;
    // Brought up to date before either report, so a change made in answer to one is compared with
    // the right text.
    m_previous = text;
    if (m_known) {
        reportEdit(*m_known);
        return;
    }
    // Typing a character over the same one still replaces it: reported, even if empty.
    const store::SmallestEdit edit = store::SmallestEdit::between(before, text);
    // For "abcd" turned into "abXd", prefix 2 and suffix 1 give position 2, one removed, one
    // inserted.
    reportEdit({edit.prefix, before.size() - edit.prefix - edit.suffix,
                text.size() - edit.prefix - edit.suffix});
}

}  // namespace framework
