// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/TextBoundaries.h"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>
#include <vector>

namespace textview::boundaries {

namespace {

// Units read on the far side of the offset, so the rules see what comes before a boundary
// (a joiner, a regional indicator, the letter before an apostrophe).
constexpr qsizetype kContext = 64;
// Longest grapheme cluster looked at whole.
constexpr qsizetype kClusterLimit = 256;
// The piece a word lookup reads first on each side.
constexpr qsizetype kFirstReach = 256;

// Below the combining marks every character is a cluster of its own, except CR before LF.
bool standsAlone(char16_t c) {
    return c < 0x0300 && c != u'\r';
}

// How many regional indicators are read back for a flag run's pairing.
constexpr qsizetype kIndicatorLimit = 4096;

bool isRegionalIndicator(char16_t high, char16_t low) {
    return high == 0xD83C && low >= 0xDDE6 && low <= 0xDDFF;
}

// [from, to) widened so that no surrogate pair is cut at either end, and no flag.
QString pieceOf(const store::Text& text, qsizetype& from, qsizetype& to) {
    if (from > 0 && QChar::isLowSurrogate(text.at(from))) {
        --from;
    }
    from = pairedStart(text, from);
    if (to < text.length() && to > 0 && QChar::isHighSurrogate(text.at(to - 1))) {
        ++to;
    }
    return text.mid(from, to - from);
}

// The grapheme boundary after or before `offset`, read from a piece reaching `before`
// units back and `after` units on.
qsizetype graphemeStep(const store::Text& text, qsizetype offset, qsizetype before, qsizetype after,
                       bool forward) {
    qsizetype from = qMax<qsizetype>(0, offset - before);
    qsizetype to = qMin(text.length(), offset + after);
    const QString piece = pieceOf(text, from, to);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
    finder.setPosition(offset - from);
    const qsizetype found = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    if (found < 0) {
        return forward ? to : from;
    }
    return from + found;
}

// A cut at a piece's edge moved to the grapheme boundary at or after it.
qsizetype atCluster(const store::Text& text, qsizetype pos) {
    if (pos <= 0 || pos >= text.length()) {
        return pos;
    }
    return nextGrapheme(text, previousGrapheme(text, pos));
}

enum class Kind { Word, Space, Break, Other };

struct Segment {
    qsizetype start;
    qsizetype end;
    Kind kind;
};

// The piece's word segments as Unicode's word rules cut them, in document offsets. The
// first may be cut short at the piece's start and the last at its end.
std::vector<Segment> segments(const store::Text& text, qsizetype from, qsizetype to) {
    const QString piece = pieceOf(text, from, to);
    std::vector<Segment> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, piece);
    qsizetype start = 0;
    bool wordStarts = finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        Kind kind = Kind::Other;
        if (piece.at(start) == u'\n') {
            kind = Kind::Break;
        } else if (wordStarts) {
            kind = Kind::Word;
        } else {
            kind = Kind::Space;
            for (qsizetype i = start; i < end; ++i) {
                if (!piece.at(i).isSpace()) {
                    kind = Kind::Other;
                    break;
                }
            }
        }
        out.push_back(Segment{from + start, from + end, kind});
        start = end;
        wordStarts = finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem;
    }
    return out;
}

int segmentHolding(const std::vector<Segment>& segs, qsizetype offset) {
    for (size_t i = 0; i < segs.size(); ++i) {
        if (segs[i].start <= offset && offset < segs[i].end) {
            return int(i);
        }
    }
    return -1;
}

// The segment at `i` with its neighbours of the same kind, when that kind runs together
// (spaces, punctuation and symbols); a word stands alone.
Range runAround(const std::vector<Segment>& segs, int i) {
    const Kind kind = segs[i].kind;
    int first = i;
    int last = i;
    if (kind == Kind::Space || kind == Kind::Other) {
        while (first > 0 && segs[first - 1].kind == kind) {
            --first;
        }
        while (last + 1 < int(segs.size()) && segs[last + 1].kind == kind) {
            ++last;
        }
    }
    return Range{segs[first].start, segs[last].end};
}

}  // namespace

qsizetype pairedStart(const store::Text& text, qsizetype from) {
    qsizetype before = 0;
    while (before < kIndicatorLimit && from - 2 * before >= 2 &&
           isRegionalIndicator(text.at(from - 2 * before - 2), text.at(from - 2 * before - 1))) {
        ++before;
    }
    // An odd count before it means `from` is inside a flag.
    return before % 2 == 1 ? from - 2 : from;
}

qsizetype nextGrapheme(const store::Text& text, qsizetype offset) {
    const qsizetype length = text.length();
    if (offset >= length) {
        return length;
    }
    offset = qMax<qsizetype>(0, offset);
    if (offset + 1 < length && standsAlone(text.at(offset)) && standsAlone(text.at(offset + 1))) {
        return offset + 1;
    }
    return graphemeStep(text, offset, kContext, kClusterLimit, true);
}

