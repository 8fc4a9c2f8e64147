// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/FileSource.h"

#include <QtAlgorithms>

#include <algorithm>
#include <limits>
#include <vector>

#include "fileio/ByteCheck.h"
#include "fileio/CodecTables.h"
#include "fileio/TextFileCommon.h"
#include "fileio/Utf8Blocks.h"
#include "store/Node.h"

using namespace codec;
using store::detail::Summary;

namespace {

// "\r\n" and "\r" become "\n" from `from` on, as in the whole-file decode.
void joinLineEnds(QString& out, qsizetype from) {
    qsizetype read = QStringView(out).indexOf(u'\r', from);
    if (read < 0) {
        return;
    }
    QChar* const d = out.data();
    const qsizetype size = out.size();
    qsizetype write = read;
    while (read < size) {
        d[write++] = u'\n';
        read += read + 1 < size && d[read + 1] == u'\n' ? 2 : 1;
        qsizetype next = read < size ? QStringView(d, size).indexOf(u'\r', read) : size;
        if (next < 0) {
            next = size;
        }
        std::memmove(d + write, d + read, size_t(next - read) * sizeof(QChar));
        write += next - read;
        read = next;
    }
    out.resize(write);
}

enum class NarrowClass { Ascii, Cp1252, Latin1 };

// Bytes that are each a unit below 256 (ASCII; Windows-1252 but 0x80-0x9F; any Latin-1) to
// `out`, "\r\n" and "\r" as "\n", counting the breaks. The units written, or -1 at a byte that
// is no such unit or past `room` units.
qsizetype narrowUnits(const uchar* s, qsizetype size, NarrowClass kind, char* out, qsizetype room,
                      qsizetype& breaks) {
    const uchar* const end = s + size;
    char* o = out;
    char* const last = out + room;
    const auto isUnit = [kind](uchar c) {
        return c < 0x80 || kind == NarrowClass::Latin1 ||
               (kind == NarrowClass::Cp1252 && c >= 0xA0);
    };
    while (s < end) {
#if defined(__SSE2__)
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        while (end - s >= 16 && last - o >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            uint stops = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
            if (kind == NarrowClass::Ascii) {
                stops |= uint(_mm_movemask_epi8(v));
            } else if (kind == NarrowClass::Cp1252) {
                // 0x80-0x9F: less 0x80, below 0x20 unsigned.
                const __m128i less = _mm_sub_epi8(v, _mm_set1_epi8(char(0x80)));
                stops |= uint(_mm_movemask_epi8(
                    _mm_cmpeq_epi8(_mm_min_epu8(less, _mm_set1_epi8(0x1F)), less)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            const uint feeds = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
            const int used = stops == 0 ? 16 : int(qCountTrailingZeroBits(stops));
            breaks += qPopulationCount(feeds & ((1u << used) - 1));
            s += used;
            o += used;
            if (used < 16) {
                break;
            }
        }
        if (s == end) {
            break;
        }
#endif
        const uchar c = *s;
        if (o == last || !isUnit(c)) {
            return -1;
        }
        if (c == '\r') {
            *o++ = '\n';
            ++breaks;
            s += s + 1 < end && s[1] == '\n' ? 2 : 1;
            continue;
        }
        *o++ = char(c);
        breaks += c == '\n';
        ++s;
    }
    return o - out;
}

// The ASCII bytes from `s` up to the first CR or byte from 0x80 as units at `o`, no further
// than `last`, the LFs among them added to `breaks`. Returns the bytes used.
qsizetype asciiUnits(const uchar* s, const uchar* end, char16_t*& o, const char16_t* last,
                     qsizetype& breaks) {
    const uchar* const from = s;
    char16_t* out = o;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - s >= 16 && last - out >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const uint stops = uint(_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
        const int used = stops == 0 ? 16 : int(qCountTrailingZeroBits(stops));
        const uint feeds = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        breaks += qPopulationCount(feeds & ((1u << used) - 1));
        s += used;
        out += used;
        if (used < 16) {
            o = out;
            return s - from;
        }
    }
#endif
    while (s < end && out < last && *s < 0x80 && *s != '\r') {
        breaks += *s == '\n';
        *out++ = *s++;
    }
    o = out;
    return s - from;
}

// Blocks are decoded a few KiB at a time, so their line feeds are counted while the bytes are
// still in the first-level cache.
constexpr qsizetype kBlocksChunk = 4096;

// Well-formed UTF-8 as exactly `expected.length` units at `out`, "\r\n" and "\r" as "\n", the
// breaks counted on the way: a range's units matched against its summary in the one pass that
// decodes them, with never a unit past its room. `narrow` tells whether every unit is below
// 256. False at bytes that are not well-formed or give other units than the summary's.
bool utf8Units(const uchar* p, qsizetype size, Summary expected, char16_t* out, bool& narrow) {
    char16_t* o = out;
    char16_t* const last = out + expected.length;
    const uchar* s = p;
    const uchar* const end = p + size;
    qsizetype breaks = 0;
    qsizetype tail = 0;  // the units below 256 that end the output
#if defined(QOLM_UTF8_SSE41)
    const bool wide = hasAvx2();
    const PackTable& table = packTable();
#endif
    while (s < end) {
        if (*s < 0x80 && *s != '\r') {
            const char16_t* const from = o;
            const qsizetype used = asciiUnits(s, end, o, last, breaks);
            if (used == 0) {
                return false;  // more units than the summary's
            }
            s += used;
            tail += o - from;
            continue;
        }
        if (o == last) {
            return false;
        }
        if (*s == '\r') {
            *o++ = u'\n';
            ++breaks;
            ++tail;
            s += s + 1 < end && s[1] == '\n' ? 2 : 1;
            continue;
        }
#if defined(QOLM_UTF8_SSE41)
        // A block writes up to 32 units from where it starts, kept or not.
        if (wide && *s < 0xF0 && last - o >= 32) {
            const uchar* const from = s;
            bool lineFeed = false;
            s = decodeBlocksAvx2(table, s, end - s > kBlocksChunk ? s + kBlocksChunk : end, o,
                                 last - 32, lineFeed, tail, std::numeric_limits<qsizetype>::max());
            if (s != from) {
                if (lineFeed) {
                    breaks += store::detail::countLineFeeds(reinterpret_cast<const char*>(from),
                                                            s - from);
                }
                continue;
            }
        }
#endif
        char32_t cp;
        const int length = utf8Sequence(s, end, cp);
        if (length == 0) {
            return false;
        }
        if (cp >= 0x10000) {
            if (last - o < 2) {
                return false;
            }
            *o++ = char16_t(0xD7C0 + (cp >> 10));
            *o++ = char16_t(0xDC00 | (cp & 0x3FF));
            tail = 0;
        } else {
            *o++ = char16_t(cp);
            tail = cp < 256 ? tail + 1 : 0;
        }
        s += length;
    }
    narrow = tail == o - out;
    return o == last && breaks == expected.breaks;
}

// UTF-16 in the file's byte order as utf8Units() takes UTF-8: exactly `expected.length` units
// at `out`, line ends joined, every surrogate in a pair, the breaks counted on the way.
bool utf16Units(const uchar* p, qsizetype size, bool bigEndian, Summary expected, char16_t* out,
                bool& narrow) {
    if (size % 2 != 0) {
        return false;
    }
    char16_t* o = out;
    char16_t* const last = out + expected.length;
    const uchar* s = p;
    const uchar* const end = p + size;
    qsizetype breaks = 0;
    bool wide = false;
    while (s < end) {
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        const __m128i zero = _mm_setzero_si128();
        while (end - s >= 16 && last - o >= 8) {
            __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            if (bigEndian) {
                u = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
            }
            // Two bits a unit: CRs and surrogates stop the block, for the loop below.
            const uint stops = uint(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16('\r')),
                             _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(short(0xF800))),
                                             _mm_set1_epi16(short(0xD800))))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), u);
            const int used = stops == 0 ? 8 : int(qCountTrailingZeroBits(stops)) / 2;
            const uint span = (1u << (2 * used)) - 1;
            const uint feeds = uint(_mm_movemask_epi8(_mm_cmpeq_epi16(u, _mm_set1_epi16('\n'))));
            const uint below256 = uint(_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(short(0xFF00))), zero)));
            breaks += qPopulationCount(feeds & span) / 2;
            wide = wide || (~below256 & span) != 0;
            s += 2 * used;
            o += used;
            if (used < 8) {
                break;
            }
        }
        if (s == end) {
            break;
        }
