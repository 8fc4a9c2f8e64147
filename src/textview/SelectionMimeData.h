// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMimeData>

#include "store/Text.h"

namespace textview {

// Text for the clipboard or a drag that is built only when someone asks for it, so
// selecting all of a large text costs nothing until it is pasted.
class SelectionMimeData : public QMimeData {
    Q_OBJECT
public:
    SelectionMimeData(const store::Text& text, qsizetype start, qsizetype end)
        : m_text(text), m_start(start), m_end(end) {}

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    store::Text m_text;
    qsizetype m_start;
    qsizetype m_end;
};

}  // namespace textview
