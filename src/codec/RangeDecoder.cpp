// SPDX-License-Identifier: GPL-3.0-or-later
// One range's bytes to its units, checked against its summary in the pass that writes them.
#include "codec/RangeDecoder.h"

#include <QStringView>
#include <QtAlgorithms>

#include <cstring>
#include <limits>

#include "codec/CodecTables.h"
#include "codec/Utf8Blocks.h"
#include "store/Node.h"

namespace codec {

using store::Summary;

namespace {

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
    // A turn reads 16 bytes and stores 16 units even when it keeps fewer, so both must be
    // available; shorter remainders go to the byte loop below.
    while (end - s >= 16 && last - out >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        // The mask of `v` itself takes each byte's top bit, which marks the bytes from 0x80.
        const uint stops = uint(_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
        const int used = stops == 0 ? 16 : int(qCountTrailingZeroBits(stops));
        const uint feeds = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        // Only feeds before the stop count. For "ab\n\r" the CR is bit 3, so `used` is 3, the mask
        // is 0b111 and the feed at bit 2 adds one break.
        breaks += qPopulationCount(feeds & ((1u << used) - 1));
        s += used;
        out += used;
        if (used < 16) {
            o = out;
            return s - from;
        }
    }
#endif
    // With no room left this takes nothing, even at an ASCII byte; utf8Units() reads that 0 as a
    // mismatch with the summary.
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

}  // namespace

// Compacts in place: "a\r\nb\rc" becomes "a\nb\nc", `write` ending at 5 while `read` ends at 6. A
// line end never grows, so `write` cannot pass `read` and the part still to be searched is intact.
void joinLineEnds(QString& out, qsizetype from) {
    qsizetype read = QStringView(out).indexOf(u'\r', from);
    // Leaving here keeps a shared string from being detached by data() when there is nothing to
    // join.
    if (read < 0) {
        return;
    }
    QChar* const d = out.data();
    const qsizetype size = out.size();
    qsizetype write = read;
    while (read < size) {
        d[write++] = u'\n';
        // The bounds test makes a CR that is the last unit a line end by itself.
        read += read + 1 < size && d[read + 1] == u'\n' ? 2 : 1;
        qsizetype next = read < size ? QStringView(d, size).indexOf(u'\r', read) : size;
        if (next < 0) {
            next = size;
        }
        // The stretches can overlap once a "\r\n" has shrunk, hence memmove.
        std::memmove(d + write, d + read, size_t(next - read) * sizeof(QChar));
        write += next - read;
        read = next;
    }
    out.resize(write);
}

// `breaks` is added to, not reset, and may already have grown when -1 is returned. Fewer units
// than `room` is no failure here; the caller learns it from the count.
qsizetype narrowUnits(const uchar* s, qsizetype size, NarrowClass kind, char* out, qsizetype room,
                      qsizetype& breaks) {
    const uchar* const end = s + size;
    char* o = out;
    char* const last = out + room;
    // The one-byte form of the block's stop test. It accepts a CR, which the loop turns into a
    // line feed.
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
                // The minimum equals `less` only up to 0x1F: 0x85 gives 5 and stops, 0xA0 gives
                // 0x20 and passes, and 0x41 wraps to 0xC1 and passes.
                stops |= uint(_mm_movemask_epi8(
                    _mm_cmpeq_epi8(_mm_min_epu8(less, _mm_set1_epi8(0x1F)), less)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            const uint feeds = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
            const int used = stops == 0 ? 16 : int(qCountTrailingZeroBits(stops));
            breaks += qPopulationCount(feeds & ((1u << used) - 1));
            s += used;
            o += used;
            // The byte at the stop is a CR or a refused one. The code below settles it, then the
            // outer loop returns to blocks.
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

// `out` needs room for `expected.length` units. On an early false, part of it may be written and
// `narrow` is left unset.
bool utf8Units(const uchar* p, qsizetype size, Summary expected, char16_t* out, bool& narrow) {
    char16_t* o = out;
    char16_t* const last = out + expected.length;
    const uchar* s = p;
    const uchar* const end = p + size;
    qsizetype breaks = 0;
    // A wide unit resets it, so it equals the whole output only if there was none: for U+00E9,
    // U+4E16, 'a' it goes 1, 0, 1 against three units.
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
            // The start limit of `last - 32` keeps a block's full-width stores inside the output,
            // and the maximal run length means that narrow text never ends the call early.
            s = decodeBlocksAvx2(table, s, end - s > kBlocksChunk ? s + kBlocksChunk : end, o,
                                 last - 32, lineFeed, tail, std::numeric_limits<qsizetype>::max());
            // No progress means too few bytes or a sequence the blocks refuse; the scalar step
            // below must then take it, or the loop would not advance.
            if (s != from) {
                if (lineFeed) {
                    // The flag tells only that a feed occurred, so the bytes used are counted
                    // again. They hold no CR, since blocks stop there.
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
        // U+1F600 gives 0xD7C0 + 0x7D = 0xD83D and 0xDC00 | 0x200 = 0xDE00; 0xD7C0 is 0xD800 less
        // the 0x40 that 0x10000 contributes after the shift.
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
    // The length alone would not notice a line feed replaced by a letter, so the breaks must match
    // too.
    return o == last && breaks == expected.breaks;
}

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
                // Big-endian bytes 00 41 load as 0x4100 and are swapped to 0x0041.
                u = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
            }
            // Two bits a unit: CRs and surrogates stop the block, for the loop below.
            const uint stops = uint(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16('\r')),
                             _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(short(0xF800))),
                                             _mm_set1_epi16(short(0xD800))))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), u);
            // A CR in unit 3 sets bits 6 and 7, so `used` is 3 and `span` is 0x3F.
            const int used = stops == 0 ? 8 : int(qCountTrailingZeroBits(stops)) / 2;
            const uint span = (1u << (2 * used)) - 1;
            const uint feeds = uint(_mm_movemask_epi8(_mm_cmpeq_epi16(u, _mm_set1_epi16('\n'))));
            const uint below256 = uint(_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(short(0xFF00))), zero)));
            // Each feed sets two bits, hence the halving.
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
        // At the last unit `next` is 0, neither a line feed nor a low surrogate: a final CR stands
        // alone and a final high surrogate is refused.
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
            // Pairs are consumed together, so a low surrogate met here has no high one before it.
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

bool singleByteUnits(const char* bytes, qsizetype size, TextFormat::Encoding encoding,
                     QString& out) {
    const qsizetype old = out.size();
    // Latin-1 maps each byte to the unit of the same value, leaving only 0x80-0x9F to translate
    // for Windows-1252.
    out.append(QLatin1StringView(bytes, size));
    if (encoding == Encoding::Windows1252) {
        QChar* const d = out.data();
        for (qsizetype i = old; i < out.size(); ++i) {
            const char16_t unit = d[i].unicode();
            if (unit >= 0x80 && unit <= 0x9F) {
                if (kCp1252High[unit - 0x80] == 0) {
                    // The units appended so far stay in `out`, so a caller that goes on using it
                    // must cut them off.
                    return false;
                }
                d[i] = QChar(kCp1252High[unit - 0x80]);
            }
        }
    }
    // Joining starts at `old`: a CR that already ended `out` is not paired with a line feed that
    // begins these bytes.
    joinLineEnds(out, old);
    return true;
}

}  // namespace codec