#endif
        if (o == last) {
            return false;
        }
        const char16_t unit = utf16Unit(s, bigEndian);
        const char16_t next = end - s >= 4 ? utf16Unit(s + 2, bigEndian) : 0;
        if (unit == u'\r') {
            *o++ = u'\n';
            ++breaks;
            s += next == u'\n' ? 4 : 2;
        } else if (isHighSurrogate(unit)) {
            if (!isLowSurrogate(next) || last - o < 2) {
                return false;
            }
            *o++ = unit;
            *o++ = next;
            wide = true;
            s += 4;
        } else if (isLowSurrogate(unit)) {
            return false;
        } else {
            *o++ = unit;
            breaks += unit == u'\n';
            wide = wide || unit >= 256;
            s += 2;
        }
    }
    narrow = !wide;
    return o == last && breaks == expected.breaks;
}

bool isUnicode(Encoding encoding) {
    return encoding != Encoding::Windows1252 && encoding != Encoding::Latin1;
}

}  // namespace

FileSource::FileSource(FileSnapshot snapshot, const FileIndex& index)
    : FileSource(std::make_shared<const FileSnapshot>(std::move(snapshot)), index.format,
                 index.ranges, 0, [&] {
                     auto lineEnds = std::make_shared<FileFacts>();
                     lineEnds->settle(index.format.lineEnd, index.lineEnds);
                     return lineEnds;
                 }()) {}

