// SPDX-License-Identifier: GPL-3.0-or-later
#include "codec/DocumentCodec.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <algorithm>
#include <iterator>

#include "store/LineEndRecord.h"
#include "store/Node.h"
#include "store/TextBuilder.h"
#include "support/ByteSources.h"
#include "support/StoreLimits.h"

using codec::ByteSink;
using codec::ByteSource;
using codec::DocumentCodec;
using codec::TextFormat;
using Encoding = TextFormat::Encoding;
using store::LineEnd;

// Checks that files survive the trip through DocumentCodec, from bytes to a store::Text and back.
// File bytes go through a PiecesSource into decode, which yields a text, a TextFormat and a record
// of line ends; encode takes these three and writes into a BytesSink, whose bytes are compared
// with the expected file. Encoding with an empty record gives each line the main line end, while
// the record from the same decode brings a mixed file back as it was. Fixed rows pin down single
// cases, and seeded random files compare reading in pieces with reading whole, or with Qt's
// decoder. Some tests change the global store::detail::limits to get very small leaves.
char* toString(const TextFormat& format) {
    // Indexed by the enum's numeric value, here and for the line ends below, so the names must
    // stand in the order of the enumerators.
    static const char* const encodings[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "Windows-1252",
                                            "Latin-1"};
    static const char* const lineEnds[] = {"LF", "CRLF", "CR"};
    // The QByteArray is a temporary that dies with this statement, so qstrdup hands out a heap
    // copy that belongs to the caller.
    return qstrdup(QByteArray(encodings[int(format.encoding)])
                       .append(format.byteOrderMark ? " with BOM, " : ", ")
                       .append(lineEnds[int(format.lineEnd)])
                       .constData());
}

namespace {

// The defaults describe plain text with LF line ends and no byte order mark, so a row spells out
// only what differs from that.
TextFormat format(Encoding encoding, bool byteOrderMark = false, LineEnd lineEnd = LineEnd::LF) {
    TextFormat result;
    result.encoding = encoding;
    result.byteOrderMark = byteOrderMark;
    result.lineEnd = lineEnd;
    return result;
}

// Lets a row give a line end without the BOM flag: format(Encoding::Utf8, LineEnd::CRLF) means
// UTF-8, no BOM, CRLF.
TextFormat format(Encoding encoding, LineEnd lineEnd) {
    return format(encoding, false, lineEnd);
}

// Literals keep their NULs.
template <qsizetype N>
QByteArray bytes(const char (&literal)[N]) {
    // N counts the literal's terminating NUL, so N - 1 drops just that one. "a\0b" has N = 4 and
    // gives three bytes, where the constructor from a plain pointer would stop after the "a".
    return QByteArray(literal, N - 1);
}

// The UTF-16 counterpart of bytes(): the explicit length keeps NULs inside the text, so u"ÿþA\0B"
// gives five characters.
template <qsizetype N>
QString text(const char16_t (&literal)[N]) {
    // QChar and char16_t are both one 16-bit unit, which is what lets the literal be read through
    // a QChar pointer.
    return QString(reinterpret_cast<const QChar*>(literal), N - 1);
}

// Appends whole copies until the size is reached, so a piece is never cut and the result may run
// past totalSize by up to one byte less than a piece. An 18-byte piece with 10485760 asked for
// gives 582543 copies, 10485774 bytes. The piece must not be empty when totalSize is positive, or
// the loop would not end.
QByteArray repeated(const QByteArray& piece, qsizetype totalSize) {
    QByteArray result;
    // Leaves room for the last copy to overshoot, so the loop appends without growing the buffer.
    result.reserve(totalSize + piece.size());
    while (result.size() < totalSize)
        result += piece;
    return result;
}

// Windows-1252 0x80-0x9F as its vendor documents it, to check the codec's own table against.
const char16_t kCp1252Defined[] = u"€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ";
// These five and the 27 characters of kCp1252Defined make up the 32 values from 0x80 to 0x9F. One
// such byte in a file that is not UTF-8 is enough for Latin-1 to be expected instead of
// Windows-1252.
const uchar kCp1252Undefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

// The bytes come out in ascending order, which is the order of the characters in kCp1252Defined,
// so the decodedText row can compare the two strings position by position.
QByteArray cp1252DefinedBytes() {
    QByteArray result;
    // An int counter compares correctly with the uchar table; a char could be negative from 0x80
    // up and would then match no entry.
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
        if (std::find(std::begin(kCp1252Undefined), std::end(kCp1252Undefined), byte) ==
            std::end(kCp1252Undefined))
            result += char(byte);
    }
    return result;
}

// Collects the encoder's output in memory, in the order of the write calls.
class BytesSink : public ByteSink {
public:
    // Reports success for each write, so the encoder's handling of a failing sink is not exercised
    // by these tests.
    bool write(const char* data, qint64 size) override {
        bytes.append(data, size);
        return true;
    }
    QByteArray bytes;
};

// The three results of one decode. They belong together: encoding the text with this format and
// this record is what gives the file's own bytes back.
struct StoreDecoded {
    store::Text text;
    TextFormat format;
    store::LineEndRecord lineEnds;
};

// The seed goes to PiecesSource and decides how the file is cut into reads. Tests pass 0 to have
// it read whole, and compare that with a nonzero seed to show that the cuts don't affect the
// result.
StoreDecoded decodeThroughStore(const QByteArray& file, quint32 seed = 1) {
    StoreDecoded result;
    PiecesSource source(file, seed);
    // The call stands outside Q_ASSERT because the macro does not evaluate its argument in builds
    // without assertions, and then nothing would be decoded.
    const bool ok = DocumentCodec::decode(source, result.text, result.format, result.lineEnds);
    Q_ASSERT(ok);
    return result;
}

// With the default record each line end is written in the main form of the format. The encoder may
// write another format than the one requested, for instance UTF-8 when a character has no byte; a
// caller that wants to check this passes used.
QByteArray encodeThroughStore(const store::Text& text, const TextFormat& format,
                              const store::LineEndRecord& lineEnds = store::LineEndRecord(),
                              TextFormat* used = nullptr) {
    BytesSink sink;
    DocumentCodec::encode(text, format, lineEnds, sink, used);
    return sink.bytes;
}

}  // namespace

// Qt Test pairs the slots by name: X_data() fills a table, then X() runs once for each row. The
// names and types in QFETCH must match the addColumn calls of the partner function, which is
// checked only at run time.
class DocumentCodecTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Decoding then encoding unchanged text gives back the file's bytes.
    void roundTrip_data();
    void roundTrip();
    void decodedText_data();
    void decodedText();
    // Each byte that stops a fast path, at every offset around its blocks.
    void fastPathBoundaries_data();
    void fastPathBoundaries();
    void majorityOfManyLines_data();
    void majorityOfManyLines();
    // Text as the user left it: what is written, in which format, and that it reads back.
    void edited_data();
    void edited();
    // Random files of the kinds that are easy to get wrong: every file comes back byte for byte,
    // and opens read in random pieces as it opens read whole.
    void randomFilesThroughStore_data();
    void randomFilesThroughStore();
    // UTF-8 of the scripts written in two-byte sequences, mixed with everything else the
    // decoder meets, against Qt's own decoder.
    void twoByteScriptsDecodeAsQtDoes_data();
    void twoByteScriptsDecodeAsQtDoes();
    // One sequence at every offset of a file read whole, in text of two- and three-byte
    // characters, so it falls at every place of the wide blocks and the bytes after them.
    void sequenceAtEveryOffsetDecodesAsQtDoes_data();
    void sequenceAtEveryOffsetDecodesAsQtDoes();
    // Texts of many leaves, decoded straight into wide leaves: stretches of Latin-1 between
    // them still get narrow leaves, and every leaf's end meets the blocks somewhere.
    void longTextsDecodeAsQtDoes_data();
    void longTextsDecodeAsQtDoes();
    // An edit moves the line-end record with the lines; new lines take the main form.
    void lineEndsFollowEdits_data();
    void lineEndsFollowEdits();
};

