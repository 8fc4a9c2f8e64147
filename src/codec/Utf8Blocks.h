// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The decoder's and encoder's fast paths: ASCII runs sixteen bytes a turn (SSE2), and UTF-8 of
// the Basic Multilingual Plane in blocks (SSE4.1 or AVX2, chosen at run time). Each stops where
// the scalar loop must take over, which takes the same bytes the same way.
#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QOLM_UTF8_SSE41 1
#endif

namespace codec {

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

#if defined(QOLM_UTF8_SSE41)
// For each set of kept 16-bit lanes of eight (a bit each), the shuffle that packs them to the
// front.
struct PackTable {
    PackTable() {
        for (int keep = 0; keep < 256; ++keep) {
            int to = 0;
            for (int lane = 0; lane < 8; ++lane) {
                if (keep & (1 << lane)) {
                    shuffle[keep][to++] = char(2 * lane);
                    shuffle[keep][to++] = char(2 * lane + 1);
                }
            }
            count[keep] = uchar(to / 2);
            while (to < 16) {
                shuffle[keep][to++] = char(0x80);
            }
        }
    }
    alignas(16) char shuffle[256][16];
    uchar count[256];
};

inline const PackTable& packTable() {
    static const PackTable table;
    return table;
}

inline bool hasSse41() {
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has;
}

// Eight bytes as 16-bit lanes, each with the two bytes after it: a lead and its following
// bytes make one unit, the lanes in `kept` are written packed to `out`.
__attribute__((target("sse4.1"))) inline void packUnits(const PackTable& table, __m128i bytes,
                                                        __m128i seconds, __m128i thirds,
                                                        __m128i leads2, __m128i leads3, uint kept,
                                                        char16_t*& out) {
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0x1F)), 6),
                                     _mm_and_si128(seconds, low6));
    const __m128i three =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0x0F)), 12),
                                  _mm_slli_epi16(_mm_and_si128(seconds, low6), 6)),
                     _mm_and_si128(thirds, low6));
    const __m128i mixed = _mm_blendv_epi8(_mm_blendv_epi8(bytes, two, leads2), three, leads3);
    const __m128i packed = _mm_shuffle_epi8(
        mixed, _mm_load_si128(reinterpret_cast<const __m128i*>(table.shuffle[kept])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    out += table.count[kept];
}

// Up to sixteen bytes of ASCII, two- and three-byte sequences (the scripts of the Basic
// Multilingual Plane with their spaces and punctuation) decoded at once into as many units at
// `out`, from a lead at `s` up to the first byte that is anything else: a CR, a four-byte or
// malformed sequence, a lead whose sequence ends in the next block. Returns the bytes used, 0
// when the lead itself does not start a sequence; the rest is the scalar loop's, which takes
// the same bytes the same way. `out` must have room for sixteen units.
__attribute__((target("sse4.1"))) inline int decodeBlock(const PackTable& table, const uchar* s,
                                                         char16_t*& out, bool& lineFeed) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i next = _mm_srli_si128(v, 1);
    // A byte is in [low, low + count) when it less `low` is below `count`, unsigned.
    const auto inRange = [](__m128i x, int low, int count) {
        const __m128i from = _mm_sub_epi8(x, _mm_set1_epi8(char(low)));
        return _mm_cmpeq_epi8(_mm_min_epu8(from, _mm_set1_epi8(char(count - 1))), from);
    };
    const __m128i lead2Bytes = inRange(v, 0xC2, 30);
    const __m128i lead3Bytes = inRange(v, 0xE0, 16);
    const uint high = uint(_mm_movemask_epi8(v));
    const uint lead2 = uint(_mm_movemask_epi8(lead2Bytes));
    const uint lead3 = uint(_mm_movemask_epi8(lead3Bytes));
    const uint cont = uint(_mm_movemask_epi8(inRange(v, 0x80, 64)));
    const uint cr = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    // E0 needs a second byte from A0 (no overlong forms), ED one below A0 (no surrogates).
    const uint badSecond = uint(_mm_movemask_epi8(_mm_or_si128(
        _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xE0))), inRange(next, 0x80, 32)),
        _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xED))), inRange(next, 0xA0, 32)))));
    const uint ok2 = lead2 & (cont >> 1);
    const uint ok3 = lead3 & (cont >> 1) & (cont >> 2) & ~badSecond;
    const uint owned = ((ok2 << 1) | (ok3 << 1) | (ok3 << 2)) & 0xFFFF;
    const uint stops =
        (high & ~(lead2 | lead3 | cont)) | cr | (lead2 & ~ok2) | (lead3 & ~ok3) | (cont & ~owned);
    const int used = stops == 0 ? 16 : int(qCountTrailingZeroBits(stops));
    if (used == 0) {
        return 0;
    }
    const uint span = (1u << used) - 1;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))) & span) {
        lineFeed = true;
    }
    const __m128i after = _mm_srli_si128(v, 2);
    const __m128i zero = _mm_setzero_si128();
    const uint keep = ~cont & span;
    packUnits(table, _mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(next, zero),
              _mm_unpacklo_epi8(after, zero), _mm_unpacklo_epi8(lead2Bytes, lead2Bytes),
              _mm_unpacklo_epi8(lead3Bytes, lead3Bytes), keep & 0xFF, out);
    packUnits(table, _mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(next, zero),
              _mm_unpackhi_epi8(after, zero), _mm_unpackhi_epi8(lead2Bytes, lead2Bytes),
              _mm_unpackhi_epi8(lead3Bytes, lead3Bytes), (keep >> 8) & 0xFF, out);
    return used;
}

