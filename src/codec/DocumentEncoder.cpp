// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a document in its own form: its encoding, its mark and each line's own end.
#include <QtAlgorithms>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/CodecTables.h"
#include "codec/DocumentCodec.h"
#include "codec/EncodedSource.h"
#include "codec/Utf8Blocks.h"
#include "store/LineEndRecord.h"
#include "store/Text.h"

using namespace codec;
using store::LineEnd;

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
// text, and whether the bytes would be taken for another encoding on opening. Given the format
// written, it writes a range whose source holds it in that very form (an EncodedSource, such as
// an opened file) as the bytes held there.
class StreamEncoder {
public:
    // `markUnreadable`: the units of a source that has failed are written as the text reads
    // them (U+FFFD); else such a source stops the writing at once.
    StreamEncoder(Encoding encoding, LineEnd main, const store::LineEndRecord& lineEnds,
                  ByteSink* sink, const TextFormat* copyFrom = nullptr, bool markUnreadable = false)
        : m_encoding(encoding),
          m_main(main),
          m_lineEnds(lineEnds),
          m_runs(lineEnds.runs()),
          m_sink(sink),
          m_copyFrom(sink ? copyFrom : nullptr),
          m_stopAtFailure(sink && !markUnreadable),
          m_buffer(new uchar[size_t(kOutBytes)]) {
        // LFs are copied with the text around them when every line ends in LF.
        m_lineFeedsPlain = main == LineEnd::LF && m_runs.empty();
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
        store::Text::ForwardIterator::ExternalRange range;
        while (m_ok) {
            if ((m_copyFrom || m_stopAtFailure) && it.external(range)) {
                // A save to be refused writes no more: the rest would only be U+FFFD.
                if (m_stopAtFailure && range.source->failed()) {
                    m_ok = false;
                    break;
                }
                if (m_copyFrom && copied(range)) {
                    it.skip();
                    continue;
                }
            }
            if (!it.next(span)) {
                break;
            }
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
    // The bytes of a range its source holds, when the units would be written back as those very
    // bytes: the source's form, its lines ending as they did, nothing held back to meet the
    // range's first unit. Whether it was written so.
    bool copied(const store::Text::ForwardIterator::ExternalRange& range) {
        if (m_pendingCr || m_pendingHigh != 0) {
            return false;
        }
        const auto* held = dynamic_cast<const EncodedSource*>(range.source);
        // A source that failed is written as the text reads it, when it is written at all.
        if (!held || held->failed() || held->format() != *m_copyFrom ||
            !held->endsAsInFile(range.begin, range.end, m_lineEnds, m_line)) {
            return false;
        }
        flush();
        // A failed write stays failed: a clone needs no room on the disk, so a copy after a
        // write the full disk refused would succeed and hide the bytes that were lost.
        m_ok = m_ok && held->copyTo(range.begin, range.end, *m_sink);
        m_line += range.breaks;
        return true;
    }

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

    void putLineEndForm(LineEnd form) {
        if (m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE) {
            if (form != LineEnd::LF) {
                putUnit16(u'\r');
            }
            if (form != LineEnd::CR) {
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
#if defined(QOLM_UTF8_SSE41)
        const bool wide = hasSse41();
        const bool wider = hasAvx2();
        const Utf8PackTable& table = utf8PackTable();
        const Utf8WidePackTable& wideTable = utf8WidePackTable();
        const char16_t lineFeed = m_lineFeedsPlain ? u'\r' : u'\n';
#endif
        for (; i < chunk; ++i) {
#if defined(QOLM_UTF8_SSE41)
            // Sixteen units a turn, each of one, two or three bytes; 18 units of three bytes
            // are the 52 bytes a turn may write. LFs go with the text when they need nothing
            // done.
            if (wider) {
                i += encodeBlocksAvx2(table, wideTable, s + i, chunk - i, lineFeed, out);
            }
#endif
            char16_t c = s[i];
#if defined(QOLM_UTF8_SSE41)
            // Runs of one- and two-byte characters, eight units a turn; the room kept for
            // three bytes a unit covers the sixteen a turn writes.
            while (wide && c < 0x800 && chunk - i >= 8) {
                const int used = encodeBlock(table, s + i, out);
                if (used == 0) {
                    break;
                }
                i += used;
                if (i == chunk) {
                    break;
                }
                c = s[i];
            }
            if (i == chunk) {
                break;
            }
#endif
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
    LineEnd m_main;
    const store::LineEndRecord& m_lineEnds;
    const std::vector<store::LineEndRecord::Run>& m_runs;
    ByteSink* m_sink;
    const TextFormat* m_copyFrom;
    const bool m_stopAtFailure;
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
                           const store::LineEndRecord& lineEnds, ByteSink& sink, TextFormat* used,
                           bool markUnreadable) {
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
    StreamEncoder encoder(written.encoding, written.lineEnd, lineEnds, &sink, &written,
                          markUnreadable);
    return encoder.run(text, written.byteOrderMark);
}
