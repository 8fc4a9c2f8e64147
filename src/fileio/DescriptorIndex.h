// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "codec/FileIndex.h"

namespace fileio {

// FileIndex::build over a file descriptor: reads `fd` from its first byte to its end in blocks
// with pread, so its offset stays as it was. Runs on any thread.
codec::FileIndex::Result indexDescriptor(int fd, codec::FileIndex& index,
                                         const codec::FileIndexOptions& options = {});

}  // namespace fileio
