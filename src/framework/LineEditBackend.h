// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "framework/TextFieldBackend.h"

class QLineEdit;

namespace framework {

// A single-line field on Qt's line edit. It owns its widget, which it makes a child of the
// given parent.
class LineEditBackend : public QObject, public TextFieldBackend {
public:
    explicit LineEditBackend(QWidget* parent);
    ~LineEditBackend() override;

    QWidget* widget() override;

    qsizetype length() const override;
    QString text(qsizetype position, qsizetype length) const override;
    QString text() const override;
    void replace(qsizetype position, qsizetype removed, const QString& inserted) override;
    void assign(const store::Document& whole, qsizetype prefix, qsizetype suffix) override;

    qsizetype anchor() const override;
    qsizetype position() const override;
    void setSelection(qsizetype anchor, qsizetype position) override;

private:
    void onTextChanged(const QString& text);

    QLineEdit* m_edit;
    // The line edit says only that its text changed: the edit asked for, or else what the
    // text was, tells where.
    std::optional<store::Edit> m_known;
    QString m_previous;
};

}  // namespace framework
