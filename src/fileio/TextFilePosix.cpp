// SPDX-License-Identifier: GPL-3.0-or-later
// Saving with POSIX calls: they keep the owner and group, see every error, and name the new file
// only once it is whole.
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/FileMetadata.h"
#include "fileio/TextFile.h"
#include "fileio/TextFileCommon.h"
#include "fileio/TextFilePosixCommon.h"

namespace fileio {

using codec::ByteSink;
using codec::DocumentCodec;
using codec::TextFormat;
using namespace textfile;
using namespace textfile::posix;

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

// The bytes of a save, as they come, into the new file; the first failure's errno is kept, and
// nothing is written after it.
class SaveSink : public ByteSink {
public:
    explicit SaveSink(int fd) : m_fd(fd) {}
    bool write(const char* data, qint64 size) override {
        handed += size;
        if (error != 0)
            return false;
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
    int descriptor() const override { return m_fd; }
    void copiedIn(qint64 size) override { handed += size; }
    int error = 0;
    qint64 handed = 0;  // given to write, and copied in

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

// Creates the file that is to replace `nativeTarget` (`old`, when there is one) and writes the
// text into it, whole and synced, with the old file's metadata; empty, or why not.
QString writeNewFile(NewFile& file, const QByteArray& nativeFolder, const QByteArray& nativeTarget,
                     const struct stat* old, bool namesStay, const store::Text& text,
                     const TextFormat& format, const store::LineEndRecord& lineEnds,
                     bool refuseUnreadable, bool& unreadable, TextFormat& used) {
    // It holds the text long before it takes the old file's mode: until then only we may read
    // it, or a private file would be open to anyone who can see the folder while it is saved.
    int error = file.create(nativeFolder, nativeTarget, old ? 0600 : 0666, namesStay);
    if (error != 0)
        return namesStay && error == EPERM
                   ? reasonText(
                         QT_TRANSLATE_NOOP("TextFile", "the folder only lets files be added to it"))
                   : writeReason(error);
    SaveSink sink(file.handle());
    const bool encoded =
        DocumentCodec::encode(text, format, lineEnds, sink, &used, !refuseUnreadable);
    // A source that failed while it was read for the encoding leaves U+FFFD in the new file;
    // one whose bytes were being copied stops the encoding there, marking or not.
    const QString why = unreadableReason(text);
    if (!why.isEmpty() && (refuseUnreadable || (!encoded && sink.error == 0))) {
        unreadable = true;
        return why;
    }
    if (!encoded)
        return writeReason(sink.error);
    // Every byte handed over must be in the file: a write lost without an error is caught here,
    // not found by the user the next time the file is opened.
    struct stat written {};
    if (::fstat(file.handle(), &written) != 0)
        return writeReason(errno);
    if (written.st_size != sink.handed)
        return writeReason(sink.error != 0 ? sink.error : EIO);
    // Only now: a write by anyone but root clears the setuid and setgid bits and the file's
    // capabilities.
    if (old)
        keepMetadata(file.handle(), nativeTarget, *old);
    // Whole on the disk before it takes the old file's place; a full disk may show only here.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return writeReason(errno);
    return QString();
}

// Checks, then encodes the text into a new file that replaces the old one in one step.
TextFile::WriteResult writeFile(const QString& path, const store::Text& text,
                                const TextFormat& format, const store::LineEndRecord& lineEnds,
                                const TextFile::DiskState& since, TextFile::IfChanged ifChanged,
                                TextFile::IfUnreadable ifUnreadable) {
    const bool refuseUnreadable = ifUnreadable == TextFile::IfUnreadable::Refuse;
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
    if (refuseUnreadable && !(result.reason = unreadableReason(text)).isEmpty()) {
        result.unreadable = true;
        return result;
    }

    NewFile file;
    if (!(result.reason = writeNewFile(file, nativeFolder, nativeTarget, exists ? &old : nullptr,
                                       namesStay, text, format, lineEnds, refuseUnreadable,
                                       result.unreadable, result.used))
             .isEmpty())
        return result;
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
                                          const TextFormat& format,
                                          const store::LineEndRecord& lineEnds,
                                          const DiskState& since, IfChanged ifChanged,
                                          IfUnreadable ifUnreadable) {
    return writeFile(path, text, format, lineEnds, since, ifChanged, ifUnreadable);
}

}  // namespace fileio
