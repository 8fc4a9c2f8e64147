#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

class QKeyEvent;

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

    // Every key combination that counts as this shortcut. Besides the written one:
    // the combination a US keyboard reports for a shifted symbol ("Cmd+Shift+=" arrives
    // as Ctrl+Shift+Plus) and the platform's other bindings of the same standard key
    // (Shift+Insert for Paste next to Ctrl+V).
    QList<QKeyCombination> combinations() const { return m_combinations; }

    bool matches(const QKeyEvent* event) const;
    static QKeyCombination combinationOf(const QKeyEvent* event);

private:
    QString m_notation;
    QKeySequence m_sequence;
    QList<QKeyCombination> m_combinations;
};

}  // namespace framework
