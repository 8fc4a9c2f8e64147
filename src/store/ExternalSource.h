// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include "store/Summary.h"

namespace store {

// Units kept outside the tree, in byte ranges of a source such as an opened file: the tree
// holds each range's summary and asks for its units when they are read.
class ExternalSource {
public:
    virtual ~ExternalSource() = default;
    // Appends the units of bytes [begin, end) to `out`: exactly summary.length units holding
    // summary.breaks "\n", the summary the range was given with. A range that cannot be read
    // appends that many U+FFFD and failed() becomes true for good; the tree then puts the
    // summary's breaks at the leaf's end, so line numbers stay those of the units.
    virtual void decode(qint64 begin, qint64 end, QString& out) const = 0;
    // The same units at one byte each into `out`, which has room for exactly summary.length,
    // when every unit is below 256 and they match the summary: a leaf of the narrow kind
    // without a string between. False otherwise, `out` left in any state; decode() then gives
    // the units, or the failure.
    virtual bool decodeNarrow(qint64 begin, qint64 end, char* out) const {
        Q_UNUSED(begin);
        Q_UNUSED(end);
        Q_UNUSED(out);
        return false;
    }
    // Whether decodeNarrow() may succeed, told without reading: a range that cannot costs no
    // leaf allocated and thrown away.
    virtual bool mayDecodeNarrow(qint64 begin, qint64 end) const {
        Q_UNUSED(begin);
        Q_UNUSED(end);
        return false;
    }
    // The same units at two bytes each into `out`, which has room for exactly summary.length,
    // when they match the summary; `narrow` tells whether every one is below 256, so the store
    // may keep them at one byte each. False otherwise, `out` left in any state; decode() then
    // gives the units, or the failure.
    virtual bool decodeWide(qint64 begin, qint64 end, char16_t* out, bool& narrow) const {
        Q_UNUSED(begin);
        Q_UNUSED(end);
        Q_UNUSED(out);
        Q_UNUSED(narrow);
        return false;
    }
    // Whether decodeWide() may succeed, told without reading.
    virtual bool mayDecodeWide(qint64 begin, qint64 end) const {
        Q_UNUSED(begin);
        Q_UNUSED(end);
        return false;
    }
    // A leaf of bytes [begin, end) was made, or freed once no text held it any more: told on
    // the thread that makes or frees it, so a source can know which of its ranges are still
    // referred to. A throw from referredTo() makes the leaf not be made.
    virtual void referredTo(qint64 begin, qint64 end) const {
        Q_UNUSED(begin);
        Q_UNUSED(end);
    }
    virtual void letGoOf(qint64 begin, qint64 end) const noexcept {
        Q_UNUSED(begin);
        Q_UNUSED(end);
    }
    virtual bool failed() const = 0;
    // Once failed(): why, a lower-case clause to follow a colon; may be empty.
    virtual QString failureReason() const { return QString(); }
};

class Text;
// The first source `text` refers to that has failed, or null: a text that holds its units
// cannot be trusted once one has. Reads no units.
const ExternalSource* failedSource(const Text& text);

// The decoded ranges are kept in one cache shared by every text and thread, least recently
// used out once it holds more than its budget in bytes. A reader holds the few blocks it is
// reading besides.
qsizetype decodedCacheBudget();
void setDecodedCacheBudget(qsizetype bytes);
qsizetype decodedCacheBytes();
// Empties the cache, but for the ranges of a source that has failed, kept while it lives: for
// tests and for letting go of a closed file's blocks.
void clearDecodedCache();

}  // namespace store
