// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/DescriptorIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fileio {

using codec::FileIndex;
using codec::FileIndexOptions;

// Supplies the build with a positioned-read callback; the access hint's result is ignored since it
// affects only caching.
FileIndex::Result indexDescriptor(int fd, FileIndex& index, const FileIndexOptions& options) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return FileIndex::build(
        [fd](qint64 offset, char* into, qint64 size) -> qint64 {
            for (;;) {
                const ssize_t got = ::pread(fd, into, size_t(size), offset);
                // Only a read interrupted by a signal is retried, at the same offset; short
                // counts, 0 and other failures' -1 go back to the build.
                if (got >= 0 || errno != EINTR) {
                    return got;
                }
            }
        },
        index, options);
}

}  // namespace fileio
