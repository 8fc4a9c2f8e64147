// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a document: the encoding found from the bytes, every line end kept.
#include <QtAlgorithms>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "codec/CodecTables.h"
#include "codec/DocumentCodec.h"
#include "codec/Utf8Blocks.h"
#include "store/LineEndRecord.h"
#include "store/TextBuilder.h"

using namespace codec;
using store::LineEnd;

namespace {

// Decoding cannot know whether a file is UTF-8 before its last byte, so it decodes as the first
// candidate encoding while reading and starts over with the next one where the bytes stop
// fitting; each pass reads the file again, which costs far less than holding it.

constexpr qsizetype kBlockBytes = qsizetype(1) << 20;
constexpr qsizetype kUnitBuffer = 4096;
// Room asked of a wide leaf for UTF-8 decoded straight into it: a few blocks' worth at least.
constexpr qsizetype kWideRoom = 64;
// What a block of the wide paths may write past the units it keeps.
constexpr qsizetype kBlockSpill = 32;
// Shorter ASCII runs between other characters go with them rather than in a call of their own.
constexpr qsizetype kDirectRun = 64;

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

    void finish(store::Text& text, LineEnd& main, store::LineEndRecord& record) {
        commit();
        text = m_builder.finish();
        LineEndCounts counts;
        counts.crlf = m_crlf;
        counts.cr = m_cr;
        counts.lf = text.lineCount() - 1 - m_crlf - m_cr;
        record = recordOfMainForm(m_notLf, counts, main);
    }

private:
    void put(char16_t unit) {
        if (m_out == m_outEnd || m_narrowTail >= m_narrowRun) {
            commit();
            open();
        }
        *m_out++ = unit;
        m_narrowTail = unit < 256 ? m_narrowTail + 1 : 0;
    }

    void putCodePoint(char32_t cp) {
        if (cp >= 0x10000) {
            put(char16_t(0xD7C0 + (cp >> 10)));
            put(char16_t(0xDC00 | (cp & 0x3FF)));
        } else {
            put(char16_t(cp));
        }
    }

    // Decoded units go either into the buffer, which the builder copies from, or, for UTF-8
    // while the text ends in a wide leaf, straight into that leaf; the narrow units that end
    // them are counted, so a long enough stretch of them still gets a narrow leaf. Anything
    // else added to the builder comes after a commit.
    void open() {
        if (m_encoding == Encoding::Utf8 && m_builder.endsWide()) {
            const store::TextBuilder::WideRoom room = m_builder.wideRoom(kWideRoom);
            m_direct = true;
            m_outBegin = room.at;
            m_outEnd = room.at + room.size;
            // Blocks stop where they could write past the leaf; a large leaf is left then.
            m_blocksEnd = room.size >= kWideRoom ? m_outEnd - kBlockSpill : m_outEnd;
            m_narrowTail = room.narrowTail;
            m_narrowRun = room.narrowRun;
        } else {
            m_direct = false;
            m_outBegin = m_units;
            m_outEnd = m_units + kUnitBuffer;
            m_blocksEnd = m_outEnd;
            m_narrowTail = 0;
            m_narrowRun = std::numeric_limits<qsizetype>::max();
        }
        m_out = m_outBegin;
    }

    void commit() {
        if (m_direct) {
            m_builder.wroteWide(m_out - m_outBegin, m_narrowTail);
        } else if (m_out != m_outBegin) {
            m_builder.append(QStringView(m_outBegin, m_out - m_outBegin));
        }
        m_direct = false;
        m_out = m_outBegin = m_outEnd = m_blocksEnd = nullptr;
    }

    // Only the CR and CRLF lines are counted here: their line numbers come from the breaks
    // the builder holds, read again only when an LF came since the last such line.
    void lineEnd(LineEnd form) {
        if (m_lineFeedSince || m_crlf + m_cr == 0) {
            m_line = m_builder.breaks() + std::count(m_outBegin, m_out, u'\n');
            m_lineFeedSince = false;
        }
        m_notLf.add(m_line++, form);
        ++(form == LineEnd::CRLF ? m_crlf : m_cr);
        put(u'\n');
    }

