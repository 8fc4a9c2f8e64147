// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/FileMetadata.h"

#include <QList>

#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
#endif

namespace fileio {

namespace {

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

}  // namespace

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

Protection protectionOf(const QByteArray& nativePath) {
    Protection protection;
#if defined(Q_OS_LINUX)
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        protection.appendOnly = (flags & FS_APPEND_FL) != 0;
        protection.immutable = (flags & FS_IMMUTABLE_FL) != 0;
    }
    if (fd >= 0)
        ::close(fd);
#else
    Q_UNUSED(nativePath);
#endif
    return protection;
}

}  // namespace fileio
