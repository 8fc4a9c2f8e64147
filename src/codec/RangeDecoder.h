// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Decoding one range FileIndex cut, from bytes whoever holds the file has read: each way writes
// exactly the units the range's summary counts, or tells that its bytes do not give them (they
// changed since they were indexed), in the one pass that decodes them.
#include <QString>
#include <QtGlobal>

#include "codec/DocumentCodec.h"
#include "store/Summary.h"

namespace codec {

// "\r\n" and "\r" become "\n" from `from` on, as in the whole-file decode.
void joinLineEnds(QString& out, qsizetype from);

// What one byte a unit may hold: ASCII alone, Windows-1252 but 0x80-0x9F, or any Latin-1.
enum class NarrowClass { Ascii, Cp1252, Latin1 };

// Bytes that are each a unit below 256 (ASCII; Windows-1252 but 0x80-0x9F; any Latin-1) to
// `out`, "\r\n" and "\r" as "\n", counting the breaks. The units written, or -1 at a byte that
// is no such unit or past `room` units.
qsizetype narrowUnits(const uchar* s, qsizetype size, NarrowClass kind, char* out, qsizetype room,
                      qsizetype& breaks);

// Well-formed UTF-8 as exactly `expected.length` units at `out`, "\r\n" and "\r" as "\n", the
// breaks counted on the way: a range's units matched against its summary in the one pass that
// decodes them, with never a unit past its room. `narrow` tells whether every unit is below
// 256. False at bytes that are not well-formed or give other units than the summary's.
bool utf8Units(const uchar* p, qsizetype size, store::Summary expected, char16_t* out,
               bool& narrow);

// UTF-16 in the file's byte order as utf8Units() takes UTF-8: exactly `expected.length` units
// at `out`, line ends joined, every surrogate in a pair, the breaks counted on the way.
bool utf16Units(const uchar* p, qsizetype size, bool bigEndian, store::Summary expected,
                char16_t* out, bool& narrow);

// Windows-1252 or Latin-1 bytes appended to `out` as units, line ends joined; false at a byte
// Windows-1252 leaves undefined.
bool singleByteUnits(const char* bytes, qsizetype size, TextFormat::Encoding encoding,
                     QString& out);

}  // namespace codec
