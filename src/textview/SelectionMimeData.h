// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QClipboard>
#include <QMimeData>

#include "store/Text.h"

namespace textview {

// Text for the clipboard or a drag that is built only when someone asks for it, so
// selecting or copying all of a large text costs nothing until it is pasted. Another
// program gets its bytes made then, in the form it asks for; this process takes the value.
class SelectionMimeData : public QMimeData {
    Q_OBJECT
public:
    SelectionMimeData(const store::Text& text, qsizetype start, qsizetype end)
        : m_text(text), m_start(start), m_end(end) {}
    explicit SelectionMimeData(const store::Text& value)
        : SelectionMimeData(value, 0, value.length()) {}

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    // The text held, sharing the tree it came from.
    store::Text value() const;
    bool isEmpty() const { return m_end <= m_start; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    store::Text m_text;
    qsizetype m_start;
    qsizetype m_end;
};

// The clipboard's text in `mode` as a value: what this process put there is taken back as
// it is, another program's is read as text.
store::Text clipboardText(QClipboard::Mode mode);
// Whether that text is not empty, without building it when it is this process's own.
bool clipboardHasText(QClipboard::Mode mode);
void setClipboardText(const store::Text& text, QClipboard::Mode mode);

}  // namespace textview
