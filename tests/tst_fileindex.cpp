// SPDX-License-Identifier: GPL-3.0-or-later
#include "codec/FileIndex.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "codec/ByteCheck.h"
#include "codec/DocumentCodec.h"
#include "fileio/DescriptorIndex.h"
#include "fileio/FileSnapshot.h"
#include "fileio/FileSource.h"
#include "store/LineEndRecord.h"
#include "store/Text.h"
#include "store/TextBuilder.h"
#include "support/ByteSources.h"

using codec::ByteCheck;
using codec::ByteSource;
using codec::DocumentCodec;
using codec::FileIndex;
using codec::FileIndexOptions;
using codec::FileRange;
using codec::TextFormat;
using fileio::FileSnapshot;
using fileio::FileSource;
using fileio::indexDescriptor;
using Encoding = TextFormat::Encoding;

namespace {

// A descriptor closed at the end of the scope.
struct Fd {
    // Any negative value stands for "no descriptor", so the -1 that a failed fileOf returns can be
    // held here without a close of it.
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    // A copy would close the same number twice, and by the second time it might belong to another
    // open file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A file in memory, read through a descriptor like one on disk.
int fileOf(const QByteArray& bytes) {
    // The file has no path and goes away with its last descriptor. Nothing moves the file offset
    // back after the write, so whoever reads this descriptor must not count on finding it at the
    // start.
    const int fd = ::memfd_create("tst_fileindex", MFD_CLOEXEC);
    // A short write counts as a failure too. Empty input passes: a write of 0 bytes returns 0,
    // which equals the size, and the empty file is a case under test.
    if (fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The yardstick: text, format and line-end record as one decode of the whole file gives them.
// Everything that comes from ranges is held against it.
struct Whole {
    QString text;
    TextFormat format;
    store::LineEndRecord lineEnds;
};

// Goes through DocumentCodec with neither a descriptor nor a FileIndex, so the indexing pass
// cannot influence the result it is compared with.
Whole decodeWhole(const QByteArray& bytes) {
    PiecesSource source(bytes, 0);  // in blocks as large as asked for
    store::Text text;
    Whole whole;
    DocumentCodec::decode(source, text, whole.format, whole.lineEnds);
    whole.text = text.toString();
    return whole;
}

// What the source reads through: the descriptor's file, by its name in /proc.
FileSnapshot snapshotOf(int fd) {
    // Opening by this name works for a memfd as well as for a pipe or /proc/self/mem. The
    // descriptor must still be open at this point, or the name leads nowhere.
    return FileSnapshot::open(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

// Cuts at 400 bytes to keep failure messages readable. A longer file is shown only by its
// beginning.
QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.left(400).toHex(' '));
}

// The two enumerations are printed as their plain numbers, in the order the enumerators are
// declared.
QString describe(const TextFormat& f) {
    return QStringLiteral("encoding %1, mark %2, line end %3")
        .arg(int(f.encoding))
        .arg(f.byteOrderMark)
        .arg(int(f.lineEnd));
}

// Sets both sizes and the path explicitly, so a test using it does not depend on the defaults;
// defaultSizes is the one that does.
FileIndexOptions options(qint64 blockBytes, qint64 rangeBytes, bool vectorised) {
    FileIndexOptions o;
    o.blockBytes = blockBytes;
    o.rangeBytes = rangeBytes;
    o.vectorised = vectorised;
    // With checks on, each range carries a ByteCheck of its bytes, which compareWithWholeDecode
    // works out again from the original bytes.
    o.check = true;
    return o;
}

// Indexes `fd`, which holds `bytes`, and decodes every range through `snapshot` of it: empty
// when everything agrees with the whole-file decode, else what differs.
QString compareWithWholeDecode(int fd, const std::shared_ptr<const FileSnapshot>& snapshot,
                               const QByteArray& bytes, const Whole& whole,
                               const FileIndexOptions& o) {
    // Tail of every message below: the way of cutting and the bytes are enough to run one failing
    // case again.
    const QString where =
        QStringLiteral(" (block %1, range %2, %3) in %4")
            .arg(o.blockBytes)
            .arg(o.rangeBytes)
            .arg(QLatin1StringView(o.vectorised ? "vectorised" : "scalar"), hex(bytes));
    // What is handed out as the pass goes must end as the finished index.
    std::vector<FileRange> soFar;
    // The format as last handed out. It may change during the pass, so only its final state is
    // compared with the index.
    TextFormat looks;
    int again = 0;
    FileIndexOptions watched = o;
    watched.soFar = [&](const TextFormat& format, std::vector<FileRange>&& more, bool anew) {
        // `anew` takes back everything handed out before, so the list is emptied before the new
        // ranges go in. Text that looks like UTF-8 up to an invalid last byte is such a case: its
        // earlier ranges were summarised under the wrong encoding.
        if (anew) {
            soFar.clear();
            ++again;
        }
        looks = format;
        soFar.insert(soFar.end(), more.begin(), more.end());
    };
    FileIndex index;
    if (indexDescriptor(fd, index, watched) != FileIndex::Result::Done)
        return QStringLiteral("not indexed") + where;
    // Only encoding and mark are compared here. The line end is covered further down, where the
    // whole of index.format must equal the format of the whole-file decode.
    if (looks.encoding != index.format.encoding ||
        looks.byteOrderMark != index.format.byteOrderMark)
        return QStringLiteral("looked like %1 at the end").arg(describe(looks)) + where;
    // Compares every field the ranges are used for later: position, summary and check.
    const auto sameRange = [](const FileRange& a, const FileRange& b) {
        return a.begin == b.begin && a.end == b.end && a.summary.length == b.summary.length &&
               a.summary.breaks == b.summary.breaks && a.check == b.check;
    };
    // Given both ends of both lists, std::equal also fails when one is longer, so a range handed
    // out twice or left out is noticed.
    if (!std::equal(soFar.begin(), soFar.end(), index.ranges.begin(), index.ranges.end(),
                    sameRange))
        return QStringLiteral("%1 ranges handed out (%2 times again), %3 indexed")
                   .arg(soFar.size())
                   .arg(again)
                   .arg(index.ranges.size()) +
               where;
    if (index.format != whole.format)
        return QStringLiteral("format %1, not %2")
                   .arg(describe(index.format), describe(whole.format)) +
               where;
    if (index.lineEnds != whole.lineEnds)
        return QStringLiteral("another line-end record") + where;
    // The mark is not part of the text, so the first range must start behind it: at byte 3 in
    // UTF-8, at byte 2 in UTF-16, at 0 without a mark.
    const qint64 mark = !whole.format.byteOrderMark               ? 0
                        : whole.format.encoding == Encoding::Utf8 ? 3
                                                                  : 2;
    // Where the next range has to begin. It moves to the end of each range in turn, so a gap or an
    // overlap shows at once.
    qint64 at = mark;
    // Settled before being moved into the source, since `facts` is empty after that.
    auto facts = std::make_shared<FileSource::FileFacts>();
    facts->settle(index.format.lineEnd, index.lineEnds);
    // Held by a shared pointer because the leaves appended below refer to the source and read
    // through it later.
    const auto shared =
        std::make_shared<FileSource>(snapshot, index.format, index.ranges, 0, std::move(facts));
    const FileSource& source = *shared;
    QString joined;
    store::TextBuilder leaves;
    for (const FileRange& range : index.ranges) {
        // Ranges must follow each other without a gap and hold at least one byte each.
        if (range.begin != at || range.end <= range.begin)
            return QStringLiteral("range %1-%2 after %3").arg(range.begin).arg(range.end).arg(at) +
                   where;
        // Of the range's bytes as they are, however the pass read them, when asked for.
        const quint64 check =
            o.check ? ByteCheck::of(reinterpret_cast<const uchar*>(bytes.constData()) + range.begin,
                                    range.end - range.begin)
                    : 0;
        // With checks off the expected value is 0. That cannot be mistaken for a real check as
        // long as ByteCheck::of does not return 0, which byteCheckTellsBytesApart tests.
        if (range.check != check)
            return QStringLiteral("range %1-%2 checked as other bytes")
                       .arg(range.begin)
                       .arg(range.end) +
                   where;
        at = range.end;
        // A fresh string for each range, because decode appends to what it is given.
        QString units;
        source.decode(range.begin, range.end, units);
        // The summary counts UTF-16 units and breaks of the decoded text, not bytes. A CRLF has
        // become a single '\n' there: the bytes "a\r\nb" are 4 bytes, but 3 units with 1 break.
        if (units.size() != range.summary.length || units.count(u'\n') != range.summary.breaks)
            return QStringLiteral("range %1-%2 decodes to %3 units, %4 breaks against %5, %6")
                       .arg(range.begin)
                       .arg(range.end)
                       .arg(units.size())
                       .arg(units.count(u'\n'))
                       .arg(range.summary.length)
                       .arg(range.summary.breaks) +
                   where;
        // Units of one byte each come straight as such, and only then.
        const bool utf16 = index.format.encoding == Encoding::Utf16LE ||
                           index.format.encoding == Encoding::Utf16BE;
        // Works out independently whether one byte per unit is possible. In UTF-8 only ASCII
        // qualifies: é is U+00E9 but takes two bytes. In windows-1252 the bytes 0x80 to 0x9F
        // mostly stand for characters above U+00FF, such as 0x80 for €, so one of those rules the
        // range out.
        const bool narrow = !utf16 && std::all_of(units.begin(), units.end(), [&](QChar c) {
            return c.unicode() < 0x80 ||
                   (c.unicode() < 0x100 && index.format.encoding == Encoding::Latin1) ||
                   (c.unicode() >= 0xA0 && c.unicode() < 0x100 &&
                    index.format.encoding == Encoding::Windows1252);
        });
        // Exactly as long as the summary says, since a narrow range has one byte for each unit.
        QByteArray narrowUnits(range.summary.length, '\0');
        const bool direct = source.decodeNarrow(range.begin, range.end, narrowUnits.data());
        // Refusing a narrow range is as much an error as accepting another one. The buffer is
        // looked at only when the call reports success.
        if (direct != narrow || (direct && QString::fromLatin1(narrowUnits) != units))
            return QStringLiteral("range %1-%2 %3 as narrow units")
                       .arg(range.begin)
                       .arg(range.end)
                       .arg(QLatin1StringView(!direct  ? "not decoded"
                                              : narrow ? "decoded otherwise"
                                                       : "wrongly decoded")) +
                   where;
        // UTF-8 and UTF-16 come straight as two-byte units, never one past the leaf's room.
        const bool unicode = utf16 || index.format.encoding == Encoding::Utf8;
        // The answer must follow from the encoding alone: yes for UTF-8 and UTF-16, no for the
        // single-byte encodings, whatever the range holds.
        if (source.mayDecodeWide(range.begin, range.end) != unicode)
            return QStringLiteral("range %1-%2 wrongly taken for wide units")
                       .arg(range.begin)
                       .arg(range.end) +
                   where;
        if (unicode) {
            // Room behind the leaf's units, filled with a marker. All 64 markers must still be
            // there afterwards, so a vector loop that stores a full register past the last unit is
            // caught.
            constexpr qsizetype spare = 64;
            constexpr char16_t kUnwritten = 0xFFFE;
            std::vector<char16_t> room(size_t(range.summary.length + spare), kUnwritten);
            // Must come back true exactly when every unit is below 256: true for a range of "é",
            // false as soon as it holds "€".
            bool below256 = false;
            if (!source.decodeWide(range.begin, range.end, room.data(), below256) ||
                QStringView(room.data(), range.summary.length) != units ||
                below256 != std::all_of(units.begin(), units.end(),
                                        [](QChar c) { return c.unicode() < 256; }) ||
                std::count(room.end() - spare, room.end(), kUnwritten) != spare)
                return QStringLiteral("range %1-%2 wrongly decoded as wide units")
                           .arg(range.begin)
                           .arg(range.end) +
                       where;
        }
        // The leaf gets the range's position and summary, not its text, so its characters have to
        // come from the source when the text is read.
        leaves.appendExternal(shared, range.begin, range.end, range.summary);
        joined += units;
    }
    // Emptied before the leaves are read back, so that their text comes from decoding the ranges
    // and not from something kept from an earlier run.
    store::clearDecodedCache();
    if (leaves.finish().toString() != whole.text)
        return QStringLiteral("the leaves of the ranges differ") + where;
    // A file that is empty or holds only a mark has no text to cover, and `at` is then still where
    // it started.
    if (at != qMax<qint64>(mark, bytes.size()))
        return QStringLiteral("ranges end at %1").arg(at) + where;
    // Each range was decoded by itself, so equality here also shows that no character and no CRLF
    // was split between two ranges in a way that changes the text.
    if (joined != whole.text)
        return QStringLiteral("ranges decode to %1, the whole file to %2")
                   .arg(QString::fromLatin1(joined.toUtf8().left(200).toHex(' ')),
                        QString::fromLatin1(whole.text.toUtf8().left(200).toHex(' '))) +
               where;
    // Neighbouring ranges are read as one as well.
    if (!index.ranges.empty()) {
        QString all;
        source.decode(index.ranges.front().begin, index.ranges.back().end, all);
        if (all != whole.text)
            return QStringLiteral("all ranges at once differ") + where;
    }
    // Asked last because the source remembers a failure: one answer covers every decode made
    // above.
    if (source.failed())
        return QStringLiteral("the source failed") + where;
    return QString();
}

// Every way of cutting a small file: blocks and ranges shorter than the vector loops' 64 bytes,
// and longer, each on both paths.
QString compareEveryWay(const QByteArray& bytes) {
    // One descriptor serves all the ways, closed on every return, also when a comparison ends the
    // loops early.
    const Fd fd(fileOf(bytes));
    if (fd.fd < 0)
        return QStringLiteral("no file");
    // Does not depend on block size, range size or path, so one decode serves as the yardstick for
    // all of them.
    const Whole whole = decodeWhole(bytes);
    // One snapshot for every way: opening one per way was most of the suite's time.
    const auto snapshot = std::make_shared<const FileSnapshot>(snapshotOf(fd.fd));
    // 2 paths, 3 block sizes and 4 range sizes make 24 runs for each file. The first difference
    // ends them.
    for (const bool vectorised : {true, false}) {
        // The odd size matters for UTF-16: a block of 37 bytes ends in the middle of a two-byte
        // unit, so the pass has to carry half a unit into the next block.
        for (const qint64 block : {16, 37, 200}) {
            // A size of 1 asks for the shortest ranges there can be. A character of several bytes
            // still has to come out whole when the ranges are joined.
            for (const qint64 range : {1, 7, 64, 300}) {
                const QString error = compareWithWholeDecode(fd.fd, snapshot, bytes, whole,
                                                             options(block, range, vectorised));
                if (!error.isEmpty())
                    return error;
            }
        }
    }
    return QString();
}

// The tests pass these as ints, and matchesWholeDecode_data names them by position, so a new kind
// needs its name at the same place in `kinds`.
enum class Kind {
    Ascii,
    Utf8,
    Utf8WithMark,
    Utf16LE,
    Utf16BE,
    Utf16MarkNotUtf16,
    Windows1252,
    Latin1,
    Binary
};
// Tied by position to `endNames` in the same way.
enum class Ends { None, LF, CRLF, CR, Mixed };

// Writes the mark and then each unit in the byte order asked for: U+20AC becomes 20 AC in big
// endian and AC 20 in little endian. Units are not checked, so a lone surrogate goes through as it
// is.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bytes += char(bigEndian ? u >> 8 : u & 0xFF);
        bytes += char(bigEndian ? u & 0xFF : u >> 8);
    }
    return bytes;
}

// A file of `kind` with line ends of `ends`, at least `size` bytes long.
QByteArray generate(Kind kind, Ends ends, qsizetype size, quint32 seed) {
    // A fixed seed gives the same file on every run, so a failure can be repeated.
    QRandomGenerator random(seed);
    const auto lineEnd = [&]() -> QString {
        switch (ends) {
            case Ends::LF:
                return QStringLiteral("\n");
            case Ends::CRLF:
                return QStringLiteral("\r\n");
            case Ends::CR:
                return QStringLiteral("\r");
            // Pieces can meet: a lone "\r" followed by a "\n" piece reads as one CRLF, which adds
            // to the mix.
            case Ends::Mixed: {
                static const char* const forms[] = {"\n", "\r\n", "\r"};
                return QString::fromLatin1(forms[random.bounded(3)]);
            }
            // Yields an empty piece. The loops below still come to an end, because the other draws
            // add bytes.
            case Ends::None:
                break;
        }
        return QString();
    };
    // Here `ends` is ignored: random bytes contain line ends by chance.
    if (kind == Kind::Binary) {
        QByteArray bytes;
        while (bytes.size() < size)
            bytes += char(random.bounded(256));
        return bytes;
    }
    // Both kinds draw from the same pieces, and the first bytes decide. 0x81 has no character in
    // windows-1252, which leaves latin-1; 0x93 has one but cannot begin a UTF-8 character. No
    // piece contains 0x81, so windows-1252 stays what it is.
    if (kind == Kind::Windows1252 || kind == Kind::Latin1) {
        static const char* const pieces[] = {"\x93", "\x80", "\xE9", "\xFF", "a", "word", " "};
        // Not UTF-8 from its first bytes on.
        QByteArray bytes = kind == Kind::Latin1 ? "\x81" : "\x93q";
        while (bytes.size() < size) {
            bytes += random.bounded(6) == 0 ? lineEnd().toLatin1()
                                            : QByteArray(pieces[random.bounded(7)]);
        }
        return bytes;
    }
    static const char16_t* const wide[] = {u"é", u"€", u"😀", u"ф", u"日本", u"a", u" ", u"word"};
    QString text;
    qsizetype bytes = 0;
    while (bytes < size) {
        QString piece = random.bounded(6) == 0 ? lineEnd()
                        : kind == Kind::Ascii  ? QStringLiteral("word ")
                                               : QString::fromUtf16(wide[random.bounded(8)]);
        // Counts the bytes the piece will take once encoded: 😀 is 4 in UTF-8, and 2 units of 2
        // bytes in UTF-16. The mark is not counted, so a file with one comes out longer by it.
        bytes += kind == Kind::Utf8 || kind == Kind::Utf8WithMark || kind == Kind::Ascii
                     ? piece.toUtf8().size()
                     : 2 * piece.size();
        text += piece;
    }
    switch (kind) {
        case Kind::Utf8WithMark:
            return "\xEF\xBB\xBF" + text.toUtf8();
        case Kind::Utf16LE:
        case Kind::Utf16BE:
            return utf16(text, kind == Kind::Utf16BE);
        // With 80 units the surrogate goes in at 70, so most of the file passes for UTF-16 first.
        // Should it land inside a pair, as in D83D DC00 DE00, it pairs with the high half and
        // leaves the old low half alone, so the text is invalid either way.
        case Kind::Utf16MarkNotUtf16: {
            // A lone surrogate near the end.
            text.insert(text.size() - text.size() / 8, QChar(0xDC00));
            return utf16(text, false);
        }
        default:
            return text.toUtf8();
    }
}

// What decodeWhole must find for a generated file. A UTF-16 mark followed by text that is not
// valid UTF-16 counts as windows-1252, mark bytes included.
Encoding encodingOf(Kind kind) {
    switch (kind) {
        case Kind::Utf16LE:
            return Encoding::Utf16LE;
        case Kind::Utf16BE:
            return Encoding::Utf16BE;
        case Kind::Windows1252:
        case Kind::Utf16MarkNotUtf16:
            return Encoding::Windows1252;
        case Kind::Latin1:
        case Kind::Binary:
            return Encoding::Latin1;
        default:
            return Encoding::Utf8;
    }
}

}  // namespace

// Qt Test runs each slot once for every row of the `_data` slot of the same name. QFETCH finds the
// values by column name, so the names and types must agree between the two.
class FileIndexTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Files of every encoding and line-end mix, cut into ranges in every way, against the
    // whole-file decode.
    void matchesWholeDecode_data();
    void matchesWholeDecode();
    // One sequence at every offset of a small file, so it meets each edge of a read block, a
    // range and the vector loops.
    void sequenceAtEveryOffset_data();
    void sequenceAtEveryOffset();
    // The defaults, on a file of several blocks and many ranges.
    void defaultSizes_data();
    void defaultSizes();
    // A range that cannot be read, or no longer holds what was indexed, is as long as its
    // summary, all U+FFFD, and the source says so from then on.
    void failedRead_data();
    void failedRead();
    // Reading that fails during indexing itself, unlike failedRead, where the index is finished
    // before anything goes wrong.
    void indexOfWhatCannotBeRead_data();
    void indexOfWhatCannotBeRead();
    // The progress callback sees growing byte counts up to the file's size, and ends the pass by
    // returning false.
    void progressAndStop();
    void byteCheckTellsBytesApart();
};