FileSource::FileSource(std::shared_ptr<const FileSnapshot> snapshot, const TextFormat& format,
                       std::vector<FileRange> ranges, qsizetype firstLine,
                       std::shared_ptr<const FileFacts> lineEnds, std::shared_ptr<LeafRanges> inUse)
    : m_snapshot(std::move(snapshot)),
      m_format(format),
      m_ranges(std::move(ranges)),
      m_facts(std::move(lineEnds)),
      m_inUse(std::move(inUse)),
      m_checked(m_snapshot->protection() == FileSnapshot::Protection::None) {
    m_firstLines.reserve(m_ranges.size());
    qsizetype breaks = firstLine;
    for (const FileRange& range : m_ranges) {
        m_firstLines.push_back(breaks);
        breaks += range.summary.breaks;
    }
}

void FileSource::FileFacts::settle(store::LineEnd main, const LineEndRecord& record) {
    const std::lock_guard<std::mutex> locked(m_lock);
    m_main = main;
    m_record = std::make_shared<const LineEndRecord>(record);
    m_settled = true;
}

bool FileSource::FileFacts::get(store::LineEnd& main,
                                std::shared_ptr<const LineEndRecord>& record) const {
    const std::lock_guard<std::mutex> locked(m_lock);
    main = m_main;
    record = m_record;
    return m_settled;
}

void FileSource::FileFacts::fail(const QString& reason) {
    const std::lock_guard<std::mutex> locked(m_lock);
    m_failed = true;
    m_reason = reason;
}

bool FileSource::FileFacts::failed(QString* reason) const {
    const std::lock_guard<std::mutex> locked(m_lock);
    if (reason) {
        *reason = m_reason;
    }
    return m_failed;
}

TextFormat FileSource::format() const {
    TextFormat format = m_format;
    std::shared_ptr<const LineEndRecord> record;
    if (m_facts) {
        m_facts->get(format.lineEnd, record);
    }
    return format;
}

FileSource::~FileSource() = default;

void FileSource::referredTo(qint64 begin, qint64 end) const {
    if (m_inUse) {
        m_inUse->add(begin, end);
    }
}

// Batched: a release reads every range in use, too much for each leaf freed.
void FileSource::letGoOf(qint64 begin, qint64 end) const noexcept {
    if (m_inUse && m_inUse->remove(begin, end)) {
        m_snapshot->releaseUnused();
    }
}

bool FileSource::failed() const {
    return m_failed.load(std::memory_order_relaxed) || m_snapshot->failed() ||
           (m_facts && m_facts->failed());
}

QString FileSource::failureReason() const {
    if (m_snapshot->failed()) {
        return m_snapshot->reason();
    }
    QString reason;
    if (m_facts && m_facts->failed(&reason)) {
        return reason;
    }
    return failed() ? textfile::changedReason() : QString();
}

size_t FileSource::rangeAt(qint64 begin) const {
    const auto first = std::lower_bound(
        m_ranges.begin(), m_ranges.end(), begin,
        [](const FileRange& range, qint64 offset) { return range.begin < offset; });
    return first != m_ranges.end() && first->begin == begin ? size_t(first - m_ranges.begin())
                                                            : m_ranges.size();
}

bool FileSource::expectedSummary(qint64 begin, qint64 end, Summary& expected) const {
    const auto first = m_ranges.begin() + qsizetype(rangeAt(begin));
    expected = Summary{};
    auto it = first;
    if (first != m_ranges.end()) {
        for (; it != m_ranges.end() && it->end <= end; ++it) {
            expected += it->summary;
        }
    }
    return it != first && (it - 1)->end == end;
}

