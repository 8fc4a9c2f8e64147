// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace store {

// The most a document may take of its own, in bytes: a quarter of the memory the process may
// use, the machine's or, where that is smaller, its control group's limit. A file larger than
// this is left on disk, and an edit (Replace All) that would make more is refused. Read at each
// call. The decoded ranges of texts left on disk have a budget of their own,
// decodedCacheBudget().
qint64 maxDocumentBytes();

}  // namespace store
