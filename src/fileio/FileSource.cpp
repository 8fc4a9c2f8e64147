// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/FileSource.h"

#include <algorithm>
#include <vector>

#include "codec/ByteCheck.h"
#include "codec/CodecTables.h"
#include "codec/RangeDecoder.h"
#include "fileio/Reasons.h"

namespace fileio {

using codec::ByteCheck;
using codec::ByteSink;
using codec::FileIndex;
using codec::FileRange;
using codec::TextFormat;
using namespace codec;
using store::Summary;

namespace {

bool isUnicode(Encoding encoding) {
    return encoding != Encoding::Windows1252 && encoding != Encoding::Latin1;
}

}  // namespace

FileSource::FileSource(FileSnapshot snapshot, const FileIndex& index)
    : FileSource(std::make_shared<const FileSnapshot>(std::move(snapshot)), index.format,
                 index.ranges, 0, [&] {
                     auto lineEnds = std::make_shared<FileFacts>();
                     lineEnds->settle(index.format.lineEnd, index.lineEnds);
                     return lineEnds;
                 }()) {}

FileSource::FileSource(std::shared_ptr<const FileSnapshot> snapshot, const TextFormat& format,
                       std::vector<FileRange> ranges, qsizetype firstLine,
                       std::shared_ptr<const FileFacts> lineEnds, std::shared_ptr<LeafRanges> inUse)
    : m_snapshot(std::move(snapshot)),
      m_format(format),
      m_ranges(std::move(ranges)),
      m_facts(std::move(lineEnds)),
      m_inUse(std::move(inUse)),
      m_checked(m_snapshot->protection() == FileSnapshot::Protection::None) {
    m_firstLines.reserve(m_ranges.size());
    qsizetype breaks = firstLine;
    for (const FileRange& range : m_ranges) {
        m_firstLines.push_back(breaks);
        breaks += range.summary.breaks;
    }
}

void FileSource::FileFacts::settle(store::LineEnd main, const store::LineEndRecord& record) {
    const std::lock_guard<std::mutex> locked(m_lock);
    m_main = main;
    m_record = std::make_shared<const store::LineEndRecord>(record);
    m_settled = true;
}

bool FileSource::FileFacts::get(store::LineEnd& main,
                                std::shared_ptr<const store::LineEndRecord>& record) const {
    const std::lock_guard<std::mutex> locked(m_lock);
    main = m_main;
    record = m_record;
    return m_settled;
}

void FileSource::FileFacts::fail(const QString& reason) {
    const std::lock_guard<std::mutex> locked(m_lock);
    m_failed = true;
    m_reason = reason;
}

bool FileSource::FileFacts::failed(QString* reason) const {
    const std::lock_guard<std::mutex> locked(m_lock);
    if (reason) {
        *reason = m_reason;
    }
    return m_failed;
}

TextFormat FileSource::format() const {
    TextFormat format = m_format;
    std::shared_ptr<const store::LineEndRecord> record;
    if (m_facts) {
        m_facts->get(format.lineEnd, record);
    }
    return format;
}

FileSource::~FileSource() = default;

void FileSource::referredTo(qint64 begin, qint64 end) const {
    if (m_inUse) {
        m_inUse->add(begin, end);
    }
}

// Batched: a release reads every range in use, too much for each leaf freed.
void FileSource::letGoOf(qint64 begin, qint64 end) const noexcept {
    if (m_inUse && m_inUse->remove(begin, end)) {
        m_snapshot->releaseUnused();
    }
}

bool FileSource::failed() const {
    return m_failed.load(std::memory_order_relaxed) || m_snapshot->failed() ||
           (m_facts && m_facts->failed());
}

QString FileSource::failureReason() const {
    if (m_snapshot->failed()) {
        return m_snapshot->reason();
    }
    QString reason;
    if (m_facts && m_facts->failed(&reason)) {
        return reason;
    }
    return failed() ? textfile::changedReason() : QString();
}

size_t FileSource::rangeAt(qint64 begin) const {
    const auto first = std::lower_bound(
        m_ranges.begin(), m_ranges.end(), begin,
        [](const FileRange& range, qint64 offset) { return range.begin < offset; });
    return first != m_ranges.end() && first->begin == begin ? size_t(first - m_ranges.begin())
                                                            : m_ranges.size();
}

bool FileSource::expectedSummary(qint64 begin, qint64 end, Summary& expected) const {
    const auto first = m_ranges.begin() + qsizetype(rangeAt(begin));
    expected = Summary{};
    auto it = first;
    if (first != m_ranges.end()) {
        for (; it != m_ranges.end() && it->end <= end; ++it) {
            expected += it->summary;
        }
    }
    return it != first && (it - 1)->end == end;
}

void FileSource::decode(qint64 begin, qint64 end, QString& out) const {
    if (begin == end) {
        return;
    }
    // The summary comes from the ranges, so a failed read still appends the right length.
    Summary expected;
    if (!expectedSummary(begin, end, expected)) {
        Q_ASSERT_X(false, "FileSource::decode", "not the bounds of indexed ranges");
        m_failed = true;
        return;
    }
    const qsizetype old = out.size();
    QByteArray bytes(qsizetype(end - begin), Qt::Uninitialized);
    if (m_snapshot->read(begin, bytes.data(), end - begin) &&
        asIndexed(begin, reinterpret_cast<const uchar*>(bytes.constData()), bytes.size())) {
        if (isUnicode(m_format.encoding)) {
            // As into a leaf: exactly the summary's units or none.
            out.resize(old + expected.length);
            bool narrow = false;
            if (unicodeUnits(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(),
                             expected, reinterpret_cast<char16_t*>(out.data() + old), narrow)) {
                return;
            }
        } else if (singleByteUnits(bytes.constData(), bytes.size(), m_format.encoding, out) &&
                   out.size() - old == expected.length &&
                   QStringView(out).sliced(old).count(u'\n') == expected.breaks) {
            return;
        }
    }
    out.resize(old);
    out.append(QString(expected.length, QChar::ReplacementCharacter));
    m_failed = true;
    // Bytes that are not what was indexed fail the snapshot as a refused read has, so whoever
    // shows the text is told.
    m_snapshot->reportChanged();
}

bool FileSource::narrowCandidate(qint64 begin, qint64 end, Summary& expected) const {
    if (m_format.encoding == Encoding::Utf16LE || m_format.encoding == Encoding::Utf16BE ||
        !readable(begin, end, expected)) {
        return false;
    }
    // One byte a unit but for the CR of a CRLF: a UTF-8 range with fewer units holds wider
    // characters, and is not read twice (here, then by decode()) to find that out.
    return m_format.encoding != Encoding::Utf8 ||
           expected.length >= (end - begin) - expected.breaks;
}

bool FileSource::readable(qint64 begin, qint64 end, Summary& expected) const {
    return begin != end && expectedSummary(begin, end, expected) && !m_snapshot->failed();
}

bool FileSource::wideCandidate(qint64 begin, qint64 end, Summary& expected) const {
    return isUnicode(m_format.encoding) && readable(begin, end, expected);
}

bool FileSource::mayDecodeWide(qint64 begin, qint64 end) const {
    Summary expected;
    return wideCandidate(begin, end, expected);
}

const uchar* FileSource::readRange(qint64 begin, qint64 end) const {
    // A buffer of its own per thread: a new one each range would be mapped and faulted in.
    thread_local std::vector<uchar> bytes;
    const qint64 size = end - begin;
    if (qint64(bytes.size()) < size) {
        bytes.resize(size_t(size));
    }
    return m_snapshot->read(begin, reinterpret_cast<char*>(bytes.data()), size) &&
                   asIndexed(begin, bytes.data(), size)
               ? bytes.data()
               : nullptr;
}

bool FileSource::asIndexed(qint64 begin, const uchar* bytes, qint64 size) const {
    if (!m_checked) {
        return true;
    }
    for (size_t i = rangeAt(begin); i < m_ranges.size() && m_ranges[i].end <= begin + size; ++i) {
        const FileRange& range = m_ranges[i];
        // A range without its check cannot be vouched for.
        if (range.check == 0 ||
            ByteCheck::of(bytes + (range.begin - begin), range.end - range.begin) != range.check) {
            return false;
        }
    }
    return true;
}

bool FileSource::decodeWide(qint64 begin, qint64 end, char16_t* out, bool& narrow) const {
    Summary expected;
    if (!wideCandidate(begin, end, expected)) {
        return false;
    }
    const uchar* const bytes = readRange(begin, end);
    if (!bytes) {
        return false;
    }
    return unicodeUnits(bytes, end - begin, expected, out, narrow);
}

bool FileSource::unicodeUnits(const uchar* bytes, qsizetype size, Summary expected, char16_t* out,
                              bool& narrow) const {
    if (m_format.encoding == Encoding::Utf8) {
        return utf8Units(bytes, size, expected, out, narrow);
    }
    return utf16Units(bytes, size, m_format.encoding == Encoding::Utf16BE, expected, out, narrow);
}

bool FileSource::mayDecodeNarrow(qint64 begin, qint64 end) const {
    Summary expected;
    return narrowCandidate(begin, end, expected);
}

bool FileSource::decodeNarrow(qint64 begin, qint64 end, char* out) const {
    Summary expected;
    if (!narrowCandidate(begin, end, expected)) {
        return false;
    }
    // A byte from 0x80 on is no unit of its own in UTF-8, nor 0x80-0x9F in Windows-1252
    // (narrowUnits takes 0xA0 on); Latin-1 has none such.
    const uchar from = m_format.encoding == Encoding::Latin1 ? 0 : 0x80;
    const uchar* const bytes = readRange(begin, end);
    if (!bytes) {
        return false;
    }
    const NarrowClass kind = from == 0                                    ? NarrowClass::Latin1
                             : m_format.encoding == Encoding::Windows1252 ? NarrowClass::Cp1252
                                                                          : NarrowClass::Ascii;
    qsizetype breaks = 0;
    return narrowUnits(bytes, end - begin, kind, out, expected.length, breaks) == expected.length &&
           breaks == expected.breaks;
}

bool FileSource::endsAsInFile(qint64 begin, qint64 end, const store::LineEndRecord& lineEnds,
                              qsizetype firstLine) const {
    const size_t first = rangeAt(begin);
    Summary covered;
    if (first == m_ranges.size() || !expectedSummary(begin, end, covered)) {
        return false;
    }
    store::LineEnd main = store::LineEnd::LF;
    std::shared_ptr<const store::LineEndRecord> fileLineEnds;
    if (!m_facts || !m_facts->get(main, fileLineEnds)) {
        return false;
    }
    // Both records over the same count of lines, each numbered from its own first one.
    return lineEnds.within(firstLine, covered.breaks, main) ==
           fileLineEnds->within(m_firstLines[first], covered.breaks, main);
}

bool FileSource::copyTo(qint64 begin, qint64 end, ByteSink& sink) const {
    Summary covered;
    if (failed() || !expectedSummary(begin, end, covered)) {
        m_failed = true;
        return false;
    }
    if (m_checked) {
        // Nothing keeps the file as it was: its bytes come through here, range by range, each
        // checked, so another program's change is never saved as the user's text.
        for (size_t i = rangeAt(begin); i < m_ranges.size() && m_ranges[i].end <= end; ++i) {
            const FileRange& range = m_ranges[i];
            const uchar* bytes = readRange(range.begin, range.end);
            if (!bytes) {
                m_failed = true;
                m_snapshot->reportChanged();
                return false;
            }
            if (!sink.write(reinterpret_cast<const char*>(bytes), range.end - range.begin)) {
                return false;
            }
        }
        return true;
    }
    // In steps, so a copy the snapshot must make when its lease breaks waits for one of them.
    constexpr qint64 kStep = qint64(8) << 20;
    const int out = sink.descriptor();
    std::vector<char> buffer;
    for (qint64 at = begin; at < end;) {
        const qint64 step = std::min(kStep, end - at);
        const qint64 copied = out >= 0 ? m_snapshot->copyTo(at, step, out) : 0;
        if (copied < 0) {
            m_failed = true;
            return false;
        }
        sink.copiedIn(copied);
        at += copied;
        if (copied == step) {
            continue;
        }
        // What the kernel would not copy goes through a buffer, as a decoded range is read.
        buffer.resize(size_t(std::min(qint64(1) << 20, end - at)));
        const qint64 size = std::min(qint64(buffer.size()), end - at);
        if (!m_snapshot->read(at, buffer.data(), size)) {
            m_failed = true;
            return false;
        }
        if (!sink.write(buffer.data(), size)) {
            return false;
        }
        at += size;
    }
    return true;
}

}  // namespace fileio
