// SPDX-License-Identifier: GPL-3.0-or-later
// An opened file kept as it was, with what Linux offers: a reflink clone where the file system
// shares extents, else a read lease that holds a writer back while we copy, else nothing.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/FileSnapshot.h"
#include "fileio/Reasons.h"
#include "fileio/StickyFailure.h"

namespace fileio {

using namespace textfile;

namespace {

QString snapshotReason(int error) {
    switch (error) {
        case ENOENT:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the file does not exist"));
        case EACCES:
        case EPERM:
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "you do not have permission to open it"));
        case EIO:
        case ENXIO:
        case ENODEV:
        case ESTALE:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it could not be read"));
        case ENOSPC:
        case EDQUOT:
            return reasonText(QT_TRANSLATE_NOOP(
                "TextFile",
                "another program changed it, and the disk had no room to keep it as it was"));
        case EMFILE:
        case ENFILE:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "too many files are open"));
        default:
            return QCoreApplication::translate("TextFile",
                                               "an unexpected error occurred (system error %1)")
                .arg(error);
    }
}

QString notRegularReason() {
    return reasonText(QT_TRANSLATE_NOOP("TextFile", "it is not a regular file"));
}

QString leaseRefusedReason(int error) {
    switch (error) {
        case EAGAIN:
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "another program has it open for writing"));
        case EACCES:
        case EPERM:
            return reasonText(QT_TRANSLATE_NOOP(
                "TextFile", "it belongs to another user, who may change it while it is open"));
        default:
            return reasonText(QT_TRANSLATE_NOOP(
                "TextFile", "its disk cannot tell when another program changes it"));
    }
}