void FileSource::decode(qint64 begin, qint64 end, QString& out) const {
    if (begin == end) {
        return;
    }
    // The summary comes from the ranges, so a failed read still appends the right length.
    Summary expected;
    if (!expectedSummary(begin, end, expected)) {
        Q_ASSERT_X(false, "FileSource::decode", "not the bounds of indexed ranges");
        m_failed = true;
        return;
    }
    const qsizetype old = out.size();
    QByteArray bytes(qsizetype(end - begin), Qt::Uninitialized);
    if (m_snapshot->read(begin, bytes.data(), end - begin) &&
        asIndexed(begin, reinterpret_cast<const uchar*>(bytes.constData()), bytes.size())) {
        if (isUnicode(m_format.encoding)) {
            // As into a leaf: exactly the summary's units or none.
            out.resize(old + expected.length);
            bool narrow = false;
            if (unicodeUnits(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(),
                             expected, reinterpret_cast<char16_t*>(out.data() + old), narrow)) {
                return;
            }
        } else if (decodeBytes(bytes.constData(), bytes.size(), out) &&
                   out.size() - old == expected.length &&
                   QStringView(out).sliced(old).count(u'\n') == expected.breaks) {
            return;
        }
    }
    out.resize(old);
    out.append(QString(expected.length, QChar::ReplacementCharacter));
    m_failed = true;
    // Bytes that are not what was indexed fail the snapshot as a refused read has, so whoever
    // shows the text is told.
    m_snapshot->reportChanged();
}

bool FileSource::narrowCandidate(qint64 begin, qint64 end, Summary& expected) const {
    if (m_format.encoding == Encoding::Utf16LE || m_format.encoding == Encoding::Utf16BE ||
        !readable(begin, end, expected)) {
        return false;
    }
    // One byte a unit but for the CR of a CRLF: a UTF-8 range with fewer units holds wider
    // characters, and is not read twice (here, then by decode()) to find that out.
    return m_format.encoding != Encoding::Utf8 ||
           expected.length >= (end - begin) - expected.breaks;
}

bool FileSource::readable(qint64 begin, qint64 end, Summary& expected) const {
    return begin != end && expectedSummary(begin, end, expected) && !m_snapshot->failed();
}

bool FileSource::wideCandidate(qint64 begin, qint64 end, Summary& expected) const {
    return isUnicode(m_format.encoding) && readable(begin, end, expected);
}

bool FileSource::mayDecodeWide(qint64 begin, qint64 end) const {
    Summary expected;
    return wideCandidate(begin, end, expected);
}

const uchar* FileSource::readRange(qint64 begin, qint64 end) const {
    // A buffer of its own per thread: a new one each range would be mapped and faulted in.
    thread_local std::vector<uchar> bytes;
    const qint64 size = end - begin;
    if (qint64(bytes.size()) < size) {
        bytes.resize(size_t(size));
    }
    return m_snapshot->read(begin, reinterpret_cast<char*>(bytes.data()), size) &&
                   asIndexed(begin, bytes.data(), size)
               ? bytes.data()
               : nullptr;
}

bool FileSource::asIndexed(qint64 begin, const uchar* bytes, qint64 size) const {
    if (!m_checked) {
        return true;
    }
    for (size_t i = rangeAt(begin); i < m_ranges.size() && m_ranges[i].end <= begin + size; ++i) {
        const FileRange& range = m_ranges[i];
        // A range without its check cannot be vouched for.
        if (range.check == 0 ||
            ByteCheck::of(bytes + (range.begin - begin), range.end - range.begin) != range.check) {
            return false;
        }
    }
    return true;
}

bool FileSource::decodeWide(qint64 begin, qint64 end, char16_t* out, bool& narrow) const {
    Summary expected;
    if (!wideCandidate(begin, end, expected)) {
        return false;
    }
    const uchar* const bytes = readRange(begin, end);
    if (!bytes) {
        return false;
    }
    return unicodeUnits(bytes, end - begin, expected, out, narrow);
}

bool FileSource::unicodeUnits(const uchar* bytes, qsizetype size, Summary expected, char16_t* out,
                              bool& narrow) const {
    if (m_format.encoding == Encoding::Utf8) {
        return utf8Units(bytes, size, expected, out, narrow);
    }
    return utf16Units(bytes, size, m_format.encoding == Encoding::Utf16BE, expected, out, narrow);
}

