// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/KeyMap.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace textview {

namespace {

using K = QKeySequence;
using A = KeyAction;

// One row of the map: a standard key (whose chords the platform decides), or else a key with
// exactly the given modifiers (Keypad aside), or with any.
struct Binding {
    K::StandardKey standard;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool anyModifiers;
    KeyAction action;
    bool extend;
};

constexpr Binding standard(K::StandardKey key, KeyAction action, bool extend = false) {
    return {key, 0, Qt::NoModifier, false, action, extend};
}
constexpr Binding chord(int key, Qt::KeyboardModifiers modifiers, KeyAction action,
                        bool extend = false) {
    return {K::UnknownKey, key, modifiers, false, action, extend};
}
constexpr Binding anyChord(int key, KeyAction action) {
    return {K::UnknownKey, key, Qt::NoModifier, true, action, false};
}

// The first row that matches wins.
const Binding kBindings[] = {
    standard(K::SelectNextChar, A::NextChar, true),
    standard(K::MoveToNextChar, A::NextChar),
    standard(K::SelectPreviousChar, A::PreviousChar, true),
    standard(K::MoveToPreviousChar, A::PreviousChar),
    standard(K::SelectNextWord, A::NextWord, true),
    standard(K::MoveToNextWord, A::NextWord),
    standard(K::SelectPreviousWord, A::PreviousWord, true),
    standard(K::MoveToPreviousWord, A::PreviousWord),
    standard(K::SelectStartOfLine, A::RowStart, true),
    standard(K::MoveToStartOfLine, A::RowStart),
    standard(K::SelectEndOfLine, A::RowEnd, true),
    standard(K::MoveToEndOfLine, A::RowEnd),
    standard(K::SelectStartOfBlock, A::LineStart, true),
    standard(K::MoveToStartOfBlock, A::LineStart),
    standard(K::SelectEndOfBlock, A::LineEnd, true),
    standard(K::MoveToEndOfBlock, A::LineEnd),
    standard(K::SelectStartOfDocument, A::DocumentStart, true),
    standard(K::MoveToStartOfDocument, A::DocumentStart),
    standard(K::SelectEndOfDocument, A::DocumentEnd, true),
    standard(K::MoveToEndOfDocument, A::DocumentEnd),
    standard(K::SelectNextPage, A::PageDown, true),
    standard(K::MoveToNextPage, A::PageDown),
    standard(K::SelectPreviousPage, A::PageUp, true),
    standard(K::MoveToPreviousPage, A::PageUp),
    standard(K::SelectNextLine, A::Down, true),
    standard(K::MoveToNextLine, A::Down),
    standard(K::SelectPreviousLine, A::Up, true),
    standard(K::MoveToPreviousLine, A::Up),
    // Line start and end have no standard key on every platform.
    chord(Qt::Key_Home, Qt::AltModifier, A::LineStart),
    chord(Qt::Key_Home, Qt::AltModifier | Qt::ShiftModifier, A::LineStart, true),
    chord(Qt::Key_End, Qt::AltModifier, A::LineEnd),
    chord(Qt::Key_End, Qt::AltModifier | Qt::ShiftModifier, A::LineEnd, true),
    standard(K::DeleteEndOfWord, A::DeleteToWordEnd),
    standard(K::DeleteStartOfWord, A::DeleteToWordStart),
    standard(K::Delete, A::DeleteNextChar),
    standard(K::Backspace, A::DeletePreviousChar),
    anyChord(Qt::Key_Backspace, A::DeletePreviousChar),
    standard(K::InsertParagraphSeparator, A::NewLine),
    standard(K::InsertLineSeparator, A::NewLine),
    anyChord(Qt::Key_Tab, A::Tab),
    anyChord(Qt::Key_Backtab, A::Tab),
};

// Keys with these are never text. A key with Alt is a menu's access key; AltGr, which types
// characters, comes without it. On macOS Option is how characters are typed.
#ifdef Q_OS_MACOS
constexpr Qt::KeyboardModifiers kNotText = Qt::ControlModifier | Qt::MetaModifier;
#else
constexpr Qt::KeyboardModifiers kNotText = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
#endif

bool matches(const Binding& binding, const QKeyEvent& event, Qt::KeyboardModifiers modifiers) {
    if (binding.standard != K::UnknownKey) {
        return event.matches(binding.standard);
    }
    return event.key() == binding.key && (binding.anyModifiers || modifiers == binding.modifiers);
}

KeyAction textAction(const QKeyEvent& event, Qt::KeyboardModifiers modifiers) {
    const QString typed = event.text();
    if (typed.isEmpty() || (modifiers & kNotText)) {
        return A::None;
    }
    // A line feed key (what tools that type text send for "\n") breaks the line too.
    if (typed == u"\n" || typed == u"\r") {
        return A::NewLine;
    }
    for (QChar c : typed) {
        if (c.category() == QChar::Other_Control) {
            return A::None;
        }
    }
    return A::Text;
}

}  // namespace

KeyCommand commandForKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    for (const Binding& binding : kBindings) {
        if (matches(binding, event, modifiers)) {
            return {binding.action, binding.extend};
        }
    }
    return {textAction(event, modifiers), false};
}

}  // namespace textview
