#pragma once

#include <QString>
#include <QStringView>

#include "fileio/DocumentCodec.h"
#include "fileio/LineEndRecord.h"
#include "store/Text.h"

// Opens and saves documents. Saving replaces the file in one step: until then the old file stays
// whole, and a save that fails leaves it exactly as it was.
//
// On failure, `reason` is a short lower-case clause to follow a colon, such as "the disk is
// full" in «The document could not be saved to “notes.txt”: the disk is full.»
class TextFile {
public:
    struct ReadResult {
        bool ok = false;
        QString text;
        TextFormat format;
        QString reason;
    };
    struct TextReadResult {
        bool ok = false;
        store::Text text;
        TextFormat format;
        LineEndRecord lineEnds;
        QString reason;
    };
    struct WriteResult {
        bool ok = false;
        TextFormat used;
        QString reason;
    };

    // Follows symbolic links. Refuses, without opening it, whatever is not a regular file: a
    // folder, a device or a FIFO would block, never end or mean nothing as text.
    static ReadResult read(const QString& path, qint64 maxBytes = defaultMaxBytes());

    // Through a symbolic link, replaces the link's target and leaves the link. The new file keeps
    // the old one's permissions and, where we are allowed, its owner and group.
    static WriteResult write(const QString& path, QStringView text, const TextFormat& format);

    // The same through the store: decoded block by block as it is read, every line end kept.
    static TextReadResult readText(const QString& path, qint64 maxBytes = defaultMaxBytes());
    static WriteResult writeText(const QString& path, const store::Text& text,
                                 const TextFormat& format, const LineEndRecord& lineEnds);

    static qint64 defaultMaxBytes();
};
