// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/FileSource.h"

#include <QtAlgorithms>
#include <QtEndian>

#include <algorithm>
#include <limits>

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

}  // namespace

FileSource::FileSource(FileSnapshot snapshot, const FileIndex& index)
    : m_snapshot(std::move(snapshot)), m_format(index.format), m_ranges(index.ranges) {}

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

void FileSource::decode(qint64 begin, qint64 end, QString& out) const {
    if (begin == end) {
        return;
    }
    // The summary comes from the ranges, so a failed read still appends the right length.
    const auto first = std::lower_bound(
        m_ranges.begin(), m_ranges.end(), begin,
        [](const FileRange& range, qint64 offset) { return range.begin < offset; });
    Summary expected{};
    auto it = first;
    if (first != m_ranges.end() && first->begin == begin) {
        for (; it != m_ranges.end() && it->end <= end; ++it) {
            expected += it->summary;
        }
    }
    if (it == first || (it - 1)->end != end) {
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