// The format column serves twice: it is what decode must detect, and what encode must report as
// used for the unchanged text.
void DocumentCodecTest::roundTrip_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TextFormat>("format");
    QTest::addColumn<QByteArray>("saved");  // after decode and encode of the unchanged text

    // For files with one kind of line end, where saving without the record already gives the
    // original bytes. A literal passed directly becomes a QByteArray that ends at its first NUL,
    // so rows with NULs inside go through bytes().
    const auto same = [](const char* name, const QByteArray& file, const TextFormat& format) {
        QTest::newRow(name) << file << format << file;
    };
    same("empty", QByteArray(), format(Encoding::Utf8));
    same("ascii", "hello\nworld\n", format(Encoding::Utf8));
    // The literal is split before the "e" because a hex escape swallows every hex digit after it:
    // \x9Fe would be one escape, too large for a char. The same split appears wherever an escape
    // is followed by a letter from a to f.
    same("utf-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e, \xE6\x97\xA5\xE6\x9C\xAC\n",
         format(Encoding::Utf8));
    same("utf-8 with BOM",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\n",
         format(Encoding::Utf8, true));
    // The text is empty here, so the mark survives only through the format's byteOrderMark flag.
    same("utf-8 BOM alone", "\xEF\xBB\xBF", format(Encoding::Utf8, true));
    // Only the first mark becomes the flag. The second is the character U+FEFF at the start of the
    // text and is written back as such.
    same("utf-8 BOM twice", "\xEF\xBB\xBF\xEF\xBB\xBFx", format(Encoding::Utf8, true));
    same("utf-16le with BOM", bytes("\xFF\xFEh\0i\0\n\0"), format(Encoding::Utf16LE, true));
    same("utf-16be with BOM", bytes("\xFE\xFF\0h\0i\0\n"), format(Encoding::Utf16BE, true));
    same("utf-16le BOM alone", "\xFF\xFE", format(Encoding::Utf16LE, true));
    // U+1F600 is the surrogate pair D83D DE00, stored low byte first as 3D D8 00 DE.
    same("utf-16le emoji", bytes("\xFF\xFE\x3D\xD8\x00\xDE"), format(Encoding::Utf16LE, true));
    // In big-endian order CR and LF are 00 0D and 00 0A, so the pair must be recognised as 16-bit
    // units and not as neighbouring bytes.
    same("utf-16be crlf", bytes("\xFE\xFF\0a\0\r\0\n\0b"),
         format(Encoding::Utf16BE, true, LineEnd::CRLF));
    // Not writable back as UTF-16, so read one byte per character.
    same("utf-16 odd byte count",
         bytes("\xFF\xFE"
               "A\0B"),
         format(Encoding::Windows1252));
    same("utf-16 unpaired high surrogate",
         bytes("\xFF\xFE\x3D\xD8"
               "A\0"),
         format(Encoding::Windows1252));
    same("utf-16 unpaired low surrogate", bytes("\xFE\xFF\xDC\0\0A"),
         format(Encoding::Windows1252));
    same("utf-16 surrogate pair cut short", bytes("\xFF\xFE\x3D\xD8"),
         format(Encoding::Windows1252));

    same("windows-1252 quotes and euro", "\x93quoted\x94 costs \x80 5\n",
         format(Encoding::Windows1252));
    same("windows-1252 every defined byte 0x80-0x9F", cp1252DefinedBytes(),
         format(Encoding::Windows1252));
    same("windows-1252 high half", "caf\xE9 na\xEFve \xFF\n", format(Encoding::Windows1252));
    // A single undefined byte decides for the whole file: 0x93 would be a curly quote in
    // Windows-1252, but together with 0x81 it is read as the control character U+0093.
    for (uchar undefined : kCp1252Undefined) {
        same(qPrintable(QStringLiteral("latin-1 for undefined 0x%1").arg(int(undefined), 2, 16)),
             QByteArray("caf\xE9 \x93") + char(undefined), format(Encoding::Latin1));
    }
    // Holds 255 bytes, each once. Without the CR its only line end is the LF, so the file comes
    // back unchanged even without a record; the row that adds the CR stands further down.
    QByteArray everyByteButCr;
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != '\r')
            everyByteButCr += char(byte);
    }
    same("binary: every byte but CR", everyByteButCr, format(Encoding::Latin1));

    same("invalid utf-8: stray continuation byte", "a\x80z", format(Encoding::Windows1252));
    same("invalid utf-8: overlong slash", "\xC0\xAF", format(Encoding::Windows1252));
    same("invalid utf-8: overlong 3-byte slash", "\xE0\x80\xAF", format(Encoding::Windows1252));
    same("invalid utf-8: overlong 4-byte euro", "\xF0\x82\x82\xAC", format(Encoding::Windows1252));
    same("invalid utf-8: encoded surrogate", "\xED\xA0\x80", format(Encoding::Windows1252));
    // Unlike the malformed sequences around it, this one contains 0x90, which Windows-1252 leaves
    // undefined, so the file falls through to Latin-1.
    same("invalid utf-8: past U+10FFFF", "\xF4\x90\x80\x80", format(Encoding::Latin1));
    same("invalid utf-8: cut short at the end", "abc\xE2\x82", format(Encoding::Windows1252));
    // The bad byte behind the mark rules out UTF-8 for the whole file. The three mark bytes then
    // count as text, and the format carries no BOM flag.
    same("invalid utf-8 behind a BOM", "\xEF\xBB\xBF\xFF", format(Encoding::Windows1252));

    same("nul bytes", bytes("a\0b\0\n\0"), format(Encoding::Utf8));
    same("control characters", "\x01\x02\t\x1B[0m\x7F\x0B\x0C\n", format(Encoding::Utf8));
    same("NEL is no line end",
         "a\xC2\x85"
         "b",
         format(Encoding::Utf8));
    same("emoji", "\xF0\x9F\x98\x80 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\n", format(Encoding::Utf8));
    same("crlf", "a\r\nb\r\n", format(Encoding::Utf8, LineEnd::CRLF));
    same("crlf without final line end", "a\r\nb", format(Encoding::Utf8, LineEnd::CRLF));
    same("cr", "a\rb\r", format(Encoding::Utf8, LineEnd::CR));
    // Nothing follows this CR, so only the end of the input tells that it is a line end of its own
    // and not the first half of a CRLF.
    same("cr as the last byte", "a\r", format(Encoding::Utf8, LineEnd::CR));
    same("no final line end", "a\nb", format(Encoding::Utf8));
    same("only line ends", "\n\n\n", format(Encoding::Utf8));
    same("windows-1252 cr",
         "\x93"
         "a\x94\rb\r",
         format(Encoding::Windows1252, LineEnd::CR));
    same("utf-8 with BOM and crlf",
         "\xEF\xBB\xBF"
         "a\r\n",
         format(Encoding::Utf8, true, LineEnd::CRLF));
    // The repeated piece is 18 bytes long, so its two-byte character moves against any
    // power-of-two block or buffer size, and no line end breaks the text anywhere.
    same("10 MB single line", repeated("0123456789abcdef\xC3\xA9", 10 << 20),
         format(Encoding::Utf8));

    // Mixed line ends come back in the form most lines use.
    const auto mixed = [](const char* name, const QByteArray& file, LineEnd majority,
                          const QByteArray& saved) {
        // Saved is what comes out without the record, with each line end in the majority form.
        // roundTrip() then encodes again with the record and expects the mixed file itself.
        QTest::newRow(name) << file << format(Encoding::Utf8, majority) << saved;
    };
    mixed("mixed, mostly lf", "a\nb\nc\r\nd", LineEnd::LF, "a\nb\nc\nd");
    mixed("mixed, mostly crlf", "a\r\nb\r\nc\n", LineEnd::CRLF, "a\r\nb\r\nc\r\n");
    mixed("mixed, mostly cr", "a\rb\rc\n", LineEnd::CR, "a\rb\rc\r");
    // The three tie rows fix the order of preference: LF before CRLF before CR.
    mixed("mixed, tie of lf and crlf", "a\nb\r\n", LineEnd::LF, "a\nb\n");
    mixed("mixed, tie of lf and cr", "a\rb\n", LineEnd::LF, "a\nb\n");
    mixed("mixed, tie of crlf and cr", "a\r\nb\r", LineEnd::CRLF, "a\r\nb\r\n");
    // A CR followed by CR LF is two line ends, one CR and one CRLF. With the last line that makes
    // two CRLF against one CR, so three CRLF are written.
    mixed("mixed, cr then crlf", "a\r\r\nb\r\n", LineEnd::CRLF, "a\r\n\r\nb\r\n");
    // LF followed by CR is not a pair: it ends one line with LF and an empty one with CR. The
    // count is two LF to one CR.
    mixed("mixed, lf then cr", "a\n\rb\n", LineEnd::LF, "a\n\nb\n");
    mixed("crlf with a stray lf", "one\r\ntwo\nthree\r\nfour\r\n", LineEnd::CRLF,
          "one\r\ntwo\r\nthree\r\nfour\r\n");
    mixed("lf with a stray cr inside a line", "one\rtwo\nthree\n", LineEnd::LF,
          "one\ntwo\nthree\n");
    mixed("cr with crlf lines", "a\rb\r\nc\rd\r", LineEnd::CR, "a\rb\rc\rd\r");
    mixed("mixed, final line without terminator", "a\r\nb\nc\r\nlast", LineEnd::CRLF,
          "a\r\nb\r\nc\r\nlast");
    QByteArray everyByte = everyByteButCr;
    // The first argument is a position: '\r' is 13, and bytes 0 to 12 stand before it, so the CR
    // lands in its natural place between 0x0C and 0x0E. It is not next to the LF, so the file has
    // one lone CR and one lone LF, and the tie goes to LF.
    everyByte.insert('\r', '\r');
    QTest::newRow("binary: every byte, lone cr and lf tie")
        << everyByte << format(Encoding::Latin1) << QByteArray(everyByte).replace('\r', '\n');
}

