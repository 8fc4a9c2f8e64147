// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "codec/DocumentCodec.h"
#include "store/LineEndRecord.h"
#include "store/MemoryLimit.h"
#include "store/Text.h"

namespace fileio {

class FileReading;

// Opens and saves documents. Saving replaces the file in one step: until then the old file stays
// whole, and a save that fails leaves it exactly as it was.
//
// On failure, `reason` is a short lower-case clause to follow a colon, such as "the disk is
// full" in «The document could not be saved to “notes.txt”: the disk is full.»
class TextFile {
public:
    // A file as it was when it was read or written. Another size, modification or status
    // change time or inode later means another program has changed it since.
    struct DiskState {
        bool known = false;
        bool throughLink = false;  // the name was a symbolic link
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0;  // nanoseconds since the epoch
        // The status change time: no program can set it back, so a change made by a tool that
        // keeps the modification time (cp -p, rsync -t, touch -r) still shows.
        qint64 statusChanged = 0;
        QString target;  // through a link, the file it led to
    };
    struct TextReadResult {
        bool ok = false;
        store::Text text;
        codec::TextFormat format;
        store::LineEndRecord lineEnds;
        DiskState disk;
        QString reason;
        // Set while a file left on disk is still read: `text` and `format` are what is read so
        // far, `lineEnds` is empty, and the whole document comes from it.
        std::shared_ptr<FileReading> reading;
        // Left on disk with nothing to keep it as it was opened: why. Another program may add
        // to its end; a change to what it held is found when read, and `lost` is told.
        QString unprotected;
    };
    struct WriteResult {
        bool ok = false;
        bool changedOnDisk = false;  // refused: the file is no longer as it was `since`
        // Refused: the text refers to a file that can no longer be read (`reason` says why).
        bool unreadable = false;
        // With changedOnDisk: the link the file was read through now leads to this other file.
        QString leadsElsewhere;
        // The new file has taken the name: the text is in it and `disk` is its state, even when
        // a later step failed.
        bool replaced = false;
        codec::TextFormat used;
        DiskState disk;
        QString reason;
    };
    enum class IfChanged { Refuse, Overwrite };
    // What a save does with units of a file that can no longer be read: refuse, or write them
    // as the text reads them, U+FFFD, so the rest is kept.
    enum class IfUnreadable { Refuse, Mark };

    // Follows symbolic links. Refuses, without opening it, whatever is not a regular file: a
    // folder, a device or a FIFO would block, never end or mean nothing as text. Decoded block
    // by block as it is read, every line end kept.
    //
    // A file larger than onDiskReading()'s limit is only indexed, under a snapshot that keeps
    // its bytes as they were opened, and its text refers to ranges of it read when needed: it
    // is not held to `maxBytes`. One whose bytes nothing can keep is read whole if it fits.
    static TextReadResult readText(const QString& path,
                                   qint64 maxBytes = store::maxDocumentBytes());
    // The same, but a file left on disk comes back as soon as its start is read, with
    // `reading` to wait for the rest; `changed` is called now and then on the event loop as
    // the reading goes on, and once it has ended. `lost`, on the event loop too, once the
    // file left on disk can no longer be read as it was opened, for as long as any text refers
    // to it: from then on its ranges not yet decoded read as U+FFFD.
    static TextReadResult startReading(const QString& path, std::function<void()> changed,
                                       std::function<void(const QString& reason)> lost = nullptr,
                                       qint64 maxBytes = store::maxDocumentBytes());
    // Waits for `result.reading`, if any, and puts the whole document or the failure in its
    // place.
    static void finishReading(TextReadResult& result);

    struct OnDiskReading {
        // From this size a file is left on disk; negative: once larger than `maxBytes`. Left
        // on disk, a file opens at once but Find and Save decode it again at every pass, many
        // times slower than on the decoded text (bench/README.md has the figures), so only a
        // file too large to hold is left there.
        qint64 fromBytes = -1;
        qint64 rangeBytes = qint64(256) << 10;  // the ranges a text refers to
        qint64 blockBytes = qint64(1) << 20;    // one read of the index's pass
    };
    static OnDiskReading onDiskReading();
    // For tests and benchmarks, before any file is read.
    static void setOnDiskReading(const OnDiskReading& reading);
    // Whether a file of `size` bytes is left on disk rather than read whole, where files can be.
    static bool leftOnDisk(qint64 size, qint64 maxBytes = store::maxDocumentBytes());

    // Through a symbolic link, replaces the link's target and leaves the link. The new file keeps
    // the old one's permissions, extended attributes and, where we are allowed, its owner and
    // group. A text that refers to a file that could no longer be read is refused, and the old
    // file left as it was.
    static WriteResult writeText(const QString& path, const store::Text& text,
                                 const codec::TextFormat& format,
                                 const store::LineEndRecord& lineEnds);
    // `since`, when known, is the file as it was read or last written: if the file on disk is
    // no longer that one, the write is refused with changedOnDisk unless told to overwrite. A
    // symbolic link found where there was none is then replaced, never followed.
    static WriteResult writeText(const QString& path, const store::Text& text,
                                 const codec::TextFormat& format,
                                 const store::LineEndRecord& lineEnds, const DiskState& since,
                                 IfChanged ifChanged,
                                 IfUnreadable ifUnreadable = IfUnreadable::Refuse);
};

}  // namespace fileio
