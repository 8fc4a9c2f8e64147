// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/RowWrapper.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>
#include <limits>

#include "textview/TextBoundaries.h"

namespace textview {

namespace {

constexpr qint32 kUnknown = -1;
constexpr qint16 kPairUnknown = std::numeric_limits<qint16>::min();
// The font makes other glyphs of the pair (a ligature): rows holding it are laid out.
constexpr qint16 kPairShaped = kPairUnknown + 1;
// Pairs beyond ASCII are kept up to this many, so the cache stays small on any text.
constexpr qsizetype kMaxPairs = 1 << 15;
// How far past a row's end the break rules look for context.
constexpr qsizetype kBreakContext = 16;

qint32 toFixed(qreal v) {
    return qint32(std::lround(v * 64.0));
}

bool isBreakingSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Below this, every simple character is kerned from measured pairs; above, the row is
// laid out, since pairs of large alphabets would rarely repeat.
bool isPairMeasured(char16_t c) {
    return c < 0x0530;
}

// Letters, digits, spaces and tabs: between them Unicode allows a row break only after a
// space or a tab, so no break rules need to run.
bool breaksOnlyAfterSpaces(char16_t c) {
    if (c < 0x80) {
        const char16_t lower = c | 0x20;
        return isBreakingSpace(c) || (c >= u'0' && c <= u'9') || (lower >= u'a' && lower <= u'z');
    }
    return ((c >= 0xC0 && c < 0x2B0) || (c >= 0x0370 && c < 0x0530)) && QChar::isLetter(c);
}

// One unbounded left-to-right line, as pairs are measured.
QTextLine layOutLeftToRight(QTextLayout& layout, QTextOption option) {
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line;
}

int glyphCount(const QTextLayout& layout) {
    int n = 0;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun& run : runs) {
        n += int(run.glyphIndexes().size());
    }
    return n;
}

}  // namespace

RowWrapper::RowWrapper() {
    setFont(QFont());
}

void RowWrapper::setFont(const QFont& font) {
    m_font = font;
    // Control pictures name each control, but few fonts draw them.
    const QFontMetricsF metrics(m_font);
    m_controlPictures =
        metrics.inFontUcs4(0x2400) && metrics.inFontUcs4(0x241F) && metrics.inFontUcs4(0x2421);
    clearCache();
}

void RowWrapper::setWidth(qreal width) {
    m_width = qMax<qint32>(64, toFixed(width));
}

void RowWrapper::setTabDistance(qreal distance) {
    m_tab = distance > 0 ? toFixed(distance) : 80 * 64;
}

void RowWrapper::clearCache() {
    m_averageAdvance = qMax<qreal>(1.0, QFontMetricsF(m_font).averageCharWidth());
    m_advances.assign(0x10000, kUnknown);
    m_overhangs.assign(0x10000, kUnknown);
    m_asciiPairs.assign(128 * 128, kPairUnknown);
    m_pairs.clear();
    m_measuredRows.reset();
}

