// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include "store/ExternalSource.h"
#include "store/Text.h"

namespace fileio {

// The reasons a file could not be read or saved, in words: what the file, its snapshot and its
// source tell the user alike, so that none of them needs TextFile for it.
namespace textfile {

// Reasons are written as QT_TRANSLATE_NOOP("TextFile", ...) so the translation tools find them.
inline QString reasonText(const char* text) {
    return QCoreApplication::translate("TextFile", text);
}

// `bytes` is the size known when the file was refused: its size, or what was read of it.
inline QString tooLargeReason(qint64 bytes) {
    return QCoreApplication::translate("TextFile", "at %1 it does not fit in memory")
        .arg(QLocale().formattedDataSize(bytes, 1));
}

inline QString changedReason() {
    return reasonText(QT_TRANSLATE_NOOP("TextFile", "it has changed on disk since it was opened"));
}

// Empty when every unit of `text` can be vouched for; else why it cannot be saved. Asked before
// anything is written, and again once the text is: a read may fail while it is encoded.
inline QString unreadableReason(const store::Text& text) {
    const store::ExternalSource* failed = store::failedSource(text);
    if (!failed)
        return QString();
    const QString why = failed->failureReason();
    const QString text1 = reasonText(QT_TRANSLATE_NOOP(
        "TextFile",
        "the file it was opened from can no longer be read, so the document is not whole"));
    return why.isEmpty() ? text1 : text1 + QStringLiteral(" (") + why + QLatin1Char(')');
}

}  // namespace textfile

}  // namespace fileio
