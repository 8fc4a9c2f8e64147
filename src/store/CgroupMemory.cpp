// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/CgroupMemory.h"

#include <QByteArrayList>
#include <QFile>

#include <algorithm>

namespace store::cgroup {

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// mountinfo writes a space, tab, newline and backslash in a path as \040, \011, \012, \134.
QByteArray unescaped(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto octal = [&](qsizetype at) { return field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            out +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// A limit file's number; "max" (v2), v1's "none" (the most whole pages below 2^63) and anything
// unreadable are no limit, and so is 0, which no running process can be under.
std::optional<qint64> limitOf(const QByteArray& text) {
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok, 10);
    if (!ok || value == 0 || value >= (qulonglong(1) << 62)) {
        return std::nullopt;
    }
    return qint64(value);
}

// The group's path below a mount of its hierarchy whose root is mountRoot, or nothing when the
// group is not under it (a container's mount shows its own group alone; a group outside a
// namespace is named with "..").
std::optional<QByteArray> pathBelow(const QByteArray& group, const QByteArray& mountRoot) {
    if (!group.startsWith('/') || group.split('/').contains("..")) {
        return std::nullopt;
    }
    if (mountRoot == "/") {
        return group == "/" ? QByteArray() : group;
    }
    if (group == mountRoot) {
        return QByteArray();
    }
    if (group.startsWith(mountRoot + '/')) {
        return group.mid(mountRoot.size());
    }
    return std::nullopt;
}

}  // namespace

QString MemoryFolder::limitFile() const {
    return v1 ? QStringLiteral("memory.limit_in_bytes") : QStringLiteral("memory.max");
}

QList<MemoryFolder> memoryFolders(const QByteArray& selfCgroup, const QByteArray& mountInfo,
                                  const QString& root) {
    // Lines "ID:CONTROLLERS:PATH": v2's is "0::PATH", v1's one per hierarchy.
    std::optional<QByteArray> v2Group, v1Group;
    for (const QByteArray& line : selfCgroup.split('\n')) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0) {
            continue;
        }
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QByteArray path = line.mid(second + 1);
        if (line.left(first) == "0" && controllers.isEmpty()) {
            v2Group = path;
        } else if (controllers.split(',').contains("memory")) {
            v1Group = path;
        }
    }
    QList<MemoryFolder> folders;
    // Lines "ID PARENT DEV ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS".
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QByteArrayList fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-", 6);
        if (dash < 0 || dash + 3 >= fields.size()) {
            continue;
        }
        const QByteArray& type = fields[dash + 1];
        const bool v1 = type == "cgroup" && fields[dash + 3].split(',').contains("memory");
        const std::optional<QByteArray>& group = v1 ? v1Group : v2Group;
        if (!(v1 || type == "cgroup2") || !group) {
            continue;
        }
        const std::optional<QByteArray> below = pathBelow(*group, unescaped(fields[3]));
        if (!below) {
            continue;
        }
        QString top = root + QFile::decodeName(unescaped(fields[4]));
        if (top.endsWith(u'/')) {
            top.chop(1);
        }
        folders.append({top + QFile::decodeName(*below), top, v1});
    }
    return folders;
}

std::optional<qint64> memoryLimit(const QList<MemoryFolder>& folders) {
    std::optional<qint64> smallest;
    for (const MemoryFolder& folder : folders) {
        // A group takes no more than any group above it lets it.
        QString group = folder.own;
        while (group.size() >= folder.top.size()) {
            const std::optional<qint64> limit = limitOf(readAll(group + u'/' + folder.limitFile()));
            if (limit) {
                smallest = smallest ? std::min(*smallest, *limit) : *limit;
            }
            if (group.size() == folder.top.size()) {
                break;
            }
            group.truncate(group.lastIndexOf(u'/'));
        }
    }
    return smallest;
}

std::optional<qint64> memoryLimit(const QByteArray& selfCgroup, const QByteArray& mountInfo,
                                  const QString& root) {
    return memoryLimit(memoryFolders(selfCgroup, mountInfo, root));
}

std::optional<qint64> processMemoryLimit() {
    return memoryLimit(readAll(QStringLiteral("/proc/self/cgroup")),
                       readAll(QStringLiteral("/proc/self/mountinfo")));
}

}  // namespace store::cgroup
