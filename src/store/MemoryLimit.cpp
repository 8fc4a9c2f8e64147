// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/MemoryLimit.h"

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <algorithm>

#include "store/CgroupMemory.h"
#endif

namespace store {

qint64 maxDocumentBytes() {
    // The text takes about a byte per character and its undo copy shares it, but a document
    // must never exhaust the memory the process may use and take every window's unsaved work
    // with it: a quarter of that is the most a file may take.
    qint64 memory = 0;
#if defined(Q_OS_UNIX) && defined(_SC_PHYS_PAGES)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        memory = qint64(pages) * pageSize;
    }
#endif
#if defined(Q_OS_LINUX)
    // Past its cgroup's limit the kernel kills the process, whatever the machine has. Read at
    // each call, not kept: a few small files from /proc and the cgroup file system take about a
    // tenth of a millisecond, nothing beside an open, and the process may be moved to another
    // group, or its group's limit changed, while it runs.
    if (const std::optional<qint64> group = cgroup::processMemoryLimit()) {
        memory = memory > 0 ? std::min(memory, *group) : *group;
    }
#endif
    return memory > 0 ? memory / 4 : qint64(1) << 30;
}

}  // namespace store
