// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>
#include <QTextOption>
#include <vector>

#include "store/Text.h"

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

// Breaks a line into rows at word boundaries (anywhere inside a word longer than a row).
// Text that needs no shaping is measured from a per-character advance cache; the rest is
// shaped by QTextLayout on the row's piece only, so a row never costs more than its length.
class RowWrapper {
public:
    // No row holds more units than this, so a row's layout stays bounded.
    static constexpr qsizetype kMaxRowUnits = 4096;

    RowWrapper();

    // The font rows are measured and painted with (kerning and shaping turned off).
    void setFont(const QFont& font);
    const QFont& font() const { return m_font; }
    void setWidth(qreal width);
    qreal width() const { return m_width / 64.0; }
    void setTabDistance(qreal distance);
    qreal tabDistance() const { return m_tab / 64.0; }
    // Drops measured advances, after the font or the screen changed.
    void clearCache();

    // The row starting at `start`, which must be the start of a row.
    Row wrap(const store::Text& text, qsizetype start) const;

    // Control characters are shown as visible marks of one unit each, so offsets hold.
    char16_t displayChar(char16_t c) const;
    void toDisplay(QString& s) const;
    // True when the character is drawn from its own advance, with no shaping.
    static bool isSimple(char16_t c);

    QString displayText(const store::Text& text, qsizetype start, qsizetype end) const;
    // The text option every row layout uses.
    QTextOption textOption() const;
    // Rough characters per row, for estimates.
    qreal averageAdvance() const;

private:
    qint32 advance(char16_t c) const;
    qint32 overhang(char16_t c) const;
    Row wrapShaped(const store::Text& text, qsizetype start) const;
    Row shapeRow(const store::Text& text, qsizetype start, qsizetype bound, bool* filled) const;

    QFont m_font;
    qint32 m_width = 0;  // in 1/64 pixel, as the layout engine measures
    qint32 m_tab = 80 * 64;
    qreal m_averageAdvance = 8;
    bool m_controlPictures = false;
    mutable std::vector<qint32> m_advances;
    mutable std::vector<qint32> m_overhangs;
};

}  // namespace textview
