// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace fileio {

// An opened file whose bytes stay as they were when it was opened, for as long as the snapshot
// lives, whatever another program does to the file meanwhile: the document's leaves can keep
// referring to its byte ranges instead of holding a copy.
//
// Renaming another file over it or deleting it changes nothing here: the open descriptor keeps
// the old file. What the protection is for is a program that appends to it, truncates it or
// rewrites it in place.
//
// Once `failed()`, the bytes can no longer be vouched for and every read is refused; it stays
// failed. Thread-safe: reads may come from several threads at once.
class FileSnapshot {
public:
    enum class Protection {
        Clone,  // a private reflink clone on the same file system: nothing can change it
        Lease,  // the file itself, copied when another program is about to change it
        // Nothing stops a change (`unprotectedReason()` says why): reads see the file as it is
        // now, and fail once it is shorter than it was; bytes written over are for the reader
        // to find, as FileSource does with each range's check.
        None,
    };
    struct Range {
        qint64 offset = 0;
        qint64 length = 0;
    };
    // The ranges still referred to, asked for on the snapshot's own thread when a copy is due;
    // only they are copied. Must be safe to call from that thread.
    using RangesInUse = std::function<std::vector<Range>()>;

    // Follows symbolic links; refuses what is not a regular file. On failure the result is
    // failed(), with the reason.
    static FileSnapshot open(const QString& path);

    FileSnapshot();
    FileSnapshot(FileSnapshot&&) noexcept;
    FileSnapshot& operator=(FileSnapshot&&) noexcept;
    ~FileSnapshot();

    bool failed() const;
    // Why the snapshot failed: a lower-case clause to follow a colon, like TextFile's reasons.
    QString reason() const;

    Protection protection() const;
    QString unprotectedReason() const;
    qint64 size() const;

    // Reads exactly `length` bytes at `offset`, all within size(). False when the snapshot has
    // failed (or fails in this read), or when the range lies outside what a copy kept.
    bool read(qint64 offset, char* buffer, qint64 length) const;
    QByteArray read(qint64 offset, qint64 length) const;
    // The same bytes written to `out` at its own offset, which moves past them, by the kernel
    // where it can (copy_file_range: nothing through user space, shared extents where the file
    // system has them). The bytes it copied from `offset` on: fewer, even none, where the
    // kernel refused or stopped short, and read() is then for the rest (and sees the error, if
    // it was one); -1 where read() would refuse.
    qint64 copyTo(qint64 offset, qint64 length, int out) const;

    // Default: the whole file.
    void setRangesInUse(RangesInUse ranges);
    // Called once, on whichever thread finds it, when the snapshot fails: at once if it has
    // failed already. Its bytes can no longer be vouched for from then on.
    void setOnFailure(std::function<void(const QString& reason)> told);
    // Gives the disk back the blocks of the clone, or of the copy a change made, that no range
    // in use touches, once ranges in use are set; reads there are refused from then on. Costs
    // nothing where there is neither.
    void releaseUnused() const noexcept;

    // The descriptor to read from with pread (never a shared file offset), valid while this
    // lives. A copy waits for it to go, so hold it only for a read's length, and call no read()
    // while holding one. Reads through it are not watched: report their errors with
    // `reportReadError`.
    class Descriptor {
    public:
        int fd() const { return m_fd; }

    private:
        friend class FileSnapshot;
        Descriptor(std::shared_lock<std::shared_mutex> lock, int fd)
            : m_lock(std::move(lock)), m_fd(fd) {}
        std::shared_lock<std::shared_mutex> m_lock;
        int m_fd;
    };
    // fd() is -1 once the snapshot has failed.
    Descriptor descriptor() const;
    void reportReadError(int error) const;
    // The bytes read are not the ones the file held when opened.
    void reportChanged() const;

    struct Impl;

private:
    explicit FileSnapshot(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

}  // namespace fileio