    qsizetype feedBytes(const uchar* p, const uchar* end, bool last) {
        const uchar* s = p;
        while (s < end) {
            if (const qsizetype run = plainRun(s, end, m_lineFeedSince)) {
                if (run >= kDirectRun || m_out == m_outBegin) {
                    commit();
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
                lineEnd(crlf ? LineEnd::CRLF : LineEnd::CR);
                s += crlf ? 2 : 1;
                continue;
            }
            if (m_encoding == Encoding::Utf8) {
                if (const qsizetype used = decodeRun(s, end)) {
                    s += used;
                    continue;
                }
                char32_t cp;
                const int length = utf8SequenceFed(s, end, last, cp);
                if (length < 0) {
                    break;
                }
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
    // them, decoded in one loop straight to the units' place. Stops before anything else (a CR,
    // a four-byte or malformed sequence, a long ASCII run, the last bytes), which the caller
    // handles one at a time. Returns the bytes used.
    qsizetype decodeRun(const uchar* p, const uchar* end) {
        if (m_out >= m_blocksEnd || m_narrowTail >= m_narrowRun) {
            commit();
            open();
        }
        const uchar* s = p;
        char16_t* out = m_out;
        char16_t* const outEnd = m_outEnd;
        char16_t* const blocksEnd = m_blocksEnd;
        qsizetype tail = m_narrowTail;
        const qsizetype run = m_narrowRun;
        int ascii = 0;
#if defined(QOLM_UTF8_SSE41)
        const bool wide = hasSse41();
        const bool wider = hasAvx2();
        const PackTable& table = packTable();
#endif
        while (end - s >= 4 && out < blocksEnd && tail < run) {
#if defined(QOLM_UTF8_SSE41)
            // Not tried where the first byte alone stops a block: a four-byte lead, a CR.
            if (wider && s[0] < 0xF0 && s[0] != '\r') {
                const uchar* const from = s;
                s = decodeBlocksAvx2(table, s, end, out, outEnd - kBlockSpill, m_lineFeedSince,
                                     tail, run);
                if (s != from) {
                    ascii = 0;
                    continue;
                }
                // A block of ASCII alone is the plain runs' and a CR is the caller's.
                if (*s < 0x80) {
                    break;
                }
            }
#endif
            const uchar b = s[0];
#if defined(QOLM_UTF8_SSE41)
            // Tried only where a two- or three-byte sequence starts.
            if (wide && b >= 0xC2 && b <= 0xEF && end - s >= 16 && outEnd - out >= 16) {
                char16_t* const from = out;
                if (const int used = decodeBlock(table, s, out, m_lineFeedSince)) {
                    s += used;
                    ascii = 0;
                    tail = narrowTailAfter(from, out, tail);
                    continue;
                }
            }
#endif
            if (b < 0x80) {
                if (b == '\r' || ++ascii > 16) {
                    break;
                }
                m_lineFeedSince = m_lineFeedSince || b == '\n';
                *out++ = b;
                ++tail;
                ++s;
                continue;
            }
            ascii = 0;
            if (b >= 0xC2 && b <= 0xDF && (s[1] & 0xC0) == 0x80) {
                *out++ = char16_t(((b & 0x1F) << 6) | (s[1] & 0x3F));
                tail = b <= 0xC3 ? tail + 1 : 0;
                s += 2;
                continue;
            }
            if (b >= 0xE0 && b <= 0xEF && s[1] >= (b == 0xE0 ? 0xA0 : 0x80) &&
                s[1] <= (b == 0xED ? 0x9F : 0xBF) && (s[2] & 0xC0) == 0x80) {
                *out++ = char16_t(((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
                tail = 0;
                s += 3;
                continue;
            }
            break;
        }
        m_out = out;
        m_narrowTail = tail;
        return s - p;
    }

    // The narrow units that end [from, to), written after a tail of `tail`.
    static qsizetype narrowTailAfter(const char16_t* from, const char16_t* to, qsizetype tail) {
        const char16_t* p = to;
        while (p != from && p[-1] < 256) {
            --p;
        }
        return p == from ? tail + (to - from) : to - p;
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
                    lineEnd(next == u'\n' ? LineEnd::CRLF : LineEnd::CR);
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
    bool m_direct = false;
    char16_t* m_outBegin = nullptr;  // the first unit not yet the builder's
    char16_t* m_out = nullptr;
    char16_t* m_outEnd = nullptr;
    char16_t* m_blocksEnd = nullptr;  // where decodeRun stops and opens a new place
    qsizetype m_narrowTail = 0;
    qsizetype m_narrowRun = 0;
    bool m_lineFeedSince = false;
    qsizetype m_line = 0;  // of the next CR or CRLF line when no LF came in between
    qsizetype m_crlf = 0;
    qsizetype m_cr = 0;
    store::LineEndRecord m_notLf;  // the CRLF and CR lines, whatever the main form turns out to be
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
                 store::Text& text, LineEnd& main, store::LineEndRecord& record) {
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
                           store::LineEndRecord& lineEnds) {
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