int retrying(const std::function<int()>& call) {
    int result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

void closeFd(int fd) {
    if (fd >= 0)
        ::close(fd);
}

// An unnamed private file in `folder`: nothing is left behind, whatever happens to us.
int unnamedFile(const QString& folder) {
    return ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// A read-only descriptor of the same file, so that no reader can write through it; `fd` itself
// where there is none.
int readOnly(int fd) {
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const int copy = ::open(link.constData(), O_RDONLY | O_CLOEXEC);
    return copy < 0 ? fd : copy;
}

// 0, or the errno. Falls back to reading and writing where the kernel copies no ranges itself.
int copyRange(int from, int to, qint64 offset, qint64 length) {
    loff_t in = offset;
    loff_t out = offset;
    while (length > 0) {
        const ssize_t done = ::copy_file_range(from, &in, to, &out, size_t(length), 0);
        if (done > 0) {
            length -= done;
            continue;
        }
        if (done == 0)
            return EIO;  // the file ended early: it cannot have, under our lease
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        std::vector<char> buffer(size_t(std::min<qint64>(length, 1 << 20)));
        while (length > 0) {
            const ssize_t got =
                ::pread(from, buffer.data(), std::min(buffer.size(), size_t(length)), in);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got < 0 ? errno : EIO;
            for (ssize_t put = 0; put < got;) {
                const ssize_t wrote =
                    ::pwrite(to, buffer.data() + put, size_t(got - put), in + put);
                if (wrote < 0 && errno == EINTR)
                    continue;
                if (wrote < 0)
                    return errno;
                put += wrote;
            }
            in += got;
            length -= got;
        }
    }
    return 0;
}

std::chrono::seconds leaseBreakTime() {
    QFile file(QStringLiteral("/proc/sys/fs/lease-break-time"));
    bool ok = false;
    const int seconds = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt(&ok) : 0;
    return std::chrono::seconds(ok ? seconds : 45);
}

}  // namespace

struct FileSnapshot::Impl {
    mutable std::shared_mutex lock;  // shared by reads, exclusive for the swap to a copy
    // Taken before `lock`: held by the swap, it stops new reads, so that readers that never
    // stop coming cannot keep the writer waiting past the lease's break time.
    mutable std::mutex gate;
    std::mutex breakLock;  // held while a break is handled
    bool gone = false;     // the snapshot has gone: no break is handled any more
    int fd = -1;           // what reads read
    int leaseFd = -1;      // with a lease not yet broken: the file itself
    int watchedFd = -1;    // the number the watcher knows the lease by
    // Our own clone or copy, writable, to punch holes in once nothing refers to them; read-only
    // `fd` is what reads go through.
    int ownFd = -1;
    qint64 size = 0;
    Protection protection = Protection::None;
    QString unprotectedReason;
    QString folder;
    QString tempFolder;
    // Unprotected: the file as it was opened, to notice a change.
    struct stat opened {};

    StickyFailure failure;
    mutable std::mutex stateLock;  // guards what follows
    RangesInUse rangesInUse;
    bool copiedSome = false;  // only the ranges in `kept` were copied
    std::vector<Range> kept;
    std::vector<Range> released;  // holes punched in `ownFd`, sorted
    std::mutex releaseLock;       // held by a release

    ~Impl() {
        closeFd(fd);
        if (leaseFd != fd)
            closeFd(leaseFd);
        if (ownFd != fd)
            closeFd(ownFd);
    }
    void fail(const QString& why) { failure.fail(why); }
    bool hasFailed() const { return failure.failed(); }
    // `broken` is when the break began, on CLOCK_MONOTONIC.
    void copyBeforeChange(std::chrono::nanoseconds broken);
    // The copy read-only in `copy`, writable in `own`.
    int copyInto(const QString& into, const std::vector<Range>& ranges, int& copy, int& own) const;
};

namespace {

// Tells us of lease breaks: the kernel sends a real-time signal naming the descriptor; the
// handler only passes it down a pipe to one thread, which makes the copies.
class LeaseWatcher {
public:
    static LeaseWatcher& instance() {
        // Never destroyed: a break may come in while the program exits.
        static LeaseWatcher* watcher = new LeaseWatcher;
        return *watcher;
    }

    // The signal the kernel sends us lease breaks with, or -1 when none is free.
    int signal() {
        std::call_once(m_installed, [this] { install(); });
        return m_signal;
    }

    void add(int fd, const std::shared_ptr<FileSnapshot::Impl>& impl) {
        const std::lock_guard<std::mutex> life(m_lifeLock);
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_watched[fd] = impl;
        }
        if (m_users++ == 0)
            m_thread = std::thread([this] { run(); });
    }
    // Once the copy is made, or the snapshot goes.
    void forget(int fd, const FileSnapshot::Impl* impl) {
        const std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_watched.find(fd);
        if (found != m_watched.end() && found->second.lock().get() == impl)
            m_watched.erase(found);
    }
    // The snapshot is gone: the thread ends with the last one, so none outlives its users.
    void remove(int fd, const FileSnapshot::Impl* impl) {
        forget(fd, impl);
        const std::lock_guard<std::mutex> life(m_lifeLock);
        if (--m_users == 0) {
            post(-1);
            m_thread.join();
        }
    }

private:
    void install() {
        if (::pipe2(m_pipe, O_CLOEXEC) != 0) {
            m_signal = -1;
            return;
        }
        // A full pipe loses a wake-up rather than stopping whichever thread took the signal.
        ::fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);
        s_pipe = m_pipe[1];
        for (int candidate = SIGRTMIN + 2; candidate <= SIGRTMAX; ++candidate) {
            struct sigaction old {};
            if (::sigaction(candidate, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_sigaction = &LeaseWatcher::onSignal;
            action.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset(&action.sa_mask);
            if (::sigaction(candidate, &action, nullptr) == 0) {
                m_signal = candidate;
                return;
            }
        }
        m_signal = -1;
    }
    // What the handler passes down the pipe: small enough to be written in one piece.
    struct Wake {
        int fd = -1;
        struct timespec at {};  // when the break began: the kernel's wait counts from then
    };
    static void onSignal(int, siginfo_t* info, void*) {
        const int saved = errno;
        Wake wake;
        wake.fd = info->si_fd;
        ::clock_gettime(CLOCK_MONOTONIC, &wake.at);  // async-signal-safe
        [[maybe_unused]] const ssize_t written = ::write(s_pipe, &wake, sizeof wake);
        errno = saved;
    }
    void post(int fd) {
        Wake wake;
        wake.fd = fd;
        ::clock_gettime(CLOCK_MONOTONIC, &wake.at);
        retrying([&] { return int(::write(m_pipe[1], &wake, sizeof wake)); });
    }
    void run() {
        for (;;) {
            Wake wake;
            if (retrying([&] { return int(::read(m_pipe[0], &wake, sizeof wake)); }) !=
                int(sizeof wake))
                continue;
            const int fd = wake.fd;
            if (fd < 0)
                return;
            std::shared_ptr<FileSnapshot::Impl> impl;
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                const auto found = m_watched.find(fd);
                if (found != m_watched.end())
                    impl = found->second.lock();
            }
            if (impl)
                impl->copyBeforeChange(std::chrono::seconds(wake.at.tv_sec) +
                                       std::chrono::nanoseconds(wake.at.tv_nsec));
        }
    }

    static inline std::atomic<int> s_pipe{-1};
    std::once_flag m_installed;
    int m_signal = -1;
    int m_pipe[2] = {-1, -1};
    std::mutex m_lifeLock;  // starts and ends the thread
    int m_users = 0;
    std::thread m_thread;
    std::mutex m_lock;  // guards m_watched
    std::map<int, std::weak_ptr<FileSnapshot::Impl>> m_watched;
};

}  // namespace

