// SPDX-License-Identifier: GPL-3.0-or-later
// The text store on one document, each figure beside the machine's limits measured in the
// same run: load from the page cache (cat, wc -l), memory, Find Next with no occurrence
// (grep -ci, an in-memory memchr scan), Replace All "the" -> "THE" (sed), copy, a one-character
// insert, line of offset and offset of line, and save (cat > copy, memcpy).
// Usage: qolm-bench-store [--runs N] [--on-disk-from BYTES] [--lean] [--huge] FILE... Writes
// FILE.saved next to each FILE for a moment. --on-disk-from moves the size from which a file is
// left on disk; --lean leaves out what would hold the file in memory twice; --huge also keeps no
// more than one copy of the file on disk beside it and times each lookup in one batch. Prints a
// table per file, each followed by one line of JSON. QOLM_BENCH_BEFORE_EACH, if set, is a shell
// command run untimed before every timed run (bench/huge.py drops the page cache with it).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/DocumentCodec.h"
#include "fileio/TextFile.h"
#include "store/ExternalSource.h"
#include "store/LineEndRecord.h"
#include "store/Text.h"
#include "textsearch/TextSearch.h"

using codec::ByteSink;
using codec::DocumentCodec;
using fileio::TextFile;
using textsearch::TextSearch;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

