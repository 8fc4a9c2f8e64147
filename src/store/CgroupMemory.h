// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The memory a control group lets this process take (Linux). Under a systemd slice's MemoryMax,
// in a container or a sandbox the kernel kills the process past it, whatever the machine has.
namespace store::cgroup {

// This process's group in one hierarchy that limits memory, as folders of its mount.
struct MemoryFolder {
    QString own;      // the process's own group
    QString top;      // the hierarchy's mount point: the groups above it are not seen
    bool v1 = false;  // memory.limit_in_bytes, else v2's memory.max
    QString limitFile() const;
};

// The process's group in each hierarchy mountInfo mounts that may limit memory (v2, or v1's
// memory controller), as selfCgroup names it. Both are the text of /proc/self/cgroup and
// /proc/self/mountinfo; root comes before every mount point (empty: the system's own).
QList<MemoryFolder> memoryFolders(const QByteArray& selfCgroup, const QByteArray& mountInfo,
                                  const QString& root = QString());

// The smallest limit from each own group up to its top; none where no group sets one, or
// where what it holds cannot be read.
std::optional<qint64> memoryLimit(const QList<MemoryFolder>& folders);
std::optional<qint64> memoryLimit(const QByteArray& selfCgroup, const QByteArray& mountInfo,
                                  const QString& root = QString());

// This process's, read from /proc/self at each call.
std::optional<qint64> processMemoryLimit();

}  // namespace store::cgroup
