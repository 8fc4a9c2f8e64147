// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/FileSnapshot.h"

#include <algorithm>

namespace fileio {

// What the Linux and the plain snapshot share.

FileSnapshot::FileSnapshot() = default;
FileSnapshot::FileSnapshot(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
FileSnapshot::FileSnapshot(FileSnapshot&&) noexcept = default;

QByteArray FileSnapshot::read(qint64 offset, qint64 length) const {
    QByteArray bytes(qsizetype(std::max<qint64>(length, 0)), Qt::Uninitialized);
    return read(offset, bytes.data(), length) ? bytes : QByteArray();
}

}  // namespace fileio
