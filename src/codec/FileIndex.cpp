// SPDX-License-Identifier: GPL-3.0-or-later
// The index pass: one read of the file settles what the whole-file decoder would make of it and
// cuts it into ranges with their summaries, bit masks of 64 bytes at a time.
#include "codec/FileIndex.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/ByteCheck.h"
#include "codec/CodecTables.h"
#include "codec/Utf8Blocks.h"
#include "codec/Utf8Validator.h"

using namespace codec;
using store::LineEnd;

// The loops that run per 64 bytes are built into the one that calls them, whose target they take.
#define QOLM_ALWAYS_INLINE inline __attribute__((always_inline))

namespace {

// How far past a cut deciding it may look: three continuation bytes and a "\r\n".
constexpr qsizetype kLookAhead = 8;
// Room past a block for what the last one left: the look-ahead and the validator's lag.
constexpr qsizetype kCarryRoom = 64;

// What a range holds; its summary comes once the encoding is settled.
struct Counts {
    qsizetype positions = 0;  // bytes, or UTF-16 units
    qsizetype crlf = 0;
    qsizetype breaks = 0;
    qsizetype continuations = 0;
    qsizetype fourByteLeads = 0;
};

struct Cut {
    qint64 begin;
    qint64 end;
    Counts counts;
    quint64 check;
    quint64 checkPastMark;  // of the first cut, without a UTF-8 mark's bytes
};

// Up to 64 bytes, or 32 units, one bit each.
struct Masks {
    quint64 lf = 0;
    quint64 cr = 0;
    quint64 continuation = 0;
    quint64 fourByteLead = 0;
    quint64 highSurrogate = 0;
    quint64 lowSurrogate = 0;
    bool undefinedIn1252 = false;
};

Masks byteMasks(const uchar* s, int n) {
    Masks m;
    for (int i = 0; i < n; ++i) {
        const uchar b = s[i];
        const quint64 bit = quint64(1) << i;
        if (b == '\n') {
            m.lf |= bit;
        } else if (b == '\r') {
            m.cr |= bit;
        } else if (b >= 0x80) {
            m.continuation |= b < 0xC0 ? bit : 0;
            m.fourByteLead |= b >= 0xF0 ? bit : 0;
            m.undefinedIn1252 = m.undefinedIn1252 || isUndefinedIn1252(b);
        }
    }
    return m;
}

Masks unitMasks(const uchar* s, int n, bool bigEndian) {
    Masks m;
    for (int i = 0; i < n; ++i) {
        const char16_t unit = utf16Unit(s + 2 * i, bigEndian);
        const quint64 bit = quint64(1) << i;
        m.lf |= unit == u'\n' ? bit : 0;
        m.cr |= unit == u'\r' ? bit : 0;
        m.highSurrogate |= isHighSurrogate(unit) ? bit : 0;
        m.lowSurrogate |= isLowSurrogate(unit) ? bit : 0;
    }
    return m;
}

#if defined(QOLM_UTF8_SSE41)
QOLM_AVX2 inline quint64 bits(__m256i low, __m256i high) {
    return quint64(uint(_mm256_movemask_epi8(low))) |
           (quint64(uint(_mm256_movemask_epi8(high))) << 32);
}

QOLM_AVX2 inline quint64 equal64(__m256i a, __m256i b, char byte) {
    const __m256i c = _mm256_set1_epi8(byte);
    return bits(_mm256_cmpeq_epi8(a, c), _mm256_cmpeq_epi8(b, c));
}

QOLM_AVX2 inline __m256i undefinedBytes(__m256i x) {
    const __m256i x81 = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(char(0x81)));
    const __m256i x8d = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(char(0x8D)));
    const __m256i x8f = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(char(0x8F)));
    const __m256i x90 = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(char(0x90)));
    const __m256i x9d = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(char(0x9D)));
    return _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(x81, x8d), _mm256_or_si256(x8f, x90)),
                           x9d);
}

