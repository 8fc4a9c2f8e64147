// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/DocumentCodec.h"
#include "codec/EncodedSource.h"
#include "codec/FileIndex.h"
#include "fileio/FileSnapshot.h"
#include "fileio/LeafRanges.h"

namespace fileio {

// The units of an indexed file, read from it range by range when the text asks for them, each
// exactly as DocumentCodec::decode gives it in the whole file. Reads through the snapshot, so a
// copy the snapshot swaps in is what the next range comes from, and a read it refuses fails.
// Bytes that no longer decode to the range's summary (the file was written over) count as a
// failed read too.
class FileSource final : public codec::EncodedSource {
public:
    // Keeps the snapshot, closed with the source, and the ranges of `index`, whose bounds are
    // the only ones decode() takes.
    FileSource(FileSnapshot snapshot, const codec::FileIndex& index);

    // What only the complete index tells of the file: its main line end and the record of its
    // other lines' ends, or that it could not be read whole. Shared by the sources of a file
    // read in batches, and settled once.
    class FileFacts {
    public:
        void settle(store::LineEnd main, const store::LineEndRecord& record);
        // False until settled.
        bool get(store::LineEnd& main, std::shared_ptr<const store::LineEndRecord>& record) const;
        // Every source sharing these fails: what was read of the file is not the file.
        void fail(const QString& reason);
        bool failed(QString* reason = nullptr) const;

    private:
        mutable std::mutex m_lock;
        bool m_settled = false;
        bool m_failed = false;
        QString m_reason;
        store::LineEnd m_main = store::LineEnd::LF;
        std::shared_ptr<const store::LineEndRecord> m_record;
    };
    // Ranges of a snapshot other sources may read too, such as a batch of an index still being
    // made, read as `format` says; `firstLine` is the file's count of breaks before them.
    // `inUse`, if given, counts the ranges of the leaves made of them, with those of the
    // snapshot's other sources, and the snapshot gives back what none refers to any more.
    FileSource(std::shared_ptr<const FileSnapshot> snapshot, const codec::TextFormat& format,
               std::vector<codec::FileRange> ranges, qsizetype firstLine,
               std::shared_ptr<const FileFacts> lineEnds,
               std::shared_ptr<LeafRanges> inUse = nullptr);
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
    void referredTo(qint64 begin, qint64 end) const override;
    void letGoOf(qint64 begin, qint64 end) const noexcept override;

    // What a save needs to write a range as the file's own bytes: the form the file had, and
    // whether the lines whose breaks lie in ranges [begin, end) still end as they did there,
    // in a document whose record is `lineEnds` and whose line `firstLine` the first of those
    // breaks ends. Until the file's line ends are settled no lines end as they did.
    codec::TextFormat format() const override;
    bool endsAsInFile(qint64 begin, qint64 end, const store::LineEndRecord& lineEnds,
                      qsizetype firstLine) const override;
    // Bytes [begin, end) of ranges into `sink` as the file holds them, by the kernel where the
    // sink is a file. False when the sink fails, or the read (failed() then says so).
    bool copyTo(qint64 begin, qint64 end, codec::ByteSink& sink) const override;

private:
    // The first of the ranges starting at `begin`, else m_ranges.size().
    size_t rangeAt(qint64 begin) const;
    // The summary of the indexed ranges [begin, end) make up; false when those are not their
    // bounds.
    bool expectedSummary(qint64 begin, qint64 end, store::Summary& expected) const;
    // UTF-8 and UTF-16: exactly `expected` at `out`, or false.
    bool unicodeUnits(const uchar* bytes, qsizetype size, store::Summary expected, char16_t* out,
                      bool& narrow) const;
    // Whether [begin, end) are the bounds of indexed ranges that may be read, their summary in
    // `expected`.
    bool readable(qint64 begin, qint64 end, store::Summary& expected) const;
    // mayDecodeNarrow() and mayDecodeWide(), with the range's summary in `expected`.
    bool narrowCandidate(qint64 begin, qint64 end, store::Summary& expected) const;
    bool wideCandidate(qint64 begin, qint64 end, store::Summary& expected) const;
    // The bytes of [begin, end) in a buffer of the calling thread's, or null; on a file nothing
    // keeps as it was, null too where they are not the bytes indexed.
    const uchar* readRange(qint64 begin, qint64 end) const;
    // Whether `bytes`, read from `begin` on, are those the ranges were indexed from, where
    // nothing else keeps the file as it was (always, elsewhere).
    bool asIndexed(qint64 begin, const uchar* bytes, qint64 size) const;

    std::shared_ptr<const FileSnapshot> m_snapshot;
    codec::TextFormat m_format;
    std::vector<codec::FileRange> m_ranges;
    std::vector<qsizetype> m_firstLines;  // the file's breaks before each range
    std::shared_ptr<const FileFacts> m_facts;
    std::shared_ptr<LeafRanges> m_inUse;
    // Nothing keeps the file as it was: its bytes are checked against the index at every read.
    bool m_checked = false;
    mutable std::atomic<bool> m_failed{false};
};

}  // namespace fileio