// Decodes once and encodes twice, first without the record, then with it. Comparing the used
// format both times shows that unchanged text never makes the encoder switch to another encoding
// or drop the mark.
void DocumentCodecTest::roundTrip() {
    QFETCH(QByteArray, file);
    QFETCH(TextFormat, format);
    QFETCH(QByteArray, saved);

    const StoreDecoded stored = decodeThroughStore(file);
    QCOMPARE(stored.format, format);
    QVERIFY2(!stored.text.toString().contains(u'\r'), "line ends must all be \\n in the text");
    // Without the record of its line ends, every line takes the main form.
    TextFormat used;
    QCOMPARE(encodeThroughStore(stored.text, stored.format, store::LineEndRecord(), &used), saved);
    QCOMPARE(used, format);

    // With it, even a mixed file comes back as it was.
    QCOMPARE(encodeThroughStore(stored.text, stored.format, stored.lineEnds, &used), file);
    QCOMPARE(used, format);
}

void DocumentCodecTest::decodedText_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");

    QTest::newRow("windows-1252 quotes and euro")
        << QByteArray("\x93hi\x94 \x80") << QStringLiteral(u"“hi” €");
    // Pairs all 27 defined bytes with their characters, which checks the codec's table against the
    // list in this test and not merely against its own inverse, as a round trip would.
    QTest::newRow("windows-1252 every defined byte 0x80-0x9F")
        << cp1252DefinedBytes() << text(kCp1252Defined);
    QTest::newRow("windows-1252 high half") << QByteArray("\xE9\xFF") << QStringLiteral(u"éÿ");
    // Byte 0x81 makes the file Latin-1, so 0x93 and 0x80 are the control characters with those
    // numbers and not a quote and a euro sign.
    QTest::newRow("latin-1 keeps C1 controls")
        << QByteArray("\x81\x93\x80") << QStringLiteral(u"\u0081\u0093\u0080");
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringLiteral(u"a\nb\n");
    QTest::newRow("cr") << QByteArray("a\rb") << QStringLiteral(u"a\nb");
    // CR, CRLF and LF in one file: each becomes one "\n", so three line ends give three newlines,
    // two of them in a row.
    QTest::newRow("mixed") << QByteArray("a\r\r\nb\nc") << QStringLiteral(u"a\n\nb\nc");
    QTest::newRow("utf-8 BOM is not text")
        << QByteArray("\xEF\xBB\xBF\xC3\xA9") << QStringLiteral(u"é");
    QTest::newRow("second utf-8 BOM is text")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QStringLiteral(u"\uFEFFx");
    QTest::newRow("utf-16le") << bytes("\xFF\xFEh\0\xE9\0\r\0\n\0") << QStringLiteral(u"hé\n");
    QTest::newRow("utf-16be emoji") << bytes("\xFE\xFF\xD8\x3D\xDE\x00") << QStringLiteral(u"😀");
    // Five bytes cannot be whole 16-bit units, so the mark itself is read as the letters ÿ and þ,
    // and the NUL stays in the text.
    QTest::newRow("utf-16 odd byte count") << bytes(
                                                  "\xFF\xFE"
                                                  "A\0B")
                                           << text(u"ÿþA\0B");
    QTest::newRow("nul bytes") << bytes("a\0\0b") << text(u"a\0\0b");
    // U+007F is the last one-byte character; the others are the first and last code points of the
    // two-, three- and four-byte forms. A range check that is off by one would reject or misread
    // one of them.
    QTest::newRow("utf-8 boundaries of each length")
        << QByteArray(
               "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF")
        << QStringLiteral(u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF");
    QTest::newRow("NEL and line separator stay characters")
        << QByteArray("\xC2\x85\xE2\x80\xA8") << QStringLiteral(u"\u0085\u2028");
    QTest::newRow("overlong slash read byte by byte")
        << QByteArray("\xC0\xAF") << QStringLiteral(u"À¯");
    // ED A0 80 would be U+D800, which UTF-8 does not allow, so each byte is read on its own: í, a
    // no-break space and the euro sign.
    QTest::newRow("encoded surrogate read byte by byte")
        << QByteArray("\xED\xA0\x80") << QStringLiteral(u"í\u00A0€");
    QTest::newRow("invalid utf-8 behind a BOM read byte by byte")
        << QByteArray("\xEF\xBB\xBF\xFF") << QStringLiteral(u"ï»¿ÿ");
}

void DocumentCodecTest::decodedText() {
    QFETCH(QByteArray, file);
    QFETCH(QString, text);

    QCOMPARE(decodeThroughStore(file).text.toString(), text);
}

// Each of the nine pieces is set after 0 to 33 ASCII letters and before four lengths of tail,
// which makes 9 × 34 × 4 = 1224 rows.
void DocumentCodecTest::fastPathBoundaries_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextFormat>("format");

    // One sequence under test with the text it must decode to. Everything around it is ASCII, so
    // the piece alone decides the format expected of the file.
    struct Piece {
        const char* name;
        QByteArray bytes;
        QString text;
        TextFormat format;
    };
    const Piece pieces[] = {
        {"lf", "\n", QStringLiteral(u"\n"), format(Encoding::Utf8)},
        {"crlf", "\r\n", QStringLiteral(u"\n"), format(Encoding::Utf8, LineEnd::CRLF)},
        {"cr", "\r", QStringLiteral(u"\n"), format(Encoding::Utf8, LineEnd::CR)},
        {"nul", bytes("\0"), text(u"\0"), format(Encoding::Utf8)},
        {"2-byte utf-8", "\xC3\xA9", QStringLiteral(u"é"), format(Encoding::Utf8)},
        {"3-byte utf-8", "\xE2\x82\xAC", QStringLiteral(u"€"), format(Encoding::Utf8)},
        {"4-byte utf-8", "\xF0\x9F\x98\x80", QStringLiteral(u"😀"), format(Encoding::Utf8)},
        {"windows-1252 byte", "\x93", QStringLiteral(u"“"), format(Encoding::Windows1252)},
        {"latin-1 byte", "\x81", QStringLiteral(u"\u0081"), format(Encoding::Latin1)},
    };
    for (const Piece& piece : pieces) {
        // Runs over 34 consecutive offsets, so the piece starts at every place of a 16- or 32-byte
        // stretch and also straddles its end.
        for (int before = 0; before <= 33; ++before) {
            // With 0 the piece is the last thing in the file; the others leave a tail of different
            // lengths behind it.
            for (int after : {0, 1, 7, 20}) {
                // For crlf with two letters before and one after, the file is "aa\r\nz" and the
                // text "aa\nz".
                QTest::addRow("%s after %d, before %d", piece.name, before, after)
                    << QByteArray(before, 'a') + piece.bytes + QByteArray(after, 'z')
                    << QString(before, u'a') + piece.text + QString(after, u'z') << piece.format;
            }
        }
    }
}

