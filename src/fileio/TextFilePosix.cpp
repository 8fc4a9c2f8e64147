// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and saving with POSIX calls: they tell a FIFO from a file before it is opened, keep
// the owner and group, and see every error.
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/FileIndex.h"
#include "fileio/FileMetadata.h"
#include "fileio/FileSnapshot.h"
#include "fileio/FileSource.h"
#include "fileio/TextFile.h"
#include "fileio/TextFileCommon.h"
#include "store/TextBuilder.h"

using namespace textfile;

namespace {

// The rarer errors in words, in the form of the others: lower case, to follow a colon. Never
// the system's own text, which is terse and written for programmers.
QString systemReason(int error) {
    switch (error) {
        case ELOOP:
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "it leads through too many symbolic links"));
        case ENAMETOOLONG:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "its name is too long"));
        case EISDIR:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it is a folder, not a document"));
        case ENXIO:
        case ENODEV:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it is not a regular file"));
        case EBUSY:
        case ETXTBSY:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the file is in use"));
        case EMFILE:
        case ENFILE:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "too many files are open"));
        case ENOMEM:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "there is not enough memory"));
        case ESTALE:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the file is no longer where it was"));
        case ENOTCONN:
        case ETIMEDOUT:
        case ECONNRESET:
        case ECONNREFUSED:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EHOSTUNREACH:
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "the computer that holds it cannot be reached"));
        case EINVAL:
        case EOPNOTSUPP:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the disk does not allow it"));
        case 0:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "an unexpected error occurred"));
        default:
            return QCoreApplication::translate("TextFile",
                                               "an unexpected error occurred (system error %1)")
                .arg(error);
    }
}

QString readReason(int error) {
    switch (error) {
        case ENOENT:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the file does not exist"));
        case ENOTDIR:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the folder does not exist"));
        case EACCES:
        case EPERM:
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "you do not have permission to open it"));
        case EIO:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it could not be read"));
        case EFBIG:
        case EOVERFLOW:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it is too large to open"));
        // A file with nothing to read yet, like /proc/kmsg, works as a pipe does.
        case EAGAIN:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it is not a regular file"));
        default:
            return systemReason(error);
    }
}

QString writeReason(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the disk is full"));
        case EACCES:
        case EPERM:
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "you do not have permission to save there"));
        case EROFS:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the disk is read-only"));
        case ENOENT:
        case ENOTDIR:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the folder does not exist"));
        case EIO:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it could not be written to the disk"));
        default:
            return systemReason(error);
    }
}

QString notAFileReason(mode_t mode) {
    return S_ISDIR(mode)
               ? reasonText(QT_TRANSLATE_NOOP("TextFile", "it is a folder, not a document"))
               : reasonText(QT_TRANSLATE_NOOP("TextFile", "it is not a regular file"));
}

