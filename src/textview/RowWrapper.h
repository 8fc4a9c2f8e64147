// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QTextOption>
#include <bitset>
#include <vector>

#include "store/Text.h"

class QTextLayout;

namespace textview {

// One visual row: the units [start, end) are shown; the next row starts at `next`
// (end + 1 after a line break, end when the line wraps or the text ends).
struct Row {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype next = 0;
    bool endsLine() const { return next != end; }
    bool contains(qsizetype offset, qsizetype textLength) const {
        if (offset < start) {
            return false;
        }
        return next != end || end == textLength ? offset <= end : offset < end;
    }
};

// Breaks a line into rows at Unicode line-break opportunities (between graphemes inside a
// word longer than a row), where Qt's own layout breaks the same text. Text that needs no
// shaping is measured from per-character advances and the font's pair kerning; the rest is
// shaped by QTextLayout on the row's piece only, so a row never costs more than its length.
class RowWrapper {
public:
    // No row holds more units than this, so a row's layout stays bounded.
    static constexpr qsizetype kMaxRowUnits = 4096;

    RowWrapper();

    // The font rows are measured and painted with, shaped and kerned as the font asks.
    void setFont(const QFont& font);
    const QFont& font() const { return m_font; }
    void setWidth(qreal width);
    qreal width() const { return m_width / 64.0; }
    void setTabDistance(qreal distance);
    qreal tabDistance() const { return m_tab / 64.0; }
    // Drops measured advances, after the font or the screen changed.
    void clearCache();

    // The row starting at `start`, which must be the start of a row, on a line laid out
    // in `direction`.
    Row wrap(const store::Text& text, qsizetype start,
             Qt::LayoutDirection direction = Qt::LeftToRight) const;

    // Control characters are shown as visible marks of one unit each, so offsets hold.
    char16_t displayChar(char16_t c) const;
    void toDisplay(QString& s) const;
    // True when the character is drawn from its own advance, with no shaping, in a
    // left-to-right run.
    static bool isSimple(char16_t c);

    QString displayText(const store::Text& text, qsizetype start, qsizetype end) const;
    // The text option every row layout uses.
    QTextOption textOption() const;
    // Lays out a shown row as its one line at the row width, on a line laid out in
    // `direction` and aligned to that side.
    void layOutRow(QTextLayout& layout, Qt::LayoutDirection direction) const;
    // Rough characters per row, for estimates.
    qreal averageAdvance() const;

private:
    qint32 advance(char16_t c) const;
    qint32 overhang(char16_t c) const;
    qint32 kerning(char16_t a, char16_t b) const;
    void measurePairs(char16_t a) const;
    qint32 measurePair(char16_t a, char16_t b) const;
    qsizetype lastBreak(const store::Text& text, qsizetype start, qsizetype end) const;
    Row wrapShaped(const store::Text& text, qsizetype start, Qt::LayoutDirection direction) const;
    Row shapeRow(const store::Text& text, qsizetype start, qsizetype bound,
                 Qt::LayoutDirection direction, bool* filled) const;

    QFont m_font;
    qint32 m_width = 0;  // in 1/64 pixel, as the layout engine measures
    qint32 m_tab = 80 * 64;
    qreal m_averageAdvance = 8;
    bool m_controlPictures = false;
    mutable std::vector<qint32> m_advances;
    mutable std::vector<qint32> m_overhangs;
    // Kerning between two characters below 128, then between any others met.
    mutable std::vector<qint16> m_asciiPairs;
    mutable QHash<quint32, qint16> m_pairs;
    mutable std::bitset<128> m_measuredRows;
};

}  // namespace textview