// Looks for the bytes Windows-1252 leaves undefined only while none has come.
QOLM_AVX2 inline Masks byteMasks64(const uchar* s, bool undefinedIn1252) {
    const __m256i a = load32(s);
    const __m256i b = load32(s + 32);
    Masks m;
    m.lf = equal64(a, b, '\n');
    m.cr = equal64(a, b, '\r');
    const quint64 high = bits(a, b);
    if (high != 0) {
        // As signed bytes, continuation bytes are below -64 and F0..FF above -17.
        const __m256i c0 = _mm256_set1_epi8(-64);
        m.continuation = bits(_mm256_cmpgt_epi8(c0, a), _mm256_cmpgt_epi8(c0, b));
        const __m256i f0 = _mm256_set1_epi8(-17);
        m.fourByteLead = bits(_mm256_cmpgt_epi8(a, f0), _mm256_cmpgt_epi8(b, f0)) & high;
        if (undefinedIn1252) {
            const __m256i found = _mm256_or_si256(undefinedBytes(a), undefinedBytes(b));
            m.undefinedIn1252 = !_mm256_testz_si256(found, found);
        }
    }
    return m;
}

// One bit a unit from the compared units of a, then b.
QOLM_AVX2 inline quint64 unitBits(__m256i a, __m256i b) {
    return uint(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8)));
}

QOLM_AVX2 inline Masks unitMasks32(const uchar* s, bool bigEndian) {
    __m256i a = load32(s);
    __m256i b = load32(s + 32);
    if (bigEndian) {
        const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                              1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
        a = _mm256_shuffle_epi8(a, swap);
        b = _mm256_shuffle_epi8(b, swap);
    }
    const __m256i lf = _mm256_set1_epi16('\n');
    const __m256i cr = _mm256_set1_epi16('\r');
    const __m256i top6 = _mm256_set1_epi16(short(0xFC00));
    const __m256i high = _mm256_set1_epi16(short(0xD800));
    const __m256i low = _mm256_set1_epi16(short(0xDC00));
    const __m256i a6 = _mm256_and_si256(a, top6);
    const __m256i b6 = _mm256_and_si256(b, top6);
    Masks m;
    m.lf = unitBits(_mm256_cmpeq_epi16(a, lf), _mm256_cmpeq_epi16(b, lf));
    m.cr = unitBits(_mm256_cmpeq_epi16(a, cr), _mm256_cmpeq_epi16(b, cr));
    m.highSurrogate = unitBits(_mm256_cmpeq_epi16(a6, high), _mm256_cmpeq_epi16(b6, high));
    m.lowSurrogate = unitBits(_mm256_cmpeq_epi16(a6, low), _mm256_cmpeq_epi16(b6, low));
    return m;
}
#endif

// Counts the line ends as DocumentDecoder does: the CR and CRLF lines by number, the LF lines
// as what is left; the record follows once the main form is known.
class LineEnds {
public:
    QOLM_ALWAYS_INLINE void chunk(quint64 lf, quint64 cr, int n, Counts& counts) {
        const quint64 crlf = lf & ((cr << 1) | quint64(m_previousCr));
        if (m_pendingCr) {
            add(m_pendingLine, (lf & 1) ? LineEnd::CRLF : LineEnd::CR);
            m_pendingCr = false;
        }
        // Every line end once, at its first position.
        const quint64 ends = cr | (lf & ~crlf);
        for (quint64 rest = cr; rest != 0; rest &= rest - 1) {
            const int at = int(qCountTrailingZeroBits(rest));
            const qsizetype line = m_breaks + qPopulationCount(ends & ((quint64(1) << at) - 1));
            if (at == n - 1) {
                m_pendingCr = true;  // the next chunk tells whether an LF follows
                m_pendingLine = line;
            } else {
                add(line, (lf >> (at + 1)) & 1 ? LineEnd::CRLF : LineEnd::CR);
            }
        }
        const qsizetype count = qPopulationCount(ends);
        m_breaks += count;
        counts.breaks += count;
        counts.crlf += qPopulationCount(crlf);
        counts.positions += n;
        m_previousCr = (cr >> (n - 1)) & 1;
    }