qint64 nanoseconds(const struct timespec& time) {
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

TextFile::DiskState diskState(const struct stat& info, bool throughLink) {
    TextFile::DiskState state;
    state.known = true;
    state.throughLink = throughLink;
    state.device = quint64(info.st_dev);
    state.inode = quint64(info.st_ino);
    state.size = qint64(info.st_size);
#if defined(Q_OS_DARWIN)
    state.modified = nanoseconds(info.st_mtimespec);
    state.statusChanged = nanoseconds(info.st_ctimespec);
#else
    state.modified = nanoseconds(info.st_mtim);
    state.statusChanged = nanoseconds(info.st_ctim);
#endif
    return state;
}

// The file a name leads to, every link followed; empty when it leads nowhere.
QString realTarget(const QByteArray& nativePath) {
    char* real = ::realpath(nativePath.constData(), nullptr);
    if (!real)
        return QString();
    const QString target = QFile::decodeName(real);
    ::free(real);
    return target;
}

bool isSymLink(const QByteArray& nativePath) {
    struct stat info {};
    return ::lstat(nativePath.constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool mayWrite(const QByteArray& nativePath, int access, int& error) {
    if (::faccessat(AT_FDCWD, nativePath.constData(), access, AT_EACCESS) == 0)
        return true;
    error = errno;
    return false;
}

}  // namespace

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
OnDisk readOnDisk(const QString& path, int fd, qint64 maxBytes, TextFile::TextReadResult& result) {
    FileSnapshot snapshot = FileSnapshot::open(path);
    if (snapshot.failed()) {
        result.reason = snapshot.reason();
        return OnDisk::Read;
    }
    struct stat now {};
    struct stat named {};
    if (::fstat(fd, &now) != 0 || !sameFile(diskState(now, result.disk.throughLink), result.disk) ||
        ::stat(QFile::encodeName(path).constData(), &named) != 0 || named.st_dev != now.st_dev ||
        named.st_ino != now.st_ino || snapshot.size() != result.disk.size)
        return OnDisk::Retry;
    if (snapshot.protection() == FileSnapshot::Protection::None) {
        if (result.disk.size <= maxBytes)
            return OnDisk::ReadWhole;
        result.reason = QCoreApplication::translate(
                            "TextFile",
                            "at %1 it does not fit in memory, and it cannot be read from the "
                            "disk as it is needed because %2")
                            .arg(QLocale().formattedDataSize(result.disk.size, 1),
                                 snapshot.unprotectedReason());
        return OnDisk::Read;
    }
    const TextFile::OnDiskReading reading = TextFile::onDiskReading();
    FileIndexOptions options;
    options.rangeBytes = reading.rangeBytes;
    options.blockBytes = reading.blockBytes;
    const qint64 size = snapshot.size();
    {
        const FileSnapshot::Descriptor descriptor = snapshot.descriptor();
        if (descriptor.fd() >= 0)
            ::posix_fadvise(descriptor.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // Block by block through the snapshot, so that a copy it makes meanwhile waits for one
    // block, not for the whole pass.
    FileIndex index;
    const FileIndex::Result indexed = FileIndex::build(
        [&](qint64 offset, char* into, qint64 length) -> qint64 {
            length = std::min(length, size - offset);
            if (length <= 0)
                return 0;
            return snapshot.read(offset, into, length) ? length : -1;
        },
        index, options);
    if (indexed != FileIndex::Result::Done) {
        result.reason = snapshot.failed() ? snapshot.reason() : readReason(EIO);
        return OnDisk::Read;
    }
    // The default: the whole file is copied when another program is about to change it, so the
    // undo copy, the clipboard and a save all keep their bytes too.
    const auto source = std::make_shared<const FileSource>(std::move(snapshot), index);
    store::TextBuilder builder;
    for (const FileRange& range : index.ranges)
        builder.appendExternal(source, range.begin, range.end, range.summary);
    result.text = builder.finish();
    result.format = index.format;
    result.lineEnds = std::move(index.lineEnds);
    result.ok = true;
    return OnDisk::Read;
}

}  // namespace

TextFile::TextReadResult TextFile::readText(const QString& path, qint64 maxBytes) {
    for (int attempt = 0;; ++attempt) {
        TextReadResult result;
        const FileDescriptor fd(openForReading(path, result.disk, result.reason));
        if (fd.get() < 0)
            return result;
        const qint64 onDiskFrom = onDiskReading().fromBytes;
        if (onDiskFrom >= 0 ? result.disk.size >= onDiskFrom : result.disk.size > maxBytes) {
            // A file that keeps changing while it is opened is read whole, if it fits.
            const OnDisk onDisk =
                attempt < 3 ? readOnDisk(path, fd.get(), maxBytes, result) : OnDisk::ReadWhole;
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

namespace {

// The file a save writes, in the folder of the one it replaces so that the rename stays on one
// disk. Where the file system has unnamed files, it gets a name only once it is whole and
// synced, just before it takes the old one's place, so a save killed or cut short earlier leaves
// nothing behind. Elsewhere it is named beside the file from the start, and removed again
// unless it took the old one's place.
class NewFile {
public:
    NewFile() = default;
    ~NewFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // 0, or the errno that stopped it. `namesStay`: the folder would never let a name go again.
    int create(const QByteArray& folder, const QByteArray& target, mode_t mode, bool namesStay) {
        m_folder = folder;
        m_target = target;
#if defined(O_TMPFILE)
        m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (m_fd >= 0)
            return 0;
        // File systems without unnamed files refuse them, and kernels older than them take the
        // flag for a folder.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
#endif
        if (namesStay)
            return EPERM;
        return giveName([&](const QByteArray& path) {
            m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            return m_fd >= 0 ? 0 : errno;
        });
    }
    int handle() const {
        return m_fd;
    }

    // Puts the file in the target's place, a symbolic link there included: 0, or the errno.
    // `written` is then the file's state under its new name.
    int replace(struct stat& written) {
        // Some file systems report a failed write only when the file is closed; a second handle
        // keeps it open for what is left to do.
        const int kept = ::dup(m_fd);
        if (kept < 0)
            return errno;
        if (::close(std::exchange(m_fd, kept)) != 0 && errno != EINTR)
            return errno;
        if (m_path.isEmpty()) {
            // With no file there yet, the name is taken in one step, never replacing one that
            // has appeared since.
            int error = linkTo(m_target);
            if (error == EEXIST)
                error = giveName([&](const QByteArray& path) { return linkTo(path); });
            if (error != 0)
                return error;
        }
        if (!m_path.isEmpty() && ::rename(m_path.constData(), m_target.constData()) != 0)
            return errno;
        m_path.clear();
        // After the rename, which changes the file's status time on some file systems.
        if (::fstat(m_fd, &written) != 0)
            written = {};
        return 0;
    }

private:
    // Tries random names beside the target with `make` until one is free: 0, or the errno.
    template <typename Make>
    int giveName(Make make) {
        // Named after the file it replaces, unless that name is too long to add to.
        QByteArray stem = m_target + '.';
        bool shortened = false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray path =
                stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            const int error = make(path);
            if (error == 0) {
                m_path = path;
                return 0;
            }
            if (error == ENAMETOOLONG && !shortened) {
                stem = m_folder + "/.qolm.";
                shortened = true;
            } else if (error != EEXIST) {
                return error;
            }
        }
        return EEXIST;
    }

    // Gives the unnamed file `path`: 0, or the errno.
    int linkTo(const QByteArray& path) const {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) ==
            0)
            return 0;
        // Without /proc, the handle itself, which only the privileged may link.
        if (errno != ENOENT)
            return errno;
        return ::linkat(m_fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
    }

    int m_fd = -1;
    QByteArray m_path;  // the file's name while it is not yet in the target's place
    QByteArray m_folder;
    QByteArray m_target;
};

// The bytes of a save, as they come, into the new file; the first failure's errno is kept.
class SaveSink : public ByteSink {
public:
    explicit SaveSink(int fd) : m_fd(fd) {}
    bool write(const char* data, qint64 size) override {
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, size_t(size));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // Nothing taken and no error: there is no room.
                error = written < 0 ? errno : ENOSPC;
                return false;
            }
            data += written;
            size -= written;
        }
        return true;
    }
    int error = 0;

private:
    int m_fd;
};

// A path cut at its last slash.
void splitPath(const QByteArray& path, QByteArray& folder, QByteArray& name) {
    const qsizetype slash = path.lastIndexOf('/');
    folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    name = path.mid(slash + 1);
}

// Where a write to `path` lands, found as the system finds it: with `followLinks`, a symbolic
// link is followed to the file it names, which need not exist yet, a relative one read from
// the folder it really lies in. (QFileInfo takes "dir/.." out of a name, which leads elsewhere
// when dir is a link.) 0 with the file and its folder under its real name, or the errno.
int resolveTarget(const QByteArray& path, bool followLinks, QByteArray& folder,
                  QByteArray& target) {
    QByteArray current = path;
    QByteArray name;
    for (int hops = 0; followLinks; ++hops) {
        struct stat info {};
        if (::lstat(current.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        if (hops == 40)
            return ELOOP;
        char text[PATH_MAX];
        const ssize_t size = ::readlink(current.constData(), text, sizeof text);
        if (size < 0)
            return errno;
        if (size_t(size) == sizeof text)
            return ENAMETOOLONG;
        if (size > 0 && text[0] == '/') {
            current = QByteArray(text, size);
        } else {
            splitPath(current, folder, name);
            current = folder + '/' + QByteArray(text, size);
        }
    }
    splitPath(current, folder, name);
    char* real = ::realpath(folder.constData(), nullptr);
    if (!real)
        return errno;
    folder = real;
    ::free(real);
    target = folder + (folder.endsWith('/') ? QByteArray() : QByteArray("/")) + name;
    return 0;
}

// Whether the file was changed on disk since `since` was taken, or a link now leads elsewhere
// (then `leadsElsewhere` names where).
bool changedSince(const QByteArray& nativePath, bool throughLink, bool linkSwappedIn,
                  const TextFile::DiskState& since, QString& leadsElsewhere) {
    // A link that leads elsewhere now would have the text written over a file the user never
    // opened, or one that does not exist yet.
    if (since.throughLink && throughLink) {
        QByteArray folder;
        QByteArray target;
        if (resolveTarget(nativePath, true, folder, target) == 0 &&
            QFile::decodeName(target) != since.target)
            leadsElsewhere = QFile::decodeName(target);
    }
    // A file gone is no change: nothing of it can be lost.
    struct stat now {};
    return linkSwappedIn || !leadsElsewhere.isEmpty() ||
           (::stat(nativePath.constData(), &now) == 0 &&
            !sameFile(diskState(now, throughLink), since));
}

// Why the old file at `nativeTarget` (`exists`, as `old`) and its folder cannot take the new
// one; empty when they can. Checked before anything is written, so the reason names the real
// obstacle and nothing is left to remove.
QString refusalToReplace(const QByteArray& nativeFolder, const QByteArray& nativeTarget,
                         bool exists, const struct stat& old, bool linkSwappedIn, bool& namesStay) {
    int error = 0;
    if (exists) {
        // Renaming onto a device or FIFO would replace it with a plain file.
        if (!S_ISREG(old.st_mode))
            return notAFileReason(old.st_mode);
        const Protection protection = protectionOf(nativeTarget);
        if (protection.immutable || !mayWrite(nativeTarget, W_OK, error))
            return protection.immutable || error == EACCES
                       ? reasonText(QT_TRANSLATE_NOOP("TextFile", "the file is read-only"))
                       : writeReason(error);
        if (protection.appendOnly)
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "the file may only be added to, not replaced"));
    }
    struct stat folder {};
    if (::stat(nativeFolder.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return reasonText(QT_TRANSLATE_NOOP("TextFile", "the folder does not exist"));
    if (!mayWrite(nativeFolder, W_OK | X_OK, error))
        return writeReason(error);
    // Nothing could be renamed onto the old file, and the new one could not be removed again.
    namesStay = protectionOf(nativeFolder).appendOnly;
    if (namesStay && (exists || linkSwappedIn))
        return reasonText(
            QT_TRANSLATE_NOOP("TextFile", "the folder only lets files be added to it"));
    return QString();
}

// The new name is an entry in the folder: until the folder is synced too, a power cut may bring
// back the old file, or none. A folder we may write but not read cannot be opened for it, and
// is left as it is. 0 or the error.
int syncFolder(const QByteArray& nativeFolder) {
    const FileDescriptor folderHandle(
        ::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderHandle.get() >= 0 && ::fsync(folderHandle.get()) != 0 && errno != EINVAL &&
        errno != ENOTSUP)
        return errno;
    return 0;
}

// Checks, then encodes the text into a new file that replaces the old one in one step.
TextFile::WriteResult writeFile(const QString& path, const store::Text& text,
                                const TextFormat& format, const LineEndRecord& lineEnds,
                                const TextFile::DiskState& since, TextFile::IfChanged ifChanged) {
    TextFile::WriteResult result;
    result.used = format;
    if (path.isEmpty()) {
        result.reason = reasonText(QT_TRANSLATE_NOOP("TextFile", "the document has no file name"));
        return result;
    }
    const QByteArray nativePath = QFile::encodeName(path);
    const bool throughLink = isSymLink(nativePath);
    // A link where the file had none may lead anywhere, onto someone else's file too: it is
    // never followed.
    const bool linkSwappedIn = since.known && !since.throughLink && throughLink;
    if (since.known && ifChanged == TextFile::IfChanged::Refuse &&
        changedSince(nativePath, throughLink, linkSwappedIn, since, result.leadsElsewhere)) {
        result.changedOnDisk = true;
        result.reason = changedReason();
        return result;
    }
    QByteArray nativeFolder;
    QByteArray nativeTarget;
    int error = resolveTarget(nativePath, !linkSwappedIn, nativeFolder, nativeTarget);
    if (error != 0) {
        result.reason = writeReason(error);
        return result;
    }
    struct stat old {};
    // A link replaced is no file of the user's: nothing of it is kept, its target is left alone.
    const bool exists = !linkSwappedIn && ::stat(nativeTarget.constData(), &old) == 0;
    if (!linkSwappedIn && !exists && errno != ENOENT) {
        result.reason = writeReason(errno);
        return result;
    }
    bool namesStay = false;
    result.reason =
        refusalToReplace(nativeFolder, nativeTarget, exists, old, linkSwappedIn, namesStay);
    if (!result.reason.isEmpty())
        return result;

    // Garbage must never take the old file's place. The text may refer to this very file: its
    // ranges are read from the snapshot, which keeps the old bytes whatever the rename does.
    // They are not re-pointed at the saved file afterwards: that would take a new snapshot and
    // a full pass over it, and the old bytes stay readable for as long as the text needs them.
    if (!(result.reason = unreadableReason(text)).isEmpty())
        return result;

    NewFile file;
    // It holds the text long before it takes the old file's mode: until then only we may read
    // it, or a private file would be open to anyone who can see the folder while it is saved.
    if ((error = file.create(nativeFolder, nativeTarget, exists ? 0600 : 0666, namesStay)) != 0) {
        result.reason = namesStay && error == EPERM
                            ? reasonText(QT_TRANSLATE_NOOP(
                                  "TextFile", "the folder only lets files be added to it"))
                            : writeReason(error);
        return result;
    }
    SaveSink sink(file.handle());
    if (!DocumentCodec::encode(text, format, lineEnds, sink, &result.used)) {
        result.reason = writeReason(sink.error);
        return result;
    }
    if (!(result.reason = unreadableReason(text)).isEmpty())
        return result;
    // Only now: a write by anyone but root clears the setuid and setgid bits and the file's
    // capabilities.
    if (exists)
        keepMetadata(file.handle(), nativeTarget, old);
    // Whole on the disk before it takes the old file's place; a full disk may show only here.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        result.reason = writeReason(errno);
        return result;
    }
    struct stat written {};
    if ((error = file.replace(written)) != 0) {
        result.reason = writeReason(error);
        return result;
    }
    result.replaced = true;
    result.disk = diskState(written, throughLink && !linkSwappedIn);
    if (result.disk.throughLink)
        result.disk.target = QFile::decodeName(nativeTarget);
    if ((error = syncFolder(nativeFolder)) != 0) {
        result.reason = writeReason(error);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace

TextFile::WriteResult TextFile::writeText(const QString& path, const store::Text& text,
                                          const TextFormat& format, const LineEndRecord& lineEnds,
                                          const DiskState& since, IfChanged ifChanged) {
    return writeFile(path, text, format, lineEnds, since, ifChanged);
}
