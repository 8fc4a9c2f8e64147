#include "fileio/DocumentCodec.h"

#include <QtAlgorithms>
#include <QtEndian>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Every decoder and encoder here is a single pass that writes straight into a buffer sized for
// the worst case, which is then trimmed. Qt's converters are not used: they replace malformed
// input with U+FFFD instead of failing, and we must know that the bytes convert back exactly.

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

// The fast paths copy runs of plain ASCII sixteen at a time with SSE2, and the rest of the way
// eight bytes or four units at a time in a 64-bit word. The word holds the first of them in its
// lowest bits, so counting trailing zeros finds the first one that needs a closer look.
constexpr quint64 kEachByte = 0x0101010101010101ULL;
constexpr quint64 kHighBits = 0x8080808080808080ULL;
constexpr quint64 kEachUnit = 0x0001000100010001ULL;
constexpr quint64 kUnitHighBits = 0x8000800080008000ULL;

// The high bit of each byte that equals the ASCII `byte`. Exact up to the first byte >= 0x80:
// above it a carry may blur the flags, and the callers look no further.
inline quint64 bytesEqual(quint64 word, uchar byte) {
    const quint64 diff = word ^ (kEachByte * byte);
    return ~(diff + kEachByte * 0x7F) & kHighBits;
}

inline int flaggedBytes(quint64 flags) {
    return int(((flags >> 7) * kEachByte) >> 56);
}

// Four units held in a word, the first in the lowest bits, to and from memory.
inline quint64 loadUnits(const char16_t* s) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    quint64 word;
    std::memcpy(&word, s, sizeof word);
    return word;
#else
    return quint64(s[0]) | (quint64(s[1]) << 16) | (quint64(s[2]) << 32) | (quint64(s[3]) << 48);
#endif
}

inline void storeUnits(char16_t* out, quint64 word) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    std::memcpy(out, &word, sizeof word);
#else
    for (int i = 0; i < 4; ++i)
        out[i] = char16_t(word >> (16 * i));
#endif
}

// The four bytes in the low half of `word` as four units.
inline quint64 widen(quint64 word) {
    word = (word | (word << 16)) & 0x0000FFFF0000FFFFULL;
    return (word | (word << 8)) & 0x00FF00FF00FF00FFULL;
}

// The low bytes of four units as four bytes, in the low half of the result.
inline quint32 narrow(quint64 word) {
    word &= 0x00FF00FF00FF00FFULL;
    word = (word | (word >> 8)) & 0x0000FFFF0000FFFFULL;
    return quint32(word | (word >> 16));
}

// Copies the ASCII at p up to the first byte that is >= 0x80 or a CR, and counts its LFs.
// Returns how many bytes that was, 0 if p is at such a byte. Needs eight bytes at p and room for
// eight units at out.
inline int copyPlainBytes8(const uchar* p, char16_t* out, qsizetype& lineFeeds) {
    const quint64 word = qFromLittleEndian<quint64>(p);
    const quint64 stops = (word & kHighBits) | bytesEqual(word, '\r');
    storeUnits(out, widen(word & 0xFFFFFFFF));
    storeUnits(out + 4, widen(word >> 32));
    const int plain = stops == 0 ? 8 : int(qCountTrailingZeroBits(stops)) / 8;
    const quint64 taken = plain == 8 ? ~quint64(0) : (quint64(1) << (8 * plain)) - 1;
    lineFeeds += flaggedBytes(bytesEqual(word, '\n') & taken);
    return plain;
}

#if defined(__SSE2__)
// The same for sixteen bytes.
inline int copyPlainBytes16(const uchar* p, char16_t* out, qsizetype& lineFeeds) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    const uint stops = uint(_mm_movemask_epi8(bytes) |
                            _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
    const int plain = stops == 0 ? 16 : int(qCountTrailingZeroBits(stops));
    const uint lineFeedBits =
        uint(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))) & ((1u << plain) - 1);
    if (lineFeedBits != 0)
        lineFeeds += qPopulationCount(lineFeedBits);
    return plain;
}
#endif