int FileSnapshot::Impl::copyInto(const QString& into, const std::vector<Range>& ranges, int& copy,
                                 int& own) const {
    copy = unnamedFile(into);
    own = -1;
    if (copy < 0)
        return errno;
    // Ranges not copied read as a hole: the offsets stay the file's.
    int error = ::ftruncate(copy, size) == 0 ? 0 : errno;
    for (const Range& range : ranges) {
        if (error == 0)
            error = copyRange(leaseFd, copy, range.offset, range.length);
    }
    if (error != 0) {
        ::close(std::exchange(copy, -1));
        return error;
    }
    own = copy;
    copy = readOnly(copy);
    return 0;
}

// On the watcher's thread, while the writer waits for the lease to go.
void FileSnapshot::Impl::copyBeforeChange(std::chrono::nanoseconds broken) {
    const std::lock_guard<std::mutex> handling(breakLock);
    // A stale wake-up: the lease is whole, or already let go. Once the snapshot is gone its
    // ranges are not asked for; closing the descriptor lets the writer go.
    if (gone || leaseFd < 0 || ::fcntl(leaseFd, F_GETLEASE) == F_RDLCK)
        return;
    std::vector<Range> ranges;
    bool whole = true;
    {
        std::unique_lock<std::mutex> guard(stateLock);
        if (rangesInUse) {
            const RangesInUse ask = rangesInUse;
            guard.unlock();
            whole = false;
            for (Range range : ask()) {
                range.offset = std::clamp<qint64>(range.offset, 0, size);
                range.length = std::clamp<qint64>(range.length, 0, size - range.offset);
                if (range.length > 0)
                    ranges.push_back(range);
            }
        }
    }
    if (whole)
        ranges.push_back({0, size});
    int copy = -1;
    int own = -1;
    int error = copyInto(folder, ranges, copy, own);
    if (error != 0 && tempFolder != folder)
        error = copyInto(tempFolder, ranges, copy, own);
    // Past the break time the kernel lets the writer go on its own, so the copy may hold some
    // of its bytes: counted from the break itself, which may have waited for another's copy.
    // A file that is no longer as it was opened tells the same even sooner.
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    struct stat after {};
    const bool late =
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) - broken >=
        leaseBreakTime();
    const bool changed = ::fstat(leaseFd, &after) != 0 || after.st_size != opened.st_size ||
                         after.st_mtim.tv_sec != opened.st_mtim.tv_sec ||
                         after.st_mtim.tv_nsec != opened.st_mtim.tv_nsec;
    if (error == 0 && (late || changed)) {
        if (own != copy)
            closeFd(std::exchange(own, -1));
        closeFd(std::exchange(copy, -1));
        fail(reasonText(QT_TRANSLATE_NOOP(
            "TextFile", "another program changed it before a copy of it could be kept")));
    } else if (error != 0) {
        fail(snapshotReason(error));
    }
    int old;
    {
        const std::lock_guard<std::mutex> stopReads(gate);
        const std::unique_lock<std::shared_mutex> swap(lock);
        old = std::exchange(leaseFd, -1);
        fd = copy;
        const std::lock_guard<std::mutex> guard(stateLock);
        ownFd = own;
        if (!whole) {
            copiedSome = true;
            kept = ranges;
        }
    }
    LeaseWatcher::instance().forget(old, this);
    ::fcntl(old, F_SETLEASE, F_UNLCK);
    ::close(old);
}

