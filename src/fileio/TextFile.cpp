// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSaveFile>

#include <utility>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

// POSIX calls where there are any: they tell a FIFO from a file before it is opened, keep
// the owner and group, and see every error. Elsewhere (Windows) Qt's own calls serve.
#if defined(Q_OS_UNIX) && !defined(QOLM_QT_ONLY_FILE_IO)
#define QOLM_POSIX_FILE_IO 1
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

QString reasonText(const char* text) {
    return QString::fromLatin1(text);
}

// `bytes` is the size known when the file was refused: its size, or what was read of it.
QString tooLargeReason(qint64 bytes) {
    return QStringLiteral("at %1 it does not fit in memory")
        .arg(QLocale().formattedDataSize(bytes, 1));
}

bool sameFile(const TextFile::DiskState& a, const TextFile::DiskState& b) {
    return a.throughLink == b.throughLink && a.device == b.device && a.inode == b.inode &&
           a.size == b.size && a.modified == b.modified;
}

QString changedReason() {
    return reasonText("it has changed on disk since it was opened");
}

}  // namespace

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

#if defined(QOLM_POSIX_FILE_IO)

namespace {

// The rarer errors in words, in the form of the others: lower case, to follow a colon. Never
// the system's own text, which is terse and written for programmers.
QString systemReason(int error) {
    switch (error) {
        case ELOOP:
            return reasonText("it leads through too many symbolic links");
        case ENAMETOOLONG:
            return reasonText("its name is too long");
        case EISDIR:
            return reasonText("it is a folder, not a document");
        case ENXIO:
        case ENODEV:
            return reasonText("it is not a regular file");
        case EBUSY:
        case ETXTBSY:
            return reasonText("the file is in use");
        case EMFILE:
        case ENFILE:
            return reasonText("too many files are open");
        case ENOMEM:
            return reasonText("there is not enough memory");
        case ESTALE:
            return reasonText("the file is no longer where it was");
        case ENOTCONN:
        case ETIMEDOUT:
        case ECONNRESET:
        case ECONNREFUSED:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EHOSTUNREACH:
            return reasonText("the computer that holds it cannot be reached");
        case EINVAL:
        case EOPNOTSUPP:
            return reasonText("the disk does not allow it");
        case 0:
            return reasonText("an unexpected error occurred");
        default:
            return QStringLiteral("an unexpected error occurred (system error %1)").arg(error);
    }
}

QString readReason(int error) {
    switch (error) {
        case ENOENT:
            return reasonText("the file does not exist");
        case ENOTDIR:
            return reasonText("the folder does not exist");
        case EACCES:
        case EPERM:
            return reasonText("you do not have permission to open it");
        case EIO:
            return reasonText("it could not be read");
        case EFBIG:
        case EOVERFLOW:
            return reasonText("it is too large to open");
        // A file with nothing to read yet, like /proc/kmsg, works as a pipe does.
        case EAGAIN:
            return reasonText("it is not a regular file");
        default:
            return systemReason(error);
    }
}

QString writeReason(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return reasonText("the disk is full");
        case EACCES:
        case EPERM:
            return reasonText("you do not have permission to save there");
        case EROFS:
            return reasonText("the disk is read-only");
        case ENOENT:
        case ENOTDIR:
            return reasonText("the folder does not exist");
        case EIO:
            return reasonText("it could not be written to the disk");
        default:
            return systemReason(error);
    }
}

QString notAFileReason(mode_t mode) {
    return S_ISDIR(mode) ? reasonText("it is a folder, not a document")
                         : reasonText("it is not a regular file");
}

qint64 modifiedNanoseconds(const struct stat& info) {
#if defined(Q_OS_DARWIN)
    return qint64(info.st_mtimespec.tv_sec) * 1000000000 + info.st_mtimespec.tv_nsec;
#else
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
}