char16_t RowWrapper::displayChar(char16_t c) const {
    if (c < 0x20) {
        if (c == u'\t' || c == u'\n') {
            return c;
        }
        return m_controlPictures ? char16_t(0x2400 + c) : char16_t(0xFFFD);
    }
    if (c < 0x7F) {
        return c;
    }
    if (c == 0x7F) {
        return m_controlPictures ? char16_t(0x2421) : char16_t(0xFFFD);
    }
    if (c < 0xA0) {
        return 0xFFFD;
    }
    if (c == 0x2028) {
        return 0x21B5;
    }
    if (c == 0x2029) {
        return 0x00B6;
    }
    if ((c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE) {
        return 0xFFFD;
    }
    return c;
}

void RowWrapper::toDisplay(QString& s) const {
    for (QChar& ch : s) {
        ch = QChar(displayChar(ch.unicode()));
    }
}

bool RowWrapper::isSimple(char16_t c) {
    if (c < 0x0300) {
        // A soft hyphen shows only where a row breaks at it.
        return c != 0x00AD;
    }
    if (c < 0x0370) {
        return false;
    }
    if (c < 0x0530) {
        return c < 0x0483 || c > 0x0489;
    }
    if (c < 0x2000) {
        return false;
    }
    if (c < 0x2C00) {
        return !(c >= 0x200B && c <= 0x200F) && !(c >= 0x202A && c <= 0x202E) &&
               !(c >= 0x2060 && c <= 0x206F);
    }
    if (c >= 0x3000 && c < 0xA000) {
        return !(c >= 0x302A && c <= 0x302F) && c != 0x3099 && c != 0x309A;
    }
    if (c >= 0xAC00 && c <= 0xD7A3) {
        return true;
    }
    return (c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE;
}

qint32 RowWrapper::advance(char16_t c) const {
    qint32& a = m_advances[c];
    if (a == kUnknown) {
        a = toFixed(QFontMetricsF(m_font).horizontalAdvance(QChar(displayChar(c))));
    }
    return a;
}

// How far the glyph reaches past its advance; the layout engine counts it when a row is full.
qint32 RowWrapper::overhang(char16_t c) const {
    qint32& o = m_overhangs[c];
    if (o == kUnknown) {
        o = qMax(0, -toFixed(QFontMetricsF(m_font).rightBearing(QChar(displayChar(c)))));
    }
    return o;
}

qreal RowWrapper::averageAdvance() const {
    return m_averageAdvance;
}

QTextOption RowWrapper::textOption() const {
    QTextOption option;
    option.setTabStopDistance(m_tab / 64.0);
    option.setWrapMode(QTextOption::NoWrap);
    return option;
}

void RowWrapper::layOutRow(QTextLayout& layout, Qt::LayoutDirection direction) const {
    QTextOption option = textOption();
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignAbsolute |
                        (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width());
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
}

QString RowWrapper::displayText(const store::Text& text, qsizetype start, qsizetype end) const {
    QString s = text.mid(start, end - start);
    toDisplay(s);
    return s;
}

// How much the font moves `b` towards `a` after it (negative) or away (positive), added to
// the advance of `a` as the layout engine adds it.
qint32 RowWrapper::kerning(char16_t a, char16_t b) const {
    if (a < 0x80 && b < 0x80) {
        qint16& k = m_asciiPairs[a * 128 + b];
        if (k == kPairUnknown && b >= 0x20 && b < 0x7F && !m_measuredRows[a]) {
            m_measuredRows[a] = true;
            measurePairs(a);
        }
        if (k == kPairUnknown) {
            k = qint16(measurePair(a, b));
        }
        return k;
    }
    const quint32 key = quint32(a) << 16 | b;
    const auto found = m_pairs.constFind(key);
    if (found != m_pairs.cend()) {
        return *found;
    }
    if (m_pairs.size() >= kMaxPairs) {
        m_pairs.clear();
    }
    const qint32 k = measurePair(a, b);
    m_pairs.insert(key, qint16(k));
    return k;
}

// Measures `a` before and after every printable ASCII character in one layout.
void RowWrapper::measurePairs(char16_t a) const {
    qint16* row = &m_asciiPairs[a * 128];
    if (a == u'\t') {
        std::fill(row + 0x20, row + 0x7F, qint16(0));
        return;
    }
    const QChar shownA(displayChar(a));
    QString s;
    for (char16_t b = 0x20; b < 0x7F; ++b) {
        s += shownA;
        s += QChar(b);
    }
    s += shownA;
    QTextLayout layout(s, m_font);
    const QTextLine line = layOutLeftToRight(layout, textOption());
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.front().positions().size() != s.size()) {
        // Glyphs from other fonts, or ligatures: each pair is measured on its own.
        return;
    }
    const QList<QPointF> x = runs.front().positions();
    auto advanceAt = [&](qsizetype i) {
        // The natural width would hold the last glyph's overhang.
        const qreal next = i + 1 < x.size() ? x[i + 1].x() : line.cursorToX(int(s.size()));
        return toFixed(next - x[i].x());
    };
    for (char16_t b = 0x20; b < 0x7F; ++b) {
        const qsizetype i = 2 * (b - 0x20);
        row[b] = qint16(advanceAt(i) - advance(a));
        if (a >= 0x20 && a < 0x7F) {
            m_asciiPairs[b * 128 + a] = qint16(advanceAt(i + 1) - advance(b));
        }
    }
}

qint32 RowWrapper::measurePair(char16_t a, char16_t b) const {
    if (a == u'\t' || b == u'\t') {
        return 0;
    }
    const QChar shown[] = {QChar(displayChar(a)), QChar(displayChar(b))};
    const QString pair(shown, 2);
    QTextLayout layout(pair, m_font);
    const QTextLine line = layOutLeftToRight(layout, textOption());
    if (glyphCount(layout) != 2) {
        return kPairShaped;
    }
    return toFixed(line.cursorToX(1)) - advance(a);
}

// The last line-break opportunity in (start, end], by Unicode's rules on the row's piece
// and a little of the line around it (Qt's rules for numbers look back), or -1.
qsizetype RowWrapper::lastBreak(const store::Text& text, qsizetype start, qsizetype end) const {
    const qsizetype from = boundaries::pairedStart(text, qMax<qsizetype>(0, start - kBreakContext));
    QString piece = text.mid(from, end - from + kBreakContext);
    qsizetype lead = start - from;
    const qsizetype lineStart = lead > 0 ? piece.lastIndexOf(u'\n', lead - 1) + 1 : 0;
    piece.remove(0, lineStart);
    lead -= lineStart;
    const qsizetype newline = piece.indexOf(u'\n', lead);
    if (newline >= 0) {
        piece.truncate(newline);
    }
    toDisplay(piece);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, piece);
    finder.setPosition(lead + end - start);
    const qsizetype at = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    return at > lead ? start + at - lead : -1;
}