inline bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#define QOLM_AVX2 __attribute__((target("avx2")))

QOLM_AVX2 inline __m256i load32(const uchar* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

QOLM_AVX2 inline __m256i widened16(const uchar* at) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// Two rows of a shuffle table, one for each 128-bit half.
QOLM_AVX2 inline __m256i shuffles(const char (*rows)[16], uint low, uint upper) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(rows[low]))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(rows[upper])), 1);
}

// The bytes in [low, low + count) as a bit each.
QOLM_AVX2 inline quint64 inRange32(__m256i x, int low, int count) {
    const __m256i from = _mm256_sub_epi8(x, _mm256_set1_epi8(char(low)));
    return uint(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_min_epu8(from, _mm256_set1_epi8(char(count - 1))), from)));
}

QOLM_AVX2 inline quint64 equal32(__m256i x, int byte) {
    return uint(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(char(byte)))));
}

// The units of sixteen bytes at `at`, each lead with the bytes after it, those whose bits are
// set in `kept` packed to `out`; without `three` there are no three-byte leads among them.
template <bool three>
QOLM_AVX2 inline void unitsAvx2(const PackTable& table, const uchar* at, quint64 kept,
                                char16_t*& out) {
    const __m256i b0 = widened16(at);
    const __m256i b1 = _mm256_and_si256(widened16(at + 1), _mm256_set1_epi16(0x3F));
    const __m256i two =
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6), b1);
    __m256i units = _mm256_blendv_epi8(b0, two, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xBF)));
    if (three) {
        const __m256i b2 = _mm256_and_si256(widened16(at + 2), _mm256_set1_epi16(0x3F));
        // The shift by twelve leaves only the lead's low four bits.
        const __m256i units3 = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(b1, 6)), b2);
        units = _mm256_blendv_epi8(units, units3, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF)));
    }
    const uint low = uint(kept) & 0xFF;
    const uint upper = uint(kept >> 8) & 0xFF;
    const __m256i packed = _mm256_shuffle_epi8(units, shuffles(table.shuffle, low, upper));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    out += table.count[low];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(packed, 1));
    out += table.count[upper];
}