void DocumentCodecTest::fastPathBoundaries() {
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(TextFormat, format);

    const StoreDecoded stored = decodeThroughStore(file);
    QCOMPARE(stored.text.toString(), text);
    QCOMPARE(stored.format, format);
    QCOMPARE(encodeThroughStore(stored.text, stored.format, stored.lineEnds), file);
}

// Each file holds 300 pairs of lines plus one. That last line gives 301 against 300, so it alone
// turns a tie into a majority.
void DocumentCodecTest::majorityOfManyLines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<LineEnd>("majority");

    // LF and CRLF lines take turns, and one extra line decides. Lines of every length put the
    // line ends at every offset of the fast paths, where a count that is off by one flips the
    // outcome.
    for (int length : {0, 1, 2, 3, 5, 7, 8, 9, 14, 15, 16, 17, 31, 40}) {
        const QByteArray lf = QByteArray(length, 'x') + '\n';
        const QByteArray crlf = QByteArray(length, 'y') + "\r\n";
        const QByteArray cr = QByteArray(length, 'w') + '\r';
        // The size asked for is an exact multiple of the pair, so repeated() makes exactly 300
        // copies and the counts stay equal.
        const QByteArray pairs = repeated(lf + crlf, 300 * (lf + crlf).size());
        QTest::addRow("lines of %d, one more crlf", length) << pairs + crlf << LineEnd::CRLF;
        QTest::addRow("lines of %d, one more lf", length) << pairs + lf << LineEnd::LF;
        // CR loses every tie, so this row passes only if the one extra CR is really counted. With
        // length 0 a pair is "\r\r\n", a lone CR directly before a CRLF.
        QTest::addRow("lines of %d, cr against crlf", length)
            << repeated(cr + crlf, 300 * (cr + crlf).size()) + cr << LineEnd::CR;
    }
}

// Saves the same decoded file twice: without the record all lines must take the majority form,
// with it the alternating line ends must come back.
void DocumentCodecTest::majorityOfManyLines() {
    QFETCH(QByteArray, file);
    QFETCH(LineEnd, majority);

    const StoreDecoded stored = decodeThroughStore(file);
    QCOMPARE(stored.format, format(Encoding::Utf8, majority));
    const QByteArray lineEnd = majority == LineEnd::LF     ? "\n"
                               : majority == LineEnd::CRLF ? "\r\n"
                                                           : "\r";
    QByteArray expected = file;
    // The order matters: CRLF must be folded first, since replacing the lone CR first would turn
    // each CRLF into two line ends. Only when all are "\n" can they be changed to the main form.
    expected.replace("\r\n", "\n").replace('\r', '\n').replace("\n", lineEnd);
    QCOMPARE(encodeThroughStore(stored.text, stored.format), expected);
    QCOMPARE(encodeThroughStore(stored.text, stored.format, stored.lineEnds), file);
}