// Copies the plain ASCII at p as quickly as the bytes left allow; see copyPlainBytes8(). The
// output buffer holds at least one unit per input byte.
inline int copyPlainBytes(const uchar* p, const uchar* end, char16_t* out, qsizetype& lineFeeds) {
#if defined(__SSE2__)
    if (end - p >= 16)
        return copyPlainBytes16(p, out, lineFeeds);
#endif
    return end - p >= 8 ? copyPlainBytes8(p, out, lineFeeds) : 0;
}

// Bit 15 of each unit that equals `unit`.
inline quint64 unitsEqual(quint64 word, char16_t unit) {
    const quint64 diff = word ^ (kEachUnit * unit);
    return ~(diff | ((diff & ~kUnitHighBits) + kEachUnit * 0x7FFF)) & kUnitHighBits;
}

// Copies, as bytes, the units at s up to the first one that is >= U+0080 or a line end. Returns
// how many units that was. Needs four units at s and room for four bytes at out.
inline int copyPlainUnits4(const char16_t* s, uchar* out) {
    const quint64 word = loadUnits(s);
    const quint64 nonAscii =
        (word | ((word & ~kUnitHighBits) + kEachUnit * 0x7F80)) & kUnitHighBits;
    const quint64 stops = nonAscii | unitsEqual(word, u'\n') | unitsEqual(word, u'\r');
    qToLittleEndian(narrow(word), out);
    return stops == 0 ? 4 : int(qCountTrailingZeroBits(stops)) / 16;
}

#if defined(__SSE2__)
// The same for sixteen units.
inline int copyPlainUnits16(const char16_t* s, uchar* out) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
    const auto plainLanes = [](__m128i units) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(-0x80)), zero);
        const __m128i lineEnd = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('\n')),
                                             _mm_cmpeq_epi16(units, _mm_set1_epi16('\r')));
        return _mm_andnot_si128(lineEnd, ascii);
    };
    const uint plainBits =
        uint(_mm_movemask_epi8(_mm_packs_epi16(plainLanes(first), plainLanes(second))));
    const uint stops = ~plainBits & 0xFFFF;
    return stops == 0 ? 16 : int(qCountTrailingZeroBits(stops));
}
#endif

// Copies the plain ASCII units at s as quickly as the units left allow; see copyPlainUnits4().
// The output buffer holds at least one byte per unit.
inline int copyPlainUnits(const char16_t* s, const char16_t* end, uchar* out) {
#if defined(__SSE2__)
    if (end - s >= 16)
        return copyPlainUnits16(s, out);
#endif
    return end - s >= 4 ? copyPlainUnits4(s, out) : 0;
}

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

