// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/DocumentCodec.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fileio/LineEndRecord.h"
#include "store/TextBuilder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Qt's converters are not used: they replace malformed input with U+FFFD instead of failing,
// and we must know that the bytes convert back exactly.

bool TextFormat::operator==(const TextFormat& other) const {
    return encoding == other.encoding && byteOrderMark == other.byteOrderMark &&
           lineEnd == other.lineEnd;
}

namespace {

using Encoding = TextFormat::Encoding;
using LineEnd = TextFormat::LineEnd;

// Windows-1252 at 0x80-0x9F; 0 marks the five bytes it leaves undefined. Written out here, not
// taken from ICU: which bytes are undefined decides the encoding, and Qt may lack ICU anyway.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool isUndefinedIn1252(uchar byte) {
    return byte >= 0x80 && byte <= 0x9F && kCp1252High[byte - 0x80] == 0;
}

// Byte of Windows-1252 for a character above U+00FF, or 0 if it has none. The inverse of
// kCp1252High, as a switch: the compiler turns it into a search far quicker than a scan.
uchar cp1252ByteFor(char16_t unit) {
    switch (unit) {
        case 0x20AC:
            return 0x80;
        case 0x201A:
            return 0x82;
        case 0x0192:
            return 0x83;
        case 0x201E:
            return 0x84;
        case 0x2026:
            return 0x85;
        case 0x2020:
            return 0x86;
        case 0x2021:
            return 0x87;
        case 0x02C6:
            return 0x88;
        case 0x2030:
            return 0x89;
        case 0x0160:
            return 0x8A;
        case 0x2039:
            return 0x8B;
        case 0x0152:
            return 0x8C;
        case 0x017D:
            return 0x8E;
        case 0x2018:
            return 0x91;
        case 0x2019:
            return 0x92;
        case 0x201C:
            return 0x93;
        case 0x201D:
            return 0x94;
        case 0x2022:
            return 0x95;
        case 0x2013:
            return 0x96;
        case 0x2014:
            return 0x97;
        case 0x02DC:
            return 0x98;
        case 0x2122:
            return 0x99;
        case 0x0161:
            return 0x9A;
        case 0x203A:
            return 0x9B;
        case 0x0153:
            return 0x9C;
        case 0x017E:
            return 0x9E;
        case 0x0178:
            return 0x9F;
        default:
            return 0;
    }
}

struct LineEndCounts {
    qsizetype lf = 0;
    qsizetype crlf = 0;
    qsizetype cr = 0;

    // Ties go to LF, then CRLF: the more common forms.
    LineEnd majority() const {
        if (crlf > lf && crlf >= cr)
            return LineEnd::CRLF;
        if (cr > lf && cr > crlf)
            return LineEnd::CR;
        return LineEnd::LF;
    }
};

