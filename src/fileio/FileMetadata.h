// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <sys/stat.h>

namespace fileio {

// What a save keeps of the file it replaces, and what may keep it from replacing it (POSIX).

// Gives the new file `fd` the old one's owner, group, mode and extended attributes, as far as
// we are allowed.
void keepMetadata(int fd, const QByteArray& oldPath, const struct stat& old);

// Whether a folder or file is marked append-only or immutable, as chattr sets it: such a
// folder takes new names but lets none be removed, so neither the rename onto the old file nor
// the clean-up of a named new file would go through.
struct Protection {
    bool appendOnly = false;
    bool immutable = false;
};
Protection protectionOf(const QByteArray& nativePath);

}  // namespace fileio
