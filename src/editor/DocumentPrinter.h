#pragma once

#include <QPoint>
#include <QString>

class PageSetup;
class QPagedPaintDevice;

// Draws a document's text on one page: once, at the corner of the printable area,
// wrapped at the printable width; what does not fit on the page is not printed.
class DocumentPrinter {
public:
    // x = (W - w) / 2 and y = (H - h) / 2, truncated toward zero.
    static QPoint origin(const PageSetup& record);
    static bool print(QPagedPaintDevice* surface, const PageSetup& record, const QString& text);
};
