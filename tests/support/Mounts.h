// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// File systems a test makes for itself as root: a loop image of a given kind, a small tmpfs.
// Header-only, so suites that link only the layer they test can use it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "ScopedEnvironment.h"

namespace {

// "" when the command ran and exited 0, else what went wrong.
inline QString run(const QString& program, const QStringList& arguments,
                   const QString& folder = QString()) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // A writer held back by a lease waits for at most the kernel's lease-break-time.
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished();
        return program + QStringLiteral(" did not finish");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
    return QString();
}

// Lets go of the file's pages in the page cache, so the next read comes from its device; the
// error, or empty.
inline QString dropCachedPages(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot open ") + path;
    const int error = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return error == 0 ? QString() : QStringLiteral("posix_fadvise failed");
}

// A file system of the given kind on a loop device, made and mounted for the test as root;
// unmounted, detached and removed when it goes, whatever the test did.
class LoopMount {
public:
    static std::unique_ptr<LoopMount> make(const QString& kind, QString& whyNot) {
        if (::geteuid() != 0) {
            whyNot = QStringLiteral("mounting a loop image needs root");
            return nullptr;
        }
        const QString mkfs = QStringLiteral("mkfs.") + kind;
        if (QStandardPaths::findExecutable(mkfs).isEmpty() &&
            QStandardPaths::findExecutable(mkfs,
                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty()) {
            whyNot = mkfs + QStringLiteral(" is not installed");
            return nullptr;
        }
        auto mount = std::unique_ptr<LoopMount>(new LoopMount);
        if (!mount->m_dir.isValid() || !QDir().mkpath(mount->path())) {
            whyNot = QStringLiteral("no temporary folder");
            return nullptr;
        }
        // XFS wants 300 MB at least; the image is sparse.
        const QString image = mount->m_dir.filePath(QStringLiteral("image"));
        const QString force =
            kind == QStringLiteral("ext4") ? QStringLiteral("-F") : QStringLiteral("-f");
        whyNot =
            run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("320M"), image});
        if (whyNot.isEmpty())
            whyNot = run(mkfs, {QStringLiteral("-q"), force, image});
        if (!whyNot.isEmpty())
            return nullptr;
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"),
                      {QStringLiteral("--show"), QStringLiteral("-f"), image});
        losetup.waitForFinished();
        mount->m_device = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
        if (losetup.exitCode() != 0 || mount->m_device.isEmpty()) {
            whyNot = QStringLiteral("no loop device: ") +
                     QString::fromLocal8Bit(losetup.readAllStandardError());
            mount->m_device.clear();
            return nullptr;
        }
        whyNot = mount->remount();
        return whyNot.isEmpty() ? std::move(mount) : nullptr;
    }
    ~LoopMount() {
        if (m_mounted && !run(QStringLiteral("umount"), {path()}).isEmpty())
            run(QStringLiteral("umount"), {QStringLiteral("-l"), path()});
        if (!m_device.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
    }
    QString path() const { return m_dir.filePath(QStringLiteral("mnt")); }

    // Mounted afresh, so the next read of a file comes from the device, not the page cache.
    QString remount() {
        if (m_mounted) {
            const QString failed = run(QStringLiteral("umount"), {path()});
            if (!failed.isEmpty())
                return failed;
            m_mounted = false;
        }
        const QString failed = run(QStringLiteral("mount"), {m_device, path()});
        m_mounted = failed.isEmpty();
        return failed;
    }
    // The device ends at 1 MB from now on: reads beyond fail with EIO, as from a disk gone.
    QString cutShort() {
        QString failed = run(
            QStringLiteral("truncate"),
            {QStringLiteral("-s"), QStringLiteral("1M"), m_dir.filePath(QStringLiteral("image"))});
        return failed.isEmpty() ? run(QStringLiteral("losetup"), {QStringLiteral("-c"), m_device})
                                : failed;
    }

private:
    LoopMount() = default;
    QTemporaryDir m_dir;
    QString m_device;
    bool m_mounted = false;
};

// A tmpfs of its own, small enough to fill; unmounted when it goes.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const QString& size) {
        m_mounted = m_dir.isValid() &&
                    run(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=") + size, QStringLiteral("tmpfs"), m_dir.path()})
                        .isEmpty();
    }
    ~SmallTmpfs() {
        if (m_mounted)
            run(QStringLiteral("umount"), {m_dir.path()});
    }
    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// While it lives, a small folder on a tmpfs of its own and $TMPDIR on a smaller one: a file
// that fills the folder leaves no room anywhere for a copy of it. As root.
class NoRoomForCopies {
public:
    NoRoomForCopies() {
        if (mounted())
            m_tmpdir.emplace("TMPDIR", QFile::encodeName(m_temp.path()));
    }
    NoRoomForCopies(const NoRoomForCopies&) = delete;
    NoRoomForCopies& operator=(const NoRoomForCopies&) = delete;
    bool mounted() const { return m_folder.mounted() && m_temp.mounted(); }
    QString folder() const { return m_folder.path(); }

private:
    SmallTmpfs m_folder{QStringLiteral("4m")};
    SmallTmpfs m_temp{QStringLiteral("1m")};
    std::optional<ScopedEnvironment> m_tmpdir;
};

}  // namespace