    void finish(LineEnd& main, store::LineEndRecord& record) {
        if (m_pendingCr) {
            add(m_pendingLine, LineEnd::CR);
            m_pendingCr = false;
        }
        LineEndCounts counts;
        counts.crlf = m_crlf;
        counts.cr = m_cr;
        counts.lf = m_breaks - m_crlf - m_cr;
        record = recordOfMainForm(m_notLf, counts, main);
    }

private:
    void add(qsizetype line, LineEnd form) {
        m_notLf.add(line, form);
        ++(form == LineEnd::CRLF ? m_crlf : m_cr);
    }

    qsizetype m_breaks = 0;
    bool m_previousCr = false;
    bool m_pendingCr = false;
    qsizetype m_pendingLine = 0;
    qsizetype m_crlf = 0;
    qsizetype m_cr = 0;
    store::LineEndRecord m_notLf;
};

enum class Outcome { Done, Stopped, ReadFailed, NotUtf16 };

// A cut's range and summary, read as UTF-8 (the mark's bytes left out of the first) or one
// unit a byte or a two-byte unit.
FileRange rangeOf(const Cut& cut, bool utf8, bool byteOrderMark) {
    const Counts& c = cut.counts;
    FileRange range{cut.begin, cut.end, {c.positions - c.crlf, c.breaks}, cut.check};
    if (utf8) {
        range.summary.length += c.fourByteLeads - c.continuations;
        if (byteOrderMark && cut.begin == 0) {
            range.begin = 3;  // the mark is one unit of the three bytes
            range.summary.length -= 1;
            range.check = cut.checkPastMark;
        }
    }
    return range;
}

// What the ranges handed out so far were read as, across both passes.
struct SoFar {
    bool any = false;
    TextFormat format;
    size_t handedOut = 0;  // cuts of the current pass
};

// One pass over the file as bytes (UTF-8, else a single-byte encoding) or as UTF-16 units.
class Pass {
public:
    Pass(const FileIndex::ReadAt& readAt, const FileIndexOptions& options, Encoding utf16,
         SoFar& soFar)
        : m_readAt(readAt),
          m_options(options),
          m_units(utf16 == Encoding::Utf16LE || utf16 == Encoding::Utf16BE),
          m_bigEndian(utf16 == Encoding::Utf16BE),
          m_validator(options.vectorised),
          m_soFar(soFar) {
        m_soFar.handedOut = 0;
#if defined(QOLM_UTF8_SSE41)
        m_vectorised = options.vectorised && hasAvx2();
#endif
        m_block = std::max<qint64>(options.blockBytes, 16);
        m_rangeBytes = std::max<qint64>(options.rangeBytes, 1);
        if (m_units) {
            m_rangeBytes = std::max<qint64>(2, m_rangeBytes & ~qint64(1));
        }
        m_buffer.reset(new uchar[size_t(m_block + kCarryRoom)]);
    }

    Outcome run(FileIndex& index);

private:
    bool read();
    uchar byteAt(qint64 offset) const {
        return m_buffer[size_t(offset - m_base)];
    }
    char16_t unitAt(qint64 offset) const {
        return utf16Unit(&m_buffer[size_t(offset - m_base)], m_bigEndian);
    }
    qint64 cutAt(qint64 target, qint64 dataEnd) const;
    void count(qint64 from, qint64 to);
    void countVectorised(qint64 from, qint64 to);
    template <bool vectorised>
    void countIn(qint64 from, qint64 to);
    void close(qint64 end) {
        if (m_options.check)
            m_cuts.push_back(
                {m_rangeBegin, end, m_counts, m_check.value(), m_checkPastMark.value()});
        else
            m_cuts.push_back({m_rangeBegin, end, m_counts, 0, 0});
        m_rangeBegin = end;
        m_counts = Counts();
        m_check = ByteCheck();
    }
    void finish(FileIndex& index);
    TextFormat looks() const;
    void handOut();