template <typename F>
double median(int runs, F&& action) {
    static const char* const before = std::getenv("QOLM_BENCH_BEFORE_EACH");
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (before != nullptr && *before != '\0' && std::system(before) != 0) {
            std::fprintf(stderr, "QOLM_BENCH_BEFORE_EACH failed: %s\n", before);
        }
        const auto start = Clock::now();
        action();
        times.push_back(seconds(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A shell command's wall time, output thrown away unless the command redirects it.
double command(int runs, const std::string& line) {
    return median(runs, [&] {
        if (std::system(line.c_str()) == -1) {
            std::perror("system");
        }
    });
}

std::string quoted(const std::string& path) {
    std::string result = "'";
    for (char c : path) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

long residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Saving as the page cache sees it: encoded leaf by leaf into a plain file, no sync.
class PlainFileSink : public ByteSink {
public:
    explicit PlainFileSink(const char* path)
        : m_fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
    ~PlainFileSink() override {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool write(const char* data, qint64 size) override {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= n;
        }
        return true;
    }
    // As a save's file: ranges still as on disk are copied by the kernel.
    int descriptor() const override { return m_fd; }

private:
    int m_fd;
};

volatile size_t g_sink;

struct Row {
    const char* name;
    double value;
    const char* unit;
    std::string target;
    std::string limits;
    bool met;
};

std::string fixed(double v, int digits = 1) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
    return buffer;
}

int measure(const std::string& file, int runs, bool lean, bool huge) {
    const QString path = QFile::decodeName(file.c_str());
    const std::string saved = file + ".saved";
    const std::string q = quoted(file);

    // Into the page cache first; the bytes also serve the in-memory limits.
    QFile raw(path);
    if (!raw.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
    }
    // Lean: a file too large to hold twice; the in-memory limits and Replace All are left out,
    // and the saved file is compared with cmp.
    const QByteArray bytes = lean ? raw.read(1 << 20) : raw.readAll();
    const qint64 fileBytes = raw.size();
    const double fileMB = double(fileBytes) / (1 << 20);

    const double cat = command(runs, "cat " + q + " >/dev/null");
    const double wc = command(runs, "wc -l " + q + " >/dev/null");
    const double grep = command(runs, "grep -ci zqxabsent " + q + " >/dev/null");
    const double sed =
        lean ? 0 : command(std::min(runs, 3), "sed 's/the/THE/gI' " + q + " >/dev/null");
    // Huge: one copy of the file beside it at a time, the atomic save's.
    const double catCopy = huge ? 0.0 : command(runs, "cat " + q + " >" + quoted(saved));
    const double memchrScan = median(runs, [&] {
        g_sink = size_t(std::memchr(bytes.constData(), '\x01', size_t(bytes.size())) != nullptr);
    });
    std::vector<char> copy(size_t(bytes.size()));
    const double memcpyWarm = median(runs, [&] {
        std::memcpy(copy.data(), bytes.constData(), copy.size());
        g_sink = size_t(copy[copy.size() / 2]);
    });
    copy = std::vector<char>();

    // Load: the whole store path, file to Text with its line index.
    TextFile::TextReadResult loaded;
    const long residentBefore = residentBytes();
    // A file left on disk shows its start before the index is complete.
    std::vector<double> firstScreens;
    const double load = median(runs, [&] {
        loaded = TextFile::TextReadResult();
        const auto start = Clock::now();
        loaded = TextFile::startReading(path, nullptr);
        firstScreens.push_back(seconds(start));
        TextFile::finishReading(loaded);
    });
    std::sort(firstScreens.begin(), firstScreens.end());
    const double firstScreen = firstScreens[firstScreens.size() / 2];
    const long residentAfter = residentBytes();
    if (!loaded.ok) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), qPrintable(loaded.reason));
        return 1;
    }
    const store::Text text = loaded.text;
    const qsizetype units = text.length();
    const bool latin =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    const double memory = double(text.memoryUsage());
    const double memoryBase = latin ? double(fileBytes) : 2.0 * double(units);

    const QString absent = QStringLiteral("zqxabsent");
    qsizetype found = 0;
    const double find = median(runs, [&] { found = TextSearch::indexOf(text, absent, 0); });

    qsizetype replacedCount = 0;
    const double replace = lean ? 0.0 : median(std::min(runs, 3), [&] {
        const store::Text result = TextSearch::replaceAll(text, u"the", u"THE", &replacedCount);
        g_sink = size_t(result.length());
    });

    // Per-call figures: many calls, the median of batches divided by their size.
    QRandomGenerator random(7);
    const int batch = 1000;
    // On disk a random lookup decodes a range: fewer batches keep the run within minutes.
    const int perCallRuns = huge ? 1 : lean ? 5 : 101;
    const double copyOne = median(perCallRuns,
                                  [&] {
                                      for (int i = 0; i < batch; ++i) {
                                          const store::Text kept = text;
                                          g_sink = size_t(kept.length());
                                      }
                                  }) /
                           batch;
    std::vector<qsizetype> offsets(batch);
    std::vector<qsizetype> lines(batch);
    for (int i = 0; i < batch; ++i) {
        offsets[size_t(i)] = qsizetype(random.bounded(quint32(units + 1)));
        lines[size_t(i)] = qsizetype(random.bounded(quint32(text.lineCount())));
    }
    const double insert = median(perCallRuns,
                                 [&] {
                                     for (int i = 0; i < batch; i += 10) {
                                         const store::Text edited =
                                             text.replaced(offsets[size_t(i)], 0, u"x");
                                         g_sink = size_t(edited.length());
                                     }
                                 }) /
                          (batch / 10);
    const double lineOf = median(perCallRuns,
                                 [&] {
                                     for (int i = 0; i < batch; ++i) {
                                         g_sink = size_t(text.lineOf(offsets[size_t(i)]));
                                     }
                                 }) /
                          batch;
    const double lineStart = median(perCallRuns,
                                    [&] {
                                        for (int i = 0; i < batch; ++i) {
                                            g_sink = size_t(text.lineStart(lines[size_t(i)]));
                                        }
                                    }) /
                             batch;

    // Ctrl+End: the last line's start and a screen of units before the end.
    qsizetype lastLine = 0;
    const double lastScreen = median(runs, [&] {
        store::clearDecodedCache();
        lastLine = text.lineStart(text.lineCount() - 1);
        g_sink = size_t(text.mid(std::max<qsizetype>(0, units - 4000), 4000).size());
    });
    const double save = huge ? 0.0 : median(runs, [&] {
        PlainFileSink sink(saved.c_str());
        DocumentCodec::encode(text, loaded.format, loaded.lineEnds, sink);
    });
    const double saveAtomic = median(std::min(runs, 3), [&] {
        TextFile::writeText(QFile::decodeName(saved.c_str()), text, loaded.format, loaded.lineEnds);
    });
    QFile back(QFile::decodeName(saved.c_str()));
    const bool identical = lean ? std::system(("cmp -s " + q + " " + quoted(saved)).c_str()) == 0
                                : back.open(QIODevice::ReadOnly) && back.readAll() == bytes;
    ::unlink(saved.c_str());

    const double ms = 1000;
    const double loadTarget = latin ? 0.150 : 0.400;
    const std::vector<Row> rows = {
        {"first screen: the start read, to be shown", firstScreen * ms, "ms", "<= 300 ms", "",
         firstScreen <= 0.3},
        {"load into a Text, line index included", load * ms, "ms",
         "<= " + fixed(loadTarget * ms, 0) + " ms",
         "cat " + fixed(cat * ms) + " ms, wc -l " + fixed(wc * ms) + " ms", load <= loadTarget},
        {"memory of the loaded Text", memory / memoryBase, "x",
         latin ? "<= 1.1x the file" : "<= 1.1x UTF-16",
         fixed(memory / (1 << 20)) + " MB; resident grew " +
             fixed(double(residentAfter - residentBefore) / (1 << 20)) + " MB",
         memory <= 1.1 * memoryBase},
        {"Find Next, no occurrence, case-insensitive", find * ms, "ms",
         "<= grep -ci and <= 2x memchr",
         "grep -ci " + fixed(grep * ms) + " ms, memchr " + fixed(memchrScan * ms) + " ms",
         find <= grep && find <= 2 * memchrScan},
        {"Replace All the -> THE", fileMB / replace, "MB/s", ">= 400 MB/s",
         "sed " + fixed(fileMB / sed) + " MB/s; " + std::to_string(replacedCount) + " replaced",
         fileMB / replace >= 400},
        {"copy of a Text", copyOne * 1e9, "ns", "<= 1000 ns", "", copyOne <= 1e-6},
        {"one-character insert at a random offset", insert * 1e6, "us", "<= 5 us median", "",
         insert <= 5e-6},
        {"line of offset", lineOf * 1e9, "ns", "<= 1000 ns", "", lineOf <= 1e-6},
        {"offset of line", lineStart * 1e9, "ns", "<= 1000 ns", "", lineStart <= 1e-6},
        {"last screen, from the last line's start", lastScreen * ms, "ms", "<= 300 ms",
         "line " + std::to_string(text.lineCount()) + " at " + std::to_string(lastLine),
         lastScreen <= 0.3},
        {"save, encode and write to the page cache", save * ms, "ms", "<= 2x cat >copy",
         "cat >copy " + fixed(catCopy * ms) + " ms, memcpy " + fixed(memcpyWarm * ms) +
             " ms; atomic save with fsync " + fixed(saveAtomic * ms) + " ms" +
             (identical ? ", bytes identical" : ", BYTES DIFFER"),
         save <= 2 * catCopy},
    };

    std::printf("%s: %.1f MB, %lld units, %lld lines, %s\n", file.c_str(), fileMB,
                static_cast<long long>(units), static_cast<long long>(text.lineCount()),
                latin ? "ASCII" : "non-Latin");
    std::printf("| operation | figure | target | limits in the same run | met |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        std::printf("| %s | %s %s | %s | %s | %s |\n", row.name,
                    fixed(row.value, row.value < 10 ? 2 : 1).c_str(), row.unit, row.target.c_str(),
                    row.limits.c_str(), row.met ? "yes" : "no");
    }
    std::printf(
        "{\"file\": \"%s\", \"bytes\": %lld, \"first_screen_s\": %.6f, \"load_s\": %.6f, "
        "\"memory_bytes\": %.0f, "
        "\"find_absent_s\": %.6f, \"replace_all_s\": %.6f, \"copy_ns\": %.1f, "
        "\"insert_us\": %.3f, \"line_of_ns\": %.1f, \"line_start_ns\": %.1f, "
        "\"save_s\": %.6f, \"save_atomic_s\": %.6f, \"cat_s\": %.6f, \"wc_s\": %.6f, "
        "\"grep_s\": %.6f, \"sed_s\": %.6f, \"cat_copy_s\": %.6f, \"memchr_s\": %.6f, "
        "\"memcpy_s\": %.6f, \"found\": %lld, \"identical\": %s}\n",
        file.c_str(), static_cast<long long>(fileBytes), firstScreen, load, memory, find, replace,
        copyOne * 1e9, insert * 1e6, lineOf * 1e9, lineStart * 1e9, save, saveAtomic, cat, wc, grep,
        sed, catCopy, memchrScan, memcpyWarm, static_cast<long long>(found),
        identical ? "true" : "false");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool lean = false;
    bool huge = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--on-disk-from") == 0 && i + 1 < argc) {
            TextFile::OnDiskReading reading = TextFile::onDiskReading();
            reading.fromBytes = std::atoll(argv[++i]);
            TextFile::setOnDiskReading(reading);
        } else if (std::strcmp(argv[i], "--lean") == 0) {
            lean = true;
        } else if (std::strcmp(argv[i], "--huge") == 0) {
            lean = huge = true;
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: qolm-bench-store [--runs N] [--on-disk-from BYTES] [--lean] [--huge] "
                     "FILE...\n");
        return 2;
    }
    int status = 0;
    for (const std::string& file : files) {
        std::fflush(stdout);
        status |= measure(file, runs, lean, huge);
    }
    return status;
}
