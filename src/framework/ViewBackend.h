// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include "framework/TextFieldBackend.h"

namespace textview {
class TextView;
}

namespace framework {

// A multi-line field on our own text view over the text store: every character is held as
// it is, and only what is on screen is laid out. It owns its widget, which it makes a child
// of the given parent.
class ViewBackend : public QObject, public TextFieldBackend {
public:
    explicit ViewBackend(QWidget* parent);
    ~ViewBackend() override;

    QWidget* widget() override;
    QWidget* viewport() override;

    const store::Document* document() const override;
    qsizetype length() const override;
    QString text(qsizetype position, qsizetype length) const override;
    QString text() const override;
    void replace(qsizetype position, qsizetype removed, const QString& inserted) override;
    void replaceValue(qsizetype position, qsizetype removed, const store::Text& inserted) override;
    void assign(const store::Document& whole, qsizetype prefix, qsizetype suffix) override;

    qsizetype anchor() const override;
    qsizetype position() const override;
    void setSelection(qsizetype anchor, qsizetype position) override;
    void selectAll() override;
    void showSelection() override;

private:
    textview::TextView* m_view;
};

}  // namespace framework
