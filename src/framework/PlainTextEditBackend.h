#pragma once

#include <QObject>

#include "framework/TextFieldBackend.h"

class QPlainTextEdit;

namespace framework {

// A multi-line field on Qt's text document, wrapping lines at the widget's width. It owns
// its widget, which it makes a child of the given parent.
class PlainTextEditBackend : public QObject, public TextFieldBackend {
public:
    explicit PlainTextEditBackend(QWidget* parent);
    ~PlainTextEditBackend() override;

    QWidget* widget() override;
    QWidget* viewport() override;
    QString stored(const QString& text) const override;
    store::Text stored(const store::Text& text) const override;

    qsizetype length() const override;
    QString text(qsizetype position, qsizetype length) const override;
    QString text() const override;
    void replace(qsizetype position, qsizetype removed, const QString& inserted) override;

    qsizetype anchor() const override;
    qsizetype position() const override;
    void setSelection(qsizetype anchor, qsizetype position) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_edit;
    bool m_composing = false;
};

}  // namespace framework