// decodeBlock's work on 32 bytes a turn, block after block: validation is done on the 32 bytes
// with the two after them, so a sequence may end past the block and every block but one that
// meets a stop is used whole. Stops at the first byte decodeBlock would stop at, before a block
// of ASCII alone (the caller's plain runs take those), when `out` is past `room`, or after the
// block that makes the units below 256 at the end of the output, counted in `narrowTail`, as
// many as `narrowRun`. Returns where it stopped; reads at most 34 bytes from there.
QOLM_AVX2 inline const uchar* decodeBlocksAvx2(const PackTable& table, const uchar* s,
                                               const uchar* end, char16_t*& out,
                                               const char16_t* room, bool& lineFeed,
                                               qsizetype& narrowTail, qsizetype narrowRun) {
    // Copies: the stores may alias anything, so the references would be reloaded after each.
    char16_t* o = out;
    bool feeds = lineFeed;
    qsizetype tail = narrowTail;
    while (end - s >= 34 && o <= room && tail < narrowRun) {
        const __m256i v = load32(s);
        const __m256i next = load32(s + 1);
        const quint64 high = uint(_mm256_movemask_epi8(v));
        const quint64 lead2 = inRange32(v, 0xC2, 30);
        const quint64 lead3 = inRange32(v, 0xE0, 16);
        const quint64 cont = inRange32(v, 0x80, 64);
        const quint64 cont1 = inRange32(next, 0x80, 64);
        const quint64 cr = equal32(v, '\r');
        const quint64 ok2 = lead2 & cont1;
        quint64 ok3 = 0;
        if (lead3 != 0) {
            // E0 needs a second byte from A0 (no overlong forms), ED one below A0 (no
            // surrogates).
            const quint64 badSecond = (equal32(v, 0xE0) & inRange32(next, 0x80, 32)) |
                                      (equal32(v, 0xED) & inRange32(next, 0xA0, 32));
            ok3 = lead3 & cont1 & inRange32(load32(s + 2), 0x80, 64) & ~badSecond;
        }
        const quint64 owned = ((ok2 | ok3) << 1) | (ok3 << 2);
        const quint64 stops = (high & ~(lead2 | lead3 | cont)) | cr | (lead2 & ~ok2) |
                              (lead3 & ~ok3) | (cont & ~owned);
        const quint64 span =
            stops == 0 ? 0xFFFFFFFFu : (quint64(1) << qCountTrailingZeroBits(stops)) - 1;
        if (span == 0 || (stops == 0 && high == 0)) {
            break;
        }
        feeds = feeds || (equal32(v, '\n') & span) != 0;
        const quint64 keep = ~cont & span;
        // Leads of units from U+0100: three-byte ones and the two-byte ones past C3.
        const quint64 wideLeads = (lead3 | (lead2 & ~inRange32(v, 0xC2, 2))) & span;
        tail = wideLeads == 0 ? tail + qPopulationCount(keep)
                              : qPopulationCount(keep >> (64 - qCountLeadingZeroBits(wideLeads)));
        // Blocks without a three-byte lead (Cyrillic, Greek, Arabic) skip their part.
        if (lead3 != 0) {
            unitsAvx2<true>(table, s, keep, o);
            unitsAvx2<true>(table, s + 16, keep >> 16, o);
        } else {
            unitsAvx2<false>(table, s, keep, o);
            unitsAvx2<false>(table, s + 16, keep >> 16, o);
        }
        // A sequence begun in the block may end in the two bytes after it.
        s += stops == 0 ? 32 + qPopulationCount(owned >> 32) : qCountTrailingZeroBits(stops);
    }
    out = o;
    lineFeed = feeds;
    narrowTail = tail;
    return s;
}

// For each set of eight units, a bit for each one written as two bytes, the shuffle that
// packs their bytes to the front (one byte of a unit below 0x80, two of the others).
struct Utf8PackTable {
    Utf8PackTable() {
        for (int two = 0; two < 256; ++two) {
            int to = 0;
            for (int lane = 0; lane < 8; ++lane) {
                shuffle[two][to++] = char(2 * lane);
                if (two & (1 << lane)) {
                    shuffle[two][to++] = char(2 * lane + 1);
                }
            }
            while (to < 16) {
                shuffle[two][to++] = char(0x80);
            }
            count[two] = uchar(qPopulationCount(uint(two)));
        }
    }
    alignas(16) char shuffle[256][16];
    uchar count[256];
};

inline const Utf8PackTable& utf8PackTable() {
    static const Utf8PackTable table;
    return table;
}

