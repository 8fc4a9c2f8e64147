// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/TextFile.h"

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

// Reading and saving themselves are in TextFilePosixRead.cpp and TextFilePosix.cpp, or in
// TextFileQt.cpp where there is no POSIX (or QOLM_QT_ONLY_FILE_IO asks for Qt's calls alone).

namespace {
TextFile::OnDiskReading g_onDiskReading;
}

TextFile::OnDiskReading TextFile::onDiskReading() {
    return g_onDiskReading;
}

void TextFile::setOnDiskReading(const OnDiskReading& reading) {
    g_onDiskReading = reading;
}

qint64 TextFile::defaultMaxBytes() {
    // The text takes about a byte per character and its undo copy shares it, but a document
    // must never exhaust the machine's memory and take every window's unsaved work with it: a
    // quarter of the memory is the most a file may take.
#if defined(Q_OS_UNIX) && defined(_SC_PHYS_PAGES)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        return qint64(pages) * pageSize / 4;
    }
#endif
    return qint64(1) << 30;
}

TextFile::WriteResult TextFile::writeText(const QString& path, const store::Text& text,
                                          const TextFormat& format, const LineEndRecord& lineEnds) {
    return writeText(path, text, format, lineEnds, DiskState(), IfChanged::Refuse);
}
