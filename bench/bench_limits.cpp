// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's limits on a document already in memory, the counterpart of a command that
// works on text the editor holds: grep and sed re-read the file, these do not.
// Reads FILE once (not timed), then times a memchr scan for a byte that is not there, a
// memmem search for an absent word, a count of line breaks and a memcpy of the whole
// document into memory touched before and into fresh memory. Prints one JSON object.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Figure {
    double median = 0;
    double min = 0;
    double max = 0;
};

template <typename F>
Figure timed(int runs, F&& action) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        action();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return {seconds[seconds.size() / 2], seconds.front(), seconds.back()};
}

// Keeps the compiler from dropping work whose result is otherwise unused.
volatile size_t g_sink;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qolm-bench-limits FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int fd = open(argv[1], O_RDONLY);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t size = size_t(info.st_size);
    std::vector<char> text(size);
    for (size_t done = 0; done < size;) {
        const ssize_t n = read(fd, text.data() + done, size - done);
        if (n <= 0) {
            std::perror(argv[1]);
            return 1;
        }
        done += size_t(n);
    }
    close(fd);

    const Figure scanByte =
        timed(runs, [&] { g_sink = size_t(std::memchr(text.data(), '\x01', size) != nullptr); });
    static const char absent[] = "zqxabsent";
    const Figure searchWord = timed(runs, [&] {
        g_sink = size_t(memmem(text.data(), size, absent, sizeof absent - 1) != nullptr);
    });
    const Figure countLines = timed(runs, [&] {
        size_t lines = 0;
        const char* p = text.data();
        const char* end = p + size;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))))) {
            ++lines;
            ++p;
        }
        g_sink = lines;
    });
    std::vector<char> copy(size);
    const Figure copyWarm = timed(runs, [&] {
        std::memcpy(copy.data(), text.data(), size);
        g_sink = size_t(copy[size / 2]);
    });
    // A new text in new memory, as a command that builds one pays the page faults too.
    const Figure copyFresh = timed(runs, [&] {
        void* fresh = mmap(nullptr, size ? size : 1, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (fresh == MAP_FAILED) {
            return;
        }
        std::memcpy(fresh, text.data(), size);
        g_sink = size_t(static_cast<char*>(fresh)[size / 2]);
        munmap(fresh, size ? size : 1);
    });

    auto json = [](const char* name, const Figure& f, bool last) {
        std::printf(" \"%s\": {\"seconds\": %.9f, \"min\": %.9f, \"max\": %.9f}%s\n", name,
                    f.median, f.min, f.max, last ? "" : ",");
    };
    std::printf("{\n \"bytes\": %zu,\n \"runs\": %d,\n", size, runs);
    json("memchr_absent", scanByte, false);
    json("memmem_absent", searchWord, false);
    json("count_lines", countLines, false);
    json("memcpy_warm", copyWarm, false);
    json("memcpy_fresh", copyFresh, true);
    std::printf("}\n");
    return 0;
}