// Up to eight units below 0x800 written as UTF-8 at once, up to the first that is not or is a
// line end, which the scalar loop takes. Returns the units written; `out` must have room for
// sixteen bytes.
__attribute__((target("sse4.1"))) inline int encodeBlock(const Utf8PackTable& table,
                                                         const char16_t* s, uchar*& out) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i zero = _mm_setzero_si128();
    const __m128i large = _mm_xor_si128(
        _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(short(0xF800))), zero), _mm_set1_epi16(-1));
    const __m128i stopLanes =
        _mm_or_si128(_mm_or_si128(large, _mm_cmpeq_epi16(u, _mm_set1_epi16('\n'))),
                     _mm_cmpeq_epi16(u, _mm_set1_epi16('\r')));
    const uint stops = uint(_mm_movemask_epi8(_mm_packs_epi16(stopLanes, zero)));
    const int used = stops == 0 ? 8 : int(qCountTrailingZeroBits(stops));
    if (used == 0) {
        return 0;
    }
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(short(0xFF80))), zero);
    const uint two = ~uint(_mm_movemask_epi8(_mm_packs_epi16(ascii, zero))) & 0xFF;
    // A lane holds its bytes in writing order: the lead (or the ASCII byte) first.
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xC0));
    const __m128i second =
        _mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    const __m128i pairs = _mm_or_si128(lead, _mm_slli_epi16(second, 8));
    const __m128i lanes = _mm_blendv_epi8(pairs, u, ascii);
    const __m128i packed = _mm_shuffle_epi8(
        lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(table.shuffle[two])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    out += used + table.count[two & ((1u << used) - 1)];
    return used;
}

// For four units as 32-bit lanes, a bit each for those of two or more bytes and, four bits up,
// for those of three: the shuffle that packs each lane's bytes to the front.
struct Utf8WidePackTable {
    Utf8WidePackTable() {
        for (int key = 0; key < 256; ++key) {
            int to = 0;
            for (int lane = 0; lane < 4; ++lane) {
                const int length = 1 + ((key >> lane) & 1) + ((key >> (lane + 4)) & 1);
                for (int k = 0; k < length; ++k) {
                    shuffle[key][to++] = char(4 * lane + k);
                }
            }
            count[key] = uchar(to);
            while (to < 16) {
                shuffle[key][to++] = char(0x80);
            }
        }
    }
    alignas(16) char shuffle[256][16];
    uchar count[256];
};

inline const Utf8WidePackTable& utf8WidePackTable() {
    static const Utf8WidePackTable table;
    return table;
}

