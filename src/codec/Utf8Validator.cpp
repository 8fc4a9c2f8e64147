// SPDX-License-Identifier: GPL-3.0-or-later
#include "codec/Utf8Validator.h"

#include <QtAlgorithms>

#include <cstring>

#include "codec/CodecTables.h"
#include "codec/Utf8Blocks.h"

namespace codec {

Utf8Validator::Utf8Validator(bool vectorised) {
#if defined(QOLM_UTF8_SSE41)
    m_vectorised = vectorised && hasAvx2();
#else
    Q_UNUSED(vectorised);
    m_vectorised = false;
#endif
}

qsizetype Utf8Validator::feed(const uchar* p, const uchar* stop, const uchar* end, bool last) {
    if (m_error) {
        return stop - p;
    }
    return m_vectorised ? feedAvx2(p, stop, end, last) : feedScalar(p, stop, end, last);
}

qsizetype Utf8Validator::feedScalar(const uchar* p, const uchar* stop, const uchar* end,
                                    bool last) {
    const uchar* s = p;
    while (s < stop) {
        if (*s < 0x80) {
            ++s;
            continue;
        }
        char32_t cp;
        const int length = utf8SequenceFed(s, end, last, cp);
        if (length < 0) {
            break;
        }
        if (length == 0) {
            m_error = true;
            return stop - p;
        }
        s += length;
    }
    return s - p;
}

#if !defined(QOLM_UTF8_SSE41)
qsizetype Utf8Validator::feedAvx2(const uchar* p, const uchar* stop, const uchar* end, bool last) {
    return feedScalar(p, stop, end, last);
}
#else
namespace {

// What a byte and the one before it can be wrong with; a pair is wrong when the three lookups
// (the first byte's high and low nibble, the second's high nibble) share a bit.
enum : uchar {
    kTooShort = 1 << 0,      // a lead not followed by a continuation byte
    kTooLong = 1 << 1,       // a continuation byte after ASCII
    kOverlong3 = 1 << 2,     // E0 80..9F
    kTooLarge = 1 << 3,      // F4 90..BF, F5..FF
    kSurrogate = 1 << 4,     // ED A0..BF
    kOverlong2 = 1 << 5,     // C0, C1
    kTooLarge1000 = 1 << 6,  // F5..FF 80..8F
    kOverlong4 = 1 << 6,     // F0 80..8F
    kTwoConts = 1 << 7,      // a continuation byte after one: right only as a third or fourth
    kCarry = kTooShort | kTooLong | kTwoConts,
};

QOLM_AVX2 inline __m256i table16(uchar t0, uchar t1, uchar t2, uchar t3, uchar t4, uchar t5,
                                 uchar t6, uchar t7, uchar t8, uchar t9, uchar t10, uchar t11,
                                 uchar t12, uchar t13, uchar t14, uchar t15) {
    const __m128i lane = _mm_setr_epi8(char(t0), char(t1), char(t2), char(t3), char(t4), char(t5),
                                       char(t6), char(t7), char(t8), char(t9), char(t10), char(t11),
                                       char(t12), char(t13), char(t14), char(t15));
    return _mm256_broadcastsi128_si256(lane);
}

// The 32 bytes ending `n` bytes before the end of `input`: the last `n` of `previous`, then
// the start of `input`.
template <int n>
QOLM_AVX2 inline __m256i before(__m256i input, __m256i previous) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
}

QOLM_AVX2 inline __m256i highNibbles(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// Non-zero where a byte of `input` is wrong after the bytes before it.
QOLM_AVX2 inline __m256i errors(__m256i input, __m256i previous) {
    const __m256i byte1High = table16(
        kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
        kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
        kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
    constexpr uchar kLarge = kCarry | kTooLarge | kTooLarge1000;
    const __m256i byte1Low =
        table16(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
                kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                kLarge | kSurrogate, kLarge, kLarge);
    constexpr uchar kCont = kTooLong | kOverlong2 | kTwoConts;
    const __m256i byte2High =
        table16(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
                kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
                kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort);
    const __m256i prev1 = before<1>(input, previous);
    const __m256i special = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(byte1High, highNibbles(prev1)),
            _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)))),
        _mm256_shuffle_epi8(byte2High, highNibbles(input)));
    // A third byte follows an E0..FF lead two back, a fourth an F0..FF lead three back.
    const __m256i third = _mm256_subs_epu8(before<2>(input, previous), _mm256_set1_epi8(0x60));
    const __m256i fourth = _mm256_subs_epu8(before<3>(input, previous), _mm256_set1_epi8(0x70));
    const __m256i wanted =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
    return _mm256_xor_si256(wanted, special);
}

// Non-zero where the block ends in a sequence that needs more bytes.
QOLM_AVX2 inline __m256i open(__m256i input) {
    const __m256i limits = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                            -1, char(0xEF), char(0xDF), char(0xBF));
    return _mm256_subs_epu8(input, limits);
}

QOLM_AVX2 inline void check(__m256i input, __m256i& previous, __m256i& wrong, bool& previousOpen) {
    if (_mm256_movemask_epi8(input) == 0) {
        wrong = _mm256_or_si256(wrong, _mm256_set1_epi8(char(previousOpen)));
        previousOpen = false;
    } else {
        wrong = _mm256_or_si256(wrong, errors(input, previous));
        const __m256i ends = open(input);
        previousOpen = !_mm256_testz_si256(ends, ends);
    }
    previous = input;
}

}  // namespace

QOLM_AVX2 qsizetype Utf8Validator::feedAvx2(const uchar* p, const uchar* stop, const uchar* end,
                                            bool last) {
    Q_UNUSED(end);
    __m256i previous = _mm256_load_si256(reinterpret_cast<const __m256i*>(m_previous));
    __m256i wrong = _mm256_setzero_si256();
    bool previousOpen = m_previousOpen;
    const uchar* s = p;
    while (stop - s >= 32) {
        check(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), previous, wrong,
              previousOpen);
        s += 32;
    }
    if (last) {
        // The file ends here: the zeros after it cut short a sequence still open, as ASCII would.
        alignas(32) uchar tail[32] = {};
        std::memcpy(tail, s, size_t(stop - s));
        check(_mm256_load_si256(reinterpret_cast<const __m256i*>(tail)), previous, wrong,
              previousOpen);
        s = stop;
    }
    m_error = !_mm256_testz_si256(wrong, wrong);
    m_previousOpen = previousOpen;
    _mm256_store_si256(reinterpret_cast<__m256i*>(m_previous), previous);
    return m_error ? stop - p : s - p;
}
#endif

}  // namespace codec
