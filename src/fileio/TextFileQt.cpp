// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and saving with Qt's calls alone, for platforms without POSIX (Windows).
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "fileio/TextFile.h"
#include "fileio/TextFileCommon.h"

namespace fileio {

using codec::ByteSink;
using codec::ByteSource;
using codec::DocumentCodec;
using codec::TextFormat;
using namespace textfile;

namespace {

TextFile::DiskState diskState(const QFileInfo& info) {
    TextFile::DiskState state;
    state.known = true;
    state.throughLink = info.isSymLink();
    state.size = info.size();
    state.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
    state.statusChanged = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
    if (state.throughLink)
        state.target = info.canonicalFilePath();
    return state;
}

QString notAFileReason(const QFileInfo& info) {
    return info.isDir()
               ? reasonText(QT_TRANSLATE_NOOP("TextFile", "it is a folder, not a document"))
               : reasonText(QT_TRANSLATE_NOOP("TextFile", "it is not a regular file"));
}

// Qt reports most failures as an open or write error with the system's words; the checks
// that can be made beforehand give the reason in ours.
QString writeReason(const QFileDevice& file, const QString& folder) {
    switch (file.error()) {
        case QFileDevice::ResourceError:
        case QFileDevice::WriteError:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the disk is full"));
        case QFileDevice::PermissionsError:
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "you do not have permission to save there"));
        default:
            if (!QFileInfo(folder).isWritable())
                return reasonText(
                    QT_TRANSLATE_NOOP("TextFile", "you do not have permission to save there"));
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it could not be written to the disk"));
    }
}

}  // namespace

