// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BreakLike.h"

// Builds the table once, on the first call, and returns that same table afterwards; CR LF is the
// one entry of two characters, each other being a single QChar.
const std::vector<BreakLike>& BreakLike::all() {
    static const std::vector<BreakLike> characters = {
        {"CR LF", QStringLiteral("\r\n")},
        {"CR", QStringLiteral("\r")},
        {"paragraph separator", QString(QChar(0x2029))},
        {"frame start", QString(QChar(0xFDD0))},
        {"frame end", QString(QChar(0xFDD1))},
        {"line separator", QString(QChar(0x2028))},
        {"LF", QStringLiteral("\n")},
        {"U+FDD2", QString(QChar(0xFDD2))},
    };
    return characters;
}
