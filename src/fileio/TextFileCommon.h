#pragma once

#include <QLocale>
#include <QString>

#include "fileio/TextFile.h"

// What the POSIX and the Qt-only ways of reading and saving share.
namespace textfile {

inline QString reasonText(const char* text) {
    return QString::fromLatin1(text);
}

// `bytes` is the size known when the file was refused: its size, or what was read of it.
inline QString tooLargeReason(qint64 bytes) {
    return QStringLiteral("at %1 it does not fit in memory")
        .arg(QLocale().formattedDataSize(bytes, 1));
}

inline bool sameFile(const TextFile::DiskState& a, const TextFile::DiskState& b) {
    return a.throughLink == b.throughLink && a.device == b.device && a.inode == b.inode &&
           a.size == b.size && a.modified == b.modified && a.statusChanged == b.statusChanged;
}

inline QString changedReason() {
    return reasonText("it has changed on disk since it was opened");
}

}  // namespace textfile