// Enumerators travel as ints, so the columns need no metatype for Kind and Ends.
void FileIndexTest::matchesWholeDecode_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("ends");
    QTest::addColumn<int>("size");
    const char* const kinds[] = {"ascii",        "utf-8",    "utf-8 with mark",
                                 "utf-16le",     "utf-16be", "utf-16 mark, lone surrogate",
                                 "windows-1252", "latin-1",  "binary"};
    const char* const endNames[] = {"no line ends", "lf", "crlf", "cr", "mixed"};
    for (int kind = 0; kind < int(std::size(kinds)); ++kind) {
        for (int ends = 0; ends < int(std::size(endNames)); ++ends) {
            // generate ignores the line ends for binary files, so further rows would only repeat
            // the first one.
            if (Kind(kind) == Kind::Binary && ends > 0)
                continue;
            // 63, 64 and 65 lie around the vector loops' 64 bytes, 130 leaves a rest after two
            // rounds, and 0 and 1 are the smallest files.
            for (int size : {0, 1, 5, 63, 64, 65, 130, 700}) {
                QTest::addRow("%s, %s, %d bytes", kinds[kind], endNames[ends], size)
                    << kind << ends << size;
            }
        }
    }
}

void FileIndexTest::matchesWholeDecode() {
    QFETCH(int, kind);
    QFETCH(int, ends);
    QFETCH(int, size);
    // All sizes of one combination share a seed: utf-16le with crlf is kind 3 and ends 2, so 302.
    const QByteArray bytes = generate(Kind(kind), Ends(ends), size, quint32(kind * 100 + ends));
    // Makes sure the generator hit the encoding it aimed at; otherwise the comparison could pass
    // without meeting that encoding at all. Binary files are left out, because a few random bytes
    // can turn out valid in several encodings.
    if (size > 1 && Kind(kind) != Kind::Binary)
        QCOMPARE(decodeWhole(bytes).format.encoding, encodingOf(Kind(kind)));
    const QString error = compareEveryWay(bytes);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void FileIndexTest::sequenceAtEveryOffset_data() {
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<QByteArray>("filler");  // what the file is made of around it
    QTest::addColumn<QByteArray>("start");   // the file's first bytes
    // Bytes that contain a zero are given with their length, since a plain literal would end at
    // the first zero. The row with a crlf across a unit holds 41 0D 0A 41, in little endian the
    // letters U+0D41 and U+410A: the bytes of a CRLF are there, but no line end is.
    const struct {
        const char* name;
        QByteArray sequence;
        QByteArray filler;
        QByteArray start;
    } rows[] = {
        {"crlf", "\r\n", "a", ""},
        {"cr", "\r", "a", ""},
        {"cr cr lf", "\r\r\n", "a", ""},
        {"lf", "\n", "a", ""},
        {"nul", QByteArray(1, '\0'), "a", ""},
        {"2-byte utf-8", "\xC3\xA9", "a", ""},
        {"3-byte utf-8", "\xE2\x82\xAC", "a", ""},
        {"4-byte utf-8", "\xF0\x9F\x98\x80", "a", ""},
        {"4-byte utf-8 between 3-byte", "\xF0\x9F\x98\x80", "\xE6\x97\xA5", ""},
        {"crlf between 3-byte", "\r\n", "\xE6\x97\xA5", ""},
        {"cr between 3-byte", "\r", "\xE6\x97\xA5", ""},
        {"2-byte utf-8 below 256 between others", "\xC3\xBF", "\xC3\xA9", ""},
        {"stray continuation byte: windows-1252", "\x80", "\xD1\x84", ""},
        {"lead cut short: windows-1252", "\xE2\x82", "a", ""},
        {"encoded surrogate: windows-1252", "\xED\xA0\x80", "\xD1\x84", ""},
        {"overlong: windows-1252", "\xC0\xAF", "a", ""},
        {"past U+10FFFF: latin-1", "\xF4\x90\x80\x80", "a", ""},
        {"undefined in windows-1252: latin-1", "\x81", "\x93", "\x93"},
        {"second utf-8 mark", "\xEF\xBB\xBF", "a", "\xEF\xBB\xBF"},
        {"invalid behind a utf-8 mark", "\xFF", "a", "\xEF\xBB\xBF"},
        {"utf-16le surrogate pair", QByteArray("\x3D\xD8\x00\xDE", 4), QByteArray("a\0", 2),
         "\xFF\xFE"},
        {"utf-16be surrogate pair", QByteArray("\xD8\x3D\xDE\x00", 4), QByteArray("\0a", 2),
         "\xFE\xFF"},
        {"utf-16le crlf", QByteArray("\r\0\n\0", 4), QByteArray("a\0", 2), "\xFF\xFE"},
        {"utf-16be cr", QByteArray("\0\r", 2), QByteArray("\0a", 2), "\xFE\xFF"},
        {"utf-16le cr between CJK", QByteArray("\r\0", 2), QByteArray("\xE5\x65", 2), "\xFF\xFE"},
        {"utf-16le mark of a unit", QByteArray("\xFF\xFE", 2), QByteArray("a\0", 2), "\xFF\xFE"},
        {"utf-16le bytes of a crlf across a unit", QByteArray("\x41\r\n\x41", 4),
         QByteArray("a\0", 2), "\xFF\xFE"},
        {"utf-16le lone low surrogate: windows-1252", QByteArray("\x00\xDC", 2),
         QByteArray("a\0", 2), "\xFF\xFE"},
        {"utf-16le lone high surrogate: windows-1252", QByteArray("\x00\xD8", 2),
         QByteArray("a\0", 2), "\xFF\xFE"},
        {"utf-16be odd byte: windows-1252", "x", QByteArray("\0a", 2), "\xFE\xFF"},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << row.sequence << row.filler << row.start;
}

void FileIndexTest::sequenceAtEveryOffset() {
    QFETCH(QByteArray, sequence);
    QFETCH(QByteArray, filler);
    QFETCH(QByteArray, start);
    // Two and a half rounds of 64 bytes, so the sequence meets two edges of the vector loops and
    // the rest after them.
    const int length = 160;
    // Steps by whole fillers, so that no filler character or UTF-16 unit is cut: a 3-byte filler
    // gives offsets 0, 3 and so on to 159. A filler must therefore not be empty, or the loop would
    // not move.
    for (int offset = 0; offset <= length; offset += int(filler.size())) {
        QByteArray file = start;
        for (int i = 0; i < offset; i += int(filler.size()))
            file += filler;
        file += sequence;
        // Fills up behind the sequence to 160 bytes after the start. At the last offsets nothing
        // is left to add, so the sequence is also tested as the very end of the file.
        while (file.size() < length + start.size())
            file += filler;
        const QString error = compareEveryWay(file);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

void FileIndexTest::defaultSizes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("ends");
    QTest::newRow("utf-8, mixed line ends") << int(Kind::Utf8) << int(Ends::Mixed);
    // -1 is not a Kind: defaultSizes takes it as UTF-8 text with one invalid byte added at the
    // end.
    QTest::newRow("utf-8 turned windows-1252 by its last bytes") << -1 << int(Ends::CRLF);
    QTest::newRow("utf-16be, crlf") << int(Kind::Utf16BE) << int(Ends::CRLF);
    QTest::newRow("windows-1252, cr") << int(Kind::Windows1252) << int(Ends::CR);
}

void FileIndexTest::defaultSizes() {
    QFETCH(int, kind);
    QFETCH(int, ends);
    // 3 << 20 is 3 MiB, or 3145728 bytes.
    QByteArray bytes = generate(kind < 0 ? Kind::Utf8 : Kind(kind), Ends(ends), 3 << 20, 7);
    // 0xE9 announces a three-byte character, but the file ends there. Everything before it is
    // valid UTF-8, so the verdict changes only once nearly all ranges have been worked out, and
    // they have to be made again.
    if (kind < 0)
        bytes += "\xE9";
    const Fd fd(fileOf(bytes));
    for (const bool vectorised : {true, false}) {
        // Only the path is set; block size, range size and check stay at the defaults of
        // FileIndexOptions.
        FileIndexOptions o;
        o.vectorised = vectorised;
        const QString error =
            compareWithWholeDecode(fd.fd, std::make_shared<const FileSnapshot>(snapshotOf(fd.fd)),
                                   bytes, decodeWhole(bytes), o);
        QVERIFY2(error.isEmpty(), qPrintable(error.left(300)));
    }
}

// What happens between indexing and decoding. The first two change the indexed file itself; the
// other two make the source read from something else, with the index unchanged.
enum class Fault { CutShort, WrittenOver, Pipe, UnreadableMemory };

void FileIndexTest::failedRead_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("file");
    // Written over: the first `from` in the first range becomes `to`, of the same length.
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    // 300 é take 600 bytes, and the rest makes 606: enough for more than one range of 300 bytes.
    const QByteArray utf8 = QString(300, u'é').toUtf8() + "\r\nend\n";
    QTest::newRow("file cut short after indexing")
        << int(Fault::CutShort) << utf8 << QByteArray() << QByteArray();
    // é is two bytes and one unit, "ab" is two bytes and two units, so the range no longer has the
    // length in its summary.
    QTest::newRow("written over with other characters")
        << int(Fault::WrittenOver) << utf8 << QByteArray("é") << QByteArray("ab");
    const QByteArray ascii = QByteArray(300, 'a') + "\r\nend\n";
    // Two units before and two after, all of them ASCII, but the breaks go from 0 to 2.
    QTest::newRow("ascii written over with other breaks")
        << int(Fault::WrittenOver) << ascii << QByteArray("aa") << QByteArray("\n\n");
    QTest::newRow("latin-1 written over with other breaks")
        << int(Fault::WrittenOver) << QByteArray(300, '\xE9') + "\r\n\xE9nd\n"
        << QByteArray("\xE9\xE9") << QByteArray("\n\n");
    QTest::newRow("ascii cut short after indexing")
        << int(Fault::CutShort) << ascii << QByteArray() << QByteArray();
    // 0xFF does not occur in UTF-8 at all.
    QTest::newRow("written over with bytes that are not utf-8")
        << int(Fault::WrittenOver) << utf8 << QByteArray("é") << QByteArray("\xFF\xFF");
    // Characters of every length, so the blocks and the one-at-a-time loop both meet the change.
    const QByteArray mixed = QString(u"é€😀abcd\n"_qs).repeated(60).toUtf8();
    // The three bytes of € are one unit, and "abc" in their place is three.
    QTest::newRow("utf-8 with a 3-byte character written over with 3 ascii: more units")
        << int(Fault::WrittenOver) << mixed << QByteArray("€") << QByteArray("abc");
    // The other way round: "abcd" is four units, 😀 in its four bytes only two, a surrogate pair.
    QTest::newRow("utf-8 with 4 ascii written over with a 4-byte character: fewer units")
        << int(Fault::WrittenOver) << mixed << QByteArray("abcd") << QByteArray("😀");
    // One unit before and one after, since CRLF decodes to a single '\n'; only the count of breaks
    // changes.
    QTest::newRow("utf-8 with a 2-byte character written over with crlf: another break")
        << int(Fault::WrittenOver) << mixed << QByteArray("é") << QByteArray("\r\n");
    // Each line has 20 letters and a CRLF, so 22 units or 44 bytes. 20 lines and the mark make 882
    // bytes.
    const QByteArray utf16Lines = utf16((QString(20, u'ф') + u"\r\n"_qs).repeated(20), false);
    // 44 04 is ф in little endian, and 00 DC a low surrogate with no high one before it.
    QTest::newRow("utf-16 written over with a lone surrogate")
        << int(Fault::WrittenOver) << utf16Lines << QByteArray("\x44\x04")
        << QByteArray("\x00\xDC", 2);
    QTest::newRow("utf-16 with a letter written over with lf: another break")
        << int(Fault::WrittenOver) << utf16Lines << QByteArray("\x44\x04") << QByteArray("\n\0", 2);
    // The CRLF was one unit and one break; "ab" in its place is two units and no break.
    QTest::newRow("utf-16 with a crlf written over with two letters: more units")
        << int(Fault::WrittenOver) << utf16Lines << QByteArray("\r\0\n\0", 4)
        << QByteArray("a\0b\0", 4);
    QTest::newRow("a pipe") << int(Fault::Pipe) << utf8 << QByteArray() << QByteArray();
    QTest::newRow("memory that cannot be read")
        << int(Fault::UnreadableMemory) << utf8 << QByteArray() << QByteArray();
}

void FileIndexTest::failedRead() {
    QFETCH(int, fault);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    const Fd fd(fileOf(file));
    FileIndex index;
    // Ranges long enough for the vector loops.
    QCOMPARE(indexDescriptor(fd.fd, index, options(64, 300, true)), FileIndex::Result::Done);
    // One range is needed for the fault and another one to read afterwards.
    QVERIFY(index.ranges.size() > 1);
    const bool writtenOver = Fault(fault) == Fault::WrittenOver;
    // Cutting the file short must hit the last range, so that those before it keep their bytes.
    // Writing over hits the first, where the replaced bytes are looked for.
    const FileRange faulted = writtenOver ? index.ranges.front() : index.ranges.back();
    const FileRange other = writtenOver ? index.ranges.back() : index.ranges.front();
    int readFrom = fd.fd;
    int pipeEnds[2] = {-1, -1};
    switch (Fault(fault)) {
        case Fault::CutShort:
            // Leaves one byte of the faulted range, so a read there comes back short and not
            // empty.
            QCOMPARE(::ftruncate(fd.fd, faulted.begin + 1), 0);
            break;
        case Fault::WrittenOver: {
            // The same length keeps every later byte in place, so the other ranges still match the
            // index.
            QCOMPARE(from.size(), to.size());
            // The match has to lie wholly inside the faulted range, or the test would damage
            // another one.
            const qsizetype at = file.indexOf(from, faulted.begin);
            QVERIFY(at >= 0 && at + from.size() <= faulted.end);
            QCOMPARE(::pwrite(fd.fd, to.constData(), size_t(to.size()), at), to.size());
            break;
        }
        case Fault::Pipe:
            // The 606 bytes fit into the pipe's buffer, so the write returns although nobody
            // reads.
            QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
            QCOMPARE(::write(pipeEnds[1], file.constData(), size_t(file.size())), file.size());
            readFrom = pipeEnds[0];
            break;
        case Fault::UnreadableMemory:
            // Page zero of the process is never mapped.
            readFrom = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
            QVERIFY(readFrom >= 0);
            break;
    }
    // The snapshot is taken here, and the helper descriptors are closed before the first decode,
    // so the source cannot be relying on them.
    FileSource source(snapshotOf(readFrom), index);
    for (int end : pipeEnds) {
        if (end >= 0)
            ::close(end);
    }
    // Closes only the descriptor opened for /proc/self/mem. The pipe's read end was closed in the
    // loop above, and `fd` closes itself.
    if (readFrom != fd.fd && readFrom != pipeEnds[0])
        ::close(readFrom);
    // The snapshot refuses a pipe at once: nothing of it is ever read.
    QCOMPARE(source.failed(), Fault(fault) == Fault::Pipe);
    QByteArray narrow(faulted.summary.length, '\0');
    // The direct ways report the fault by returning false and leave it to the caller to fall back
    // on decode, which fills in for what it cannot read.
    QVERIFY(!source.decodeNarrow(faulted.begin, faulted.end, narrow.data()));
    std::vector<char16_t> wide(size_t(faulted.summary.length));
    bool below256 = false;
    QVERIFY(!source.decodeWide(faulted.begin, faulted.end, wide.data(), below256));
    // Text already in the string shows that decode appends and leaves what was there alone, even
    // when it fails.
    QString units = QStringLiteral("kept");
    source.decode(faulted.begin, faulted.end, units);
    // As many replacement characters as the summary promised, so that positions computed from the
    // summaries stay right.
    QCOMPARE(units, QStringLiteral("kept") + QString(faulted.summary.length, QChar(0xFFFD)));
    QVERIFY(source.failed());
    // A range that reads well afterwards does not take the failure back.
    units.clear();
    source.decode(other.begin, other.end, units);
    // Only the length is compared, because from the pipe or the unreadable memory this range
    // cannot be read either and is replaced as well.
    QCOMPARE(units.size(), other.summary.length);
    QVERIFY(source.failed());
}

void FileIndexTest::indexOfWhatCannotBeRead_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("a pipe") << QStringLiteral("pipe");
    QTest::newRow("a folder") << QStringLiteral("folder");
    QTest::newRow("memory that cannot be read (EIO)") << QStringLiteral("/proc/self/mem");
}

void FileIndexTest::indexOfWhatCannotBeRead() {
    QFETCH(QString, what);
    int ends[2] = {-1, -1};
    QTemporaryDir dir;
    if (what == u"pipe") {
        // Four bytes wait in the pipe and the write end is closed, so a plain read would neither
        // block nor find it empty: the refusal has another cause.
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        QCOMPARE(::write(ends[1], "abc\n", 4), 4);
        ::close(ends[1]);
    } else {
        // A folder can be opened for reading, but read fails on it. The encoded name is a
        // temporary that lives until open has returned.
        ends[0] =
            ::open(what == u"folder" ? QFile::encodeName(dir.path()).constData() : "/proc/self/mem",
                   O_RDONLY | O_CLOEXEC);
        QVERIFY(ends[0] >= 0);
    }
    // Takes over the read end or the opened file. The pipe's write end is already closed by now.
    const Fd fd(ends[0]);
    FileIndex index;
    // Set beforehand so that the last line can tell whether a failed pass touched the index.
    index.format.encoding = Encoding::Latin1;
    QCOMPARE(indexDescriptor(fd.fd, index), FileIndex::Result::ReadFailed);
    QCOMPARE(index.format.encoding, Encoding::Latin1);  // left as it was
}

void FileIndexTest::progressAndStop() {
    const QByteArray bytes = generate(Kind::Utf8, Ends::LF, 5000, 3);
    const Fd fd(fileOf(bytes));
    // At least 5000 bytes in blocks of 1000 need five reads or more, hence the five progress calls
    // expected below.
    FileIndexOptions o = options(1000, 300, true);
    QList<qint64> done;
    o.progress = [&](qint64 bytesDone) {
        done.append(bytesDone);
        return true;
    };
    FileIndex index;
    QCOMPARE(indexDescriptor(fd.fd, index, o), FileIndex::Result::Done);
    QVERIFY(done.size() >= 5);
    QVERIFY(std::is_sorted(done.begin(), done.end()));
    // The last call reports the whole file, so a display of progress ends at its full length.
    QCOMPARE(done.back(), bytes.size());

    done.clear();
    o.progress = [&](qint64 bytesDone) {
        done.append(bytesDone);
        // True on the first call, when one value is stored, and false on the second. Exactly two
        // entries then show that the pass made no further call after being told to stop.
        return done.size() < 2;
    };
    FileIndex stopped;
    QCOMPARE(indexDescriptor(fd.fd, stopped, o), FileIndex::Result::Stopped);
    QCOMPARE(done.size(), 2);
    QVERIFY(done.back() < bytes.size());
    // A stopped pass leaves no partial index behind that could be taken for a finished one.
    QVERIFY(stopped.ranges.empty());
}

// Fed in any two pieces, the same check; any one byte changed, or two words swapped, another.
void FileIndexTest::byteCheckTellsBytesApart() {
    // 41 bytes are five words of 8 and one more, so every length of rest occurs. As 37 is odd, i *
    // 37 + 11 gives 41 different bytes, and no two words are alike.
    QByteArray bytes;
    for (int i = 0; i < 41; ++i)
        bytes += char(i * 37 + 11);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype size = 0; size <= bytes.size(); ++size) {
        const quint64 whole = ByteCheck::of(data, size);
        // Holds for no bytes at all too. compareWithWholeDecode expects 0 from a range that was
        // not checked.
        QVERIFY(whole != 0);
        // Includes cuts at 0 and at `size`, where one of the pieces is empty and must change
        // nothing.
        for (qsizetype cut = 0; cut <= size; ++cut) {
            ByteCheck pieces;
            pieces.feed(data, cut);
            pieces.feed(data + cut, size - cut);
            QCOMPARE(pieces.value(), whole);
        }
        for (qsizetype at = 0; at < size; ++at) {
            QByteArray changed = bytes.left(size);
            // Flips a single bit of one byte; the copy detaches on writing, so `bytes` and `data`
            // stay as they are.
            changed[at] = char(changed[at] ^ 0x20);
            QVERIFY(ByteCheck::of(reinterpret_cast<const uchar*>(changed.constData()), size) !=
                    whole);
        }
        // Swapping needs two whole words, bytes 0 to 7 and 8 to 15. A check that merely added up
        // the words would not notice it.
        if (size >= 16) {
            const QByteArray swapped = bytes.mid(8, 8) + bytes.left(8) + bytes.mid(16, size - 16);
            QVERIFY(ByteCheck::of(reinterpret_cast<const uchar*>(swapped.constData()), size) !=
                    whole);
        }
        // A shorter stretch of zeros is not a longer one.
        const QByteArray zeros(size + 1, '\0');
        // Both checks run over the same buffer and differ only in length, so the length itself
        // must enter the check: zeros would add nothing to a plain sum.
        QVERIFY(ByteCheck::of(reinterpret_cast<const uchar*>(zeros.constData()), size) !=
                ByteCheck::of(reinterpret_cast<const uchar*>(zeros.constData()), size + 1));
    }
}

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(FileIndexTest)
#include "tst_fileindex.moc"