// The used column differs from requested where the encoder has to change the format, either
// because a character has no byte in the encoding or because the file would not open as the same
// text.
void DocumentCodecTest::edited_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextFormat>("requested");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<TextFormat>("used");
    QTest::addColumn<QString>("reopened");  // the text the saved file opens as

    // When reopened is left out it is a null string, and the saved file must open as the text
    // given. Rows whose text changes on the way, through pasted CRs or lone surrogates, name the
    // outcome.
    const auto row = [](const char* name, const QString& text, const TextFormat& requested,
                        const QByteArray& written, const TextFormat& used,
                        const QString& reopened = QString()) {
        QTest::newRow(name) << text << requested << written << used
                            << (reopened.isNull() ? text : reopened);
    };
    const TextFormat utf8 = format(Encoding::Utf8);
    const TextFormat latin1 = format(Encoding::Latin1);
    const TextFormat cp1252 = format(Encoding::Windows1252);

    row("euro typed into latin-1", QStringLiteral(u"café €\n"), latin1,
        "caf\xC3\xA9 \xE2\x82\xAC\n", utf8);
    row("euro typed into windows-1252", QStringLiteral(u"café €\n"), cp1252, "caf\xE9 \x80\n",
        cp1252);
    row("quotes typed into latin-1", QStringLiteral(u"“a”"), latin1,
        "\xE2\x80\x9C"
        "a\xE2\x80\x9D",
        utf8);
    row("japanese typed into windows-1252", QStringLiteral(u"日本"), cp1252,
        "\xE6\x97\xA5\xE6\x9C\xAC", utf8);
    // Falling back to UTF-8 replaces only the encoding. The requested CRLF still applies, so "\n"
    // is written as 0D 0A.
    row("latin-1 fallback keeps the line end", QStringLiteral(u"€\n"),
        format(Encoding::Latin1, LineEnd::CRLF), "\xE2\x82\xAC\r\n",
        format(Encoding::Utf8, LineEnd::CRLF));
    // These bytes would open as UTF-8, yet Latin-1 is kept, because the text reads the same either
    // way. What counts is the reopened text, not the encoding it is detected as.
    row("ascii stays latin-1", QStringLiteral(u"plain\n"), latin1, "plain\n", latin1);
    // A CR or CRLF in the text, inside runs of two-byte characters, is a line end of the main
    // form.
    const QString ef = QString(9, QChar(0x444));
    // The CR stands at unit 9 of the text with ten characters after it, so it is met in the middle
    // of a run whose characters each take two UTF-8 bytes.
    const QString zhe = QString(10, QChar(0x416));
    const QByteArray efBytes = ef.toUtf8();
    const QByteArray zheBytes = zhe.toUtf8();
    row("CR among Cyrillic", ef + u'\r' + zhe, utf8, efBytes + '\n' + zheBytes, utf8,
        ef + u'\n' + zhe);
    row("CRLF among Cyrillic, CRLF file", ef + QStringLiteral("\r\n") + zhe,
        format(Encoding::Utf8, LineEnd::CRLF), efBytes + "\r\n" + zheBytes,
        format(Encoding::Utf8, LineEnd::CRLF), ef + u'\n' + zhe);
    // Byte 0x81 marks the file as Latin-1 when it is opened again, so 0x93 comes back as U+0093
    // and no fallback is needed.
    row("latin-1 with an undefined 1252 byte stays latin-1", QStringLiteral(u"\u0081\u0093"),
        latin1, "\x81\x93", latin1);
    // Single-byte output that would open as something else is written as UTF-8.
    row("C1 control has no windows-1252 byte", QStringLiteral(u"a\u0085"), cp1252, "a\xC2\x85",
        utf8);
    // Latin-1 could hold this text as 93 78 94, but nothing in those bytes is undefined in
    // Windows-1252, so they would open as an x in curly quotes. Compare the row with U+0081 above.
    row("latin-1 C1 controls that would open as windows-1252", QStringLiteral(u"\u0093x\u0094"),
        latin1, "\xC2\x93x\xC2\x94", utf8);
    // In Windows-1252 these two letters are C3 A9, which is valid UTF-8 for é, so the saved file
    // would open as another text.
    row("windows-1252 text that would open as utf-8", QStringLiteral(u"Ã©"), cp1252,
        "\xC3\x83\xC2\xA9", utf8);
    // As Latin-1 this would be FF FE 41 00, a little-endian mark followed by the letter A.
    row("latin-1 text that would open as utf-16", text(u"ÿþA\0"), latin1,
        bytes("\xC3\xBF\xC3\xBE"
              "A\0"),
        utf8);
    // Three bytes cannot be UTF-16, so FF FE 41 opens byte by byte with the right letters and
    // Latin-1 can stay.
    row("latin-1 text that only looks like utf-16", QStringLiteral(u"ÿþA"), latin1,
        "\xFF\xFE"
        "A",
        latin1);

    row("line typed into a crlf file", QStringLiteral(u"first\nnew line\n"),
        format(Encoding::Utf8, LineEnd::CRLF), "first\r\nnew line\r\n",
        format(Encoding::Utf8, LineEnd::CRLF));
    row("line typed into a cr file", QStringLiteral(u"a\nb"), format(Encoding::Utf8, LineEnd::CR),
        "a\rb", format(Encoding::Utf8, LineEnd::CR));
    // The text holds a CRLF, a CR and an LF. Each counts as one line end and is written in the
    // main form, so the file opens with three plain newlines.
    row("pasted crlf and cr become the file's form", QStringLiteral(u"a\r\nb\rc\n"), utf8,
        "a\nb\nc\n", utf8, QStringLiteral(u"a\nb\nc\n"));
    row("long pasted lines with crlf and cr",
        QStringLiteral(u"0123456789abcdef\r\n0123456789abcdef\r0123456789abcdef\n"), utf8,
        "0123456789abcdef\n0123456789abcdef\n0123456789abcdef\n", utf8,
        QStringLiteral(u"0123456789abcdef\n0123456789abcdef\n0123456789abcdef\n"));
    // Writing the CR as a character and then turning "\n" into CRLF would give "\r\r\n"; the pair
    // has to be taken as one line end.
    row("pasted crlf in a crlf file is not doubled", QStringLiteral(u"a\r\nb"),
        format(Encoding::Utf8, LineEnd::CRLF), "a\r\nb", format(Encoding::Utf8, LineEnd::CRLF),
        QStringLiteral(u"a\nb"));

    row("utf-8 code points of each length", QStringLiteral(u"\u007F\u0080\u07FF\u0800\uFFFF😀"),
        utf8, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x9F\x98\x80", utf8);
    row("utf-8 BOM kept", QStringLiteral(u"a"), format(Encoding::Utf8, true),
        "\xEF\xBB\xBF"
        "a",
        format(Encoding::Utf8, true));
    row("empty text with a BOM", QString(), format(Encoding::Utf8, true), "\xEF\xBB\xBF",
        format(Encoding::Utf8, true));
    // Without an extra mark, the character's own bytes would be taken for the mark on opening and
    // vanish from the text. So the used format has the BOM flag although none was requested.
    row("leading U+FEFF gets a BOM before it", QStringLiteral(u"\uFEFFa"), utf8,
        "\xEF\xBB\xBF\xEF\xBB\xBF"
        "a",
        format(Encoding::Utf8, true));
    // A single-byte encoding has no byte order mark, so the flag is cleared in the used format and
    // only the letter is written.
    row("BOM dropped for a single-byte encoding", QStringLiteral(u"é"),
        format(Encoding::Latin1, true), "\xE9", latin1);
    row("utf-16be emoji", QStringLiteral(u"😀\n"), format(Encoding::Utf16BE, true),
        bytes("\xFE\xFF\xD8\x3D\xDE\x00\0\n"), format(Encoding::Utf16BE, true));
    row("utf-16le crlf", QStringLiteral(u"a\n"), format(Encoding::Utf16LE, true, LineEnd::CRLF),
        bytes("\xFF\xFE"
              "a\0\r\0\n\0"),
        format(Encoding::Utf16LE, true, LineEnd::CRLF));
    // Bytes 61 00 without a mark would open as UTF-8, an "a" followed by a NUL, so the mark is
    // written even when the format doesn't ask for it.
    row("utf-16 always gets its BOM", QStringLiteral(u"a"), format(Encoding::Utf16LE),
        bytes("\xFF\xFE"
              "a\0"),
        format(Encoding::Utf16LE, true));
    row("empty utf-16", QString(), format(Encoding::Utf16BE, true), "\xFE\xFF",
        format(Encoding::Utf16BE, true));

    // A surrogate without its partner has no valid encoding, so U+FFFD is written in its place: EF
    // BF BD in UTF-8, FD FF in little-endian UTF-16. Latin-1 has no byte for U+FFFD, hence the
    // fallback to UTF-8 in the last row.
    const QString loneHigh = QStringLiteral(u"a") + QChar(0xD800) + QStringLiteral(u"b");
    const QString loneLow = QStringLiteral(u"a") + QChar(0xDC00);
    const QString replaced = QStringLiteral(u"a\uFFFDb");
    row("lone surrogate in utf-8", loneHigh, utf8,
        "a\xEF\xBF\xBD"
        "b",
        utf8, replaced);
    row("lone surrogate in utf-16le", loneLow, format(Encoding::Utf16LE, true),
        bytes("\xFF\xFE"
              "a\0\xFD\xFF"),
        format(Encoding::Utf16LE, true), QStringLiteral(u"a\uFFFD"));
    row("lone surrogate in latin-1", loneHigh, latin1,
        "a\xEF\xBF\xBD"
        "b",
        utf8, replaced);
}

// Checks the bytes, then the format reported, then opens the written bytes again, so a fallback is
// held to its purpose and not just to the expected output.
void DocumentCodecTest::edited() {
    QFETCH(QString, text);
    QFETCH(TextFormat, requested);
    QFETCH(QByteArray, written);
    QFETCH(TextFormat, used);
    QFETCH(QString, reopened);

    // An edited text has no record of its own line ends: every line takes the main form.
    TextFormat actuallyUsed;
    QCOMPARE(encodeThroughStore(store::Text::fromString(text), requested, store::LineEndRecord(),
                                &actuallyUsed),
             written);
    QCOMPARE(actuallyUsed, used);

    QCOMPARE(decodeThroughStore(written).text.toString(), reopened);
}

namespace {

// Random files of one kind. Bytes are drawn mostly from those that decide encodings and line
// ends, so a few thousand files reach the cases a uniform draw would almost never produce.
class FileGenerator {
public:
    // All choices are drawn from this one generator, so running the same kind and seed again draws
    // the same files.
    FileGenerator(int kind, quint32 seed) : m_kind(kind), m_random(seed) {}

    // The case numbers are the indexes of kFileKinds, and the last kind is served by default. Each
    // call moves the random state on, so file i can be had again only by drawing the i files
    // before it.
    QByteArray next() {
        switch (m_kind) {
            case 0:
                return randomBytes(int(m_random.bounded(48)));
            case 1:
                return bomLike() + randomBytes(int(m_random.bounded(40)));
            case 2:
                return invalidUtf8();
            case 3:
                return utf16WithFaults();
            default:
                return mixedLineEnds();
        }
    }

private:
    // The table holds CR and LF, the bytes of the three byte order marks, lead and continuation
    // bytes of UTF-8, high bytes of surrogates and some values that Windows-1252 leaves undefined.
    uchar special() {
        static const uchar bytes[] = {'\r', '\n', 'a',  0x00, 0x80, 0x81, 0x85, 0x93,
                                      0x9D, 0xA0, 0xBF, 0xC2, 0xC3, 0xE2, 0xED, 0xEF,
                                      0xF0, 0xF4, 0xFE, 0xFF, 0xD8, 0xDC, 0xBB, 0x3D};
        return bytes[m_random.bounded(int(sizeof bytes))];
    }

    QByteArray randomBytes(int length) {
        QByteArray result;
        for (int i = 0; i < length; ++i) {
            // One byte in three is drawn from all 256 values and the rest from special(), so no
            // value is ruled out.
            result += char(m_random.bounded(3) == 0 ? uchar(m_random.bounded(256)) : special());
        }
        return result;
    }

    QByteArray bomLike() {
        // Besides whole marks, the list has a UTF-8 mark cut to two bytes and a single 0xFF. The
        // random bytes that follow may or may not complete them.
        static const char* const starts[] = {"\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF",
                                             "\xEF\xBB", "\xFF",     "\xFE\xFF\x00"};
        return QByteArray(starts[m_random.bounded(int(std::size(starts)))]);
    }

    QByteArray lineEnd() {
        static const char* const ends[] = {"\n", "\r\n", "\r"};
        return ends[m_random.bounded(3)];
    }