bool isWellFormedUtf8(const uchar* p, const uchar* end) {
    while (p < end) {
        if (end - p >= 8 && (qFromLittleEndian<quint64>(p) & kHighBits) == 0) {
            p += 8;
            continue;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t cp;
        const int length = utf8Sequence(p, end, cp);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

// Puts a byte as the character of the same number, and a line end ("\r\n", "\r" or "\n") as "\n",
// counting each form. `next` is the byte after it, and moves past the LF of a CRLF.
inline void putByteOrLineEnd(uchar byte, const uchar*& next, const uchar* end, char16_t*& out,
                             LineEndCounts& counts) {
    if (byte == '\r') {
        if (next < end && *next == '\n') {
            ++next;
            ++counts.crlf;
        } else {
            ++counts.cr;
        }
        *out++ = u'\n';
        return;
    }
    if (byte == '\n')
        ++counts.lf;
    *out++ = byte;
}

// Returns the end of the written text, or nullptr where the bytes stop being well-formed UTF-8.
char16_t* decodeUtf8(const uchar* p, const uchar* end, char16_t* out, LineEndCounts& counts) {
    while (p < end) {
        // Runs of ASCII are most of any text.
        if (const int plain = copyPlainBytes(p, end, out, counts.lf)) {
            p += plain;
            out += plain;
            continue;
        }
        const uchar byte = *p;
        if (byte < 0x80) {
            ++p;
            putByteOrLineEnd(byte, p, end, out, counts);
            continue;
        }
        char32_t cp;
        const int length = utf8Sequence(p, end, cp);
        if (length == 0)
            return nullptr;
        p += length;
        if (cp >= 0x10000) {
            *out++ = char16_t(0xD7C0 + (cp >> 10));
            *out++ = char16_t(0xDC00 | (cp & 0x3FF));
        } else {
            *out++ = char16_t(cp);
        }
    }
    return out;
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

// Returns the end of the written text, or nullptr for an odd byte count or an unpaired surrogate:
// such a file would not be written back as it was read.
char16_t* decodeUtf16(const uchar* p, const uchar* end, bool bigEndian, char16_t* out,
                      LineEndCounts& counts) {
    if ((end - p) % 2 != 0)
        return nullptr;
    while (p < end) {
        const char16_t unit = utf16Unit(p, bigEndian);
        p += 2;
        if (isHighSurrogate(unit)) {
            if (p == end || !isLowSurrogate(utf16Unit(p, bigEndian)))
                return nullptr;
            *out++ = unit;
            *out++ = utf16Unit(p, bigEndian);
            p += 2;
            continue;
        }
        if (isLowSurrogate(unit))
            return nullptr;
        if (unit == u'\r') {
            if (p < end && utf16Unit(p, bigEndian) == u'\n') {
                p += 2;
                ++counts.crlf;
            } else {
                ++counts.cr;
            }
            *out++ = u'\n';
            continue;
        }
        if (unit == u'\n')
            ++counts.lf;
        *out++ = unit;
    }
    return out;
}

bool isWellFormedUtf16(const uchar* p, const uchar* end, bool bigEndian) {
    if ((end - p) % 2 != 0)
        return false;
    for (; p < end; p += 2) {
        const char16_t unit = utf16Unit(p, bigEndian);
        if (isLowSurrogate(unit))
            return false;
        if (isHighSurrogate(unit)) {
            p += 2;
            if (p == end || !isLowSurrogate(utf16Unit(p, bigEndian)))
                return false;
        }
    }
    return true;
}

// Every byte is one character. Returns nullptr if, in Windows-1252, a byte it leaves undefined
// turns up: the caller then reads the file as Latin-1, which defines them all.
char16_t* decodeSingleByte(const uchar* p, const uchar* end, Encoding encoding, char16_t* out,
                           LineEndCounts& counts) {
    const bool cp1252 = encoding == Encoding::Windows1252;
    while (p < end) {
        if (const int plain = copyPlainBytes(p, end, out, counts.lf)) {
            p += plain;
            out += plain;
            continue;
        }
        const uchar byte = *p++;
        if (byte >= 0x80 && byte <= 0x9F && cp1252) {
            const char16_t unit = kCp1252High[byte - 0x80];
            if (unit == 0)
                return nullptr;
            *out++ = unit;
            continue;
        }
        putByteOrLineEnd(byte, p, end, out, counts);
    }
    return out;
}

// Trims the worst-case buffer. Shrinking in place is cheap even for huge buffers.
void finish(QString& text, const char16_t* end) {
    text.truncate(end - reinterpret_cast<const char16_t*>(text.constData()));
    text.squeeze();
}

void finish(QByteArray& bytes, const uchar* end) {
    bytes.truncate(end - reinterpret_cast<const uchar*>(bytes.constData()));
    bytes.squeeze();
}

const uchar* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const uchar*>(bytes.constData());
}

char16_t* unitsOf(QString& text) {
    return reinterpret_cast<char16_t*>(text.data());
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

// "\r\n", "\r" or "\n" at s (the editor's own text has only "\n"): one line end. Returns the
// unit after it.
inline const char16_t* skipLineEnd(const char16_t* s, const char16_t* end) {
    if (*s == u'\r' && s + 1 < end && s[1] == u'\n')
        return s + 2;
    return s + 1;
}

QByteArray encodeUtf8(QStringView text, LineEnd lineEnd, bool byteOrderMark) {
    // No unit takes more than three bytes: a surrogate pair takes four for two units, a line end
    // at most two for one.
    QByteArray bytes(text.size() * 3 + 3, Qt::Uninitialized);
    uchar* out = reinterpret_cast<uchar*>(bytes.data());
    if (byteOrderMark) {
        *out++ = 0xEF;
        *out++ = 0xBB;
        *out++ = 0xBF;
    }
    const char16_t* s = text.utf16();
    const char16_t* const end = s + text.size();
    while (s < end) {
        if (const int plain = copyPlainUnits(s, end, out)) {
            s += plain;
            out += plain;
            continue;
        }
        const char16_t unit = *s;
        if (unit == u'\n' || unit == u'\r') {
            s = skipLineEnd(s, end);
            out = putLineEnd(out, lineEnd);
            continue;
        }
        ++s;
        if (unit < 0x80) {
            *out++ = uchar(unit);
        } else if (unit < 0x800) {
            *out++ = uchar(0xC0 | (unit >> 6));
            *out++ = uchar(0x80 | (unit & 0x3F));
        } else if (isHighSurrogate(unit) && s < end && isLowSurrogate(*s)) {
            const char32_t cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (*s++ - 0xDC00);
            *out++ = uchar(0xF0 | (cp >> 18));
            *out++ = uchar(0x80 | ((cp >> 12) & 0x3F));
            *out++ = uchar(0x80 | ((cp >> 6) & 0x3F));
            *out++ = uchar(0x80 | (cp & 0x3F));
        } else {
            // A lone surrogate has no UTF-8 form: U+FFFD stands in for it.
            const char16_t bmp = isHighSurrogate(unit) || isLowSurrogate(unit) ? 0xFFFD : unit;
            *out++ = uchar(0xE0 | (bmp >> 12));
            *out++ = uchar(0x80 | ((bmp >> 6) & 0x3F));
            *out++ = uchar(0x80 | (bmp & 0x3F));
        }
    }
    finish(bytes, out);
    return bytes;
}

inline uchar* putUtf16(uchar* out, char16_t unit, bool bigEndian) {
    out[bigEndian ? 0 : 1] = uchar(unit >> 8);
    out[bigEndian ? 1 : 0] = uchar(unit & 0xFF);
    return out + 2;
}

QByteArray encodeUtf16(QStringView text, LineEnd lineEnd, bool bigEndian) {
    const qsizetype perUnit = lineEnd == LineEnd::CRLF ? 4 : 2;
    QByteArray bytes(text.size() * perUnit + 2, Qt::Uninitialized);
    uchar* out = putUtf16(reinterpret_cast<uchar*>(bytes.data()), 0xFEFF, bigEndian);
    const char16_t* s = text.utf16();
    const char16_t* const end = s + text.size();
    while (s < end) {
        const char16_t unit = *s;
        if (unit == u'\n' || unit == u'\r') {
            s = skipLineEnd(s, end);
            if (lineEnd != LineEnd::LF)
                out = putUtf16(out, u'\r', bigEndian);
            if (lineEnd != LineEnd::CR)
                out = putUtf16(out, u'\n', bigEndian);
            continue;
        }
        ++s;
        if (isHighSurrogate(unit) && s < end && isLowSurrogate(*s)) {
            out = putUtf16(out, unit, bigEndian);
            out = putUtf16(out, *s++, bigEndian);
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            // Written as it is, the file would no longer read as UTF-16.
            out = putUtf16(out, 0xFFFD, bigEndian);
        } else {
            out = putUtf16(out, unit, bigEndian);
        }
    }
    finish(bytes, out);
    return bytes;
}

// Writes `text` one byte per character. Returns false if a character has no byte, or if the
// bytes would read back as other text: as UTF-8 or UTF-16, or, in Latin-1, as Windows-1252.
bool encodeSingleByte(QStringView text, Encoding encoding, LineEnd lineEnd, QByteArray& bytes) {
    const bool cp1252 = encoding == Encoding::Windows1252;
    bytes = QByteArray(text.size() * (lineEnd == LineEnd::CRLF ? 2 : 1), Qt::Uninitialized);
    uchar* out = reinterpret_cast<uchar*>(bytes.data());
    bool anyHigh = false;
    bool anyC1 = false;
    bool anyUndefinedIn1252 = false;
    const char16_t* s = text.utf16();
    const char16_t* const end = s + text.size();
    while (s < end) {
        if (const int plain = copyPlainUnits(s, end, out)) {
            s += plain;
            out += plain;
            continue;
        }
        const char16_t unit = *s;
        if (unit == u'\n' || unit == u'\r') {
            s = skipLineEnd(s, end);
            out = putLineEnd(out, lineEnd);
            continue;
        }
        ++s;
        if (unit < 0x80) {
            *out++ = uchar(unit);
            continue;
        }
        anyHigh = true;
        if (unit <= 0xFF) {
            // C1 controls are not part of Windows-1252: their bytes mean other characters there.
            const bool c1 = unit <= 0x9F;
            if (c1 && cp1252)
                return false;
            anyC1 = anyC1 || c1;
            anyUndefinedIn1252 = anyUndefinedIn1252 || isUndefinedIn1252(uchar(unit));
            *out++ = uchar(unit);
            continue;
        }
        const uchar byte = cp1252 ? cp1252ByteFor(unit) : 0;
        if (byte == 0)
            return false;
        *out++ = byte;
    }
    finish(bytes, out);
    if (!anyHigh)
        return true;  // ASCII reads as the same text in every encoding
    const uchar* p = bytesOf(bytes);
    const uchar* const bytesEnd = p + bytes.size();
    if (startsWith(p, bytesEnd, "\xFF\xFE", 2) && isWellFormedUtf16(p + 2, bytesEnd, false))
        return false;
    if (startsWith(p, bytesEnd, "\xFE\xFF", 2) && isWellFormedUtf16(p + 2, bytesEnd, true))
        return false;
    if (isWellFormedUtf8(p, bytesEnd))
        return false;
    return !(anyC1 && !anyUndefinedIn1252);
}

}  // namespace

DocumentCodec::Decoded DocumentCodec::decode(const QByteArray& bytes) {
    Decoded result;
    const uchar* const begin = bytesOf(bytes);
    const uchar* const end = begin + bytes.size();
    LineEndCounts counts;

    const bool littleEndianMark = startsWith(begin, end, "\xFF\xFE", 2);
    if (littleEndianMark || startsWith(begin, end, "\xFE\xFF", 2)) {
        const bool bigEndian = !littleEndianMark;
        result.text = QString((bytes.size() - 2) / 2, Qt::Uninitialized);
        if (char16_t* out = decodeUtf16(begin + 2, end, bigEndian, unitsOf(result.text), counts)) {
            finish(result.text, out);
            result.format.encoding = bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE;
            result.format.byteOrderMark = true;
            result.format.lineEnd = counts.majority();
            return result;
        }
        counts = {};
    }

    // No decoded text is longer in units than the file is in bytes.
    result.text = QString(bytes.size(), Qt::Uninitialized);
    char16_t* const units = unitsOf(result.text);

    const bool utf8Mark = startsWith(begin, end, "\xEF\xBB\xBF", 3);
    if (char16_t* out = decodeUtf8(begin + (utf8Mark ? 3 : 0), end, units, counts)) {
        finish(result.text, out);
        result.format.encoding = Encoding::Utf8;
        result.format.byteOrderMark = utf8Mark;
        result.format.lineEnd = counts.majority();
        return result;
    }

    result.format.encoding = Encoding::Windows1252;
    counts = {};
    char16_t* out = decodeSingleByte(begin, end, Encoding::Windows1252, units, counts);
    if (!out) {
        result.format.encoding = Encoding::Latin1;
        counts = {};
        out = decodeSingleByte(begin, end, Encoding::Latin1, units, counts);
    }
    finish(result.text, out);
    result.format.lineEnd = counts.majority();
    return result;
}

QByteArray DocumentCodec::encode(QStringView text, const TextFormat& format, TextFormat* used) {
    TextFormat written = format;
    QByteArray bytes;
    switch (format.encoding) {
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            // Without its mark, UTF-16 would not be recognised when the file is opened again.
            written.byteOrderMark = true;
            bytes = encodeUtf16(text, format.lineEnd, format.encoding == Encoding::Utf16BE);
            break;
        case Encoding::Windows1252:
        case Encoding::Latin1:
            written.byteOrderMark = false;
            if (encodeSingleByte(text, format.encoding, format.lineEnd, bytes))
                break;
            written.encoding = Encoding::Utf8;
            [[fallthrough]];
        case Encoding::Utf8:
            // A text that starts with U+FEFF keeps it only behind a mark: a leading one is taken
            // for the mark on reading.
            if (text.startsWith(QChar(0xFEFF)))
                written.byteOrderMark = true;
            bytes = encodeUtf8(text, format.lineEnd, written.byteOrderMark);
            break;
    }
    if (used)
        *used = written;
    return bytes;
}
