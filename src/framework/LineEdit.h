// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>

class QAccessibleInterface;

namespace framework {

// Qt's line edit under a class of its own, which screen readers get an interface of ours for:
// Qt looks for a field's label only among the field's siblings, and the framework's fields
// hold the line edit inside a widget of their own.
class LineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LineEdit(QWidget* parent = nullptr);

    // The interface for `object` when `className` is this class's, else null.
    static QAccessibleInterface* accessibleInterface(const QString& className, QObject* object);
};

}  // namespace framework
