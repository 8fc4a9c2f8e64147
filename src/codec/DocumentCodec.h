// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include "store/LineEndRecord.h"
#include "store/Text.h"

namespace codec {

// How a document is stored on disk. decode() finds it, encode() writes it back, so a document
// the user did not change is saved as the very bytes it was opened from.
struct TextFormat {
    enum class Encoding { Utf8, Utf16LE, Utf16BE, Windows1252, Latin1 };

    Encoding encoding = Encoding::Utf8;
    bool byteOrderMark = false;
    store::LineEnd lineEnd = store::LineEnd::LF;

    bool operator==(const TextFormat& other) const;
    bool operator!=(const TextFormat& other) const { return !(*this == other); }
};

// Where a file is read from, block by block. read() returns the bytes it put in `data`, 0 at
// the end, -1 on failure; rewind() starts again from the first byte.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual qint64 read(char* data, qint64 maxSize) = 0;
    virtual bool rewind() = 0;
};

// Where a file is written; false when the bytes could not be written.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(const char* data, qint64 size) = 0;
    // A file written at its own offset, where bytes already in a file can be copied by the
    // kernel; -1 for none.
    virtual int descriptor() const { return -1; }
    // The kernel copied `size` bytes into descriptor() at its offset.
    virtual void copiedIn(qint64 size) { Q_UNUSED(size); }
};

// Converts between a file's bytes and the editor's text, in which every line end is "\n", and
// keeps the line ends that differ from the main one in a record, so every line is written back
// with its own.
//
// Any byte sequence decodes: what is neither UTF-16 with a byte-order mark nor well-formed
// UTF-8 is read one byte per character (Windows-1252, else Latin-1), so even binary junk is
// written back unchanged.
class DocumentCodec {
public:
    // The file is decoded as it is read, in blocks, straight into the text; the line ends that
    // differ from the main one go into `lineEnds`. Returns false only when the source fails.
    static bool decode(ByteSource& source, store::Text& text, TextFormat& format,
                       store::LineEndRecord& lineEnds);
    // Writes `text` leaf by leaf in `format`, each line with its own line end, so an unchanged
    // text writes back the bytes it was decoded from. When a single-byte encoding cannot hold a
    // character of the text, writes UTF-8 (no BOM) instead, rather than losing it. `used`
    // receives the format actually written.
    //
    // The file opens as `text` again: "\r\n" and "\r" in `text` are line ends too, a lone
    // surrogate becomes U+FFFD, UTF-16 always gets its byte-order mark, and so does UTF-8 text
    // that starts with U+FEFF. Single-byte output that would be taken for another encoding on
    // opening is written as UTF-8 as well. Returns false when the sink fails, or a source of
    // the text has failed: with `markUnreadable`, only when one fails while its bytes are
    // copied, and the units of a failed one are otherwise written as it reads them, U+FFFD.
    static bool encode(const store::Text& text, const TextFormat& format,
                       const store::LineEndRecord& lineEnds, ByteSink& sink,
                       TextFormat* used = nullptr, bool markUnreadable = false);
};

}  // namespace codec
