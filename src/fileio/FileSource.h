// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "fileio/DocumentCodec.h"
#include "fileio/FileIndex.h"
#include "fileio/FileSnapshot.h"
#include "store/ExternalSource.h"

// The units of an indexed file, read from it range by range when the text asks for them, each
// exactly as DocumentCodec::decode gives it in the whole file. Reads through the snapshot, so a
// copy the snapshot swaps in is what the next range comes from, and a read it refuses fails.
// Bytes that no longer decode to the range's summary (the file was written over) count as a
// failed read too.
class FileSource final : public store::ExternalSource {
public:
    // Keeps the snapshot, closed with the source, and the ranges of `index`, whose bounds are
    // the only ones decode() takes.
    FileSource(FileSnapshot snapshot, const FileIndex& index);
    // Ranges of a snapshot other sources may read too, such as those of an index still being
    // made, read as `format` says.
    FileSource(std::shared_ptr<const FileSnapshot> snapshot, const TextFormat& format,
               std::vector<FileRange> ranges);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Safe to call from several threads at once.
    void decode(qint64 begin, qint64 end, QString& out) const override;
    bool decodeNarrow(qint64 begin, qint64 end, char* out) const override;
    bool mayDecodeNarrow(qint64 begin, qint64 end) const override;
    // UTF-8 and UTF-16.
    bool decodeWide(qint64 begin, qint64 end, char16_t* out, bool& narrow) const override;
    bool mayDecodeWide(qint64 begin, qint64 end) const override;
    // Also once the snapshot has failed, before any range was read from it: a copy it could
    // not make.
    bool failed() const override;
    QString failureReason() const override;

private:
    // The summary of the indexed ranges [begin, end) make up; false when those are not their
    // bounds.
    bool expectedSummary(qint64 begin, qint64 end, store::detail::Summary& expected) const;
    // Windows-1252 and Latin-1, line ends joined.
    bool decodeBytes(const char* bytes, qsizetype size, QString& out) const;
    // UTF-8 and UTF-16: exactly `expected` at `out`, or false.
    bool unicodeUnits(const uchar* bytes, qsizetype size, store::detail::Summary expected,
                      char16_t* out, bool& narrow) const;
    // Whether [begin, end) are the bounds of indexed ranges that may be read, their summary in
    // `expected`.
    bool readable(qint64 begin, qint64 end, store::detail::Summary& expected) const;
    // mayDecodeNarrow() and mayDecodeWide(), with the range's summary in `expected`.
    bool narrowCandidate(qint64 begin, qint64 end, store::detail::Summary& expected) const;
    bool wideCandidate(qint64 begin, qint64 end, store::detail::Summary& expected) const;
    // The bytes of [begin, end) in a buffer of the calling thread's, or null.
    const uchar* readRange(qint64 begin, qint64 end) const;

    std::shared_ptr<const FileSnapshot> m_snapshot;
    TextFormat m_format;
    std::vector<FileRange> m_ranges;
    mutable std::atomic<bool> m_failed{false};
};
