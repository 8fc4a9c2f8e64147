// SPDX-License-Identifier: GPL-3.0-or-later
// Without Linux's clones and leases nothing keeps another program from changing the file: the
// snapshot is the file as it is, and a read that finds bytes gone fails.
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

#include "fileio/FileSnapshot.h"
#include "fileio/Reasons.h"
#include "fileio/StickyFailure.h"

namespace fileio {

using namespace textfile;

struct FileSnapshot::Impl {
    mutable std::shared_mutex lock;  // the descriptor's, as on Linux
    mutable std::mutex fileLock;     // QFile reads through one position
    mutable QFile file;
    qint64 size = 0;

    StickyFailure failure;

    void fail(const QString& why) { failure.fail(why); }
    bool hasFailed() const { return failure.failed(); }
};

FileSnapshot FileSnapshot::open(const QString& path) {
    auto impl = std::make_shared<Impl>();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        impl->fail(reasonText(QT_TRANSLATE_NOOP("TextFile", "the file does not exist")));
    } else if (!info.isFile()) {
        impl->fail(reasonText(QT_TRANSLATE_NOOP("TextFile", "it is not a regular file")));
    } else {
        impl->file.setFileName(path);
        if (!impl->file.open(QIODevice::ReadOnly)) {
            impl->fail(
                reasonText(QT_TRANSLATE_NOOP("TextFile", "you do not have permission to open it")));
        } else {
            impl->size = impl->file.size();
        }
    }
    return FileSnapshot(std::move(impl));
}

FileSnapshot& FileSnapshot::operator=(FileSnapshot&&) noexcept = default;
FileSnapshot::~FileSnapshot() = default;

bool FileSnapshot::failed() const {
    // A snapshot without an Impl counts as failed, which spares the other methods a separate state
    // for it.
    return !m_impl || m_impl->hasFailed();
}

QString FileSnapshot::reason() const {
    if (!m_impl)
        return reasonText(QT_TRANSLATE_NOOP("TextFile", "the file does not exist"));
    return m_impl->failure.reason();
}

FileSnapshot::Protection FileSnapshot::protection() const {
    return Protection::None;
}

QString FileSnapshot::unprotectedReason() const {
    return reasonText(QT_TRANSLATE_NOOP(
        "TextFile", "the system cannot keep it as it was while another program changes it"));
}

qint64 FileSnapshot::size() const {
    return m_impl ? m_impl->size : 0;
}

void FileSnapshot::setRangesInUse(RangesInUse) {}

void FileSnapshot::releaseUnused() const noexcept {}

FileSnapshot::Descriptor FileSnapshot::descriptor() const {
    if (!m_impl)
        return Descriptor({}, -1);
    std::shared_lock<std::shared_mutex> lock(m_impl->lock);
    // The shared lock moves into the result instead of ending with this call. After a failure the
    // handle is -1.
    return Descriptor(std::move(lock), m_impl->hasFailed() ? -1 : m_impl->file.handle());
}

void FileSnapshot::reportReadError(int) const {
    if (m_impl)
        m_impl->fail(reasonText(QT_TRANSLATE_NOOP("TextFile", "it could not be read")));
}

void FileSnapshot::reportChanged() const {
    if (m_impl)
        m_impl->fail(changedReason());
}

void FileSnapshot::setOnFailure(std::function<void(const QString& reason)> told) {
    if (m_impl)
        m_impl->failure.listen(std::move(told));
}

// Returns 0 for a valid range, meaning no bytes were copied and the caller must read them itself,
// and -1 for a failed snapshot or a bad range.
qint64 FileSnapshot::copyTo(qint64 offset, qint64 length, int) const {
    // No copy in the kernel through Qt's calls: read() does it all.
    return !m_impl || m_impl->hasFailed() || offset < 0 || length < 0 ||
                   length > m_impl->size - offset
               ? -1
               : 0;
}

bool FileSnapshot::read(qint64 offset, char* buffer, qint64 length) const {
    if (!m_impl || m_impl->hasFailed() || offset < 0 || length < 0 ||
        length > m_impl->size - offset)
        return false;
    const std::lock_guard<std::mutex> guard(m_impl->fileLock);
    if (!m_impl->file.seek(offset) || m_impl->file.read(buffer, length) != length) {
        m_impl->fail(m_impl->file.size() < m_impl->size
                         ? changedReason()
                         : reasonText(QT_TRANSLATE_NOOP("TextFile", "it could not be read")));
        return false;
    }
    // Of the open file, not of its name: another file renamed over it changes nothing here. A
    // file that grew still holds what was read; bytes written over are for the reader's checks.
    if (m_impl->file.size() < m_impl->size) {
        m_impl->fail(changedReason());
        return false;
    }
    return true;
}

}  // namespace fileio
