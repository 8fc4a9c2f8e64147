// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/Shortcut.h"

#include "framework/KeyboardLayout.h"

namespace framework {

namespace {

// Symbols a US keyboard produces with Shift, keyed by the unshifted key: what a shortcut's
// notation means by them.
Qt::Key shiftedUsSymbol(Qt::Key key) {
    switch (key) {
        case Qt::Key_Equal:
            return Qt::Key_Plus;
        case Qt::Key_Minus:
            return Qt::Key_Underscore;
        case Qt::Key_BracketLeft:
            return Qt::Key_BraceLeft;
        case Qt::Key_BracketRight:
            return Qt::Key_BraceRight;
        case Qt::Key_Semicolon:
            return Qt::Key_Colon;
        case Qt::Key_Apostrophe:
            return Qt::Key_QuoteDbl;
        case Qt::Key_Comma:
            return Qt::Key_Less;
        case Qt::Key_Period:
            return Qt::Key_Greater;
        case Qt::Key_Slash:
            return Qt::Key_Question;
        case Qt::Key_Backslash:
            return Qt::Key_Bar;
        case Qt::Key_QuoteLeft:
            return Qt::Key_AsciiTilde;
        default:
            // Letters and digits end here too, so "Cmd+Shift+S" gets no second symbol.
            return Qt::Key_unknown;
    }
}

// Standard keys whose further platform bindings a shortcut takes on when its notation is their
// first binding.
const QKeySequence::StandardKey kEditingKeys[] = {
    QKeySequence::Undo,         QKeySequence::Redo,  QKeySequence::Cut,
    QKeySequence::Copy,         QKeySequence::Paste, QKeySequence::SelectAll,
    QKeySequence::Deselect,     QKeySequence::New,   QKeySequence::Open,
    QKeySequence::Save,         QKeySequence::Close, QKeySequence::Quit,
    QKeySequence::Print,        QKeySequence::Find,  QKeySequence::FindNext,
    QKeySequence::FindPrevious,
};

}  // namespace

Shortcut::Shortcut(const QString& notation) : m_notation(notation) {
    if (notation.isEmpty()) {
        return;
    }
    QString portable = notation;
    // Portable text has no "Cmd"; Qt's name for that key is "Ctrl" on every platform.
    portable.replace(QStringLiteral("Cmd+"), QStringLiteral("Ctrl+"));
    m_sequence = QKeySequence(portable, QKeySequence::PortableText);
    // Past this point m_sequence[0] exists; an empty sequence leaves the combinations empty as
    // well.
    if (m_sequence.isEmpty()) {
        return;
    }
    const QKeyCombination written = m_sequence[0];
    m_combinations.append(written);
    // "Cmd+Shift+=" is read as Ctrl+Shift with Key_Equal; the table gives Key_Plus, so the list
    // becomes Ctrl+Shift+=, Ctrl+Shift++ and Ctrl++. Without Shift in the notation, nothing is
    // added here.
    if (written.keyboardModifiers() & Qt::ShiftModifier) {
        const Qt::Key shifted = shiftedUsSymbol(written.key());
        if (shifted != Qt::Key_unknown) {
            m_combinations.append(QKeyCombination(written.keyboardModifiers(), shifted));
            m_combinations.append(
                QKeyCombination(written.keyboardModifiers() & ~Qt::ShiftModifier, shifted));
        }
    }
    for (QKeySequence::StandardKey standard : kEditingKeys) {
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(standard);
        // Only the first binding is compared. A shortcut that equals one of the later bindings
        // does not bring in the rest.
        if (bindings.isEmpty() || bindings.first() != m_sequence) {
            continue;
        }
        for (const QKeySequence& binding : bindings) {
            // A binding of several strokes cannot equal a single combination, so it is passed
            // over. The written keys are in the list already and are not added twice.
            if (binding.count() == 1 && !m_combinations.contains(binding[0])) {
                m_combinations.append(binding[0]);
            }
        }
    }
}

QKeySequence Shortcut::shownSequence() const {
    if (m_sequence.isEmpty()) {
        return m_sequence;
    }
    const QKeyCombination written = m_sequence[0];
    const Qt::KeyboardModifiers modifiers = written.keyboardModifiers();
    const Qt::Key shifted =
        modifiers & Qt::ShiftModifier ? shiftedUsSymbol(written.key()) : Qt::Key_unknown;
    // The notation stands as written if it has no Shift, if its key has no symbol in the table, or
    // if this layout types both characters on one key.
    if (shifted == Qt::Key_unknown || KeyboardLayout::typesOnOneKey(written.key(), shifted)) {
        return m_sequence;
    }
    // The symbol now names the key, so Shift is taken out and the other modifiers stay.
    return QKeySequence(QKeyCombination(modifiers & ~Qt::ShiftModifier, shifted));
}

// Modifiers must agree exactly, and an empty shortcut matches nothing because its list is empty.
bool Shortcut::matches(QKeyCombination combination) const {
    return m_combinations.contains(combination);
}

}  // namespace framework