    const FileIndex::ReadAt& m_readAt;
    const FileIndexOptions& m_options;
    const bool m_units;
    const bool m_bigEndian;
    bool m_vectorised = false;
    qint64 m_block;
    qint64 m_rangeBytes;
    std::unique_ptr<uchar[]> m_buffer;
    qint64 m_base = 0;  // the file offset of the buffer's first byte
    qsizetype m_have = 0;
    bool m_atEnd = false;
    uchar m_start[3] = {};  // the file's first bytes, for the mark
    qsizetype m_startSize = 0;

    qint64 m_pos = 0;        // the first byte not counted
    qint64 m_validated = 0;  // the first byte not checked as UTF-8
    Utf8Validator m_validator;
    bool m_undefinedIn1252 = false;
    bool m_previousHigh = false;
    bool m_utf16Valid = true;
    LineEnds m_lineEnds;
    qint64 m_rangeBegin = 0;
    Counts m_counts;
    ByteCheck m_check;  // of the range's bytes so far
    // Of the first range's bytes past the first three: the range, should they be a UTF-8 mark.
    ByteCheck m_checkPastMark;
    std::vector<Cut> m_cuts;
    SoFar& m_soFar;
};

TextFormat Pass::looks() const {
    TextFormat format;
    if (m_units) {
        format.encoding = m_bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE;
        format.byteOrderMark = true;
    } else if (m_validator.valid()) {
        format.encoding = Encoding::Utf8;
        format.byteOrderMark = startsWith(m_start, m_start + m_startSize, "\xEF\xBB\xBF", 3);
    } else {
        format.encoding = m_undefinedIn1252 ? Encoding::Latin1 : Encoding::Windows1252;
    }
    return format;
}

void Pass::handOut() {
    const TextFormat format = looks();
    const bool again = m_soFar.any && format != m_soFar.format;
    if (again) {
        m_soFar.handedOut = 0;
    }
    // The first call tells the look even with no range yet.
    if (m_soFar.any && !again && m_soFar.handedOut == m_cuts.size()) {
        return;
    }
    const bool utf8 = format.encoding == Encoding::Utf8;
    std::vector<FileRange> ranges;
    ranges.reserve(m_cuts.size() - m_soFar.handedOut);
    for (size_t i = m_soFar.handedOut; i < m_cuts.size(); ++i) {
        const FileRange range = rangeOf(m_cuts[i], utf8, format.byteOrderMark);
        if (range.end > range.begin) {
            ranges.push_back(range);
        }
    }
    m_soFar.any = true;
    m_soFar.format = format;
    m_soFar.handedOut = m_cuts.size();
    m_options.soFar(format, std::move(ranges), again);
}

bool Pass::read() {
    const qint64 offset = m_base + m_have;
    const qint64 got =
        m_readAt(offset, reinterpret_cast<char*>(&m_buffer[size_t(m_have)]), m_block);
    if (got < 0) {
        return false;
    }
    m_atEnd = got == 0;
    m_have += got;
    if (offset < 3) {
        const qsizetype first = std::min<qsizetype>(3, m_have);
        std::memcpy(m_start, m_buffer.get(), size_t(first));
        m_startSize = first;
    }
    return true;
}