// Up to sixteen units of the Basic Multilingual Plane written as UTF-8 at once, up to the first
// surrogate, CR or `lineFeed` (an LF, or a CR again where LFs are written as they are), which
// the scalar loop takes. Returns the units written; `out` must have room for 52 bytes.
QOLM_AVX2 inline int encodeBlockAvx2(const Utf8PackTable& pairTable, const Utf8WidePackTable& table,
                                     const char16_t* s, char16_t lineFeed, uchar*& out) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i stopLanes =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(u, _mm256_set1_epi16(short(lineFeed))),
                                        _mm256_cmpeq_epi16(u, _mm256_set1_epi16('\r'))),
                        _mm256_cmpeq_epi16(_mm256_and_si256(u, _mm256_set1_epi16(short(0xF800))),
                                           _mm256_set1_epi16(short(0xD800))));
    const uint stops = uint(_mm256_movemask_epi8(stopLanes));  // two bits a unit
    const int used = stops == 0 ? 16 : int(qCountTrailingZeroBits(stops)) / 2;
    if (used == 0) {
        return 0;
    }
    // Units past `used` are written too, where the next bytes will overwrite them.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i below800 =
        _mm256_cmpeq_epi16(_mm256_and_si256(u, _mm256_set1_epi16(short(0xF800))), zero);
    if (_mm256_movemask_epi8(below800) == -1) {
        // One and two bytes a unit (Latin, Greek, Cyrillic, Hebrew, Arabic): eight units to a
        // shuffle, as 16-bit lanes rather than 32-bit ones.
        const __m256i ascii =
            _mm256_cmpeq_epi16(_mm256_and_si256(u, _mm256_set1_epi16(short(0xFF80))), zero);
        const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(u, 6), _mm256_set1_epi16(0xC0));
        const __m256i second =
            _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80));
        const __m256i lanes =
            _mm256_blendv_epi8(_mm256_or_si256(lead, _mm256_slli_epi16(second, 8)), u, ascii);
        // A bit a unit, units 0-7 in the low byte and 8-15 in the third.
        const uint two = ~uint(_mm256_movemask_epi8(_mm256_packs_epi16(ascii, zero)));
        const uint low = two & 0xFF;
        const uint upper = (two >> 16) & 0xFF;
        const __m256i order = shuffles(pairTable.shuffle, low, upper);
        const __m256i packed = _mm256_shuffle_epi8(lanes, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 + pairTable.count[low]),
                         _mm256_extracti128_si256(packed, 1));
        out += used + qPopulationCount((low | (upper << 8)) & ((1u << used) - 1));
        return used;
    }
    uint twoOrMore = 0;
    uint three = 0;
    uchar* at = out;
    for (int half = 0; half < 2; ++half) {
        const __m256i w =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * half)));
        const __m256i low6 =
            _mm256_or_si256(_mm256_and_si256(w, _mm256_set1_epi32(0x3F)), _mm256_set1_epi32(0x80));
        const __m256i mid6 =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(w, 6), _mm256_set1_epi32(0x3F)),
                            _mm256_set1_epi32(0x80));
        // A lane holds its bytes in writing order: the lead (or the ASCII byte) first.
        const __m256i as3 = _mm256_or_si256(
            _mm256_or_si256(_mm256_srli_epi32(w, 12), _mm256_set1_epi32(0xE0)),
            _mm256_or_si256(_mm256_slli_epi32(mid6, 8), _mm256_slli_epi32(low6, 16)));
        const __m256i as2 =
            _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(w, 6), _mm256_set1_epi32(0xC0)),
                            _mm256_slli_epi32(low6, 8));
        const __m256i isTwo = _mm256_cmpgt_epi32(w, _mm256_set1_epi32(0x7F));
        const __m256i isThree = _mm256_cmpgt_epi32(w, _mm256_set1_epi32(0x7FF));
        const __m256i lanes = _mm256_blendv_epi8(_mm256_blendv_epi8(w, as2, isTwo), as3, isThree);
        const uint two8 = uint(_mm256_movemask_ps(_mm256_castsi256_ps(isTwo)));
        const uint three8 = uint(_mm256_movemask_ps(_mm256_castsi256_ps(isThree)));
        twoOrMore |= two8 << (8 * half);
        three |= three8 << (8 * half);
        const uint low = (two8 & 0xF) | ((three8 & 0xF) << 4);
        const uint upper = (two8 >> 4) | ((three8 >> 4) << 4);
        const __m256i order = shuffles(table.shuffle, low, upper);
        const __m256i packed = _mm256_shuffle_epi8(lanes, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(packed));
        at += table.count[low];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_extracti128_si256(packed, 1));
        at += table.count[upper];
    }
    const uint span = (1u << used) - 1;
    out += used + qPopulationCount(twoOrMore & span) + qPopulationCount(three & span);
    return used;
}

// encodeBlockAvx2 on the `n` units at `s`, block after block, in one call: the blocks are
// inlined here with their constants and `out` kept in registers. Stops at the first block that
// ends early or when fewer than 18 units are left. Returns the units written.
QOLM_AVX2 inline qsizetype encodeBlocksAvx2(const Utf8PackTable& pairTable,
                                            const Utf8WidePackTable& table, const char16_t* s,
                                            qsizetype n, char16_t lineFeed, uchar*& out) {
    uchar* o = out;
    qsizetype i = 0;
    while (n - i >= 18) {
        const int used = encodeBlockAvx2(pairTable, table, s + i, lineFeed, o);
        i += used;
        if (used < 16) {
            break;
        }
    }
    out = o;
    return i;
}
#endif

}  // namespace codec