TextFile::DiskState diskState(const struct stat& info, bool throughLink) {
    TextFile::DiskState state;
    state.known = true;
    state.throughLink = throughLink;
    state.device = quint64(info.st_dev);
    state.inode = quint64(info.st_ino);
    state.size = qint64(info.st_size);
    state.modified = modifiedNanoseconds(info);
    return state;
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

// The names of a file's extended attributes, as `list` gives them (listxattr or flistxattr).
template <typename List>
QList<QByteArray> attributeNames(List list) {
    // The list may grow between the two calls: then ask again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = list(nullptr, 0);
        if (size <= 0)
            return {};
        QByteArray names(size, Qt::Uninitialized);
        const ssize_t listed = list(names.data(), size_t(size));
        if (listed >= 0) {
            names.truncate(listed);
            QList<QByteArray> result = names.split('\0');
            result.removeAll(QByteArray());
            return result;
        }
        if (errno != ERANGE)
            return {};
    }
    return {};
}

bool attributeValue(const QByteArray& path, const QByteArray& name, QByteArray& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size);
        const ssize_t read =
            ::getxattr(path.constData(), name.constData(), value.data(), size_t(size));
        if (read >= 0) {
            value.truncate(read);
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// The new file is created as ours, with default bits and whatever the folder hands down. Give
// it the old one's owner, group, mode and extended attributes, so that a document shared
// through its group or its access control list (system.posix_acl_access) stays shared. Each
// step may be refused to an unprivileged user; the new file then keeps what it has, as it
// would after a copy.
void keepMetadata(int fd, const QByteArray& oldPath, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not ours to give away: the group at least, which we may set if we belong to it.
        [[maybe_unused]] const int groupKept = ::fchown(fd, uid_t(-1), old.st_gid);
    }
    // A setuid or setgid bit meant for the old owner or group would hand another one's rights
    // to whoever runs the file.
    mode_t mode = old.st_mode & 07777;
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_uid != old.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (now.st_gid != old.st_gid)
        mode &= ~mode_t(S_ISGID);
    // An access control list inherited from the folder's default would widen or narrow who may
    // read a file that had none.
    const QList<QByteArray> oldNames = attributeNames(
        [&](char* names, size_t size) { return ::listxattr(oldPath.constData(), names, size); });
    const QList<QByteArray> newNames =
        attributeNames([&](char* names, size_t size) { return ::flistxattr(fd, names, size); });
    for (const QByteArray& name : newNames) {
        if (!oldNames.contains(name)) {
            [[maybe_unused]] const int removed = ::fremovexattr(fd, name.constData());
        }
    }
    // The real bits: with an access control list, the group's are its mask.
    [[maybe_unused]] const int modeKept = ::fchmod(fd, mode);
    // After the mode, which would otherwise rewrite the list's mask.
    QByteArray value;
    for (const QByteArray& name : oldNames) {
        if (attributeValue(oldPath, name, value)) {
            [[maybe_unused]] const int kept =
                ::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0);
        }
    }
}

}  // namespace

