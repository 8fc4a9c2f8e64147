// SPDX-License-Identifier: GPL-3.0-or-later
// Reading with POSIX calls: a FIFO is told from a file before it is opened, and a file too large
// to hold is left on disk under a snapshot, its text referring to the snapshot's ranges.
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/FileIndex.h"
#include "fileio/FileReading.h"
#include "fileio/FileSnapshot.h"
#include "fileio/TextFile.h"
#include "fileio/TextFileCommon.h"
#include "fileio/TextFilePosixCommon.h"

namespace fileio {

using codec::ByteSource;
using codec::DocumentCodec;
using codec::FileIndexOptions;
using namespace textfile;
using namespace textfile::posix;

namespace {

// Opens `path` for reading once the checks pass; -1 and the reason otherwise.
int openForReading(const QString& path, TextFile::DiskState& disk, QString& reason) {
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat info {};
    const bool throughLink = isSymLink(nativePath);
    if (path.isEmpty() || ::stat(nativePath.constData(), &info) != 0) {
        reason = readReason(path.isEmpty() ? ENOENT : errno);
        return -1;
    }
    // Checked before opening: opening a FIFO would wait for a writer, and a device may never end.
    if (!S_ISREG(info.st_mode)) {
        reason = notAFileReason(info.st_mode);
        return -1;
    }
    // Non-blocking in case something else took the file's place since the check.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = readReason(errno);
        return -1;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = S_ISREG(info.st_mode) ? readReason(errno) : notAFileReason(info.st_mode);
        ::close(fd);
        return -1;
    }
    disk = diskState(info, throughLink);
    if (throughLink)
        disk.target = realTarget(nativePath);
    return fd;
}

// Blocks of an open file for the decoder, refused past the size limit.
class ByteReader : public ByteSource {
public:
    ByteReader(int fd, qint64 maxBytes) : m_fd(fd), m_maxBytes(maxBytes) {}
    qint64 read(char* data, qint64 maxSize) override {
        for (;;) {
            const ssize_t count = ::read(m_fd, data, size_t(maxSize));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                reason = readReason(errno);
                return -1;
            }
            m_total += count;
            if (m_total > m_maxBytes) {
                reason = tooLargeReason(m_total);
                return -1;
            }
            return count;
        }
    }
    bool rewind() override {
        m_total = 0;
        if (::lseek(m_fd, 0, SEEK_SET) != 0) {
            reason = readReason(errno);
            return false;
        }
        return true;
    }
    QString reason;

private:
    int m_fd;
    qint64 m_maxBytes;
    qint64 m_total = 0;
};

enum class OnDisk { Read, ReadWhole, Retry };

// The file as it is indexed under its snapshot, its text referring to the snapshot's ranges.
// The snapshot is taken after the file's state: a change between the two shows as another state
// now, and the caller starts again.
OnDisk readOnDisk(const QString& path, int fd, qint64 maxBytes, std::function<void()> changed,
                  std::function<void(const QString&)> lost, TextFile::TextReadResult& result) {
    FileSnapshot snapshot = FileSnapshot::open(path);
    if (snapshot.failed()) {
        result.reason = snapshot.reason();
        return OnDisk::Read;
    }
    // Found on any thread; told on the application's, where the text is shown.
    if (lost && QCoreApplication::instance()) {
        snapshot.setOnFailure([lost = std::move(lost)](const QString& reason) {
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    application, [lost, reason] { lost(reason); }, Qt::QueuedConnection);
        });
    }
    struct stat now {};
    struct stat named {};
    if (::fstat(fd, &now) != 0 || !sameFile(diskState(now, result.disk.throughLink), result.disk) ||
        ::stat(QFile::encodeName(path).constData(), &named) != 0 || named.st_dev != now.st_dev ||
        named.st_ino != now.st_ino || snapshot.size() != result.disk.size)
        return OnDisk::Retry;
    if (snapshot.protection() == FileSnapshot::Protection::None) {
        // Held whole, it is safe from every other program.
        if (result.disk.size <= maxBytes)
            return OnDisk::ReadWhole;
        // A log its writer keeps open, another user's file: each range is checked as it is
        // read again, so a change is told, never shown or saved as the file's.
        result.unprotected = snapshot.unprotectedReason();
    }
    const TextFile::OnDiskReading reading = TextFile::onDiskReading();
    FileIndexOptions options;
    options.rangeBytes = reading.rangeBytes;
    options.blockBytes = reading.blockBytes;
    options.check = snapshot.protection() == FileSnapshot::Protection::None;
    {
        const FileSnapshot::Descriptor descriptor = snapshot.descriptor();
        if (descriptor.fd() >= 0)
            ::posix_fadvise(descriptor.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // The reading tells the snapshot what its texts still refer to (the document, the undo copy,
    // the clipboard, a save and a search share the leaves): only that is copied when another
    // program is about to change the file, and a clone keeps only that.
    result.reading =
        std::make_shared<FileReading>(std::move(snapshot), options, std::move(changed));
    result.reading->waitForStart();
    if (result.reading->isDone()) {
        // Read already, or failed before anything could be shown: as a whole read.
        TextFile::finishReading(result);
        return OnDisk::Read;
    }
    result.text = result.reading->textSoFar();
    result.format = result.reading->formatSoFar();
    result.ok = true;
    return OnDisk::Read;
}

}  // namespace

TextFile::TextReadResult TextFile::startReading(const QString& path, std::function<void()> changed,
                                                std::function<void(const QString&)> lost,
                                                qint64 maxBytes) {
    for (int attempt = 0;; ++attempt) {
        TextReadResult result;
        const FileDescriptor fd(openForReading(path, result.disk, result.reason));
        if (fd.get() < 0)
            return result;
        if (leftOnDisk(result.disk.size, maxBytes)) {
            // A file that keeps changing while it is opened is read whole, if it fits.
            const OnDisk onDisk = attempt < 3
                                      ? readOnDisk(path, fd.get(), maxBytes, changed, lost, result)
                                      : OnDisk::ReadWhole;
            if (onDisk == OnDisk::Retry)
                continue;
            if (onDisk == OnDisk::Read)
                return result;
        }
        if (result.disk.size > maxBytes) {
            result.reason = tooLargeReason(result.disk.size);
            return result;
        }
        ByteReader source(fd.get(), maxBytes);
        if (!DocumentCodec::decode(source, result.text, result.format, result.lineEnds)) {
            result.reason = source.reason;
            return result;
        }
        result.ok = true;
        return result;
    }
}

}  // namespace fileio
