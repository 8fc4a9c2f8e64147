// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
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
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Safe to call from several threads at once.
    void decode(qint64 begin, qint64 end, QString& out) const override;
    bool decodeNarrow(qint64 begin, qint64 end, char* out) const override;
    bool mayDecodeNarrow(qint64 begin, qint64 end) const override;
    // Also once the snapshot has failed, before any range was read from it: a copy it could
    // not make.
    bool failed() const override;
    QString failureReason() const override;

    // What a save needs to write a range as the file's own bytes: the form the file had, and
    // whether the lines whose breaks lie in ranges [begin, end) still end as they did there,
    // in a document whose record is `lineEnds` and whose line `firstLine` the first of those
    // breaks ends.
    const TextFormat& format() const { return m_format; }
    bool endsAsInFile(qint64 begin, qint64 end, const LineEndRecord& lineEnds,
                      qsizetype firstLine) const;
    // Bytes [begin, end) of ranges into `sink` as the file holds them, by the kernel where the
    // sink is a file. False when the sink fails, or the read (failed() then says so).
    bool copyTo(qint64 begin, qint64 end, ByteSink& sink) const;

private:
    // The first of the ranges starting at `begin`, else m_ranges.size().
    size_t rangeAt(qint64 begin) const;
    // The summary of the indexed ranges [begin, end) make up; false when those are not their
    // bounds.
    bool expectedSummary(qint64 begin, qint64 end, store::detail::Summary& expected) const;
    bool decodeBytes(const char* bytes, qsizetype size, QString& out) const;
    // mayDecodeNarrow(), with the range's summary in `expected`.
    bool narrowCandidate(qint64 begin, qint64 end, store::detail::Summary& expected) const;

    FileSnapshot m_snapshot;
    TextFormat m_format;
    std::vector<FileRange> m_ranges;
    std::vector<qsizetype> m_firstLines;  // the file's breaks before each range
    LineEndRecord m_lineEnds;
    mutable std::atomic<bool> m_failed{false};
};
