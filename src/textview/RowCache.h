// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTextLayout>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "store/Edit.h"
#include "store/Text.h"
#include "textview/RowWrapper.h"

namespace textview {

// How many rows the screen holds: wholly (a page) and at least in part.
struct ScreenRows {
    int full = 1;
    int visible = 1;
};

struct ScrollBarState {
    int maximum = 0;
    int value = 0;
};

// The wrapped rows around the screen's top row, over a text its owner keeps. Only these
// rows exist; the rest of the text is estimated from its line and unit counts, so opening,
// scrolling and typing cost the same at any size. Small texts are wrapped whole, so their
// counts are real. It knows no widget: the view tells it how many rows the screen holds.
class RowCache {
public:
    // Sizes that decide how much is wrapped; tests shrink them to reach the large-text paths
    // with short texts.
    struct Limits {
        // Texts up to this size are wrapped whole, so their scroll bar counts real rows.
        qsizetype wholeText = 65536;
        // Lines up to this length are wrapped from their start; longer ones from a nearby
        // word start.
        qsizetype nearLine = 16384;
        // How far before a row a long line is re-wrapped to find the rows above it.
        qsizetype backStep = 2048;
        // Rows kept around the screen beyond what is shown.
        int keptRows = 600;
    };

    RowCache(const store::Text& text, const RowWrapper& wrapper)
        : m_text(text), m_wrapper(wrapper) {}

    void setLimits(const Limits& limits) { m_limits = limits; }
    const Limits& limits() const { return m_limits; }
    // The direction of a line with no strong character near its start.
    void setDefaultDirection(Qt::LayoutDirection direction);
    // The direction of the line holding `offset`, from its first strong character.
    Qt::LayoutDirection lineDirection(qsizetype offset) const;
    // After the text changed: a line's first strong character may have.
    void forgetDirection() { m_directionLine = -1; }

    int size() const { return int(m_rows.size()); }
    bool empty() const { return m_rows.empty(); }
    const Row& row(int index) const { return m_rows[index].row; }
    const Row& front() const { return m_rows.front().row; }
    const Row& back() const { return m_rows.back().row; }
    // The index of the screen's top row.
    int top() const { return m_top; }
    void setTop(int top) { m_top = top; }
    qsizetype topRowStart() const { return m_rows.empty() ? 0 : m_rows[m_top].row.start; }
    bool isLastRow(const Row& row) const { return row.end == m_text.length(); }
    bool coversWholeText() const;

    // Wraps afresh around the top row, after the width or the font changed.
    void rebuild();
    void clear();
    // Keeps the row holding `offset`, as the top row, and the row above it when wrapping
    // there passed it.
    void resetAt(qsizetype offset);
    bool extendDown();
    bool extendUp();
    // Makes sure the rows on screen exist, that the screen does not go past the end, and that
    // no more rows are kept than scrolling near needs.
    void settle(ScreenRows screen);
    // The kept row holding `offset`, or -1.
    int indexOf(qsizetype offset) const;
    // The index of the row holding `offset`, bringing it into the kept rows if needed.
    int ensureRowOf(qsizetype offset, int visible);
    // The row holding `offset`: the kept one, else wrapped for the asker alone, so a question
    // from outside (accessibility) never moves the screen.
    Row rowAt(qsizetype offset) const;
    void scrollRows(int rows);
    void scrollToBottom();
    // Follows the edit the text just had. The top row stays on the text it showed.
    void applyEdit(const store::Edit& edit, int visible);

    // The row's layout, made when first asked for.
    QTextLayout* layoutOf(int index);
    void dropLayouts();

    // The scroll bar for a page of `page` rows, and the top row for a value of it.
    ScrollBarState scrollBar(int page) const;
    void scrollToBarValue(int value, int minimum, int maximum);
    // Rows before `offset` as estimated from line and unit counts.
    qreal estimateRows(qsizetype offset) const;

private:
    struct CachedRow {
        Row row;
        std::shared_ptr<QTextLayout> layout;
    };

    // The row holding `offset`; `before` gets the row above it if the wrap passed it.
    Row rowContaining(qsizetype offset, std::optional<Row>& before) const;
    Row wrapAt(qsizetype start) const {
        return m_wrapper.wrap(m_text, start, lineDirection(start));
    }
    qsizetype lineStartOf(qsizetype offset) const {
        return m_text.lineStart(m_text.lineOf(offset));
    }
    bool isSmall() const { return m_text.length() <= m_limits.wholeText; }
    qsizetype syncPoint(qsizetype from, qsizetype limit) const;
    std::vector<Row> rowsBefore(const Row& first) const;
    bool reachesRowAbove(qsizetype start, qsizetype position) const;
    Qt::LayoutDirection directionAt(qsizetype offset) const;
    void trim(int visible);
    void shiftRows(qsizetype delta);
    void rewrapFrom(const store::Edit& edit, int visible);
    void placeTop(qsizetype top);
    qreal barScale() const;
    qsizetype offsetForEstimate(qreal rows) const;

    const store::Text& m_text;
    const RowWrapper& m_wrapper;
    Limits m_limits;
    std::deque<CachedRow> m_rows;
    int m_top = 0;
    Qt::LayoutDirection m_defaultDirection = Qt::LeftToRight;
    // The direction of the line last wrapped, by its start: rows of one line ask in turn.
    mutable qsizetype m_directionLine = -1;
    mutable Qt::LayoutDirection m_direction = Qt::LeftToRight;
};

}  // namespace textview
