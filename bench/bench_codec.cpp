// SPDX-License-Identifier: GPL-3.0-or-later
// Times decoding and encoding a 16 MB file in each kind of encoding the codec has a fast
// path for, and any FILE named after the run count as a case of its own. A FILE is also indexed
// from its descriptor (FileIndex, warm cache) and its ranges decoded (FileSource), beside
// `cat FILE >/dev/null` and `wc -l FILE` in the same run. Prints one JSON object: per case the
// median of the runs and the bytes per second.
// Usage: qolm-bench-codec [RUNS [FILE...]]
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/DocumentCodec.h"
#include "codec/FileIndex.h"
#include "fileio/DescriptorIndex.h"
#include "fileio/FileSnapshot.h"
#include "fileio/FileSource.h"
#include "store/LineEndRecord.h"

using codec::ByteSink;
using codec::ByteSource;
using codec::DocumentCodec;
using codec::FileIndex;
using codec::FileRange;
using codec::TextFormat;
using fileio::FileSnapshot;
using fileio::FileSource;
using fileio::indexDescriptor;

namespace {

// The file in memory, handed out in blocks as large as the codec asks for.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(const QByteArray& bytes) : m_bytes(bytes) {}
    qint64 read(char* data, qint64 maxSize) override {
        const qint64 size = std::min<qint64>(maxSize, m_bytes.size() - m_position);
        std::copy_n(m_bytes.constData() + m_position, size, data);
        m_position += size;
        return size;
    }
    bool rewind() override {
        m_position = 0;
        return true;
    }

private:
    const QByteArray& m_bytes;
    qint64 m_position = 0;
};

class MemorySink : public ByteSink {
public:
    bool write(const char* data, qint64 size) override {
        bytes.append(data, size);
        return true;
    }
    QByteArray bytes;
};

template <qsizetype N>
QByteArray bytes(const char (&literal)[N]) {
    return QByteArray(literal, N - 1);
}

QByteArray repeated(const QByteArray& piece, qsizetype totalSize) {
    QByteArray result;
    result.reserve(totalSize + piece.size());
    while (result.size() < totalSize)
        result += piece;
    return result;
}

template <typename F>
QJsonObject timed(qsizetype size, int runs, F&& action) {
    std::vector<double> seconds;
    QJsonArray all;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        action();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        all.append(seconds.back());
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    QJsonObject o;
    o.insert(QStringLiteral("seconds"), median);
    o.insert(QStringLiteral("runs"), all);
    o.insert(QStringLiteral("bytes_per_second"), double(size) / median);
    return o;
}

// The index pass and the ranges' decoding on `path`, beside what the shell's tools take to
// read it. Puts an error into `c` when the ranges do not decode to the whole file's text.
void timeIndex(const char* path, const store::Text& text, int runs, QJsonObject& c) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    const qint64 size = ::lseek(fd, 0, SEEK_END);
    FileIndex index;
    c.insert(QStringLiteral("index"), timed(size, runs, [&] {
                 if (indexDescriptor(fd, index) != FileIndex::Result::Done) {
                     c.insert(QStringLiteral("error"), QStringLiteral("not indexed"));
                 }
             }));
    const FileSource source(FileSnapshot::open(QFile::decodeName(path)), index);
    qsizetype units = 0;
    // As the store reads them: one byte a unit where the source gives them so, else two bytes
    // straight into the leaf's room, else a string.
    c.insert(QStringLiteral("decode_ranges"), timed(size, runs, [&] {
                 units = 0;
                 QString out;
                 QByteArray narrow;
                 std::vector<char16_t> wide;
                 for (const FileRange& range : index.ranges) {
                     narrow.resize(range.summary.length);
                     if (source.decodeNarrow(range.begin, range.end, narrow.data())) {
                         units += narrow.size();
                         continue;
                     }
                     bool below256 = false;
                     wide.resize(size_t(range.summary.length));
                     if (source.mayDecodeWide(range.begin, range.end) &&
                         source.decodeWide(range.begin, range.end, wide.data(), below256)) {
                         units += range.summary.length;
                         continue;
                     }
                     out.clear();
                     source.decode(range.begin, range.end, out);
                     units += out.size();
                 }
             }));
    if (units != text.length() || source.failed()) {
        c.insert(QStringLiteral("error"), QStringLiteral("the ranges decode to another text"));
    }
    ::close(fd);
    const QByteArray quoted = "'" + QByteArray(path).replace("'", "'\\''") + "'";
    for (const auto& [key, command] : {std::pair{"cat", "cat "}, std::pair{"wc_l", "wc -l "}}) {
        c.insert(QLatin1StringView(key), timed(size, runs, [&] {
                     if (std::system((command + quoted + " >/dev/null").constData()) != 0) {
                         c.insert(QStringLiteral("error"), QStringLiteral("the shell failed"));
                     }
                 }));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const qsizetype size = 16 << 20;
    std::vector<std::pair<QByteArray, QByteArray>> files = {
        {"ascii", repeated("The quick brown fox jumps over the lazy dog, 0123456789.\n", size)},
        {"utf-8", repeated("Gr\xC3\xBC\xC3\x9F"
                           "e \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"
                           " and some plain text after it\r\n",
                           size)},
        {"windows-1252",
         repeated("\x93quoted\x94 caf\xE9 na\xEFve \x80 and some plain text after it\n", size)},
        {"utf-16le",
         QByteArray("\xFF\xFE") + repeated(bytes("T\0h\0e\0 \0q\0u\0i\0c\0k\0\xE9\0\n\0"), size)},
    };
    for (int i = 2; i < argc; ++i) {
        QFile in(QFile::decodeName(argv[i]));
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: cannot read\n", argv[i]);
            return 2;
        }
        files.emplace_back(QByteArray(argv[i]), in.readAll());
    }
    const size_t generated = files.size() - size_t(std::max(0, argc - 2));
    QJsonArray cases;
    int failures = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& [name, file] = files[i];
        store::Text text;
        TextFormat format;
        store::LineEndRecord lineEnds;
        QJsonObject c;
        c.insert(QStringLiteral("name"), QString::fromLocal8Bit(name));
        c.insert(QStringLiteral("bytes"), double(file.size()));
        c.insert(QStringLiteral("decode"), timed(file.size(), runs, [&] {
                     MemorySource source(file);
                     text = store::Text();
                     lineEnds = store::LineEndRecord();
                     DocumentCodec::decode(source, text, format, lineEnds);
                 }));
        QByteArray written;
        c.insert(QStringLiteral("encode"), timed(file.size(), runs, [&] {
                     MemorySink sink;
                     sink.bytes.reserve(file.size());
                     DocumentCodec::encode(text, format, lineEnds, sink);
                     written = std::move(sink.bytes);
                 }));
        if (i >= generated) {
            timeIndex(name.constData(), text, runs, c);
        }
        // A fast figure for a wrong answer is worth nothing.
        if (written != file) {
            c.insert(QStringLiteral("error"), QStringLiteral("the encoded bytes differ"));
            ++failures;
        }
        cases.append(c);
    }
    QJsonObject out;
    out.insert(QStringLiteral("runs"), runs);
    out.insert(QStringLiteral("cases"), cases);
    const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return failures ? 1 : 0;
}
