// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/SelectionMimeData.h"

namespace textview {

namespace {
const QString kPlain = QStringLiteral("text/plain");
const QString kPlainUtf8 = QStringLiteral("text/plain;charset=utf-8");
}  // namespace

QStringList SelectionMimeData::formats() const {
    return {kPlain, kPlainUtf8};
}

bool SelectionMimeData::hasFormat(const QString& mimeType) const {
    return mimeType == kPlain || mimeType == kPlainUtf8;
}

QVariant SelectionMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (!hasFormat(mimeType)) {
        return QMimeData::retrieveData(mimeType, type);
    }
    const QString text = m_text.mid(m_start, m_end - m_start);
    if (type.id() == QMetaType::QByteArray) {
        return text.toUtf8();
    }
    return text;
}

}  // namespace textview
