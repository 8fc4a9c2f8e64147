// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "fileio/Reasons.h"
#include "fileio/TextFile.h"

namespace fileio {

// What the POSIX and the Qt-only ways of reading and saving share.
namespace textfile {

inline bool sameFile(const TextFile::DiskState& a, const TextFile::DiskState& b) {
    return a.throughLink == b.throughLink && a.device == b.device && a.inode == b.inode &&
           a.size == b.size && a.modified == b.modified && a.statusChanged == b.statusChanged;
}

}  // namespace textfile

}  // namespace fileio
