// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include "store/Text.h"

namespace framework {
class PageSetup;
}  // namespace framework
class QPagedPaintDevice;

// Draws a document's text on one page: once, at (W - w) / 2, (H - h) / 2 of the page
// setup, wrapped at the printable width w, in the surface's default font. Only whole
// lines that fit in the printable height h are drawn; the rest is not printed.
class DocumentPrinter {
public:
    // The box the text fills, in the device pixels of a page setup.
    struct Area {
        QRect rect;
        int resolution = 0;  // of rect, in pixels to the inch
    };

    // x = (W - w) / 2 and y = (H - h) / 2, truncated toward zero.
    static QPoint origin(const framework::PageSetup& record);
    // origin() with the printable size: the box as the record stands now.
    static Area area(const framework::PageSetup& record);

    // False when the surface cannot be painted on. Only the lines that are printed are read.
    static bool print(QPagedPaintDevice* surface, const Area& area, const store::Text& text);
    static bool print(QPagedPaintDevice* surface, const framework::PageSetup& record,
                      const store::Text& text);
    static bool print(QPagedPaintDevice* surface, const framework::PageSetup& record,
                      const QString& text);
};