FileSnapshot& FileSnapshot::operator=(FileSnapshot&& other) noexcept {
    if (this != &other) {
        FileSnapshot gone(std::move(*this));
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

FileSnapshot::~FileSnapshot() {
    if (!m_impl || m_impl->protection != Protection::Lease)
        return;
    // A break handled now may still ask for the ranges in use: it ends before we do.
    {
        const std::lock_guard<std::mutex> handling(m_impl->breakLock);
        m_impl->gone = true;
    }
    LeaseWatcher::instance().remove(m_impl->watchedFd, m_impl.get());
}

namespace {

// The lease is taken before the size is, so no change can come between the two.
// `settingUp` holds the snapshot's break lock, so a break that comes at once waits for the
// snapshot to be whole; it is let go before the watcher is told to forget a refused lease.
bool takeLease(const std::shared_ptr<FileSnapshot::Impl>& impl, int fd, QString& refused,
               std::unique_lock<std::mutex>& settingUp) {
    LeaseWatcher& watcher = LeaseWatcher::instance();
    const int signal = watcher.signal();
    if (signal < 0) {
        refused = leaseRefusedReason(ENOSYS);
        return false;
    }
    impl->leaseFd = fd;
    impl->watchedFd = fd;
    // Registered first: the break can come as soon as the lease is there.
    watcher.add(fd, impl);
    if (::fcntl(fd, F_SETSIG, signal) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        return true;
    refused = leaseRefusedReason(errno);
    impl->leaseFd = -1;
    settingUp.unlock();
    watcher.remove(fd, impl.get());
    return false;
}

bool tryClone(FileSnapshot::Impl& impl, int fd) {
    const int clone = unnamedFile(impl.folder);
    if (clone < 0)
        return false;
    if (::ioctl(clone, FICLONE, fd) != 0) {
        ::close(clone);
        return false;
    }
    impl.fd = readOnly(clone);
    impl.ownFd = clone;
    return true;
}

}  // namespace

FileSnapshot FileSnapshot::open(const QString& path) {
    auto impl = std::make_shared<Impl>();
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat info {};
    // Checked before opening: opening a FIFO would wait for a writer.
    if (path.isEmpty() || ::stat(nativePath.constData(), &info) != 0) {
        impl->fail(snapshotReason(path.isEmpty() ? ENOENT : errno));
        return FileSnapshot(std::move(impl));
    }
    if (!S_ISREG(info.st_mode)) {
        impl->fail(notRegularReason());
        return FileSnapshot(std::move(impl));
    }
    // Non-blocking, in case something else took the file's place since the check.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, 0) != 0) {
        impl->fail(fd < 0 || S_ISREG(info.st_mode) ? snapshotReason(errno) : notRegularReason());
        closeFd(fd);
        return FileSnapshot(std::move(impl));
    }
    const QString target = QFileInfo(path).canonicalFilePath();
    impl->folder = QFileInfo(target.isEmpty() ? path : target).absolutePath();
    impl->tempFolder = QDir::tempPath();
    std::unique_lock<std::mutex> settingUp(impl->breakLock);
    if (tryClone(*impl, fd)) {
        ::close(fd);
        impl->protection = Protection::Clone;
    } else if (takeLease(impl, fd, impl->unprotectedReason, settingUp)) {
        impl->fd = fd;
        impl->protection = Protection::Lease;
    } else {
        impl->fd = fd;
        impl->protection = Protection::None;
    }
    if (::fstat(impl->fd, &impl->opened) != 0)
        impl->fail(snapshotReason(errno));
    impl->size = qint64(impl->opened.st_size);
    if (settingUp.owns_lock())
        settingUp.unlock();
    return FileSnapshot(std::move(impl));
}

bool FileSnapshot::failed() const {
    return !m_impl || m_impl->hasFailed();
}

QString FileSnapshot::reason() const {
    if (!m_impl)
        return snapshotReason(EBADF);
    return m_impl->failure.reason();
}

FileSnapshot::Protection FileSnapshot::protection() const {
    return m_impl ? m_impl->protection : Protection::None;
}

QString FileSnapshot::unprotectedReason() const {
    return m_impl ? m_impl->unprotectedReason : QString();
}

qint64 FileSnapshot::size() const {
    return m_impl ? m_impl->size : 0;
}

void FileSnapshot::setRangesInUse(RangesInUse ranges) {
    if (!m_impl)
        return;
    const std::lock_guard<std::mutex> guard(m_impl->stateLock);
    m_impl->rangesInUse = std::move(ranges);
}

FileSnapshot::Descriptor FileSnapshot::descriptor() const {
    if (!m_impl)
        return Descriptor({}, -1);
    std::unique_lock<std::mutex> gate(m_impl->gate);
    std::shared_lock<std::shared_mutex> lock(m_impl->lock);
    gate.unlock();
    const int fd = m_impl->hasFailed() ? -1 : m_impl->fd;
    return Descriptor(std::move(lock), fd);
}

void FileSnapshot::reportReadError(int error) const {
    if (m_impl)
        m_impl->fail(snapshotReason(error));
}

void FileSnapshot::reportChanged() const {
    if (m_impl)
        m_impl->fail(changedReason());
}

void FileSnapshot::setOnFailure(std::function<void(const QString& reason)> told) {
    if (m_impl)
        m_impl->failure.listen(std::move(told));
}

namespace {

// Within the file, once a copy has taken its place within what the copy kept, and clear of the
// holes a release punched.
bool readable(FileSnapshot::Impl& impl, qint64 offset, qint64 length) {
    if (offset < 0 || length < 0 || length > impl.size - offset)
        return false;
    const std::lock_guard<std::mutex> guard(impl.stateLock);
    const auto& released = impl.released;
    const auto hole = std::upper_bound(released.begin(), released.end(), offset,
                                       [](qint64 at, const FileSnapshot::Range& range) {
                                           return at < range.offset + range.length;
                                       });
    if (hole != released.end() && hole->offset < offset + std::max<qint64>(length, 1))
        return false;
    const auto& kept = impl.kept;
    return !impl.copiedSome ||
           std::any_of(kept.begin(), kept.end(), [&](const FileSnapshot::Range& range) {
               return offset >= range.offset && offset + length <= range.offset + range.length;
           });
}

// Sorted, and those that touch or overlap merged.
void merge(std::vector<FileSnapshot::Range>& ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const FileSnapshot::Range& a, const FileSnapshot::Range& b) {
                  return a.offset < b.offset;
              });
    size_t kept = 0;
    for (const FileSnapshot::Range& range : ranges) {
        if (range.length <= 0)
            continue;
        if (kept > 0 && range.offset <= ranges[kept - 1].offset + ranges[kept - 1].length) {
            FileSnapshot::Range& last = ranges[kept - 1];
            last.length = std::max(last.length, range.offset + range.length - last.offset);
        } else {
            ranges[kept++] = range;
        }
    }
    ranges.resize(kept);
}

// The whole blocks of [0, size) outside `inUse` (sorted, merged) and not yet in `released`.
std::vector<FileSnapshot::Range> unusedBlocks(const std::vector<FileSnapshot::Range>& inUse,
                                              const std::vector<FileSnapshot::Range>& released,
                                              qint64 size, qint64 block) {
    std::vector<FileSnapshot::Range> gaps;
    const auto gap = [&](qint64 from, qint64 to) {
        from = (from + block - 1) / block * block;
        // The last block may be punched whole: nothing lies past the end.
        if (to < size)
            to = to / block * block;
        // Less what is released already.
        auto hole = std::upper_bound(
            released.begin(), released.end(), from,
            [](qint64 at, const FileSnapshot::Range& r) { return at < r.offset + r.length; });
        for (; from < to; ++hole) {
            const qint64 stop = hole == released.end() ? to : std::min(to, hole->offset);
            if (stop > from)
                gaps.push_back({from, stop - from});
            if (hole == released.end())
                break;
            from = std::max(from, hole->offset + hole->length);
        }
    };
    qint64 at = 0;
    for (const FileSnapshot::Range& range : inUse) {
        if (range.offset > at)
            gap(at, range.offset);
        at = std::max(at, range.offset + range.length);
    }
    if (at < size)
        gap(at, size);
    return gaps;
}

// Unprotected, only a file cut shorter has lost bytes for certain: one that grew (a log written
// to) still holds what was read, and whether bytes were written over is for the reader's
// checks of what it read to tell.
bool unchangedSinceOpened(FileSnapshot::Impl& impl, int fd) {
    if (impl.protection != FileSnapshot::Protection::None)
        return true;
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_size < impl.opened.st_size) {
        impl.fail(changedReason());
        return false;
    }
    return true;
}

}  // namespace