namespace {

// Opens `path` for reading once the checks pass; -1 and the reason otherwise.
int openForReading(const QString& path, qint64 maxBytes, TextFile::DiskState& disk,
                   QString& reason) {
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
    if (info.st_size > maxBytes) {
        reason = tooLargeReason(info.st_size);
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
    return fd;
}

// Blocks of an open file for the decoder, refused past the size limit.
class FileSource : public ByteSource {
public:
    FileSource(int fd, qint64 maxBytes) : m_fd(fd), m_maxBytes(maxBytes) {}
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

}  // namespace

TextFile::TextReadResult TextFile::readText(const QString& path, qint64 maxBytes) {
    TextReadResult result;
    const FileDescriptor fd(openForReading(path, maxBytes, result.disk, result.reason));
    if (fd.get() < 0)
        return result;
    FileSource source(fd.get(), maxBytes);
    if (!DocumentCodec::decode(source, result.text, result.format, result.lineEnds)) {
        result.reason = source.reason;
        return result;
    }
    result.ok = true;
    return result;
}

namespace {

// The file a save writes, beside the one it replaces so that the rename stays on one disk.
// Removed again unless it took the old one's place.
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

    // 0, or the errno that stopped it.
    int create(const QByteArray& folder, const QByteArray& target, mode_t mode) {
        // Named after the file it replaces, unless that name is too long to add to.
        QByteArray stem = target + '.';
        bool shortened = false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray path =
                stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd >= 0) {
                m_path = path;
                return 0;
            }
            if (errno == ENAMETOOLONG && !shortened) {
                stem = folder + "/.qolm.";
                shortened = true;
            } else if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }
    int handle() const { return m_fd; }
    // Puts the file in `target`'s place, a symbolic link there included: 0, or the errno.
    int replace(const QByteArray& target) {
        // Some file systems report a failed write only when the file is closed.
        if (::close(std::exchange(m_fd, -1)) != 0 && errno != EINTR)
            return errno;
        if (::rename(m_path.constData(), target.constData()) != 0)
            return errno;
        m_path.clear();
        return 0;
    }

private:
    int m_fd = -1;
    QByteArray m_path;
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

// Checks, then encodes the text into a new file that replaces the old one in one step.
TextFile::WriteResult writeFile(const QString& path, const store::Text& text,
                                const TextFormat& format, const LineEndRecord& lineEnds,
                                const TextFile::DiskState& since, TextFile::IfChanged ifChanged) {
    TextFile::WriteResult result;
    result.used = format;
    if (path.isEmpty()) {
        result.reason = reasonText("the document has no file name");
        return result;
    }
    const QByteArray nativePath = QFile::encodeName(path);
    const bool throughLink = isSymLink(nativePath);
    // A link where the file had none may lead anywhere, onto someone else's file too: it is
    // never followed.
    const bool linkSwappedIn = since.known && !since.throughLink && throughLink;
    if (since.known && ifChanged == TextFile::IfChanged::Refuse) {
        // A file gone is no change: nothing of it can be lost.
        struct stat now {};
        if (linkSwappedIn || (::stat(nativePath.constData(), &now) == 0 &&
                              !sameFile(diskState(now, throughLink), since))) {
            result.changedOnDisk = true;
            result.reason = changedReason();
            return result;
        }
    }
    QByteArray nativeFolder;
    QByteArray nativeTarget;
    int error = resolveTarget(nativePath, !linkSwappedIn, nativeFolder, nativeTarget);
    if (error != 0) {
        result.reason = writeReason(error);
        return result;
    }

    // Checked first so the reason names the real obstacle.
    struct stat old {};
    // A link replaced is no file of the user's: nothing of it is kept, its target is left alone.
    const bool exists = !linkSwappedIn && ::stat(nativeTarget.constData(), &old) == 0;
    if (!linkSwappedIn && !exists && errno != ENOENT) {
        result.reason = writeReason(errno);
        return result;
    }
    if (exists) {
        // Renaming onto a device or FIFO would replace it with a plain file.
        if (!S_ISREG(old.st_mode)) {
            result.reason = notAFileReason(old.st_mode);
            return result;
        }
        if (!mayWrite(nativeTarget, W_OK, error)) {
            result.reason =
                error == EACCES ? reasonText("the file is read-only") : writeReason(error);
            return result;
        }
    }
    struct stat folder {};
    if (::stat(nativeFolder.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        result.reason = reasonText("the folder does not exist");
        return result;
    }
    if (!mayWrite(nativeFolder, W_OK | X_OK, error)) {
        result.reason = writeReason(error);
        return result;
    }

    NewFile file;
    // It holds the text long before it takes the old file's mode: until then only we may read
    // it, or a private file would be open to anyone who can see the folder while it is saved.
    if ((error = file.create(nativeFolder, nativeTarget, exists ? 0600 : 0666)) != 0) {
        result.reason = writeReason(error);
        return result;
    }
    SaveSink sink(file.handle());
    if (!DocumentCodec::encode(text, format, lineEnds, sink, &result.used)) {
        result.reason = writeReason(sink.error);
        return result;
    }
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
    if (::fstat(file.handle(), &written) != 0) {
        result.reason = writeReason(errno);
        return result;
    }
    if ((error = file.replace(nativeTarget)) != 0) {
        result.reason = writeReason(error);
        return result;
    }
    result.replaced = true;
    result.disk = diskState(written, throughLink && !linkSwappedIn);
    // The new name is an entry in the folder: until the folder is synced too, a power cut may
    // bring back the old file, or none. A folder we may write but not read cannot be opened for
    // it, and is left as it is.
    const FileDescriptor folderHandle(
        ::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderHandle.get() >= 0 && ::fsync(folderHandle.get()) != 0 && errno != EINVAL &&
        errno != ENOTSUP) {
        result.reason = writeReason(errno);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace

#else  // Qt's calls only

namespace {

TextFile::DiskState diskState(const QFileInfo& info) {
    TextFile::DiskState state;
    state.known = true;
    state.throughLink = info.isSymLink();
    state.size = info.size();
    state.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
    return state;
}

QString notAFileReason(const QFileInfo& info) {
    return info.isDir() ? reasonText("it is a folder, not a document")
                        : reasonText("it is not a regular file");
}

// Qt reports most failures as an open or write error with the system's words; the checks
// that can be made beforehand give the reason in ours.
QString writeReason(const QFileDevice& file, const QString& folder) {
    switch (file.error()) {
        case QFileDevice::ResourceError:
        case QFileDevice::WriteError:
            return reasonText("the disk is full");
        case QFileDevice::PermissionsError:
            return reasonText("you do not have permission to save there");
        default:
            if (!QFileInfo(folder).isWritable())
                return reasonText("you do not have permission to save there");
            return reasonText("it could not be written to the disk");
    }
}

}  // namespace

namespace {

// Why a path that does not show as existing cannot be read: the nearest folder above it
// that exists tells a file standing where a folder should from a folder that cannot be
// entered.
QString missingReason(const QFileInfo& info) {
    QFileInfo above(info.absolutePath());
    while (!above.exists() && !above.isRoot()) {
        above.setFile(above.absolutePath());
    }
    if (above.exists() && !above.isDir()) {
        return reasonText("the folder does not exist");
    }
    if (above.exists() && !above.isExecutable()) {
        return reasonText("you do not have permission to open it");
    }
    return reasonText("the file does not exist");
}

// Opens `path` for reading once the checks pass; false and the reason otherwise.
bool openForReading(const QString& path, qint64 maxBytes, QFile& file, TextFile::DiskState& disk,
                    QString& reason) {
    const QFileInfo info(path);
    disk = diskState(info);
    if (path.isEmpty()) {
        reason = reasonText("the file does not exist");
        return false;
    }
    if (!info.exists()) {
        reason = missingReason(info);
        return false;
    }
    if (!info.isFile()) {
        reason = notAFileReason(info);
        return false;
    }
    if (info.size() > maxBytes) {
        reason = tooLargeReason(info.size());
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = !info.isReadable() || file.error() == QFileDevice::PermissionsError
                     ? reasonText("you do not have permission to open it")
                     : reasonText("it could not be opened");
        return false;
    }
    return true;
}

// Blocks of an open file for the decoder, refused past the size limit.
class FileSource : public ByteSource {
public:
    FileSource(QFile& file, qint64 maxBytes) : m_file(file), m_maxBytes(maxBytes) {}
    qint64 read(char* data, qint64 maxSize) override {
        const qint64 count = m_file.read(data, maxSize);
        if (count < 0) {
            reason = reasonText("it could not be read");
            return -1;
        }
        m_total += count;
        if (m_total > m_maxBytes) {
            reason = tooLargeReason(m_total);
            return -1;
        }
        return count;
    }
    bool rewind() override {
        m_total = 0;
        if (!m_file.seek(0)) {
            reason = reasonText("it could not be read");
            return false;
        }
        return true;
    }
    QString reason;

private:
    QFile& m_file;
    qint64 m_maxBytes;
    qint64 m_total = 0;
};

// The bytes of a save, as they come, into the new file.
class SaveSink : public ByteSink {
public:
    explicit SaveSink(QSaveFile& file) : m_file(file) {}
    bool write(const char* data, qint64 size) override {
        // A write cut short says nothing; the next one fails with the reason.
        while (size > 0) {
            const qint64 written = m_file.write(data, size);
            if (written <= 0) {
                return false;
            }
            data += written;
            size -= written;
        }
        return true;
    }

private:
    QSaveFile& m_file;
};

// Where a write to `path` lands: a symbolic link is followed to the file it names, which need
// not exist yet. Left to QSaveFile, a link loop would make it replace the link itself.
bool resolveLinks(const QString& path, QString& target) {
    // Where the file exists, the system's own answer: symLinkTarget() takes "dir/.." out of a
    // name, which leads elsewhere when dir is a link.
    QFileInfo info(path);
    target = info.exists() ? info.canonicalFilePath() : QString();
    if (!target.isEmpty())
        return true;
    for (int hops = 0; info.isSymLink(); ++hops) {
        if (hops == 40) {
            return false;
        }
        info.setFile(info.symLinkTarget());
    }
    target = info.absoluteFilePath();
    return true;
}

// Checks, then encodes the text into a new file that replaces the old one in one step.
TextFile::WriteResult writeFile(const QString& path, const store::Text& text,
                                const TextFormat& format, const LineEndRecord& lineEnds,
                                const TextFile::DiskState& since, TextFile::IfChanged ifChanged) {
    TextFile::WriteResult result;
    result.used = format;
    if (path.isEmpty()) {
        result.reason = reasonText("the document has no file name");
        return result;
    }
    const QFileInfo named(path);
    // A link where the file had none may lead anywhere: it is never followed.
    const bool linkSwappedIn = since.known && !since.throughLink && named.isSymLink();
    if (since.known && ifChanged == TextFile::IfChanged::Refuse &&
        (linkSwappedIn || (named.exists() && !sameFile(diskState(named), since)))) {
        result.changedOnDisk = true;
        result.reason = changedReason();
        return result;
    }
    // QSaveFile would follow it, so the link goes first. It was not the user's file, and the
    // text is still in memory should the save then fail.
    if (linkSwappedIn && !QFile::remove(path)) {
        result.reason = reasonText("you do not have permission to save there");
        return result;
    }
    QString target;
    if (!resolveLinks(path, target)) {
        result.reason = reasonText("it leads through too many symbolic links");
        return result;
    }
    const QFileInfo info(target);
    if (info.exists() && !info.isFile()) {
        result.reason = notAFileReason(info);
        return result;
    }
    if (info.exists() && !info.isWritable()) {
        result.reason = reasonText("the file is read-only");
        return result;
    }
    if (!QFileInfo(info.absolutePath()).isDir()) {
        result.reason = reasonText("the folder does not exist");
        return result;
    }

    QSaveFile file(target);
    // Writing in place could leave the document half-written: better to fail and say why.
    file.setDirectWriteFallback(false);
    // Unbuffered, so a full disk shows at the write that hit it, not at commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        result.reason = writeReason(file, info.absolutePath());
        return result;
    }
    SaveSink sink(file);
    if (!DocumentCodec::encode(text, format, lineEnds, sink, &result.used)) {
        result.reason = writeReason(file, info.absolutePath());
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.reason = writeReason(file, info.absolutePath());
        return result;
    }
    result.ok = true;
    result.replaced = true;
    result.disk = diskState(QFileInfo(path));
    return result;
}

}  // namespace

TextFile::TextReadResult TextFile::readText(const QString& path, qint64 maxBytes) {
    TextReadResult result;
    QFile file;
    if (!openForReading(path, maxBytes, file, result.disk, result.reason))
        return result;
    FileSource source(file, maxBytes);
    if (!DocumentCodec::decode(source, result.text, result.format, result.lineEnds)) {
        result.reason = source.reason;
        return result;
    }
    result.ok = true;
    return result;
}

#endif

TextFile::WriteResult TextFile::writeText(const QString& path, const store::Text& text,
                                          const TextFormat& format, const LineEndRecord& lineEnds) {
    return writeText(path, text, format, lineEnds, DiskState(), IfChanged::Refuse);
}

TextFile::WriteResult TextFile::writeText(const QString& path, const store::Text& text,
                                          const TextFormat& format, const LineEndRecord& lineEnds,
                                          const DiskState& since, IfChanged ifChanged) {
    return writeFile(path, text, format, lineEnds, since, ifChanged);
}
