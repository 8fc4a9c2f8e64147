// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/DocumentPrinter.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include "framework/PageSetup.h"

namespace {

// Where the line that starts at `from` ends: at "\r\n", "\r", "\n" or U+2029; sets `next` to
// the start of the following line.
qsizetype lineEnd(QStringView text, qsizetype from, qsizetype* next) {
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == QChar::ParagraphSeparator) {
            *next = i + 1;
            return i;
        }
        if (c == u'\r') {
            *next = (i + 1 < text.size() && text[i + 1] == u'\n') ? i + 2 : i + 1;
            return i;
        }
    }
    *next = text.size() + 1;
    return text.size();
}

// The record's pixels on the surface's grid, in case the surface prints at another
// resolution than the record measures in.
QRectF onSurface(const DocumentPrinter::Area& area, const QPagedPaintDevice& surface) {
    const qreal sx = qreal(surface.logicalDpiX()) / area.resolution;
    const qreal sy = qreal(surface.logicalDpiY()) / area.resolution;
    return QRectF(area.rect.x() * sx, area.rect.y() * sy, area.rect.width() * sx,
                  area.rect.height() * sy);
}

// Lays out one line below `top` and draws the rows that fit; false once the page is full.
bool printLine(QPainter& painter, QStringView text, const QTextOption& option,
               QPagedPaintDevice* surface, const QRectF& box, qreal& top) {
    QTextLayout lines(text.toString(), painter.font(), surface);
    lines.setTextOption(option);
    lines.beginLayout();
    int fitting = 0;
    bool full = false;
    for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(box.width());
        if (top + line.height() > box.height()) {
            full = true;  // one page only: this line and all after it are not printed
            break;
        }
        line.setPosition(QPointF(0, top));
        top += line.height();
        ++fitting;
    }
    lines.endLayout();
    for (int i = 0; i < fitting; ++i) {
        lines.lineAt(i).draw(&painter, box.topLeft());
    }
    return !full;
}

}  // namespace

QPoint DocumentPrinter::origin(const framework::PageSetup& record) {
    // C++ integer division truncates toward zero.
    return QPoint((record.pageWidth() - record.printableWidth()) / 2,
                  (record.pageHeight() - record.printableHeight()) / 2);
}

DocumentPrinter::Area DocumentPrinter::area(const framework::PageSetup& record) {
    return {QRect(origin(record), QSize(record.printableWidth(), record.printableHeight())),
            record.resolution()};
}

bool DocumentPrinter::print(QPagedPaintDevice* surface, const framework::PageSetup& record,
                            const store::Text& text) {
    return print(surface, area(record), text);
}

bool DocumentPrinter::print(QPagedPaintDevice* surface, const framework::PageSetup& record,
                            const QString& text) {
    return print(surface, area(record), store::Text::fromString(text));
}

bool DocumentPrinter::print(QPagedPaintDevice* surface, const Area& area, const store::Text& text) {
    QPainter painter;
    if (!surface || area.resolution <= 0 || !painter.begin(surface)) {
        return false;
    }
    // Coordinates are taken from the corner of the sheet, and y is the top of the first
    // line. With equal margins on opposite sides (W - w) / 2 is the left margin, so the
    // text starts at the corner of the printable area. Qt puts the origin at the corner
    // of the printable area unless the printer is in full-page mode: move it back.
    const QPageLayout layout = surface->pageLayout();
    painter.translate(-layout.paintRectPixels(surface->logicalDpiX()).topLeft());

    const QRectF box = onSurface(area, *surface);
    QTextOption option;
    // A word longer than the printable width is broken rather than run into the margin.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // No font is set: the painter starts with the surface's default one.
    // Lines are laid out one at a time and only until the page is full, so printing a
    // large document costs what one page costs.
    const QFontMetricsF metrics(painter.font(), surface);
    const qsizetype linesOnPage = qsizetype(box.height() / qMax(1.0, metrics.lineSpacing())) + 1;
    // No line of the page holds more characters than the width has pixels.
    const qsizetype mostCharacters = linesOnPage * qMax<qsizetype>(1000, qsizetype(box.width()));
    qreal top = 0;
    bool full = false;
    for (qsizetype line = 0; line < text.lineCount() && !full; ++line) {
        const qsizetype lineStart = text.lineStart(line);
        const bool broken = line + 1 < text.lineCount();
        qsizetype lineLength = text.lineStart(line + 1) - lineStart - (broken ? 1 : 0);
        if (broken && lineLength > 0 && text.at(lineStart + lineLength - 1) == u'\r') {
            --lineLength;  // "\r\n" is one break
        }
        // Breaks other than "\n" that the text may hold still start a line of their own.
        const QString piece = text.mid(lineStart, qMin(lineLength, mostCharacters));
        for (qsizetype start = 0, next = 0; start <= piece.size() && !full; start = next) {
            const qsizetype end = lineEnd(piece, start, &next);
            full = !printLine(painter, QStringView(piece).mid(start, end - start), option, surface,
                              box, top);
        }
    }
    return painter.end();
}