Row RowWrapper::wrap(const store::Text& text, qsizetype start,
                     Qt::LayoutDirection direction) const {
    // Runs of a right-to-left line are ordered and kerned by the line's direction.
    if (direction == Qt::RightToLeft) {
        return wrapShaped(text, start, direction);
    }
    qint32 x = 0;  // where the pending character starts
    qsizetype spaceBreak = -1;
    // Spaces at the row's start stay with what follows them, as in Qt's layout; a tab
    // there is a row's content of its own.
    qsizetype firstText = -1;
    bool onlyAfterSpaces = true;
    // A character's advance holds its kerning with the next, so each is placed when the
    // next one is known.
    char16_t pending = 0;
    qsizetype pos = start;
    const qsizetype limit = start + kMaxRowUnits;
    qsizetype full = -1;    // the first unit that does not fit
    qsizetype tabEnd = -1;  // a row ends after a tab that runs past its width
    // Qt takes the row's first word whole when its advances fit, whatever its last glyph's
    // overhang; only a word too long for the row is broken counting overhangs. This is
    // where that first word stopped fitting with them.
    qsizetype overhangFull = -1;
    auto inFirstWord = [&](qsizetype at) {
        return spaceBreak < 0 &&
               (onlyAfterSpaces || lastBreak(text, qMax(start, firstText), at) < 0);
    };
    auto place = [&](qint32 kern) {
        if (pending == u'\t') {
            // A tab past the width ends its row, or, when the row is past the width already
            // (a tab starting it, and the spaces after that), starts the next one.
            const qint32 before = x;
            x = (x / m_tab + 1) * m_tab;
            if (x > m_width && pos - 1 > start) {
                if (before <= m_width) {
                    tabEnd = pos;
                }
                return false;
            }
            return true;
        }
        const qint32 a = advance(pending) + kern;
        if (isBreakingSpace(pending)) {
            overhangFull = -1;
        } else if (pos - 1 > start) {
            if (x + a > m_width) {
                return false;
            }
            if (overhangFull < 0 && x + a + overhang(pending) > m_width) {
                if (!inFirstWord(pos - 1)) {
                    return false;
                }
                overhangFull = pos - 1;
            }
        }
        x += a;
        return true;
    };
    store::Span span;
    auto spans = text.spansFrom(start);
    while (full < 0 && spans.next(span)) {
        for (qsizetype i = 0; i < span.size; ++i, ++pos) {
            const char16_t c = span.at(i);
            if (c == u'\n') {
                // A tab running past the width at the line's end still ends the line.
                if (pos > start && !place(0) && tabEnd < 0) {
                    full = pos - 1;
                    break;
                }
                return Row{start, pos, pos + 1};
            }
            if (pos == limit) {
                full = pos;
                break;
            }
            if (!isSimple(c) || !isPairMeasured(c)) {
                return wrapShaped(text, start, direction);
            }
            onlyAfterSpaces = onlyAfterSpaces && breaksOnlyAfterSpaces(c);
            if (firstText < 0 && c != u' ') {
                firstText = pos;
            }
            if (pos > start) {
                const qint32 kern = kerning(pending, c);
                if (kern == kPairShaped) {
                    return wrapShaped(text, start, direction);
                }
                if (!place(kern)) {
                    full = pos - 1;
                    break;
                }
                if (isBreakingSpace(pending) && !isBreakingSpace(c) && firstText < pos) {
                    spaceBreak = pos;
                }
            }
            pending = c;
        }
    }
    if (full < 0) {
        if (pos > start && !place(0)) {
            full = pos - 1;
        } else {
            return Row{start, pos, pos};
        }
    }
    if (tabEnd >= 0) {
        return Row{start, tabEnd, tabEnd};
    }
    if (overhangFull >= 0 && (onlyAfterSpaces || lastBreak(text, overhangFull, full) < 0)) {
        // The first word is too long for the row after all.
        full = overhangFull;
    }
    // Qt's layout also ends a row after any run of spaces, whatever the rules say.
    const qsizetype at = onlyAfterSpaces
                             ? spaceBreak
                             : qMax(spaceBreak, lastBreak(text, qMax(start, firstText), full));
    const qsizetype end = at > start ? at : full;
    return Row{start, end, end};
}

