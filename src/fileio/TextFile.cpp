// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/TextFile.h"

#if defined(Q_OS_UNIX)
#include <unistd.h>

#include "fileio/FileReading.h"
#endif
#if defined(Q_OS_LINUX)
#include <algorithm>

#include "fileio/CgroupMemory.h"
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

bool TextFile::leftOnDisk(qint64 size, qint64 maxBytes) {
#if defined(Q_OS_UNIX) && !defined(QOLM_QT_ONLY_FILE_IO)
    const qint64 from = g_onDiskReading.fromBytes;
    return from >= 0 ? size >= from : size > maxBytes;
#else
    Q_UNUSED(size);
    Q_UNUSED(maxBytes);
    return false;
#endif
}

TextFile::TextReadResult TextFile::readText(const QString& path, qint64 maxBytes) {
    TextReadResult result = startReading(path, nullptr, nullptr, maxBytes);
    finishReading(result);
    return result;
}

void TextFile::finishReading(TextReadResult& result) {
#if defined(Q_OS_UNIX)
    if (result.reading) {
        FileReading::Outcome whole = result.reading->wait();
        result.reading.reset();
        result.ok = whole.ok;
        result.text = std::move(whole.text);
        result.format = whole.format;
        result.lineEnds = std::move(whole.lineEnds);
        result.reason = std::move(whole.reason);
    }
#else
    Q_UNUSED(result);
#endif
}

qint64 TextFile::defaultMaxBytes() {
    // The text takes about a byte per character and its undo copy shares it, but a document
    // must never exhaust the memory the process may use and take every window's unsaved work
    // with it: a quarter of that is the most a file may take.
    qint64 memory = 0;
#if defined(Q_OS_UNIX) && defined(_SC_PHYS_PAGES)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        memory = qint64(pages) * pageSize;
    }
#endif
#if defined(Q_OS_LINUX)
    // Past its cgroup's limit the kernel kills the process, whatever the machine has. Read at
    // each call, not kept: a few small files from /proc and the cgroup file system take about a
    // tenth of a millisecond, nothing beside an open, and the process may be moved to another
    // group, or its group's limit changed, while it runs.
    if (const std::optional<qint64> group = cgroup::processMemoryLimit()) {
        memory = memory > 0 ? std::min(memory, *group) : *group;
    }
#endif
    return memory > 0 ? memory / 4 : qint64(1) << 30;
}

TextFile::WriteResult TextFile::writeText(const QString& path, const store::Text& text,
                                          const TextFormat& format, const LineEndRecord& lineEnds) {
    return writeText(path, text, format, lineEnds, DiskState(), IfChanged::Refuse);
}
