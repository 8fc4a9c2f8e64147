// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeyCombination>
#include <QList>

class QKeyEvent;

namespace framework {

// What the keyboard's layout makes of a key, where qolm can read the layout (X11, through
// xkbcommon). Elsewhere, and for events made by a program, a key event stands for the key
// Qt reports and nothing else.
namespace KeyboardLayout {

// The combinations a key event can stand for, most specific first, as Qt's own shortcut
// matching tries them: what the key types alone, with every modifier held; what it types
// with Shift, with the other modifiers (on a German layout Ctrl+Shift+0 is Ctrl+Shift+0,
// then Ctrl+=); last the key Qt reports (a Latin letter for Ctrl on a Cyrillic layout).
QList<QKeyCombination> possibleCombinations(const QKeyEvent* event);

// Whether one key of the layout types `unshifted` alone and `shifted` with Shift, as "="
// and "+" on a US keyboard. True where the layout cannot be read.
bool typesOnOneKey(Qt::Key unshifted, Qt::Key shifted);

}  // namespace KeyboardLayout

}  // namespace framework
