#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// How a document is stored on disk. decode() finds it, encode() writes it back, so a document
// the user did not change is saved as the very bytes it was opened from.
struct TextFormat {
    enum class Encoding { Utf8, Utf16LE, Utf16BE, Windows1252, Latin1 };
    enum class LineEnd { LF, CRLF, CR };

    Encoding encoding = Encoding::Utf8;
    bool byteOrderMark = false;
    LineEnd lineEnd = LineEnd::LF;

    bool operator==(const TextFormat& other) const;
    bool operator!=(const TextFormat& other) const { return !(*this == other); }
};

// Converts between a file's bytes and the editor's text, in which every line end is "\n".
//
// Any byte sequence decodes: what is neither UTF-16 with a byte-order mark nor well-formed
// UTF-8 is read one byte per character (Windows-1252, else Latin-1), so even binary junk is
// written back unchanged. The one exception is a file with mixed line ends: it is saved with the
// form most of its lines use.
class DocumentCodec {
public:
    struct Decoded {
        QString text;
        TextFormat format;
    };

    static Decoded decode(const QByteArray& bytes);

    // Writes `text` in `format`; when a single-byte encoding cannot hold a character of the text,
    // writes UTF-8 (no BOM) instead, rather than losing it. `used` receives the format actually
    // written.
    //
    // The file opens as `text` again: "\r\n" and "\r" in `text` are line ends too, a lone
    // surrogate becomes U+FFFD, UTF-16 always gets its byte-order mark, and so does UTF-8 text
    // that starts with U+FEFF. Single-byte output that would be taken for another encoding on
    // opening is written as UTF-8 as well.
    static QByteArray encode(QStringView text, const TextFormat& format,
                             TextFormat* used = nullptr);
};
