// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

namespace framework {

// A menu shortcut written as "Cmd+Shift+S": "Cmd" is the platform's command key
// (Qt's Ctrl, which Qt shows as Command on macOS).
class Shortcut {
public:
    Shortcut() = default;
    explicit Shortcut(const QString& notation);

    bool isEmpty() const { return m_sequence.isEmpty(); }
    QString notation() const { return m_notation; }
    QKeySequence sequence() const { return m_sequence; }

    // The keys as the menu shows them on the current keyboard layout. The notation names
    // the keys of a US keyboard, so a shifted symbol key stands for the symbol Shift types
    // there: where no key types both (on a German layout "=" is Shift+0 and "+" a key of its
    // own), "Cmd+Shift+=" is shown as Ctrl++, since Ctrl+Shift+0 types "=" with Ctrl.
    QKeySequence shownSequence() const;

    // Every key combination that counts as this shortcut. Besides the written one: for a
    // shifted symbol key, the symbol Shift types on a US keyboard, with Shift (as Qt
    // reports it there) and without (as another layout types it: Ctrl++ for "Cmd+Shift+=");
    // and the platform's other bindings of the same standard key (Shift+Insert for Paste
    // next to Ctrl+V).
    QList<QKeyCombination> combinations() const { return m_combinations; }

    bool matches(QKeyCombination combination) const;

private:
    QString m_notation;
    QKeySequence m_sequence;
    QList<QKeyCombination> m_combinations;
};

}  // namespace framework