qint64 Pass::cutAt(qint64 target, qint64 dataEnd) const {
    if (target >= dataEnd) {
        return dataEnd;
    }
    qint64 p = target;
    if (m_units) {
        if (p + 2 <= dataEnd && isHighSurrogate(unitAt(p - 2))) {
            p += 2;
        }
        if (p + 2 <= dataEnd && unitAt(p - 2) == u'\r' && unitAt(p) == u'\n') {
            p += 2;
        }
        return p;
    }
    // A lead has three continuation bytes at most; past them the file is not UTF-8 anyway.
    while (p < target + 3 && p < dataEnd && (byteAt(p) & 0xC0) == 0x80) {
        ++p;
    }
    if (p < dataEnd && byteAt(p - 1) == '\r' && byteAt(p) == '\n') {
        ++p;
    }
    return p;
}

void Pass::count(qint64 from, qint64 to) {
    if (m_options.check) {
        m_check.feed(&m_buffer[size_t(from - m_base)], to - from);
        if (m_rangeBegin == 0 && to > 3) {
            const qint64 past = std::max<qint64>(from, 3);
            m_checkPastMark.feed(&m_buffer[size_t(past - m_base)], to - past);
        }
    }
#if defined(QOLM_UTF8_SSE41)
    if (m_vectorised) {
        countVectorised(from, to);
        return;
    }
#endif
    countIn<false>(from, to);
}

#if defined(QOLM_UTF8_SSE41)
// With the population counts as one instruction each, which every AVX2 processor has.
__attribute__((target("avx2,popcnt"), flatten)) void Pass::countVectorised(qint64 from, qint64 to) {
    countIn<true>(from, to);
}
#endif

template <bool vectorised>
QOLM_ALWAYS_INLINE void Pass::countIn(qint64 from, qint64 to) {
    const qint64 chunkBytes = 64;
    while (from < to && m_utf16Valid) {
        const uchar* s = &m_buffer[size_t(from - m_base)];
        const int bytes = int(std::min(chunkBytes, to - from));
        Masks m;
        if (m_units) {
            const int n = bytes / 2;
            if constexpr (vectorised) {
                m = bytes == chunkBytes ? unitMasks32(s, m_bigEndian)
                                        : unitMasks(s, n, m_bigEndian);
            } else {
                m = unitMasks(s, n, m_bigEndian);
            }
            // Each high surrogate is followed by a low one, and each low one follows a high.
            const quint64 afterHigh = (m.highSurrogate << 1) | quint64(m_previousHigh);
            const quint64 all = (quint64(1) << n) - 1;
            if ((m.lowSurrogate ^ afterHigh) & all) {
                m_utf16Valid = false;
                return;
            }
            m_previousHigh = (m.highSurrogate >> (n - 1)) & 1;
            m_lineEnds.chunk(m.lf, m.cr, n, m_counts);
        } else {
            if constexpr (vectorised) {
                m = bytes == chunkBytes ? byteMasks64(s, !m_undefinedIn1252) : byteMasks(s, bytes);
            } else {
                m = byteMasks(s, bytes);
            }
            m_counts.continuations += qPopulationCount(m.continuation);
            m_counts.fourByteLeads += qPopulationCount(m.fourByteLead);
            m_undefinedIn1252 = m_undefinedIn1252 || m.undefinedIn1252;
            m_lineEnds.chunk(m.lf, m.cr, bytes, m_counts);
        }
        from += bytes;
    }
}

