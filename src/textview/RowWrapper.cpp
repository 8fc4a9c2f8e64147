// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/RowWrapper.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <cmath>

namespace textview {

namespace {

constexpr qint32 kUnknown = -1;

qint32 toFixed(qreal v) {
    return qint32(std::lround(v * 64.0));
}

bool isBreakingSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

RowWrapper::RowWrapper() {
    setFont(QFont());
}

void RowWrapper::setFont(const QFont& font) {
    m_font = font;
    // Painting must advance exactly as measured: no kerning, no ligatures.
    m_font.setKerning(false);
    m_font.setStyleStrategy(QFont::StyleStrategy(m_font.styleStrategy() | QFont::PreferNoShaping));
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
        return true;
    }
    if (c < 0x0370) {
        return false;
    }
    if (c < 0x0530) {
        return c < 0x0483 || c > 0x0489;
    }
    // Hebrew letters take no shaping: widths add up in either direction.
    if (c >= 0x05D0 && c <= 0x05F4) {
        return true;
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
        // A soft hyphen inside a row is not drawn.
        a = c == 0x00AD ? 0
                        : toFixed(QFontMetricsF(m_font).horizontalAdvance(QChar(displayChar(c))));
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

QString RowWrapper::displayText(const store::Text& text, qsizetype start, qsizetype end) const {
    QString s = text.mid(start, end - start);
    toDisplay(s);
    return s;
}

Row RowWrapper::wrap(const store::Text& text, qsizetype start) const {
    qint32 x = 0;
    qsizetype lastBreak = -1;
    bool inSpace = false;
    qsizetype pos = start;
    const qsizetype limit = start + kMaxRowUnits;
    store::Span span;
    auto spans = text.spansFrom(start);
    while (spans.next(span)) {
        for (qsizetype i = 0; i < span.size; ++i, ++pos) {
            const char16_t c = span.at(i);
            if (c == u'\n') {
                return Row{start, pos, pos + 1};
            }
            if (pos == limit) {
                return lastBreak > start ? Row{start, lastBreak, lastBreak} : Row{start, pos, pos};
            }
            if (!isSimple(c)) {
                return wrapShaped(text, start);
            }
            if (isBreakingSpace(c)) {
                x = c == u'\t' ? (x / m_tab + 1) * m_tab : x + advance(c);
                inSpace = true;
                continue;
            }
            if (inSpace) {
                lastBreak = pos;
                inSpace = false;
            }
            const qint32 a = advance(c);
            if (pos > start && x + a + overhang(c) > m_width) {
                return lastBreak > start ? Row{start, lastBreak, lastBreak} : Row{start, pos, pos};
            }
            x += a;
        }
    }
    return Row{start, pos, pos};
}

Row RowWrapper::wrapShaped(const store::Text& text, qsizetype start) const {
    // Shape about twice what an average row holds, and more only when the row is longer.
    qsizetype bound =
        qBound<qsizetype>(128, qsizetype(2 * m_width / 64.0 / m_averageAdvance), kMaxRowUnits);
    bool filled = false;
    Row row = shapeRow(text, start, bound, &filled);
    while (filled && bound < kMaxRowUnits) {
        bound = qMin(kMaxRowUnits, 4 * bound);
        row = shapeRow(text, start, bound, &filled);
    }
    return row;
}

Row RowWrapper::shapeRow(const store::Text& text, qsizetype start, qsizetype bound,
                         bool* filled) const {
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
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(m_width / 64.0);
    layout.endLayout();
    qsizetype n = qMax(1, line.textLength());
    *filled = false;
    if (n >= piece.size()) {
        n = piece.size();
        if (pieceIsWholeRest) {
            const qsizetype end = start + n;
            return Row{start, end, newline >= 0 ? end + 1 : end};
        }
        *filled = true;
    }
    // Never end a row between the halves of a surrogate pair.
    if (n < piece.size() && n > 1 && QChar::isHighSurrogate(piece.at(n - 1).unicode())) {
        --n;
    }
    return Row{start, start + n, start + n};
}

}  // namespace textview
