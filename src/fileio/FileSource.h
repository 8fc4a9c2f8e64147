// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <vector>

#include "fileio/DocumentCodec.h"
#include "fileio/FileIndex.h"
#include "store/ExternalSource.h"

// The units of an indexed file, read from it range by range when the text asks for them, each
// exactly as DocumentCodec::decode gives it in the whole file. Reads with pread, never a
// mapping, so a file cut short after indexing is a failed read and not a signal. Bytes that no
// longer decode to the range's summary (the file was written over) count as a failed read too.
class FileSource final : public store::ExternalSource {
public:
    // Keeps a duplicate of `fd`, closed with the source, and the ranges of `index`, whose
    // bounds are the only ones decode() takes.
    FileSource(int fd, const FileIndex& index);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Safe to call from several threads at once.
    void decode(qint64 begin, qint64 end, QString& out) const override;
    bool failed() const override { return m_failed.load(std::memory_order_relaxed); }

private:
    bool read(qint64 begin, qint64 end, char* into) const;
    bool decodeBytes(const char* bytes, qsizetype size, QString& out) const;

    int m_fd;
    TextFormat m_format;
    std::vector<FileRange> m_ranges;
    mutable std::atomic<bool> m_failed{false};
};
