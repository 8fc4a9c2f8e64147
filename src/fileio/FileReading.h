// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/DocumentCodec.h"
#include "codec/FileIndex.h"
#include "fileio/FileSource.h"
#include "fileio/LeafRanges.h"
#include "store/LineEndRecord.h"
#include "store/Text.h"

namespace fileio {

class FileSnapshot;

// A file left on disk, indexed on a thread of its own while what is read so far can already be
// shown. It is used on the application's thread, whose event loop `changed` comes through.
//
// What is read so far is read as the encoding looks so far, and the rest of the file may still
// turn that look (a byte that is no UTF-8 near the end), so nothing may be edited in it: only
// the text wait() gives is the file's, exactly as reading it whole gives it.
class FileReading {
public:
    struct Outcome {
        bool ok = false;
        store::Text text;
        codec::TextFormat format;
        store::LineEndRecord lineEnds;
        QString reason;
    };

    // Starts at once. `changed`, if given, is called now and then on this thread's event loop
    // while more is read, and once when the reading has ended. Tells the snapshot which ranges
    // are in use: the whole file until wait() has made the whole text, then the ranges its
    // leaves, and every text made of them, still refer to.
    FileReading(FileSnapshot snapshot, const codec::FileIndexOptions& options,
                std::function<void()> changed);
    // Stops the reading's thread, within one block's read.
    ~FileReading();
    FileReading(const FileReading&) = delete;
    FileReading& operator=(const FileReading&) = delete;

    // Waits until something is read, or the reading has ended.
    void waitForStart();
    // What is read so far, and as what; it grows at the end, or is read again whole when the
    // look changes.
    store::Text textSoFar();
    codec::TextFormat formatSoFar();
    // About the last `bytes` of the file from a line's start, decoded as the rules decode
    // them after what the start looks like: what the end shows before the index gets there.
    // Empty when it cannot be read.
    store::Text endSoFar(qint64 bytes);
    qint64 bytesRead() const;
    qint64 size() const { return m_size; }
    bool isDone() const;
    // Waits for the end; the whole text, sharing what textSoFar() gave where it holds.
    Outcome wait();

private:
    struct Delivery {
        codec::TextFormat format;
        std::vector<codec::FileRange> ranges;
        bool again;
    };
    void run(codec::FileIndexOptions options);
    void takeDeliveries();
    void startAgain();
    void letGoOfWhole();
    void appendRanges(const codec::TextFormat& format, std::vector<codec::FileRange>&& ranges);
    struct Listener;

    std::shared_ptr<LeafRanges> m_inUse;
    bool m_wholeHeld = true;
    std::shared_ptr<const FileSnapshot> m_snapshot;
    const qint64 m_size;
    // Gone with the reading, so a call still queued finds nothing to call.
    std::shared_ptr<Listener> m_listener;

    mutable std::mutex m_lock;  // guards what follows, up to the thread's own state
    std::condition_variable m_progress;
    std::vector<Delivery> m_deliveries;
    qint64 m_bytesRead = 0;
    bool m_done = false;
    bool m_stop = false;
    codec::FileIndex::Result m_result = codec::FileIndex::Result::Stopped;
    codec::FileIndex m_index;

    // This thread's: the text so far.
    store::Text m_text;
    codec::TextFormat m_format;
    bool m_looked = false;
    size_t m_rangeCount = 0;
    qsizetype m_breaks = 0;  // in the ranges so far
    // Shared by the sources of the look so far: settled once the index is complete.
    std::shared_ptr<FileSource::FileFacts> m_facts;

    std::thread m_thread;
};

}  // namespace fileio