Outcome Pass::run(FileIndex& index) {
    // The mark decides how the rest is read.
    do {
        if (!read()) {
            return Outcome::ReadFailed;
        }
    } while (m_have < 3 && !m_atEnd);
    if (m_units) {
        m_pos = 2;
        m_rangeBegin = 2;
    }
    while (true) {
        const qint64 dataEnd = m_base + m_have;
        if (m_units && m_atEnd && (dataEnd & 1)) {
            return Outcome::NotUtf16;  // an odd byte count
        }
        qint64 limit = m_atEnd ? dataEnd : dataEnd - kLookAhead;
        if (m_units && limit > m_pos) {
            limit = m_pos + ((limit - m_pos) & ~qint64(1));
        }
        if (!m_units && (m_atEnd || limit > m_validated)) {
            const uchar* at = &m_buffer[size_t(m_validated - m_base)];
            m_validated += m_validator.feed(at, at + (limit - m_validated),
                                            at + (dataEnd - m_validated), m_atEnd);
        }
        while (m_pos < limit) {
            const qint64 target = m_rangeBegin + m_rangeBytes;
            if (target > limit) {
                count(m_pos, limit);
                m_pos = limit;
                break;
            }
            const qint64 cut = cutAt(target, dataEnd);
            count(m_pos, cut);
            m_pos = cut;
            close(cut);
        }
        if (!m_utf16Valid) {
            return Outcome::NotUtf16;
        }
        if (m_atEnd) {
            if (m_units && m_previousHigh) {
                return Outcome::NotUtf16;
            }
            if (m_pos > m_rangeBegin) {
                close(m_pos);
            }
        }
        if (m_options.soFar) {
            handOut();
        }
        if (m_options.progress && !m_options.progress(m_pos)) {
            return Outcome::Stopped;
        }
        if (m_atEnd) {
            finish(index);
            return Outcome::Done;
        }
        // Keep what is not yet counted or checked.
        const qint64 keep = m_units ? m_pos : std::min(m_pos, m_validated);
        const qsizetype kept = qsizetype(dataEnd - keep);
        std::memmove(m_buffer.get(), &m_buffer[size_t(keep - m_base)], size_t(kept));
        m_base = keep;
        m_have = kept;
        if (!read()) {
            return Outcome::ReadFailed;
        }
    }
}

void Pass::finish(FileIndex& index) {
    index = FileIndex();
    m_lineEnds.finish(index.format.lineEnd, index.lineEnds);
    TextFormat& format = index.format;
    const bool utf8 = !m_units && m_validator.valid();
    if (m_units) {
        format.encoding = m_bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE;
        format.byteOrderMark = true;
    } else if (utf8) {
        format.encoding = Encoding::Utf8;
        format.byteOrderMark = startsWith(m_start, m_start + m_startSize, "\xEF\xBB\xBF", 3);
    } else {
        format.encoding = m_undefinedIn1252 ? Encoding::Latin1 : Encoding::Windows1252;
        format.byteOrderMark = false;
    }
    index.ranges.reserve(m_cuts.size());
    for (const Cut& cut : m_cuts) {
        const FileRange range = rangeOf(cut, utf8, format.byteOrderMark);
        if (range.end > range.begin) {
            index.ranges.push_back(range);
        }
    }
}

}  // namespace

FileIndex::Result FileIndex::build(const ReadAt& readAt, FileIndex& index,
                                   const FileIndexOptions& options) {
    uchar start[2] = {};
    const qint64 got = readAt(0, reinterpret_cast<char*>(start), 2);
    if (got < 0) {
        return Result::ReadFailed;
    }
    // Only the first two bytes are asked for: a short read of them is taken as the file's end.
    const uchar* const end = start + got;
    Encoding first = Encoding::Utf8;
    if (startsWith(start, end, "\xFF\xFE", 2)) {
        first = Encoding::Utf16LE;
    } else if (startsWith(start, end, "\xFE\xFF", 2)) {
        first = Encoding::Utf16BE;
    }
    SoFar soFar;
    Outcome outcome = Pass(readAt, options, first, soFar).run(index);
    if (outcome == Outcome::NotUtf16) {
        // Neither mark starts well-formed UTF-8: the bytes are single-byte text, read again.
        soFar.format.encoding = first;  // whatever this pass finds looks different
        outcome = Pass(readAt, options, Encoding::Utf8, soFar).run(index);
    }
    switch (outcome) {
        case Outcome::Done:
            return Result::Done;
        case Outcome::Stopped:
            return Result::Stopped;
        default:
            return Result::ReadFailed;
    }
}
