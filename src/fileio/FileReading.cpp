// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/FileReading.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <utility>

#include "codec/CodecTables.h"
#include "fileio/FileSnapshot.h"
#include "fileio/FileSource.h"
#include "fileio/PosixReasons.h"
#include "store/TextBuilder.h"

namespace fileio {

using codec::ByteSource;
using codec::DocumentCodec;
using codec::FileIndex;
using codec::FileIndexOptions;
using codec::FileRange;
using codec::TextFormat;

namespace {

// Often enough for the scroll bar to follow, seldom enough to cost nothing.
constexpr std::chrono::milliseconds kTellEvery(100);

}  // namespace

struct FileReading::Listener {
    std::function<void()> changed;
    std::atomic<bool> queued{false};
};

namespace {

std::shared_ptr<const FileSnapshot> telling(FileSnapshot snapshot,
                                            const std::shared_ptr<LeafRanges>& inUse) {
    // Held before the snapshot asks: a lease broken at once finds no leaf yet.
    inUse->holdWhole();
    snapshot.setRangesInUse([inUse] { return inUse->inUse(); });
    return std::make_shared<const FileSnapshot>(std::move(snapshot));
}

}  // namespace

FileReading::FileReading(FileSnapshot snapshot, const FileIndexOptions& options,
                         std::function<void()> changed)
    : m_inUse(std::make_shared<LeafRanges>(snapshot.size())),
      m_snapshot(telling(std::move(snapshot), m_inUse)),
      m_size(m_snapshot->size()) {
    if (changed && QCoreApplication::instance()) {
        m_listener = std::make_shared<Listener>();
        m_listener->changed = std::move(changed);
    }
    m_thread = std::thread(&FileReading::run, this, options);
}

FileReading::~FileReading() {
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        m_stop = true;
    }
    m_thread.join();
    if (m_wholeHeld) {
        m_inUse->releaseWhole();
    }
}

void FileReading::letGoOfWhole() {
    if (std::exchange(m_wholeHeld, false)) {
        m_inUse->releaseWhole();
    }
}

void FileReading::run(FileIndexOptions options) {
    const std::weak_ptr<Listener> listener = m_listener;
    const auto tell = [listener] {
        const std::shared_ptr<Listener> held = listener.lock();
        if (!held || held->queued.exchange(true)) {
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [listener] {
                if (const std::shared_ptr<Listener> now = listener.lock()) {
                    now->queued = false;
                    now->changed();
                }
            },
            Qt::QueuedConnection);
    };
    auto lastTold = std::chrono::steady_clock::now();
    options.soFar = [this](const TextFormat& format, std::vector<FileRange>&& ranges, bool again) {
        const std::lock_guard<std::mutex> locked(m_lock);
        m_deliveries.push_back({format, std::move(ranges), again});
    };
    options.progress = [&](qint64 bytesDone) {
        {
            const std::lock_guard<std::mutex> locked(m_lock);
            m_bytesRead = bytesDone;
            if (m_stop) {
                return false;
            }
        }
        m_progress.notify_all();
        const auto now = std::chrono::steady_clock::now();
        if (now - lastTold >= kTellEvery) {
            lastTold = now;
            tell();
        }
        return true;
    };
    // Block by block through the snapshot, so that a copy it makes meanwhile waits for one
    // block, not for the whole pass.
    const std::shared_ptr<const FileSnapshot>& snapshot = m_snapshot;
    const qint64 size = m_size;
    FileIndex index;
    const FileIndex::Result result = FileIndex::build(
        [&](qint64 offset, char* into, qint64 length) -> qint64 {
            length = std::min(length, size - offset);
            if (length <= 0) {
                return 0;
            }
            return snapshot->read(offset, into, length) ? length : -1;
        },
        index, options);
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        m_result = result;
        m_index = std::move(index);
        m_done = true;
    }
    m_progress.notify_all();
    tell();
}