qint64 FileSnapshot::copyTo(qint64 offset, qint64 length, int out) const {
    if (!m_impl || !readable(*m_impl, offset, length))
        return -1;
    const Descriptor descriptor = this->descriptor();
    if (descriptor.fd() < 0)
        return -1;
    qint64 done = 0;
    while (done < length) {
        loff_t from = offset + done;
        const ssize_t copied =
            ::copy_file_range(descriptor.fd(), &from, out, nullptr, size_t(length - done), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        // Refused (EXDEV, EINVAL, ENOSYS...) or short: read() says whether it was an error.
        if (copied <= 0)
            break;
        done += copied;
    }
    return unchangedSinceOpened(*m_impl, descriptor.fd()) ? done : -1;
}

bool FileSnapshot::read(qint64 offset, char* buffer, qint64 length) const {
    if (!m_impl || !readable(*m_impl, offset, length))
        return false;
    const Descriptor descriptor = this->descriptor();
    if (descriptor.fd() < 0)
        return false;
    for (qint64 done = 0; done < length;) {
        const ssize_t got =
            ::pread(descriptor.fd(), buffer + done, size_t(length - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Short only when another program shortened an unprotected file.
            m_impl->fail(got < 0 ? snapshotReason(errno) : changedReason());
            return false;
        }
        done += got;
    }
    return unchangedSinceOpened(*m_impl, descriptor.fd());
}

void FileSnapshot::releaseUnused() const noexcept {
    if (!m_impl)
        return;
    Impl& impl = *m_impl;
    const std::lock_guard<std::mutex> releasing(impl.releaseLock);
    RangesInUse ask;
    int own = -1;
    try {
        {
            // Copying the function may allocate.
            const std::lock_guard<std::mutex> guard(impl.stateLock);
            ask = impl.rangesInUse;
            own = impl.ownFd;
        }
        struct stat info {};
        if (!ask || own < 0 || impl.hasFailed() || ::fstat(own, &info) != 0)
            return;
        std::vector<Range> inUse = ask();
        merge(inUse);
        std::vector<Range> gaps;
        {
            const std::lock_guard<std::mutex> guard(impl.stateLock);
            gaps = unusedBlocks(inUse, impl.released, impl.size,
                                std::max<qint64>(info.st_blksize, 512));
            if (gaps.empty())
                return;
            // Refused before they are punched: a stray read fails rather than reads zeros.
            std::vector<Range> released = impl.released;
            released.insert(released.end(), gaps.begin(), gaps.end());
            merge(released);
            impl.released = std::move(released);
        }
        for (const Range& gap : gaps) {
            if (retrying([&] {
                    return ::fallocate(own, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, gap.offset,
                                       gap.length);
                }) != 0)
                break;  // no holes on this file system: the blocks stay until the snapshot goes
        }
    } catch (...) {
        // No memory for the ranges: the blocks stay until the next release.
    }
}

}  // namespace fileio
