// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What reading and saving with POSIX calls share: the state of a file on disk, links, and a
// descriptor closed with its owner (errors in words are in PosixReasons.h).
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/PosixReasons.h"
#include "fileio/TextFile.h"
#include "fileio/TextFileCommon.h"

namespace fileio {

namespace textfile::posix {

// The seconds are widened before the multiplication, which would overflow a 32-bit time_t. 2 s and
// 5 ns give 2000000005.
inline qint64 nanoseconds(const struct timespec& time) {
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// With `info` from stat or fstat, the numbers describe the file behind a link, so whether the name
// is a link has to be passed in. `target` is left unset; openForReading fills it from realTarget.
inline TextFile::DiskState diskState(const struct stat& info, bool throughLink) {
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
inline QString realTarget(const QByteArray& nativePath) {
    // Given a null buffer, realpath allocates the result, which must be released with free.
    char* real = ::realpath(nativePath.constData(), nullptr);
    if (!real)
        return QString();
    const QString target = QFile::decodeName(real);
    ::free(real);
    return target;
}

// lstat looks at the link itself, so a dangling link still counts; a failed call gives false. It
// may change errno, so openForReading calls it before stat.
inline bool isSymLink(const QByteArray& nativePath) {
    struct stat info {};
    return ::lstat(nativePath.constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Owns one descriptor for a scope. In startReading each attempt has its own, so a retry closes the
// old file before opening the next.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        // openForReading returns -1 on failure, which leaves nothing to close.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same number twice, and by then it could belong to another open file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // Lends the descriptor: the caller must not close it or use it after the owner is gone.
    int get() const { return m_fd; }

private:
    int m_fd;
};

// AT_EACCESS asks for the effective user and group, which later calls are judged by, not the real
// ones. `error` is set only on failure.
inline bool mayWrite(const QByteArray& nativePath, int access, int& error) {
    if (::faccessat(AT_FDCWD, nativePath.constData(), access, AT_EACCESS) == 0)
        return true;
    error = errno;
    return false;
}

}  // namespace textfile::posix

}  // namespace fileio