namespace {

// Bytes already in memory, for the decoder.
class BytesSource : public ByteSource {
public:
    explicit BytesSource(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 read(char* data, qint64 maxSize) override {
        const qint64 count = std::min<qint64>(maxSize, m_bytes.size() - m_at);
        std::memcpy(data, m_bytes.constData() + m_at, size_t(count));
        m_at += count;
        return count;
    }
    bool rewind() override {
        m_at = 0;
        return true;
    }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

}  // namespace

store::Text FileReading::endSoFar(qint64 bytes) {
    using Encoding = TextFormat::Encoding;
    takeDeliveries();
    const Encoding encoding = m_format.encoding;
    const bool utf16 = encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
    const qint64 mark = utf16 ? 2 : m_format.byteOrderMark ? 3 : 0;
    qint64 begin = std::max(mark, m_size - bytes);
    if (utf16) {
        begin = mark + ((begin - mark) & ~qint64(1));
    }
    QByteArray tail = m_snapshot->read(begin, m_size - begin);
    if (tail.size() != m_size - begin) {
        return store::Text();
    }
    // From just past the first line break, or else the first whole character.
    qsizetype from = 0;
    if (begin > mark) {
        const int unit = utf16 ? 2 : 1;
        const auto isBreak = [&](qsizetype i) {
            const char16_t u =
                utf16 ? codec::utf16Unit(reinterpret_cast<const uchar*>(tail.constData()) + i,
                                         encoding == Encoding::Utf16BE)
                      : char16_t(uchar(tail[i]));
            return u == u'\n' || u == u'\r';
        };
        qsizetype i = 0;
        while (i + unit <= tail.size() && !isBreak(i)) {
            i += unit;
        }
        if (i + unit < tail.size()) {
            from = i + unit;
            while (from + unit <= tail.size() && isBreak(from)) {
                from += unit;
            }
        }
        if (from == 0 || from >= tail.size()) {
            // Nothing follows a break: the last line's end, from its first whole character.
            from = 0;
            if (utf16) {
                const uchar* at = reinterpret_cast<const uchar*>(tail.constData());
                from = codec::isLowSurrogate(codec::utf16Unit(at, encoding == Encoding::Utf16BE))
                           ? 2
                           : 0;
            } else {
                while (from < 3 && from < tail.size() && (uchar(tail[from]) & 0xC0) == 0x80) {
                    ++from;
                }
            }
        }
    }
    tail.remove(0, from);
    // The decoder's own rules settle the encoding, given the start's: a mark of UTF-16 ahead,
    // or, for bytes already no UTF-8, a first line that no UTF-8 starts with (and, for Latin-1,
    // no Windows-1252), left out again after.
    QByteArray lead;
    if (encoding == Encoding::Utf16LE) {
        lead = QByteArray("\xFF\xFE", 2);
    } else if (encoding == Encoding::Utf16BE) {
        lead = QByteArray("\xFE\xFF", 2);
    } else if (encoding == Encoding::Windows1252) {
        lead = QByteArray("\xFF\n", 2);
    } else if (encoding == Encoding::Latin1) {
        lead = QByteArray("\x81\n", 2);
    }
    BytesSource source(lead + tail);
    store::Text text;
    TextFormat format;
    store::LineEndRecord lineEnds;
    if (!DocumentCodec::decode(source, text, format, lineEnds)) {
        return store::Text();
    }
    // The lead is no unit but as a UTF-16 mark; bytes the decoder takes for no UTF-16 read it
    // as two characters too.
    const bool leadIsMark =
        utf16 && (format.encoding == Encoding::Utf16LE || format.encoding == Encoding::Utf16BE);
    const qsizetype dropped = lead.isEmpty() || leadIsMark ? 0 : 2;
    return text.slice(dropped, text.length() - dropped);
}

void FileReading::waitForStart() {
    std::unique_lock<std::mutex> locked(m_lock);
    m_progress.wait(locked, [this] {
        return m_done || std::any_of(m_deliveries.begin(), m_deliveries.end(),
                                     [](const Delivery& d) { return !d.ranges.empty(); });
    });
}

qint64 FileReading::bytesRead() const {
    const std::lock_guard<std::mutex> locked(m_lock);
    return m_done ? m_size : m_bytesRead;
}

bool FileReading::isDone() const {
    const std::lock_guard<std::mutex> locked(m_lock);
    return m_done;
}

void FileReading::appendRanges(const TextFormat& format, std::vector<FileRange>&& ranges) {
    if (ranges.empty()) {
        return;
    }
    m_rangeCount += ranges.size();
    if (!m_facts) {
        m_facts = std::make_shared<FileSource::FileFacts>();
    }
    // Each batch its own source over the one snapshot: a source never changes once made.
    const auto source =
        std::make_shared<const FileSource>(m_snapshot, format, ranges, m_breaks, m_facts, m_inUse);
    for (const FileRange& range : ranges) {
        m_breaks += range.summary.breaks;
    }
    store::TextBuilder builder;
    for (const FileRange& range : ranges) {
        builder.appendExternal(source, range.begin, range.end, range.summary);
    }
    const store::Text more = builder.finish();
    m_text = m_text.isEmpty() ? more : m_text.replaced(m_text.length(), 0, more);
}

void FileReading::startAgain() {
    m_text = store::Text();
    m_rangeCount = 0;
    m_breaks = 0;
    // Sources of another look keep their own, never settled: nothing is copied from them.
    m_facts.reset();
}

void FileReading::takeDeliveries() {
    std::vector<Delivery> taken;
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        taken.swap(m_deliveries);
    }
    for (Delivery& delivery : taken) {
        if (delivery.again || !m_looked) {
            startAgain();
        }
        m_looked = true;
        m_format = delivery.format;
        appendRanges(delivery.format, std::move(delivery.ranges));
    }
}

store::Text FileReading::textSoFar() {
    takeDeliveries();
    return m_text;
}

TextFormat FileReading::formatSoFar() {
    takeDeliveries();
    return m_format;
}

FileReading::Outcome FileReading::wait() {
    {
        std::unique_lock<std::mutex> locked(m_lock);
        m_progress.wait(locked, [this] { return m_done; });
    }
    takeDeliveries();
    Outcome outcome;
    if (m_result != FileIndex::Result::Done) {
        outcome.reason =
            m_snapshot->failed() ? m_snapshot->reason() : textfile::posix::readReason(EIO);
        // What was shown of it refers to sources that fail from now on, so no save takes it.
        if (m_facts) {
            m_facts->fail(outcome.reason);
        }
        letGoOfWhole();
        return outcome;
    }
    const TextFormat& format = m_index.format;
    const bool sameLook = m_looked && format.encoding == m_format.encoding &&
                          format.byteOrderMark == m_format.byteOrderMark &&
                          m_rangeCount == m_index.ranges.size();
    if (!sameLook) {
        startAgain();
        appendRanges(format, std::vector<FileRange>(m_index.ranges));
    }
    // Now the sources can tell a save which lines still end as in the file.
    if (m_facts) {
        m_facts->settle(format.lineEnd, m_index.lineEnds);
    }
    m_format = format;
    // From here on no range is read but through a leaf.
    letGoOfWhole();
    outcome.ok = true;
    outcome.text = m_text;
    outcome.format = format;
    outcome.lineEnds = m_index.lineEnds;
    return outcome;
}

}  // namespace fileio