// Length of the well-formed UTF-8 sequence at p (its lead byte is >= 0x80) and its code point in
// `cp`; 0 for anything else: stray continuation bytes, overlong forms, surrogates, code points
// past U+10FFFF and sequences cut short. Those have no exact way back to the same bytes.
inline int utf8Sequence(const uchar* p, const uchar* end, char32_t& cp) {
    const uchar lead = p[0];
    const qsizetype available = end - p;
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (available < 2 || (p[1] & 0xC0) != 0x80)
            return 0;
        cp = (char32_t(lead & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80;
        const uchar high = lead == 0xED ? 0x9F : 0xBF;
        if (available < 3 || p[1] < low || p[1] > high || (p[2] & 0xC0) != 0x80)
            return 0;
        cp = (char32_t(lead & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const uchar low = lead == 0xF0 ? 0x90 : 0x80;
        const uchar high = lead == 0xF4 ? 0x8F : 0xBF;
        if (available < 4 || p[1] < low || p[1] > high || (p[2] & 0xC0) != 0x80 ||
            (p[3] & 0xC0) != 0x80)
            return 0;
        cp = (char32_t(lead & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

inline char16_t utf16Unit(const uchar* p, bool bigEndian) {
    return bigEndian ? char16_t((p[0] << 8) | p[1]) : char16_t(p[0] | (p[1] << 8));
}

inline bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool startsWith(const uchar* p, const uchar* end, const char* prefix, qsizetype length) {
    return end - p >= length && std::memcmp(p, prefix, size_t(length)) == 0;
}

inline uchar* putLineEnd(uchar* out, LineEnd lineEnd) {
    if (lineEnd != LineEnd::LF)
        *out++ = '\r';
    if (lineEnd != LineEnd::CR)
        *out++ = '\n';
    return out;
}

inline uchar* putUtf16(uchar* out, char16_t unit, bool bigEndian) {
    out[bigEndian ? 0 : 1] = uchar(unit >> 8);
    out[bigEndian ? 1 : 0] = uchar(unit & 0xFF);
    return out + 2;
}

// Decoding cannot know whether a file is UTF-8 before its last byte, so it decodes as the first
// candidate encoding while reading and starts over with the next one where the bytes stop
// fitting; each pass reads the file again, which costs far less than holding it.

using Form = TextFormat::LineEnd;

constexpr qsizetype kBlockBytes = qsizetype(1) << 20;
constexpr qsizetype kUnitBuffer = 4096;
// Shorter ASCII runs between other characters go with them rather than in a call of their own.
constexpr qsizetype kDirectRun = 64;

// The ASCII bytes from p up to the first CR or byte >= 0x80; `lineFeed` is set if an LF is
// among them.
inline qsizetype plainRun(const uchar* p, const uchar* end, bool& lineFeed) {
    const uchar* s = p;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    __m128i seen = _mm_setzero_si128();
    while (end - s >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const uint stops =
            uint(_mm_movemask_epi8(bytes) | _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
        if (stops != 0) {
            const uint before = (1u << qCountTrailingZeroBits(stops)) - 1;
            lineFeed = lineFeed || (uint(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))) & before);
            lineFeed = lineFeed || _mm_movemask_epi8(seen) != 0;
            return (s - p) + qCountTrailingZeroBits(stops);
        }
        seen = _mm_or_si128(seen, _mm_cmpeq_epi8(bytes, lf));
        s += 16;
    }
    lineFeed = lineFeed || _mm_movemask_epi8(seen) != 0;
#endif
    while (s < end && *s < 0x80 && *s != '\r') {
        lineFeed = lineFeed || *s == '\n';
        ++s;
    }
    return s - p;
}

class StreamDecoder {
public:
    explicit StreamDecoder(Encoding encoding) : m_encoding(encoding) {}

    // Decodes [p, end) and returns how many bytes it used, or -1 where the bytes stop being in
    // this encoding. Unless `last`, it leaves a sequence or a CR that the next block may finish.
    qsizetype feed(const uchar* p, const uchar* end, bool last) {
        return m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE
                   ? feedUtf16(p, end, last)
                   : feedBytes(p, end, last);
    }

    void finish(store::Text& text, Form& main, LineEndRecord& record) {
        flushUnits();
        text = m_builder.finish();
        LineEndCounts counts;
        counts.crlf = m_crlf;
        counts.cr = m_cr;
        counts.lf = text.lineCount() - 1 - m_crlf - m_cr;
        main = counts.majority();
        record = LineEndRecord();
        if (main == Form::LF) {
            record = m_notLf;
            return;
        }
        // The LF lines are the gaps between the others.
        qsizetype line = 0;
        for (const LineEndRecord::Run& run : m_notLf.runs()) {
            record.add(line, run.first - line, Form::LF);
            if (run.form != main) {
                record.add(run.first, run.count, run.form);
            }
            line = run.first + run.count;
        }
        record.add(line, text.lineCount() - 1 - line, Form::LF);
    }

private:
    void put(char16_t unit) {
        if (m_count == kUnitBuffer) {
            flushUnits();
        }
        m_units[m_count++] = unit;
    }

    void putCodePoint(char32_t cp) {
        if (cp >= 0x10000) {
            put(char16_t(0xD7C0 + (cp >> 10)));
            put(char16_t(0xDC00 | (cp & 0x3FF)));
        } else {
            put(char16_t(cp));
        }
    }

    void flushUnits() {
        if (m_count > 0) {
            m_builder.append(QStringView(m_units, m_count));
            m_count = 0;
        }
    }

    // Only the CR and CRLF lines are counted here: their line numbers come from the breaks
    // the builder holds, read again only when an LF came since the last such line.
    void lineEnd(Form form) {
        if (m_lineFeedSince || m_crlf + m_cr == 0) {
            m_line = m_builder.breaks() + std::count(m_units, m_units + m_count, u'\n');
            m_lineFeedSince = false;
        }
        m_notLf.add(m_line++, form);
        ++(form == Form::CRLF ? m_crlf : m_cr);
        put(u'\n');
    }

    qsizetype feedBytes(const uchar* p, const uchar* end, bool last) {
        const uchar* s = p;
        while (s < end) {
            if (const qsizetype run = plainRun(s, end, m_lineFeedSince)) {
                if (run >= kDirectRun || m_count == 0) {
                    flushUnits();
                    m_builder.appendLatin1(reinterpret_cast<const char*>(s), run);
                } else {
                    for (qsizetype i = 0; i < run; ++i) {
                        put(s[i]);
                    }
                }
                s += run;
                continue;
            }
            const uchar byte = *s;
            if (byte == '\r') {
                if (s + 1 == end && !last) {
                    break;
                }
                const bool crlf = s + 1 < end && s[1] == '\n';
                lineEnd(crlf ? Form::CRLF : Form::CR);
                s += crlf ? 2 : 1;
                continue;
            }
            if (m_encoding == Encoding::Utf8) {
                if (const qsizetype used = decodeRun(s, end)) {
                    s += used;
                    continue;
                }
                if (end - s < 4 && !last) {
                    break;
                }
                char32_t cp;
                const int length = utf8Sequence(s, end, cp);
                if (length == 0) {
                    return -1;
                }
                putCodePoint(cp);
                s += length;
            } else if (m_encoding == Encoding::Windows1252 && byte <= 0x9F) {
                const char16_t unit = kCp1252High[byte - 0x80];
                if (unit == 0) {
                    return -1;
                }
                put(unit);
                ++s;
            } else {
                put(byte);
                ++s;
            }
        }
        return s - p;
    }

    // Text in other scripts: two- and three-byte sequences with short ASCII runs between
    // them, decoded in one loop straight into the buffer. Stops before anything else (a CR, a
    // four-byte or malformed sequence, a long ASCII run, the last bytes), which the caller
    // handles one at a time. Returns the bytes used.
    qsizetype decodeRun(const uchar* p, const uchar* end) {
        const uchar* s = p;
        char16_t* out = m_units + m_count;
        char16_t* const outEnd = m_units + kUnitBuffer;
        int ascii = 0;
        while (end - s >= 4 && out < outEnd) {
            const uchar b = s[0];
            if (b < 0x80) {
                if (b == '\r' || ++ascii > 16) {
                    break;
                }
                m_lineFeedSince = m_lineFeedSince || b == '\n';
                *out++ = b;
                ++s;
                continue;
            }
            ascii = 0;
            if (b >= 0xC2 && b <= 0xDF && (s[1] & 0xC0) == 0x80) {
                *out++ = char16_t(((b & 0x1F) << 6) | (s[1] & 0x3F));
                s += 2;
                continue;
            }
            if (b >= 0xE0 && b <= 0xEF && s[1] >= (b == 0xE0 ? 0xA0 : 0x80) &&
                s[1] <= (b == 0xED ? 0x9F : 0xBF) && (s[2] & 0xC0) == 0x80) {
                *out++ = char16_t(((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
                s += 3;
                continue;
            }
            break;
        }
        m_count = out - m_units;
        if (m_count == kUnitBuffer) {
            flushUnits();
        }
        return s - p;
    }

    qsizetype feedUtf16(const uchar* p, const uchar* end, bool last) {
        const bool bigEndian = m_encoding == Encoding::Utf16BE;
        const uchar* s = p;
        while (end - s >= 2) {
            const char16_t unit = utf16Unit(s, bigEndian);
            if (isHighSurrogate(unit) || unit == u'\r') {
                if (end - s < 4) {
                    if (!last) {
                        break;
                    }
                    if (unit != u'\r') {
                        return -1;
                    }
                }
                const char16_t next = end - s >= 4 ? utf16Unit(s + 2, bigEndian) : 0;
                if (unit == u'\r') {
                    lineEnd(next == u'\n' ? Form::CRLF : Form::CR);
                    s += next == u'\n' ? 4 : 2;
                    continue;
                }
                if (!isLowSurrogate(next)) {
                    return -1;
                }
                put(unit);
                put(next);
                s += 4;
                continue;
            }
            if (isLowSurrogate(unit)) {
                return -1;
            }
            m_lineFeedSince = m_lineFeedSince || unit == u'\n';
            put(unit);
            s += 2;
        }
        if (last && s != end) {
            return -1;  // an odd byte count
        }
        return s - p;
    }

    Encoding m_encoding;
    store::TextBuilder m_builder;
    char16_t m_units[kUnitBuffer];
    qsizetype m_count = 0;
    bool m_lineFeedSince = false;
    qsizetype m_line = 0;  // of the next CR or CRLF line when no LF came in between
    qsizetype m_crlf = 0;
    qsizetype m_cr = 0;
    LineEndRecord m_notLf;  // the CRLF and CR lines, whatever the main form turns out to be
};

enum class Attempt { Decoded, NotThisEncoding, SourceFailed };

// Reads into the buffer from `have` on, once or until it is full; false when the source fails.
bool fill(ByteSource& source, uchar* buffer, qsizetype capacity, qsizetype& have, bool& atEnd,
          bool once) {
    while (!atEnd && have < capacity) {
        const qint64 count = source.read(reinterpret_cast<char*>(buffer) + have, capacity - have);
        if (count < 0) {
            return false;
        }
        atEnd = count == 0;
        have += qsizetype(count);
        if (once) {
            break;
        }
    }
    return true;
}

Attempt decodeAs(ByteSource& source, Encoding encoding, qsizetype skip, uchar* buffer,
                 store::Text& text, TextFormat::LineEnd& main, LineEndRecord& record) {
    if (!source.rewind()) {
        return Attempt::SourceFailed;
    }
    auto decoder = std::make_unique<StreamDecoder>(encoding);
    qsizetype have = 0;
    bool atEnd = false;
    while (true) {
        if (!fill(source, buffer, kBlockBytes, have, atEnd, true)) {
            return Attempt::SourceFailed;
        }
        // The mark may come in more than one read.
        const qsizetype from = std::min(skip, have);
        skip -= from;
        const qsizetype used = decoder->feed(buffer + from, buffer + have, atEnd);
        if (used < 0) {
            return Attempt::NotThisEncoding;
        }
        const qsizetype consumed = from + used;
        std::memmove(buffer, buffer + consumed, size_t(have - consumed));
        have -= consumed;
        if (atEnd) {
            break;
        }
    }
    decoder->finish(text, main, record);
    return Attempt::Decoded;
}

}  // namespace

bool DocumentCodec::decode(ByteSource& source, store::Text& text, TextFormat& format,
                           LineEndRecord& lineEnds) {
    uchar start[3];
    qsizetype have = 0;
    bool atEnd = false;
    if (!source.rewind() || !fill(source, start, 3, have, atEnd, false)) {
        return false;
    }
    const uchar* const end = start + have;
    struct Candidate {
        Encoding encoding;
        qsizetype skip;
        bool mark;
    };
    std::vector<Candidate> candidates;
    if (startsWith(start, end, "\xFF\xFE", 2)) {
        candidates.push_back({Encoding::Utf16LE, 2, true});
    } else if (startsWith(start, end, "\xFE\xFF", 2)) {
        candidates.push_back({Encoding::Utf16BE, 2, true});
    }
    const bool utf8Mark = startsWith(start, end, "\xEF\xBB\xBF", 3);
    candidates.push_back({Encoding::Utf8, utf8Mark ? 3 : 0, utf8Mark});
    candidates.push_back({Encoding::Windows1252, 0, false});
    candidates.push_back({Encoding::Latin1, 0, false});

    const std::unique_ptr<uchar[]> buffer(new uchar[size_t(kBlockBytes)]);
    for (const Candidate& candidate : candidates) {
        const Attempt attempt = decodeAs(source, candidate.encoding, candidate.skip, buffer.get(),
                                         text, format.lineEnd, lineEnds);
        if (attempt == Attempt::SourceFailed) {
            return false;
        }
        if (attempt == Attempt::Decoded) {
            format.encoding = candidate.encoding;
            format.byteOrderMark = candidate.mark;
            return true;
        }
    }
    return false;  // Latin-1 takes every byte: not reached
}

namespace {

constexpr qsizetype kOutBytes = qsizetype(1) << 20;

// Whether a stream of bytes, fed in pieces, is well-formed UTF-8.
class Utf8Check {
public:
    void feed(const uchar* p, const uchar* end) {
        while (m_valid && p < end) {
            if (m_held > 0 || (*p >= 0x80 && end - p < 4)) {
                // A sequence that may run on into the next piece waits for it.
                while (m_held < 4 && p < end) {
                    m_hold[m_held++] = *p++;
                }
                settle(false);
                continue;
            }
            if (*p < 0x80) {
                ++p;
                continue;
            }
            char32_t cp;
            const int length = utf8Sequence(p, end, cp);
            m_valid = length > 0;
            p += length;
        }
    }
    bool valid() {
        settle(true);
        return m_valid;
    }

private:
    // Checks the held bytes once there are enough of them, or at the end.
    void settle(bool last) {
        while (m_valid && m_held > 0 && (m_held == 4 || last)) {
            int length = 1;
            if (m_hold[0] >= 0x80) {
                char32_t cp;
                length = utf8Sequence(m_hold, m_hold + m_held, cp);
                m_valid = length > 0;
            }
            std::memmove(m_hold, m_hold + length, size_t(m_held - length));
            m_held -= length;
        }
    }

    uchar m_hold[4];
    int m_held = 0;
    bool m_valid = true;
};

// Whether a stream of bytes is a byte-order mark followed by well-formed UTF-16.
class Utf16Check {
public:
    void feed(const uchar* p, const uchar* end) {
        for (; m_valid && p < end; ++p) {
            if (m_position < 2) {
                m_bigEndian = m_position == 0 ? *p == 0xFE : m_bigEndian;
                m_valid = *p == (m_position == 0 ? (*p == 0xFE ? 0xFE : 0xFF)
                                                 : (m_bigEndian ? 0xFF : 0xFE));
                ++m_position;
                continue;
            }
            m_pair[m_half++] = *p;
            ++m_position;
            if (m_half < 2) {
                continue;
            }
            m_half = 0;
            const char16_t unit = utf16Unit(m_pair, m_bigEndian);
            if (m_highPending) {
                m_valid = isLowSurrogate(unit);
                m_highPending = false;
            } else if (isHighSurrogate(unit)) {
                m_highPending = true;
            } else {
                m_valid = !isLowSurrogate(unit);
            }
        }
    }
    bool valid() const { return m_valid && m_position >= 2 && m_half == 0 && !m_highPending; }

private:
    qsizetype m_position = 0;
    uchar m_pair[2];
    int m_half = 0;
    bool m_bigEndian = false;
    bool m_highPending = false;
    bool m_valid = true;
};

// Writes a text span by span into a buffer that goes to the sink whenever it fills. Without a
// sink it only looks at the bytes it would write: whether a single-byte encoding holds the
// text, and whether the bytes would be taken for another encoding on opening.
class StreamEncoder {
public:
    StreamEncoder(Encoding encoding, Form main, const LineEndRecord& lineEnds, ByteSink* sink)
        : m_encoding(encoding),
          m_main(main),
          m_runs(lineEnds.runs()),
          m_sink(sink),
          m_buffer(new uchar[size_t(kOutBytes)]) {
        // LFs are copied with the text around them when every line ends in LF.
        m_lineFeedsPlain = main == Form::LF && m_runs.empty();
    }

    bool run(const store::Text& text, bool byteOrderMark) {
        if (byteOrderMark) {
            if (m_encoding == Encoding::Utf8) {
                putByte(0xEF);
                putByte(0xBB);
                putByte(0xBF);
            } else {
                putUnit16(0xFEFF);
            }
        }
        store::Text::ForwardIterator it = text.spansFrom(0);
        store::Span span;
        while (m_ok && it.next(span)) {
            if (span.isLatin1()) {
                narrowSpan(reinterpret_cast<const uchar*>(span.latin1), span.size);
            } else {
                wideSpan(span.utf16, span.size);
            }
        }
        settlePending(0, false);
        flush();
        return m_ok;
    }

    // For a dry run of a single-byte encoding: the text fits and reads back as itself.
    bool singleByteFits() {
        if (m_unencodable) {
            return false;
        }
        if (!m_anyHigh) {
            return true;  // ASCII reads as the same text in every encoding
        }
        if (m_utf16.valid() || m_utf8.valid()) {
            return false;
        }
        return !(m_anyC1 && !m_anyUndefinedIn1252);
    }

private:
    bool singleByte() const {
        return m_encoding == Encoding::Windows1252 || m_encoding == Encoding::Latin1;
    }

    void room(qsizetype bytes) {
        if (kOutBytes - m_used < bytes) {
            flush();
        }
    }

    void flush() {
        if (m_used == 0) {
            return;
        }
        if (m_sink) {
            m_ok = m_ok && m_sink->write(reinterpret_cast<const char*>(m_buffer.get()), m_used);
        } else {
            m_utf8.feed(m_buffer.get(), m_buffer.get() + m_used);
            m_utf16.feed(m_buffer.get(), m_buffer.get() + m_used);
        }
        m_used = 0;
    }

    void putByte(uchar byte) {
        room(1);
        m_buffer[m_used++] = byte;
    }

    void putUnit16(char16_t unit) {
        room(2);
        putUtf16(m_buffer.get() + m_used, unit, m_encoding == Encoding::Utf16BE);
        m_used += 2;
    }

    void putLineEndForm(Form form) {
        if (m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE) {
            if (form != Form::LF) {
                putUnit16(u'\r');
            }
            if (form != Form::CR) {
                putUnit16(u'\n');
            }
            return;
        }
        room(2);
        m_used = putLineEnd(m_buffer.get() + m_used, form) - m_buffer.get();
    }

    // The line end of the current line, as the record has it.
    void lineFeed() {
        while (m_run < m_runs.size() && m_runs[m_run].first + m_runs[m_run].count <= m_line) {
            ++m_run;
        }
        const bool recorded = m_run < m_runs.size() && m_runs[m_run].first <= m_line;
        putLineEndForm(recorded ? m_runs[m_run].form : m_main);
        ++m_line;
    }

    // A CR or a high surrogate left at the end of a span meets the first unit of the next.
    // A CR in the text is a line end of the main form unless an LF follows; a lone surrogate
    // has no encoding and becomes U+FFFD. Returns whether `next` was used up.
    bool settlePending(char16_t next, bool haveNext) {
        if (m_pendingCr) {
            m_pendingCr = false;
            if (!haveNext || next != u'\n') {
                putLineEndForm(m_main);
            }
        }
        if (m_pendingHigh != 0) {
            const char16_t high = m_pendingHigh;
            m_pendingHigh = 0;
            if (haveNext && isLowSurrogate(next)) {
                putPair(high, next);
                return true;
            }
            putOther(0xFFFD);
        }
        return false;
    }

    void putPair(char16_t high, char16_t low) {
        if (m_encoding == Encoding::Utf8) {
            const char32_t cp = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (low - 0xDC00);
            room(4);
            uchar* out = m_buffer.get() + m_used;
            out[0] = uchar(0xF0 | (cp >> 18));
            out[1] = uchar(0x80 | ((cp >> 12) & 0x3F));
            out[2] = uchar(0x80 | ((cp >> 6) & 0x3F));
            out[3] = uchar(0x80 | (cp & 0x3F));
            m_used += 4;
        } else if (singleByte()) {
            m_unencodable = true;
        } else {
            putUnit16(high);
            putUnit16(low);
        }
    }

    // A unit that is neither a line end nor part of a surrogate pair.
    void putOther(char16_t unit) {
        switch (m_encoding) {
            case Encoding::Utf16LE:
            case Encoding::Utf16BE:
                putUnit16(isLowSurrogate(unit) || isHighSurrogate(unit) ? char16_t(0xFFFD) : unit);
                return;
            case Encoding::Utf8: {
                const char16_t bmp =
                    isLowSurrogate(unit) || isHighSurrogate(unit) ? char16_t(0xFFFD) : unit;
                room(3);
                uchar* out = m_buffer.get() + m_used;
                if (bmp < 0x80) {
                    out[0] = uchar(bmp);
                    m_used += 1;
                } else if (bmp < 0x800) {
                    out[0] = uchar(0xC0 | (bmp >> 6));
                    out[1] = uchar(0x80 | (bmp & 0x3F));
                    m_used += 2;
                } else {
                    out[0] = uchar(0xE0 | (bmp >> 12));
                    out[1] = uchar(0x80 | ((bmp >> 6) & 0x3F));
                    out[2] = uchar(0x80 | (bmp & 0x3F));
                    m_used += 3;
                }
                return;
            }
            case Encoding::Windows1252:
            case Encoding::Latin1:
                break;
        }
        const bool cp1252 = m_encoding == Encoding::Windows1252;
        if (unit < 0x80) {
            putByte(uchar(unit));
            return;
        }
        m_anyHigh = true;
        if (unit <= 0xFF) {
            // C1 controls are not part of Windows-1252: their bytes mean other characters there.
            const bool c1 = unit <= 0x9F;
            m_unencodable = m_unencodable || (c1 && cp1252);
            m_anyC1 = m_anyC1 || c1;
            m_anyUndefinedIn1252 = m_anyUndefinedIn1252 || isUndefinedIn1252(uchar(unit));
            putByte(uchar(unit));
            return;
        }
        const uchar byte = cp1252 ? cp1252ByteFor(unit) : 0;
        m_unencodable = m_unencodable || byte == 0;
        putByte(byte);
    }

    void putUnit(const char16_t* s, qsizetype& i, qsizetype n) {
        const char16_t unit = s[i++];
        if (unit == u'\n') {
            lineFeed();
        } else if (unit == u'\r') {
            if (i < n) {
                if (s[i] != u'\n') {
                    putLineEndForm(m_main);
                }
            } else {
                m_pendingCr = true;
            }
        } else if (isHighSurrogate(unit)) {
            if (i < n) {
                if (isLowSurrogate(s[i])) {
                    putPair(unit, s[i++]);
                } else {
                    putOther(0xFFFD);
                }
            } else {
                m_pendingHigh = unit;
            }
        } else {
            putOther(unit);
        }
    }

    // ASCII goes as it is in every encoding but UTF-16; the rest unit by unit.
    void narrowSpan(const uchar* p, qsizetype n) {
        qsizetype i = 0;
        if (settlePending(p[0], true)) {
            ++i;
        }
        const bool bytesAsIs = m_encoding != Encoding::Utf16LE && m_encoding != Encoding::Utf16BE;
        while (i < n && m_ok) {
            if (bytesAsIs) {
                const qsizetype run = asciiRun(p + i, n - i);
                qsizetype copied = 0;
                while (copied < run) {
                    room(1);
                    const qsizetype k = std::min(run - copied, kOutBytes - m_used);
                    std::memcpy(m_buffer.get() + m_used, p + i + copied, size_t(k));
                    m_used += k;
                    copied += k;
                }
                i += run;
                if (i == n) {
                    break;
                }
            }
            char16_t unit = p[i];
            qsizetype one = 0;
            putUnit(&unit, one, 1);
            if (unit == u'\r' && i + 1 < n) {
                // putUnit saw the CR alone: settle it against the next byte here.
                m_pendingCr = false;
                if (p[i + 1] != '\n') {
                    putLineEndForm(m_main);
                }
            }
            ++i;
        }
    }

    void wideSpan(const char16_t* s, qsizetype n) {
        qsizetype i = 0;
        if (settlePending(s[0], true)) {
            ++i;
        }
        while (i < n && m_ok) {
            if (m_encoding == Encoding::Utf8) {
                i += utf8Run(s + i, n - i);
                if (i == n) {
                    break;
                }
            }
            putUnit(s, i, n);
        }
    }

    // Units that are neither line ends nor surrogates, straight into the buffer as UTF-8, up
    // to the first that is. Returns how many.
    qsizetype utf8Run(const char16_t* s, qsizetype n) {
        const qsizetype chunk = std::min<qsizetype>(n, 4096);
        room(3 * chunk);
        uchar* out = m_buffer.get() + m_used;
        qsizetype i = 0;
        for (; i < chunk; ++i) {
            const char16_t c = s[i];
            if (c < 0x80) {
                if (c == u'\n' || c == u'\r') {
                    break;
                }
                *out++ = uchar(c);
            } else if (c < 0x800) {
                out[0] = uchar(0xC0 | (c >> 6));
                out[1] = uchar(0x80 | (c & 0x3F));
                out += 2;
            } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
                break;
            } else {
                out[0] = uchar(0xE0 | (c >> 12));
                out[1] = uchar(0x80 | ((c >> 6) & 0x3F));
                out[2] = uchar(0x80 | (c & 0x3F));
                out += 3;
            }
        }
        m_used = out - m_buffer.get();
        return i;
    }

    // Bytes below 0x80 that need nothing done, up to the first that does.
    qsizetype asciiRun(const uchar* p, qsizetype n) const {
        qsizetype i = 0;
#if defined(__SSE2__)
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8(m_lineFeedsPlain ? '\r' : '\n');
        while (n - i >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const uint stops =
                uint(_mm_movemask_epi8(bytes) | _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)) |
                     _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
            if (stops != 0) {
                return i + int(qCountTrailingZeroBits(stops));
            }
            i += 16;
        }
#endif
        while (i < n && p[i] < 0x80 && p[i] != '\r' && (m_lineFeedsPlain || p[i] != '\n')) {
            ++i;
        }
        return i;
    }

    Encoding m_encoding;
    Form m_main;
    const std::vector<LineEndRecord::Run>& m_runs;
    ByteSink* m_sink;
    std::unique_ptr<uchar[]> m_buffer;
    qsizetype m_used = 0;
    bool m_ok = true;
    bool m_lineFeedsPlain = false;
    qsizetype m_line = 0;
    size_t m_run = 0;
    bool m_pendingCr = false;
    char16_t m_pendingHigh = 0;
    bool m_anyHigh = false;
    bool m_anyC1 = false;
    bool m_anyUndefinedIn1252 = false;
    bool m_unencodable = false;
    Utf8Check m_utf8;
    Utf16Check m_utf16;
};

}  // namespace

bool DocumentCodec::encode(const store::Text& text, const TextFormat& format,
                           const LineEndRecord& lineEnds, ByteSink& sink, TextFormat* used) {
    TextFormat written = format;
    switch (format.encoding) {
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            // Without its mark, UTF-16 would not be recognised when the file is opened again.
            written.byteOrderMark = true;
            break;
        case Encoding::Windows1252:
        case Encoding::Latin1: {
            written.byteOrderMark = false;
            StreamEncoder look(format.encoding, format.lineEnd, lineEnds, nullptr);
            look.run(text, false);
            if (look.singleByteFits()) {
                break;
            }
            written.encoding = Encoding::Utf8;
            [[fallthrough]];
        }
        case Encoding::Utf8:
            // A text that starts with U+FEFF keeps it only behind a mark: a leading one is taken
            // for the mark on reading.
            if (!text.isEmpty() && text.at(0) == 0xFEFF) {
                written.byteOrderMark = true;
            }
            break;
    }
    if (used) {
        *used = written;
    }
    StreamEncoder encoder(written.encoding, written.lineEnd, lineEnds, &sink);
    return encoder.run(text, written.byteOrderMark);
}
