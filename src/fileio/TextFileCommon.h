// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include "fileio/TextFile.h"

// What the POSIX and the Qt-only ways of reading and saving share.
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

inline bool sameFile(const TextFile::DiskState& a, const TextFile::DiskState& b) {
    return a.throughLink == b.throughLink && a.device == b.device && a.inode == b.inode &&
           a.size == b.size && a.modified == b.modified && a.statusChanged == b.statusChanged;
}

inline QString changedReason() {
    return reasonText(QT_TRANSLATE_NOOP("TextFile", "it has changed on disk since it was opened"));
}

}  // namespace textfile