bool FileSource::mayDecodeNarrow(qint64 begin, qint64 end) const {
    Summary expected;
    return narrowCandidate(begin, end, expected);
}

bool FileSource::decodeNarrow(qint64 begin, qint64 end, char* out) const {
    Summary expected;
    if (!narrowCandidate(begin, end, expected)) {
        return false;
    }
    // A byte from 0x80 on is no unit of its own in UTF-8, nor 0x80-0x9F in Windows-1252
    // (narrowUnits takes 0xA0 on); Latin-1 has none such.
    const uchar from = m_format.encoding == Encoding::Latin1 ? 0 : 0x80;
    const uchar* const bytes = readRange(begin, end);
    if (!bytes) {
        return false;
    }
    const NarrowClass kind = from == 0                                    ? NarrowClass::Latin1
                             : m_format.encoding == Encoding::Windows1252 ? NarrowClass::Cp1252
                                                                          : NarrowClass::Ascii;
    qsizetype breaks = 0;
    return narrowUnits(bytes, end - begin, kind, out, expected.length, breaks) == expected.length &&
           breaks == expected.breaks;
}

bool FileSource::decodeBytes(const char* bytes, qsizetype size, QString& out) const {
    const qsizetype old = out.size();
    out.append(QLatin1StringView(bytes, size));
    if (m_format.encoding == Encoding::Windows1252) {
        QChar* const d = out.data();
        for (qsizetype i = old; i < out.size(); ++i) {
            const char16_t unit = d[i].unicode();
            if (unit >= 0x80 && unit <= 0x9F) {
                if (kCp1252High[unit - 0x80] == 0) {
                    return false;
                }
                d[i] = QChar(kCp1252High[unit - 0x80]);
            }
        }
    }
    joinLineEnds(out, old);
    return true;
}

bool FileSource::endsAsInFile(qint64 begin, qint64 end, const LineEndRecord& lineEnds,
                              qsizetype firstLine) const {
    const size_t first = rangeAt(begin);
    Summary covered;
    if (first == m_ranges.size() || !expectedSummary(begin, end, covered)) {
        return false;
    }
    store::LineEnd main = store::LineEnd::LF;
    std::shared_ptr<const LineEndRecord> fileLineEnds;
    if (!m_facts || !m_facts->get(main, fileLineEnds)) {
        return false;
    }
    // Both records over the same count of lines, each numbered from its own first one.
    return lineEnds.within(firstLine, covered.breaks, main) ==
           fileLineEnds->within(m_firstLines[first], covered.breaks, main);
}

bool FileSource::copyTo(qint64 begin, qint64 end, ByteSink& sink) const {
    Summary covered;
    if (failed() || !expectedSummary(begin, end, covered)) {
        m_failed = true;
        return false;
    }
    if (m_checked) {
        // Nothing keeps the file as it was: its bytes come through here, range by range, each
        // checked, so another program's change is never saved as the user's text.
        for (size_t i = rangeAt(begin); i < m_ranges.size() && m_ranges[i].end <= end; ++i) {
            const FileRange& range = m_ranges[i];
            const uchar* bytes = readRange(range.begin, range.end);
            if (!bytes) {
                m_failed = true;
                m_snapshot->reportChanged();
                return false;
            }
            if (!sink.write(reinterpret_cast<const char*>(bytes), range.end - range.begin)) {
                return false;
            }
        }
        return true;
    }
    // In steps, so a copy the snapshot must make when its lease breaks waits for one of them.
    constexpr qint64 kStep = qint64(8) << 20;
    const int out = sink.descriptor();
    std::vector<char> buffer;
    for (qint64 at = begin; at < end;) {
        const qint64 step = std::min(kStep, end - at);
        const qint64 copied = out >= 0 ? m_snapshot->copyTo(at, step, out) : 0;
        if (copied < 0) {
            m_failed = true;
            return false;
        }
        sink.copiedIn(copied);
        at += copied;
        if (copied == step) {
            continue;
        }
        // What the kernel would not copy goes through a buffer, as a decoded range is read.
        buffer.resize(size_t(std::min(qint64(1) << 20, end - at)));
        const qint64 size = std::min(qint64(buffer.size()), end - at);
        if (!m_snapshot->read(at, buffer.data(), size)) {
            m_failed = true;
            return false;
        }
        if (!sink.write(buffer.data(), size)) {
            return false;
        }
        at += size;
    }
    return true;
}