namespace {

// Why a path that does not show as existing cannot be read: the nearest folder above it
// that exists tells a file standing where a folder should from a folder that cannot be
// entered.
QString missingReason(const QFileInfo& info) {
    QFileInfo above(info.absolutePath());
    while (!above.exists() && !above.isRoot()) {
        above.setFile(above.absolutePath());
    }
    if (above.exists() && !above.isDir()) {
        return reasonText(QT_TRANSLATE_NOOP("TextFile", "the folder does not exist"));
    }
    if (above.exists() && !above.isExecutable()) {
        return reasonText(QT_TRANSLATE_NOOP("TextFile", "you do not have permission to open it"));
    }
    return reasonText(QT_TRANSLATE_NOOP("TextFile", "the file does not exist"));
}

// Opens `path` for reading once the checks pass; false and the reason otherwise.
bool openForReading(const QString& path, qint64 maxBytes, QFile& file, TextFile::DiskState& disk,
                    QString& reason) {
    const QFileInfo info(path);
    disk = diskState(info);
    if (path.isEmpty()) {
        reason = reasonText(QT_TRANSLATE_NOOP("TextFile", "the file does not exist"));
        return false;
    }
    if (!info.exists()) {
        reason = missingReason(info);
        return false;
    }
    if (!info.isFile()) {
        reason = notAFileReason(info);
        return false;
    }
    if (info.size() > maxBytes) {
        reason = tooLargeReason(info.size());
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason =
            !info.isReadable() || file.error() == QFileDevice::PermissionsError
                ? reasonText(QT_TRANSLATE_NOOP("TextFile", "you do not have permission to open it"))
                : reasonText(QT_TRANSLATE_NOOP("TextFile", "it could not be opened"));
        return false;
    }
    return true;
}

// Blocks of an open QFile for the decoder, refused past the size limit.
class QFileByteReader : public ByteSource {
public:
    QFileByteReader(QFile& file, qint64 maxBytes) : m_file(file), m_maxBytes(maxBytes) {}
    qint64 read(char* data, qint64 maxSize) override {
        const qint64 count = m_file.read(data, maxSize);
        if (count < 0) {
            reason = reasonText(QT_TRANSLATE_NOOP("TextFile", "it could not be read"));
            return -1;
        }
        m_total += count;
        if (m_total > m_maxBytes) {
            reason = tooLargeReason(m_total);
            return -1;
        }
        return count;
    }
    bool rewind() override {
        m_total = 0;
        if (!m_file.seek(0)) {
            reason = reasonText(QT_TRANSLATE_NOOP("TextFile", "it could not be read"));
            return false;
        }
        return true;
    }
    QString reason;

private:
    QFile& m_file;
    qint64 m_maxBytes;
    qint64 m_total = 0;
};

// The bytes of a save, as they come, into the new file.
class SaveSink : public ByteSink {
public:
    explicit SaveSink(QSaveFile& file) : m_file(file) {}
    bool write(const char* data, qint64 size) override {
        // A write cut short says nothing; the next one fails with the reason.
        while (size > 0) {
            const qint64 written = m_file.write(data, size);
            if (written <= 0) {
                return false;
            }
            data += written;
            size -= written;
        }
        return true;
    }

private:
    QSaveFile& m_file;
};

// Where a write to `path` lands: a symbolic link is followed to the file it names, which need
// not exist yet. Left to QSaveFile, a link loop would make it replace the link itself.
bool resolveLinks(const QString& path, QString& target) {
    // Where the file exists, the system's own answer: symLinkTarget() takes "dir/.." out of a
    // name, which leads elsewhere when dir is a link.
    QFileInfo info(path);
    target = info.exists() ? info.canonicalFilePath() : QString();
    if (!target.isEmpty())
        return true;
    for (int hops = 0; info.isSymLink(); ++hops) {
        if (hops == 40) {
            return false;
        }
        info.setFile(info.symLinkTarget());
    }
    target = info.absoluteFilePath();
    return true;
}

// Checks, then encodes the text into a new file that replaces the old one in one step.
TextFile::WriteResult writeFile(const QString& path, const store::Text& text,
                                const TextFormat& format, const store::LineEndRecord& lineEnds,
                                const TextFile::DiskState& since, TextFile::IfChanged ifChanged,
                                TextFile::IfUnreadable ifUnreadable) {
    const bool refuseUnreadable = ifUnreadable == TextFile::IfUnreadable::Refuse;
    TextFile::WriteResult result;
    result.used = format;
    if (path.isEmpty()) {
        result.reason = reasonText(QT_TRANSLATE_NOOP("TextFile", "the document has no file name"));
        return result;
    }
    const QFileInfo named(path);
    // A link where the file had none may lead anywhere: it is never followed.
    const bool linkSwappedIn = since.known && !since.throughLink && named.isSymLink();
    if (since.known && ifChanged == TextFile::IfChanged::Refuse) {
        QString leadsTo;
        if (since.throughLink && named.isSymLink() && resolveLinks(path, leadsTo) &&
            leadsTo != since.target)
            result.leadsElsewhere = leadsTo;
        if (linkSwappedIn || !result.leadsElsewhere.isEmpty() ||
            (named.exists() && !sameFile(diskState(named), since))) {
            result.changedOnDisk = true;
            result.reason = changedReason();
            return result;
        }
    }
    // QSaveFile would follow it, so the link goes first. It was not the user's file, and the
    // text is still in memory should the save then fail.
    if (linkSwappedIn && !QFile::remove(path)) {
        result.reason =
            reasonText(QT_TRANSLATE_NOOP("TextFile", "you do not have permission to save there"));
        return result;
    }
    QString target;
    if (!resolveLinks(path, target)) {
        result.reason =
            reasonText(QT_TRANSLATE_NOOP("TextFile", "it leads through too many symbolic links"));
        return result;
    }
    const QFileInfo info(target);
    if (info.exists() && !info.isFile()) {
        result.reason = notAFileReason(info);
        return result;
    }
    if (info.exists() && !info.isWritable()) {
        result.reason = reasonText(QT_TRANSLATE_NOOP("TextFile", "the file is read-only"));
        return result;
    }
    if (!QFileInfo(info.absolutePath()).isDir()) {
        result.reason = reasonText(QT_TRANSLATE_NOOP("TextFile", "the folder does not exist"));
        return result;
    }

    // A text that refers to a file that can no longer be read would save garbage.
    if (refuseUnreadable && !(result.reason = unreadableReason(text)).isEmpty()) {
        result.unreadable = true;
        return result;
    }

    QSaveFile file(target);
    // Writing in place could leave the document half-written: better to fail and say why.
    file.setDirectWriteFallback(false);
    // Unbuffered, so a full disk shows at the write that hit it, not at commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        result.reason = writeReason(file, info.absolutePath());
        return result;
    }
    SaveSink sink(file);
    const bool encoded =
        DocumentCodec::encode(text, format, lineEnds, sink, &result.used, !refuseUnreadable);
    // A source that fails meanwhile stops the encoding: that is the reason, not the disk.
    if (refuseUnreadable && !(result.reason = unreadableReason(text)).isEmpty()) {
        result.unreadable = true;
        file.cancelWriting();
        return result;
    }
    if (!encoded) {
        result.reason = writeReason(file, info.absolutePath());
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.reason = writeReason(file, info.absolutePath());
        return result;
    }
    result.ok = true;
    result.replaced = true;
    result.disk = diskState(QFileInfo(path));
    return result;
}

}  // namespace

TextFile::TextReadResult TextFile::startReading(const QString& path, std::function<void()>,
                                                std::function<void(const QString&)>,
                                                qint64 maxBytes) {
    TextReadResult result;
    QFile file;
    if (!openForReading(path, maxBytes, file, result.disk, result.reason))
        return result;
    QFileByteReader source(file, maxBytes);
    if (!DocumentCodec::decode(source, result.text, result.format, result.lineEnds)) {
        result.reason = source.reason;
        return result;
    }
    result.ok = true;
    return result;
}

TextFile::WriteResult TextFile::writeText(const QString& path, const store::Text& text,
                                          const TextFormat& format,
                                          const store::LineEndRecord& lineEnds,
                                          const DiskState& since, IfChanged ifChanged,
                                          IfUnreadable ifUnreadable) {
    return writeFile(path, text, format, lineEnds, since, ifChanged, ifUnreadable);
}

}  // namespace fileio
