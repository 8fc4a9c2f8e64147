// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files read the way large ones are, left on disk, on the file systems that keep them in
// different ways. Header-only, so suites that link only the layer they test can use it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <limits>
#include <memory>
#include <optional>

#include "Mounts.h"
#include "OnDiskReading.h"
#include "StoreLimits.h"
#include "fileio/TextFile.h"
#include "store/ExternalSource.h"
#include "store/Text.h"

namespace {

// Files of a few KB read the way large ones are: indexed, left on disk in ranges that cross
// the index's blocks, decoded into a cache that holds only a few of them.
class OnDiskFromTheFirstByte {
public:
    OnDiskFromTheFirstByte() = default;
    OnDiskFromTheFirstByte(const OnDiskFromTheFirstByte&) = delete;
    OnDiskFromTheFirstByte& operator=(const OnDiskFromTheFirstByte&) = delete;

    // The index reads `bytes` at a time from now on.
    void readInBlocksOf(qint64 bytes) {
        m_blocks.reset();
        m_blocks.emplace(
            [bytes](fileio::TextFile::OnDiskReading& reading) { reading.blockBytes = bytes; });
    }

private:
    ScopedOnDiskReading m_reading{[](fileio::TextFile::OnDiskReading& small) {
        small.fromBytes = 1;
        small.rangeBytes = 300;
        small.blockBytes = 1000;
    }};
    ScopedDecodedCacheBudget m_budget{2000};
    std::optional<ScopedOnDiskReading> m_blocks;
};

inline fileio::TextFile::TextReadResult readWhole(const QString& path) {
    const ScopedOnDiskReading whole([](fileio::TextFile::OnDiskReading& reading) {
        reading.fromBytes = std::numeric_limits<qint64>::max();
    });
    return fileio::TextFile::readText(path);
}

// The text's units come from the file: reading them fills the decoded cache.
inline bool leftOnDisk(const store::Text& text) {
    store::clearDecodedCache();
    [[maybe_unused]] const char16_t first = text.at(0);
    return store::decodedCacheBytes() > 0;
}

// Lines of the kind, each ended by the next of `ends` in turn, a few KB in all.
inline QByteArray onDiskFile(const QString& kind, const QList<QByteArray>& ends) {
    QByteArray bytes;
    QString line;
    for (int i = 0; bytes.size() < 6000; ++i) {
        const QByteArray end = ends[i % ends.size()];
        if (kind == u"utf-8" || kind == u"utf-8 with mark") {
            line = QStringLiteral(u"line %1: Grüße, привет, 日本語, 😀").arg(i);
            bytes += line.toUtf8() + end;
        } else if (kind.startsWith(u"utf-16")) {
            line = QStringLiteral(u"line %1: Grüße, привет, 😀").arg(i) + QString::fromLatin1(end);
            const bool little = kind == u"utf-16 le";
            for (QChar c : line) {
                const char16_t u = c.unicode();
                bytes.append(char(little ? u & 0xFF : u >> 8))
                    .append(char(little ? u >> 8 : u & 0xFF));
            }
        } else if (kind == u"windows-1252") {
            bytes += "line " + QByteArray::number(i) + ": \x93quoted\x94 caf\xe9 \x80" + end;
        } else {
            // 0x81 is no character of Windows-1252: Latin-1.
            bytes += "line " + QByteArray::number(i) + ": \x81 caf\xe9 \x01\x02" + end;
        }
    }
    if (kind == u"utf-8 with mark")
        bytes.prepend("\xEF\xBB\xBF");
    else if (kind == u"utf-16 le")
        bytes.prepend("\xFF\xFE");
    else if (kind == u"utf-16 be")
        bytes.prepend("\xFE\xFF");
    return bytes;
}

// A folder on tmpfs, where a file opened is leased, or on a loop image of the kind; empty
// with the reason when there is none.
struct FolderOn {
    explicit FolderOn(const QString& kind) {
        if (kind == u"tmpfs") {
            shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/qolm-test-"));
            if (shm->isValid())
                folder = shm->path();
            else
                whyNot = shm->errorString();
        } else if ((mount = LoopMount::make(kind, whyNot))) {
            folder = mount->path();
        }
    }
    std::unique_ptr<QTemporaryDir> shm;
    std::unique_ptr<LoopMount> mount;
    QString folder;
    QString whyNot;
};

}  // namespace