qsizetype previousGrapheme(const store::Text& text, qsizetype offset) {
    offset = qMin(offset, text.length());
    if (offset <= 0) {
        return 0;
    }
    if (standsAlone(text.at(offset - 1)) && (offset < 2 || standsAlone(text.at(offset - 2)))) {
        return offset - 1;
    }
    return graphemeStep(text, offset, kClusterLimit, kContext, false);
}

namespace {

qsizetype nextWordStartWithin(const store::Text& text, qsizetype offset, qsizetype reach) {
    const qsizetype length = text.length();
    const qsizetype limit = qMin(length, offset + reach);
    const std::vector<Segment> segs = segments(text, qMax<qsizetype>(0, offset - kContext), limit);
    int i = segmentHolding(segs, offset);
    if (i < 0) {
        return limit;
    }
    qsizetype pos = offset;
    const Kind kind = segs[i].kind;
    if (kind == Kind::Break) {
        return segs[i].end;
    }
    if (kind != Kind::Space) {
        pos = kind == Kind::Other ? runAround(segs, i).end : segs[i].end;
        while (i < int(segs.size()) && segs[i].end <= pos) {
            ++i;
        }
    }
    while (i < int(segs.size()) && segs[i].kind == Kind::Space) {
        pos = segs[i].end;
        ++i;
    }
    return pos < limit ? pos : atCluster(text, limit);
}

qsizetype previousWordStartWithin(const store::Text& text, qsizetype offset, qsizetype reach) {
    const qsizetype length = text.length();
    const qsizetype limit = qMax<qsizetype>(0, offset - reach);
    const std::vector<Segment> segs = segments(text, limit, qMin(length, offset + kContext));
    int i = segmentHolding(segs, offset - 1);
    if (i < 0) {
        return limit;
    }
    qsizetype pos = offset;
    while (i >= 0 && segs[i].kind == Kind::Space) {
        pos = segs[i].start;
        --i;
    }
    if (i < 0) {
        return pos > limit ? pos : atCluster(text, limit);
    }
    qsizetype start = segs[i].start;
    switch (segs[i].kind) {
        case Kind::Break:
            // The line's start is a stop; from there the next move goes to the line above.
            return pos == offset ? segs[i].start : pos;
        case Kind::Other:
            start = runAround(segs, i).start;
            break;
        default:
            break;
    }
    return start > limit ? start : atCluster(text, limit);
}

Range wordAtWithin(const store::Text& text, qsizetype offset, qsizetype reach) {
    const qsizetype length = text.length();
    const qsizetype from = qMax<qsizetype>(0, offset - reach);
    const qsizetype to = qMin(length, offset + reach);
    const std::vector<Segment> segs = segments(text, from, to);
    const int after = offset < length ? segmentHolding(segs, offset) : -1;
    // What follows the position wins, unless it is a space: then the word before the
    // spaces, on the same line.
    int chosen = after;
    qsizetype empty = offset;  // where nothing is selected, at the spaces' start as Qt's
    if (after < 0 || segs[after].kind == Kind::Space || segs[after].kind == Kind::Break) {
        chosen = offset > 0 ? segmentHolding(segs, offset - 1) : -1;
        while (chosen >= 0 && segs[chosen].kind == Kind::Space) {
            empty = segs[chosen].start;
            --chosen;
        }
        if (chosen >= 0 && segs[chosen].kind == Kind::Break) {
            chosen = -1;
        }
    }
    if (chosen < 0) {
        empty = qMax(empty, from);
        return Range{empty, empty};
    }
    const Range run = runAround(segs, chosen);
    return Range{run.start > from ? run.start : atCluster(text, from),
                 run.end < to ? run.end : atCluster(text, to)};
}

}  // namespace

// A short piece answers for nearly every word. An answer near its edge, where the cut may
// have changed what the rules say, is looked up again in the long one.
qsizetype nextWordStart(const store::Text& text, qsizetype offset) {
    const qsizetype length = text.length();
    if (offset >= length) {
        return length;
    }
    offset = qMax<qsizetype>(0, offset);
    const qsizetype near = nextWordStartWithin(text, offset, kFirstReach);
    if (offset + kFirstReach >= length || near + kContext < offset + kFirstReach) {
        return near;
    }
    return nextWordStartWithin(text, offset, kWordLimit);
}

qsizetype previousWordStart(const store::Text& text, qsizetype offset) {
    offset = qMin(offset, text.length());
    if (offset <= 0) {
        return 0;
    }
    const qsizetype near = previousWordStartWithin(text, offset, kFirstReach);
    if (offset - kFirstReach <= 0 || near - kContext > offset - kFirstReach) {
        return near;
    }
    return previousWordStartWithin(text, offset, kWordLimit);
}

Range wordAt(const store::Text& text, qsizetype offset) {
    const qsizetype length = text.length();
    offset = qBound<qsizetype>(0, offset, length);
    const Range near = wordAtWithin(text, offset, kFirstReach);
    const bool startCut = offset - kFirstReach > 0 && near.start - kContext <= offset - kFirstReach;
    const bool endCut =
        offset + kFirstReach < length && near.end + kContext >= offset + kFirstReach;
    return startCut || endCut ? wordAtWithin(text, offset, kWordLimit) : near;
}

}  // namespace textview::boundaries
