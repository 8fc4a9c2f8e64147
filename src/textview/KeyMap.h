// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QKeyEvent;

namespace textview {

// What a key press asks of the text view.
enum class KeyAction {
    None,  // not the view's key: it goes on to shortcuts and the parent
    // Moves of the caret, extending the selection when `extend` is set.
    NextChar,
    PreviousChar,
    NextWord,
    PreviousWord,
    RowStart,
    RowEnd,
    LineStart,
    LineEnd,
    DocumentStart,
    DocumentEnd,
    PageDown,
    PageUp,
    Down,
    Up,
    // Edits; a delete takes the selection when there is one.
    DeleteNextChar,
    DeletePreviousChar,
    DeleteToWordEnd,
    DeleteToWordStart,
    NewLine,
    Tab,  // typed as text unless Tab moves the focus on
    Text  // the key's text, typed
};

struct KeyCommand {
    KeyAction action = KeyAction::None;
    bool extend = false;
    bool isMove() const { return action >= KeyAction::NextChar && action <= KeyAction::Up; }
    bool isDelete() const {
        return action >= KeyAction::DeleteNextChar && action <= KeyAction::DeleteToWordStart;
    }
};

// The command for a key, from the platform's standard keys, a few fixed chords, and
// the key's text.
KeyCommand commandForKey(const QKeyEvent& event);

}  // namespace textview
