// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What decoding and encoding share: the Windows-1252 table, UTF-8 and UTF-16 units, line ends.
#include <QtGlobal>

#include <cstring>

#include "codec/DocumentCodec.h"
#include "store/LineEndRecord.h"

namespace codec {

using Encoding = TextFormat::Encoding;

// Windows-1252 at 0x80-0x9F; 0 marks the five bytes it leaves undefined. Written out here, not
// taken from ICU: which bytes are undefined decides the encoding, and Qt may lack ICU anyway.
inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

inline bool isUndefinedIn1252(uchar byte) {
    return byte >= 0x80 && byte <= 0x9F && kCp1252High[byte - 0x80] == 0;
}

// Byte of Windows-1252 for a character above U+00FF, or 0 if it has none. The inverse of
// kCp1252High, as a switch: the compiler turns it into a search far quicker than a scan.
inline uchar cp1252ByteFor(char16_t unit) {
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
    store::LineEnd majority() const {
        if (crlf > lf && crlf >= cr)
            return store::LineEnd::CRLF;
        if (cr > lf && cr > crlf)
            return store::LineEnd::CR;
        return store::LineEnd::LF;
    }
};

// The record of a file with `counts` of line ends, its CR and CRLF lines in `notLf`: the lines
// whose end is not the main form, which `main` receives.
inline store::LineEndRecord recordOfMainForm(const store::LineEndRecord& notLf,
                                             LineEndCounts counts, store::LineEnd& main) {
    main = counts.majority();
    if (main == store::LineEnd::LF) {
        return notLf;
    }
    // The LF lines are the gaps between the others.
    store::LineEndRecord record;
    qsizetype line = 0;
    for (const store::LineEndRecord::Run& run : notLf.runs()) {
        record.add(line, run.first - line, store::LineEnd::LF);
        if (run.form != main) {
            record.add(run.first, run.count, run.form);
        }
        line = run.first + run.count;
    }
    record.add(line, counts.lf + counts.crlf + counts.cr - line, store::LineEnd::LF);
    return record;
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

// utf8Sequence() on bytes fed in pieces: -1 when the sequence may go on past `end` and more
// bytes are to come, so it must be fed again with them.
inline int utf8SequenceFed(const uchar* p, const uchar* end, bool last, char32_t& cp) {
    if (end - p < 4 && !last)
        return -1;
    return utf8Sequence(p, end, cp);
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

inline bool startsWith(const uchar* p, const uchar* end, const char* prefix, qsizetype length) {
    return end - p >= length && std::memcmp(p, prefix, size_t(length)) == 0;
}

inline uchar* putLineEnd(uchar* out, store::LineEnd lineEnd) {
    if (lineEnd != store::LineEnd::LF)
        *out++ = '\r';
    if (lineEnd != store::LineEnd::CR)
        *out++ = '\n';
    return out;
}

inline uchar* putUtf16(uchar* out, char16_t unit, bool bigEndian) {
    out[bigEndian ? 0 : 1] = uchar(unit >> 8);
    out[bigEndian ? 1 : 0] = uchar(unit & 0xFF);
    return out + 2;
}

}  // namespace codec
