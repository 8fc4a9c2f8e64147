// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The files this process holds open, as /proc tells them. Header-only, so suites that link
// only the layer they test can use it.
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

#include <dirent.h>
#include <unistd.h>

namespace {

// The descriptors this process holds of files in `folder`, named or unnamed (then their
// target ends in " (deleted)"), each with its target.
inline QMap<int, QString> openFilesIn(const QString& folder) {
    QMap<int, QString> found;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return found;
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    while (const dirent* entry = ::readdir(fds)) {
        char target[4096];
        const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length > 0 && QByteArray(target, length).startsWith(prefix))
            found.insert(QByteArray(entry->d_name).toInt(),
                         QFile::decodeName(QByteArray(target, length)));
    }
    ::closedir(fds);
    return found;
}

}  // namespace