    // Builds one to thirty pieces, of which exactly one is malformed. The valid pieces start with
    // ASCII or a lead byte, so none of them can complete a fault that is cut short, and the file
    // stays invalid wherever the fault falls.
    QByteArray invalidUtf8() {
        static const char* const valid[] = {
            "a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n", "\r\n", "\r"};
        static const char* const faults[] = {
            "\x80",     "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
            "\xE2\x82", "\xFF",     "\xC3"};
        QByteArray result;
        const int pieces = int(m_random.bounded(30));
        // The loop runs over pieces + 1 places, and the fault may take any of them. With pieces =
        // 0 the file is the fault alone.
        const int fault = int(m_random.bounded(pieces + 1));
        for (int i = 0; i <= pieces; ++i) {
            result += i == fault ? faults[m_random.bounded(int(std::size(faults)))]
                                 : valid[m_random.bounded(int(std::size(valid)))];
        }
        return result;
    }

    // Writes a mark and up to 19 units in the same byte order. Units are drawn independently, so
    // D83D may be followed by DE00 or DC00 and form a pair, or either half may stand alone and
    // make the file unfit for UTF-16.
    QByteArray utf16WithFaults() {
        const bool bigEndian = m_random.bounded(2) == 0;
        QByteArray result = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        static const char16_t units[] = {u'a', u'\n', u'\r', 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0xDC00};
        const int count = int(m_random.bounded(20));
        for (int i = 0; i < count; ++i) {
            const char16_t unit = units[m_random.bounded(int(std::size(units)))];
            // The first byte is the high one in big-endian order and the low one otherwise: 0x4E2D
            // gives 4E 2D or 2D 4E.
            result += char(bigEndian ? unit >> 8 : unit & 0xFF);
            result += char(bigEndian ? unit & 0xFF : unit >> 8);
        }
        if (m_random.bounded(4) == 0) {
            result += 'x';  // odd length
        }
        return result;
    }

    // The words decide the encoding and the ends the line-end record. One word holds 0x93 and
    // 0x94, which are not valid UTF-8, and the empty word gives empty lines. With no lines, no
    // mark and no last word the file is empty.
    QByteArray mixedLineEnds() {
        static const char* const words[] = {"a",         "word", "\xC3\xA9",
                                            "\x93q\x94", "",     "\xE2\x82\xAC"};
        QByteArray result = m_random.bounded(5) == 0 ? bomLike() : QByteArray();
        const int lines = int(m_random.bounded(12));
        for (int i = 0; i < lines; ++i) {
            result += words[m_random.bounded(int(std::size(words)))];
            result += lineEnd();
        }
        // Half of the files end in text without a terminator, so the last line has no line end to
        // record.
        if (m_random.bounded(2) == 0) {
            result += "last";
        }
        return result;
    }

    int m_kind;
    // Carries on from file to file and is not seeded again in between.
    QRandomGenerator m_random;
};

// Must keep the order of the cases in FileGenerator::next(). Its size also sets how many kinds
// randomFilesThroughStore_data() makes rows for, so a name added without a case would run
// mixedLineEnds().
const char* const kFileKinds[] = {"random bytes", "BOM-like starts", "invalid UTF-8",
                                  "UTF-16 with lone surrogates and odd lengths",
                                  "every line-end mix"};

}  // namespace

// Each row is a set of pieces from which whole files are drawn. A row without strays expects UTF-8
// and the text Qt decodes; a row with strays expects that UTF-8 is refused.
void DocumentCodecTest::twoByteScriptsDecodeAsQtDoes_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QByteArrayList>("strays");  // malformed bytes, one per file if any
    const QStringList cyrillic = {
        u"\u0444"_qs, u"\u0416"_qs, u"\u044F"_qs, u"\u0451"_qs, u"\u0444\u0435\u0435\u0442"_qs,
        u" "_qs,      u"."_qs,      u"\n"_qs};
    QTest::newRow("Cyrillic words and spaces") << cyrillic << QByteArrayList();
    // U+0080 and U+07FF are the first and last characters of the two-byte range.
    QTest::newRow("Greek, Hebrew and Arabic with digits")
        << QStringList{u"\u03A9"_qs, u"\u03C2"_qs, u"\u05E9"_qs, u"\u0639"_qs, u"\u07FF"_qs,
                       u"\u0080"_qs, u"1"_qs,      u" "_qs,      u"\n"_qs}
        << QByteArrayList();
    QTest::newRow("with Latin-1 letters and longer sequences")
        << QStringList{u"\u00E9"_qs, u"\u00DF"_qs, u"\u20AC"_qs, u"\u65E5"_qs, u"\U0001F600"_qs,
                       u"a"_qs,      u" "_qs,      u"\n"_qs,     u"\u0444"_qs, u"\u0416"_qs}
        << QByteArrayList();
    QTest::newRow("with CR and CRLF line ends")
        << QStringList{u"\u0444"_qs, u"\u0416"_qs, u" "_qs, u"\r\n"_qs, u"\r"_qs, u"\n"_qs}
        << QByteArrayList();
    // Long LF lines between the others: each CR line's number counts the LF lines before it.
    QStringList longLines;
    // Makes 24 pieces of text to the four line ends added below, so about one draw in seven ends a
    // line and one in fourteen is a CR or CRLF.
    for (int k = 0; k < 8; ++k) {
        longLines << u"\u0444\u0435\u0435\u0442"_qs << u"\u0416"_qs << u" "_qs;
    }
    longLines << u"\n"_qs << u"\n"_qs << u"\r"_qs << u"\r\n"_qs;
    QTest::newRow("with a CR line now and then") << longLines << QByteArrayList();
    // U+0800 and U+FFFF bound the three-byte range, U+0FFF is the last character with lead byte
    // E0, and U+D7FF is the last one before the surrogates. The second byte has special limits
    // after E0 and ED.
    const QStringList cjk = {u"\u65E5\u672C\u8A9E"_qs,
                             u"\u3002"_qs,
                             u"\u0800"_qs,
                             u"\uD7FF"_qs,
                             u"\uFFFF"_qs,
                             u"\u0FFF"_qs,
                             u"\u0444"_qs,
                             u" "_qs,
                             u"\n"_qs};
    QTest::newRow("CJK and the edges of the three-byte range") << cjk << QByteArrayList();
    QTest::newRow("CJK with a malformed sequence")
        << cjk << QByteArrayList{"\xE0\x9F\xBF", "\xED\xA0\x80",     "\xE4\xB8", "\xEF\xBF",
                                 "\xE4\x41",     "\xE4\xB8\xC3\xA9", "\xBF"};
    QTest::newRow("with a malformed sequence")
        << cyrillic << QByteArrayList{"\xC3", "\x80",     "\xC0\xAF",     "\xC1\x81",
                                      "\xDF", "\xD0\xD0", "\xE0\x80\x80", "\xF8"};
}

// Draws 2000 files per row from one fixed seed and decodes each in pieces and whole. The message
// prints the file in hex, so a failing one can be turned into a fixed row.
void DocumentCodecTest::twoByteScriptsDecodeAsQtDoes() {
    QFETCH(QStringList, pieces);
    QFETCH(QByteArrayList, strays);
    QRandomGenerator random(4711);
    for (int i = 0; i < 2000; ++i) {
        QString text;
        const int count = random.bounded(120);
        for (int k = 0; k < count; ++k) {
            text += pieces[random.bounded(int(pieces.size()))];
        }
        QByteArray file = text.toUtf8();
        if (!strays.isEmpty()) {
            // At a character boundary, so the rest stays well-formed.
            qsizetype at = random.bounded(int(file.size()) + 1);
            // Moves past continuation bytes, 10xxxxxx in binary, to the start of the next
            // character or to the end of the file, where the insert simply appends.
            while (at < file.size() && (uchar(file[at]) & 0xC0) == 0x80) {
                ++at;
            }
            file.insert(at, strays[random.bounded(int(strays.size()))]);
        }
        const StoreDecoded stored = decodeThroughStore(file, quint32(i));
        const QString shown = stored.text.toString();
        // Read whole, the blocks meet what the small pieces kept from them.
        const StoreDecoded whole = decodeThroughStore(file, 0);
        if (whole.text.toString() != shown || whole.format != stored.format) {
            QFAIL(qPrintable(u"file %1: %2 decoded whole as %3"_qs.arg(i).arg(
                QString::fromLatin1(file.toHex(' ')), whole.text.toString())));
        }
        if (strays.isEmpty()) {
            QString expected = QString::fromUtf8(file);
            // The store's text has only "\n", so Qt's result needs the same folding before it can
            // be compared. CRLF goes first so that it doesn't become two newlines.
            expected.replace(u"\r\n"_qs, u"\n"_qs).replace(u'\r', u'\n');
            if (stored.format.encoding != Encoding::Utf8 || shown != expected) {
                QFAIL(qPrintable(u"file %1: %2 decoded as %3"_qs.arg(i).arg(
                    QString::fromLatin1(file.toHex(' ')), shown)));
            }
        } else if (stored.format.encoding == Encoding::Utf8) {
            QFAIL(qPrintable(u"file %1: %2 taken for UTF-8"_qs.arg(i).arg(
                QString::fromLatin1(file.toHex(' ')))));
        }
        // Holds for malformed files as well: read in a single-byte encoding, they must still come
        // back byte for byte.
        if (encodeThroughStore(stored.text, stored.format, stored.lineEnds) != file) {
            QFAIL(qPrintable(
                u"file %1: %2 not saved back"_qs.arg(i).arg(QString::fromLatin1(file.toHex(' ')))));
        }
    }
}

