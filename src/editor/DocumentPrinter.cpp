#include "editor/DocumentPrinter.h"

#include <QPagedPaintDevice>
#include <QPainter>

#include "framework/PageSetup.h"

QPoint DocumentPrinter::origin(const PageSetup& record) {
    return QPoint((record.pageWidth() - record.printableWidth()) / 2,
                  (record.pageHeight() - record.printableHeight()) / 2);
}

bool DocumentPrinter::print(QPagedPaintDevice* surface, const PageSetup& record,
                            const QString& text) {
    QPainter painter;
    if (!surface || !painter.begin(surface)) {
        return false;
    }
    // The surface's origin is the corner of the sheet (full-page mode), and y is the top
    // of the first line, so the text starts at the corner of the printable area.
    const QPoint at = origin(record);
    const QRect area(at.x(), at.y(), record.printableWidth(), record.printableHeight());
    painter.setClipRect(area);
    painter.drawText(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return painter.end();
}
