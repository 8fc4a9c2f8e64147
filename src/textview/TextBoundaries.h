// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include "store/Text.h"

namespace textview {

// Where the caret may stop and what a word is, from Unicode's rules for graphemes and words
// (QTextBoundaryFinder), read from a bounded piece of the text around the offset so that no
// answer costs more on a long line than on a short one. Offsets count UTF-16 units.
namespace boundaries {

// How far a word move or a word lookup reads; a longer word is cut there.
constexpr qsizetype kWordLimit = 4096;

// A start at or before `from` for Unicode's rules read from there on: one that pairs the
// regional indicators of a flag run as the run's start does (a run longer than 4096 of them
// is paired from that far back).
qsizetype pairedStart(const store::Text& text, qsizetype from);

// The grapheme boundary after / before `offset` (the text's end / start at its ends).
qsizetype nextGrapheme(const store::Text& text, qsizetype offset);
qsizetype previousGrapheme(const store::Text& text, qsizetype offset);

// Ctrl+Right / Ctrl+Left in the text's order: past the rest of the word or the run of
// punctuation and symbols, then past the spaces after it; a line break is a stop of its own,
// and so is the start of the line after it.
qsizetype nextWordStart(const store::Text& text, qsizetype offset);
qsizetype previousWordStart(const store::Text& text, qsizetype offset);

struct Range {
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const Range& o) const { return start == o.start && end == o.end; }
};

// What a double-click that puts the caret at `offset` selects, as in Qt's own editors: the
// word or punctuation run that starts there, else the last one before it on its line (over
// spaces), else nothing.
Range wordAt(const store::Text& text, qsizetype offset);

// The line holding `offset`, without its line break: what a triple-click selects.
inline Range lineAt(const store::Text& text, qsizetype offset) {
    const qsizetype line = text.lineOf(offset);
    const qsizetype end =
        line + 1 < text.lineCount() ? text.lineStart(line + 1) - 1 : text.length();
    return {text.lineStart(line), end};
}

}  // namespace boundaries
}  // namespace textview