void DocumentCodecTest::sequenceAtEveryOffsetDecodesAsQtDoes_data() {
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<bool>("wellFormed");
    // The sequences marked false must keep the whole file from being taken for UTF-8. Several sit
    // right next to a valid row: ED 9F BF is the last character before the surrogates and ED A0 80
    // the first surrogate.
    const struct {
        const char* name;
        QByteArray bytes;
        bool wellFormed;
    } rows[] = {
        {"4-byte", "\xF0\x9F\x98\x80", true},
        {"CR", "\r", true},
        {"CRLF", "\r\n", true},
        {"LF", "\n", true},
        {"ASCII run", QByteArray(40, 'a'), true},
        {"lowest two-byte", "\xC2\x80", true},
        {"lowest three-byte", "\xE0\xA0\x80", true},
        {"below the surrogates", "\xED\x9F\xBF", true},
        {"highest three-byte", "\xEF\xBF\xBF", true},
        {"overlong three-byte", "\xE0\x9F\xBF", false},
        {"lowest surrogate", "\xED\xA0\x80", false},
        {"highest surrogate", "\xED\xBF\xBF", false},
        {"overlong two-byte", "\xC1\x81", false},
        {"stray continuation", "\x80", false},
        {"two-byte lead alone", "\xD0", false},
        {"three-byte lead cut short", "\xE4\xB8", false},
        {"three-byte lead before ASCII", "\xE4\xB8\x41", false},
        {"lead of five", "\xF8", false},
    };
    for (const auto& row : rows) {
        QTest::newRow(row.name) << row.bytes << row.wellFormed;
    }
}

// Tries 100 offsets with eight random backgrounds each, 800 files per row, read whole so that no
// cut between reads hides a place from the wide blocks.
void DocumentCodecTest::sequenceAtEveryOffsetDecodesAsQtDoes() {
    QFETCH(QByteArray, sequence);
    QFETCH(bool, wellFormed);
    const QStringList pieces = {u"\u0444"_qs, u"\u0416"_qs, u"\u07FF"_qs, u"\u65E5"_qs,
                                u"\u3001"_qs, u"\uFFFF"_qs, u" "_qs,      u"\n"_qs};
    QRandomGenerator random(815);
    for (int offset = 0; offset < 100; ++offset) {
        for (int round = 0; round < 8; ++round) {
            QString background;
            // The offset plus 120 bytes guarantees that the skip below stays inside the file and
            // that well over a hundred bytes follow the sequence.
            while (background.toUtf8().size() < offset + 120) {
                background += pieces[random.bounded(int(pieces.size()))];
            }
            QByteArray file = background.toUtf8();
            qsizetype at = offset;
            // Goes on to a character boundary, at most two bytes further, as the longest
            // background characters have three bytes. Inserting inside a character would make even
            // a well-formed sequence fail.
            while ((uchar(file[at]) & 0xC0) == 0x80) {
                ++at;
            }
            file.insert(at, sequence);
            const StoreDecoded stored = decodeThroughStore(file, 0);
            if (!wellFormed) {
                if (stored.format.encoding == Encoding::Utf8) {
                    QFAIL(qPrintable(
                        u"%1 taken for UTF-8"_qs.arg(QString::fromLatin1(file.toHex(' ')))));
                }
                // There is no Qt text to compare with for a malformed file; that it was not taken
                // for UTF-8 is all this test asks.
                continue;
            }
            // Taken from the finished file and not from the pieces, since an inserted CR may land
            // before a "\n" of the background and form a CRLF with it.
            QString expected = QString::fromUtf8(file);
            expected.replace(u"\r\n"_qs, u"\n"_qs).replace(u'\r', u'\n');
            const QString shown = stored.text.toString();
            if (stored.format.encoding != Encoding::Utf8 || shown != expected ||
                encodeThroughStore(stored.text, stored.format, stored.lineEnds) != file) {
                QFAIL(qPrintable(
                    u"%1 decoded as %2"_qs.arg(QString::fromLatin1(file.toHex(' ')), shown)));
            }
        }
    }
}

// Makes ten rows, each kind with default and small leaves. The seeds run from 1000 to 1009 without
// repeats; kind 3 with small leaves gets 1000 + 6 + 1 = 1007.
void DocumentCodecTest::randomFilesThroughStore_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("smallLeaves");
    QTest::addColumn<quint32>("seed");
    for (int kind = 0; kind < int(std::size(kFileKinds)); ++kind) {
        for (bool small : {false, true}) {
            const quint32 seed = 1000u + quint32(kind) * 2u + (small ? 1u : 0u);
            QTest::addRow("%s, %s leaves, seed %u", kFileKinds[kind], small ? "small" : "default",
                          seed)
                << kind << small << seed;
        }
    }
}

void DocumentCodecTest::randomFilesThroughStore() {
    QFETCH(int, kind);
    QFETCH(bool, smallLeaves);
    QFETCH(quint32, seed);
    // The limits set below are global and reach every text built after them. The guard is declared
    // before the change and lives until the function returns, also when QFAIL leaves it early.
    LimitsGuard guard;
    if (smallLeaves) {
        // Leaves of a few units put span seams between CR and LF and inside surrogate pairs.
        store::detail::limits = {4, 2, 6, 2};
    }
    FileGenerator generator(kind, seed);
    for (int i = 0; i < 3000; ++i) {
        const QByteArray file = generator.next();
        // Each file gets its own cuts. The seeds here start at 1000, so none is the 0 that stands
        // for reading whole.
        const StoreDecoded stored = decodeThroughStore(file, seed + quint32(i));
        // Read whole, the file must decode as it does in pieces.
        const StoreDecoded whole = decodeThroughStore(file, 0);
        const QByteArray saved = encodeThroughStore(stored.text, stored.format, stored.lineEnds);
        // Piecewise and whole reading must agree on both text and format, since the same text
        // could be reached by way of different encodings. The saved bytes must equal the file
        // whatever was detected.
        if (stored.text.toString() != whole.text.toString() || stored.format != whole.format ||
            saved != file) {
            QFAIL(
                qPrintable(QStringLiteral("file %1 of seed %2: %3 opened as %4 (%5), saved as %6")
                               .arg(i)
                               .arg(seed)
                               .arg(QString::fromLatin1(file.toHex(' ')),
                                    QString::fromLatin1(toString(stored.format)),
                                    QString::fromLatin1(stored.text.toString().toUtf8().toHex(' ')),
                                    QString::fromLatin1(saved.toHex(' ')))));
        }
    }
}