Row RowWrapper::wrapShaped(const store::Text& text, qsizetype start,
                           Qt::LayoutDirection direction) const {
    // Shape about twice what an average row holds, and more only when the row is longer.
    qsizetype bound =
        qBound<qsizetype>(128, qsizetype(2 * m_width / 64.0 / m_averageAdvance), kMaxRowUnits);
    bool filled = false;
    Row row = shapeRow(text, start, bound, direction, &filled);
    while (filled && bound < kMaxRowUnits) {
        bound = qMin(kMaxRowUnits, 4 * bound);
        row = shapeRow(text, start, bound, direction, &filled);
    }
    return row;
}

Row RowWrapper::shapeRow(const store::Text& text, qsizetype start, qsizetype bound,
                         Qt::LayoutDirection direction, bool* filled) const {
    QString piece = text.mid(start, bound);
    const qsizetype newline = piece.indexOf(u'\n');
    if (newline >= 0) {
        piece.truncate(newline);
    }
    const bool pieceIsWholeRest = newline >= 0 || start + piece.size() == text.length();
    toDisplay(piece);
    QTextLayout layout(piece, m_font);
    QTextOption option = textOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(m_width / 64.0);
    layout.endLayout();
    qsizetype n = qMax(1, line.textLength());
    *filled = false;
    if (n >= piece.size() && pieceIsWholeRest) {
        const qsizetype end = start + piece.size();
        return Row{start, end, newline >= 0 ? end + 1 : end};
    }
    // The piece's cut end, mid-flag or mid-cluster, may have moved the break: shape more.
    if (!pieceIsWholeRest && n + kBreakContext >= piece.size()) {
        *filled = true;
    }
    // A row ends on a grapheme boundary, like every caret position: never inside a flag or
    // between the halves of a surrogate pair.
    n = qMin(n, piece.size());
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, piece);
    graphemes.setPosition(n);
    if (!graphemes.isAtBoundary()) {
        const qsizetype before = graphemes.toPreviousBoundary();
        graphemes.setPosition(n);
        n = before > 0 ? before : graphemes.toNextBoundary();
    }
    return Row{start, start + n, start + n};
}

}  // namespace textview
