// SPDX-License-Identifier: GPL-3.0-or-later
#include "codec/DocumentCodec.h"

namespace codec {

// Qt's converters are not used: they replace malformed input with U+FFFD instead of failing,
// and we must know that the bytes convert back exactly. Reading is in DocumentDecoder.cpp,
// writing in DocumentEncoder.cpp, what they share in CodecTables.h and Utf8Blocks.h.

bool TextFormat::operator==(const TextFormat& other) const {
    return encoding == other.encoding && byteOrderMark == other.byteOrderMark &&
           lineEnd == other.lineEnd;
}

}  // namespace codec