// Wide pieces contain characters past U+00FF, narrow ones stay within Latin-1. U+0100 and U+00FF
// are the two sides of that border.
void DocumentCodecTest::longTextsDecodeAsQtDoes_data() {
    QTest::addColumn<QStringList>("wide");
    QTest::addColumn<QStringList>("narrow");
    QTest::addColumn<bool>("smallLeaves");
    const QStringList cyrillicAndCjk = {u"\u0444\u0435\u0435\u0442"_qs,
                                        u"\u0416"_qs,
                                        u"\u65E5\u672C\u8A9E"_qs,
                                        u"\u3002"_qs,
                                        u"\u0100"_qs,
                                        u"\uFFFF"_qs,
                                        u" "_qs,
                                        u", "_qs,
                                        u"\n"_qs};
    const QStringList latin1 = {
        u"\u00E9"_qs, u"\u00FC\u00DF"_qs, u"\u00FF"_qs, u"\u0080"_qs, u"a"_qs, u" "_qs, u"\n"_qs};
    QStringList withLineEnds = cyrillicAndCjk;
    withLineEnds << u"\r\n"_qs << u"\r"_qs << u"\U0001F600"_qs;
    QStringList latin1WithLineEnds = latin1;
    latin1WithLineEnds << u"\r"_qs << u"\r\n"_qs;
    // Runs just short of and past the length the decoder hands to the builder whole.
    const QStringList asciiRuns = {QString(63, u'x'), QString(64, u'y'), QString(300, u'z'),
                                   u"\u00E9"_qs};
    for (bool small : {false, true}) {
        const char* leaves = small ? "small leaves" : "default leaves";
        QTest::addRow("Cyrillic and CJK with Latin-1 stretches, %s", leaves)
            << cyrillicAndCjk << latin1 << small;
        QTest::addRow("with CR lines and four-byte characters, %s", leaves)
            << withLineEnds << latin1WithLineEnds << small;
        QTest::addRow("with long ASCII runs, %s", leaves) << cyrillicAndCjk << asciiRuns << small;
    }
}

// Makes twelve texts of at least 40000 units per row, far longer than the other random files, and
// checks the tree's structure and memory as well as the text.
void DocumentCodecTest::longTextsDecodeAsQtDoes() {
    QFETCH(QStringList, wide);
    QFETCH(QStringList, narrow);
    QFETCH(bool, smallLeaves);
    LimitsGuard guard;
    if (smallLeaves) {
        store::detail::limits = {4, 2, 6, 2};
    }
    QRandomGenerator random(2903);
    for (int i = 0; i < 12; ++i) {
        // Stretches of each kind, the narrow ones of every length around a leaf of their own.
        QString text;
        while (text.size() < 40000) {
            // The length is drawn once, when the loop starts: 0 to 1999 wide pieces, then 0 to 599
            // narrow ones. A stretch can be empty, so two of the same kind may also meet.
            for (int n = int(random.bounded(2000)); n > 0; --n) {
                text += wide[random.bounded(int(wide.size()))];
            }
            for (int n = int(random.bounded(600)); n > 0; --n) {
                text += narrow[random.bounded(int(narrow.size()))];
            }
        }
        const QByteArray file = text.toUtf8();
        // Comes from the string the file was made of, so the decoder is checked without another
        // decoder in between.
        QString expected = text;
        expected.replace(u"\r\n"_qs, u"\n"_qs).replace(u'\r', u'\n');
        const StoreDecoded whole = decodeThroughStore(file, 0);
        // The 1 added keeps the seed from being 0 for the first file, which would read it whole a
        // second time.
        const StoreDecoded stored = decodeThroughStore(file, quint32(i + 1));
        // Serves as the yardstick for memory: the decoded text may use at most 21/20 of it, that
        // is 5% more. For a reference of 100000 bytes the bound is 105000. Latin-1 stretches left
        // in wide leaves would show up here though the text is right.
        const store::Text reference = store::Text::fromString(expected);
        for (const StoreDecoded* decoded : {&whole, &stored}) {
            // Only the encoding is fixed; which line end is the main one depends on the random
            // draw.
            QCOMPARE(decoded->format.encoding, Encoding::Utf8);
            QVERIFY2(decoded->text.toString() == expected, qPrintable(u"file %1"_qs.arg(i)));
            QCOMPARE(decoded->text.checkTree(), QString());
            QCOMPARE(encodeThroughStore(decoded->text, decoded->format, decoded->lineEnds), file);
            // The same leaves, narrow and wide, as the text built from a string gets.
            QVERIFY2(decoded->text.memoryUsage() <= reference.memoryUsage() * 21 / 20,
                     qPrintable(u"file %1: %2 bytes, built from a string %3"_qs.arg(i)
                                    .arg(decoded->text.memoryUsage())
                                    .arg(reference.memoryUsage())));
        }
    }
}

// Each row makes one replacement in the decoded text and gives the file expected afterwards.
// Untouched lines keep their own line ends, even where they differ from the main form.
void DocumentCodecTest::lineEndsFollowEdits_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("offset");  // in the text, where every line end is one "\n"
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("unedited utf-16 mark, odd length, mixed line ends") << QByteArray(
                                                                              "\xFF\xFE"
                                                                              "A\r\nB\n")
                                                                       << 0 << 0 << QString()
                                                                       << QByteArray(
                                                                              "\xFF\xFE"
                                                                              "A\r\nB\n");
    // Offset 2 and length 2 remove "b\n", the line that ended in CRLF. If its entry stayed behind,
    // the line c that takes its place would be saved with CRLF.
    QTest::newRow("a deleted crlf line of an lf file takes its entry with it")
        << QByteArray("a\nb\r\nc\nd\n") << 2 << 2 << QString() << QByteArray("a\nc\nd\n");
    // CRLF leads by two to one, so the typed "\n" is written as CRLF, while b keeps its LF
    // although its line number has gone up by one.
    QTest::newRow("a new line takes the main form")
        << QByteArray("a\r\nb\nc\r\n") << 0 << 0 << QStringLiteral(u"x\n")
        << QByteArray("x\r\na\r\nb\nc\r\n");
    QTest::newRow("lines after an edit keep their terminators")
        << QByteArray("a\nb\nc\rd\n") << 0 << 1 << QStringLiteral(u"1\n2")
        << QByteArray("1\n2\nb\nc\rd\n");
    // The deleted newline was the CR after a. The joined line ends where b ended, so it keeps the
    // LF.
    QTest::newRow("joining two lines keeps the second one's terminator")
        << QByteArray("a\rb\nc\n") << 1 << 1 << QString() << QByteArray("ab\nc\n");
    QTest::newRow("lone cr inside a line of an lf file, typed before")
        << QByteArray("one\rtwo\nthree\n") << 0 << 0 << QStringLiteral(u"X")
        << QByteArray("Xone\rtwo\nthree\n");
    // Removes "\nc\n" and puts "-" in its place, so b and d become one line. It ends with d's
    // CRLF, and the LF after f must follow its line from index 5 to index 3.
    QTest::newRow("edit across a stray lf in a crlf file")
        << QByteArray("a\r\nb\r\nc\nd\r\ne\r\nf\n") << 3 << 3 << QStringLiteral(u"-")
        << QByteArray("a\r\nb-d\r\ne\r\nf\n");
    QTest::newRow("edit in a uniform file")
        << QByteArray("a\r\nb\r\n") << 1 << 0 << QStringLiteral(u"\n\n")
        << QByteArray("a\r\n\r\n\r\nb\r\n");
}

// The record is told of an edit only in numbers: the line where it starts, how many line ends went
// and how many came.
void DocumentCodecTest::lineEndsFollowEdits() {
    QFETCH(QByteArray, file);
    QFETCH(int, offset);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    QFETCH(QByteArray, saved);

    StoreDecoded stored = decodeThroughStore(file);
    // The removed text and the line of the offset must be read before the text is replaced, since
    // both refer to the state before the edit.
    const QString removedText = stored.text.mid(offset, removed);
    stored.lineEnds.linesReplaced(stored.text.lineOf(offset), removedText.count(u'\n'),
                                  inserted.count(u'\n'));
    stored.text = stored.text.replaced(offset, removed, inserted);
    QCOMPARE(encodeThroughStore(stored.text, stored.format, stored.lineEnds), saved);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc output is
// included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(DocumentCodecTest)
#include "tst_documentcodec.moc"
