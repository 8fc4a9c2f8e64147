// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/TextFile.h"

#if defined(Q_OS_UNIX)
#include "fileio/FileReading.h"
#endif

namespace fileio {

using codec::TextFormat;

// Reading and saving themselves are in TextFilePosixRead.cpp and TextFilePosix.cpp, or in
// TextFileQt.cpp where there is no POSIX (or QOLM_QT_ONLY_FILE_IO asks for Qt's calls alone).

namespace {
// One setting for the whole process, with no lock around it: setting it while another thread reads
// it would be a data race.
TextFile::OnDiskReading g_onDiskReading;
}

TextFile::OnDiskReading TextFile::onDiskReading() {
    return g_onDiskReading;
}

void TextFile::setOnDiskReading(const OnDiskReading& reading) {
    g_onDiskReading = reading;
}

// A limit of zero or more decides alone and is inclusive: with fromBytes 100, a file of 100 bytes
// stays on disk whatever maxBytes is. With the default of -1, a file of exactly maxBytes is still
// read whole.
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
        // Blocks until the reading has ended. Failure is copied over as well, so an `ok` set for
        // the first part does not outlive it; `disk` and `unprotected` stay as startReading() left
        // them. With `reading` reset, a second call does nothing.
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

TextFile::WriteResult TextFile::writeText(const QString& path, const store::Text& text,
                                          const TextFormat& format,
                                          const store::LineEndRecord& lineEnds) {
    // A default DiskState has `known` false, so there is no earlier state to compare the file
    // with.
    return writeText(path, text, format, lineEnds, DiskState(), IfChanged::Refuse);
}

}  // namespace fileio
