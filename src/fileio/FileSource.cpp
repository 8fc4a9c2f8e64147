// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/FileSource.h"

#include <QtAlgorithms>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <vector>

#include "fileio/CodecTables.h"
#include "fileio/TextFileCommon.h"
#include "fileio/Utf8Blocks.h"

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

// Nothing the whole-file decode of UTF-16 would have refused: every surrogate in a pair.
bool pairedSurrogates(const QChar* units, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i].unicode();
        if (isHighSurrogate(unit)) {
            if (i + 1 == size || !isLowSurrogate(units[i + 1].unicode())) {
                return false;
            }
            ++i;
        } else if (isLowSurrogate(unit)) {
            return false;
        }
    }
    return true;
}

// Well-formed UTF-8 into `out`, as DocumentDecoder reads it: ASCII runs, then blocks of two-
// and three-byte sequences, then one sequence at a time. False where it is not well-formed.
bool decodeUtf8(const uchar* p, qsizetype size, QString& out) {
    const qsizetype old = out.size();
    out.resize(old + size);  // never more units than bytes
    char16_t* const first = reinterpret_cast<char16_t*>(out.data() + old);
    char16_t* o = first;
    char16_t* const room = first + size;
    const uchar* s = p;
    const uchar* const end = p + size;
    bool lineFeed = false;  // not needed here
#if defined(QOLM_UTF8_SSE41)
    const bool wide = hasAvx2();
    const PackTable& table = packTable();
#endif
    while (s < end) {
        if (const qsizetype run = plainRun(s, end, lineFeed)) {
            std::copy(s, s + run, o);
            s += run;
            o += run;
            continue;
        }
        if (*s == '\r') {
            *o++ = u'\n';
            s += s + 1 < end && s[1] == '\n' ? 2 : 1;
            continue;
        }
#if defined(QOLM_UTF8_SSE41)
        if (wide && *s < 0xF0 && room - o >= 32) {
            const uchar* const from = s;
            // A range's units go into a string, not a leaf: no narrow run to watch for.
            qsizetype narrowTail = 0;
            s = decodeBlocksAvx2(table, s, end, o, room - 32, lineFeed, narrowTail,
                                 std::numeric_limits<qsizetype>::max());
            if (s != from) {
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
            *o++ = char16_t(0xD7C0 + (cp >> 10));
            *o++ = char16_t(0xDC00 | (cp & 0x3FF));
        } else {
            *o++ = char16_t(cp);
        }
        s += length;
    }
    out.resize(old + (o - first));
    return true;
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

}  // namespace

FileSource::FileSource(FileSnapshot snapshot, const FileIndex& index)
    : m_snapshot(std::move(snapshot)),
      m_format(index.format),
      m_ranges(index.ranges),
      m_lineEnds(index.lineEnds) {
    m_firstLines.reserve(m_ranges.size());
    qsizetype breaks = 0;
    for (const FileRange& range : m_ranges) {
        m_firstLines.push_back(breaks);
        breaks += range.summary.breaks;
    }
}

FileSource::~FileSource() = default;

bool FileSource::failed() const {
    return m_failed.load(std::memory_order_relaxed) || m_snapshot.failed();
}

QString FileSource::failureReason() const {
    if (m_snapshot.failed()) {
        return m_snapshot.reason();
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
    if (m_snapshot.read(begin, bytes.data(), end - begin) &&
        decodeBytes(bytes.constData(), bytes.size(), out) && out.size() - old == expected.length &&
        QStringView(out).sliced(old).count(u'\n') == expected.breaks) {
        return;
    }
    out.resize(old);
    out.append(QString(expected.length, QChar::ReplacementCharacter));
    m_failed = true;
}

bool FileSource::narrowCandidate(qint64 begin, qint64 end, Summary& expected) const {
    if (m_format.encoding == Encoding::Utf16LE || m_format.encoding == Encoding::Utf16BE ||
        begin == end || !expectedSummary(begin, end, expected) || m_snapshot.failed()) {
        return false;
    }
    // One byte a unit but for the CR of a CRLF: a UTF-8 range with fewer units holds wider
    // characters, and is not read twice (here, then by decode()) to find that out.
    return m_format.encoding != Encoding::Utf8 ||
           expected.length >= (end - begin) - expected.breaks;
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
    // A buffer of its own per thread: a new one each range would be mapped and faulted in.
    thread_local std::vector<uchar> bytes;
    const qint64 size = end - begin;
    if (qint64(bytes.size()) < size) {
        bytes.resize(size_t(size));
    }
    if (!m_snapshot.read(begin, reinterpret_cast<char*>(bytes.data()), size)) {
        return false;
    }
    const NarrowClass kind = from == 0                                    ? NarrowClass::Latin1
                             : m_format.encoding == Encoding::Windows1252 ? NarrowClass::Cp1252
                                                                          : NarrowClass::Ascii;
    qsizetype breaks = 0;
    return narrowUnits(bytes.data(), size, kind, out, expected.length, breaks) == expected.length &&
           breaks == expected.breaks;
}

bool FileSource::decodeBytes(const char* bytes, qsizetype size, QString& out) const {
    const qsizetype old = out.size();
    switch (m_format.encoding) {
        case Encoding::Utf8:
            // Its line ends are joined as it is decoded.
            return decodeUtf8(reinterpret_cast<const uchar*>(bytes), size, out);
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            if (size % 2 != 0) {
                return false;
            }
            out.resize(old + size / 2);
            if (m_format.encoding == Encoding::Utf16LE) {
                qFromLittleEndian<char16_t>(bytes, size / 2, out.data() + old);
            } else {
                qFromBigEndian<char16_t>(bytes, size / 2, out.data() + old);
            }
            if (!pairedSurrogates(out.constData() + old, size / 2)) {
                return false;
            }
            break;
        case Encoding::Windows1252:
        case Encoding::Latin1:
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
            break;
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
    // Both records over the same count of lines, each numbered from its own first one.
    const store::LineEnd main = m_format.lineEnd;
    return lineEnds.within(firstLine, covered.breaks, main) ==
           m_lineEnds.within(m_firstLines[first], covered.breaks, main);
}

bool FileSource::copyTo(qint64 begin, qint64 end, ByteSink& sink) const {
    Summary covered;
    if (failed() || !expectedSummary(begin, end, covered)) {
        m_failed = true;
        return false;
    }
    // In steps, so a copy the snapshot must make when its lease breaks waits for one of them.
    constexpr qint64 kStep = qint64(8) << 20;
    const int out = sink.descriptor();
    std::vector<char> buffer;
    for (qint64 at = begin; at < end;) {
        const qint64 step = std::min(kStep, end - at);
        const qint64 copied = out >= 0 ? m_snapshot.copyTo(at, step, out) : 0;
        if (copied < 0) {
            m_failed = true;
            return false;
        }
        at += copied;
        if (copied == step) {
            continue;
        }
        // What the kernel would not copy goes through a buffer, as a decoded range is read.
        buffer.resize(size_t(std::min(qint64(1) << 20, end - at)));
        const qint64 size = std::min(qint64(buffer.size()), end - at);
        if (!m_snapshot.read(at, buffer.data(), size)) {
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
