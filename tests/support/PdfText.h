// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

// What reached the pages of a PDF file, read back with poppler's pdftotext -bbox.
// Positions are in points from the top-left corner of the page.
struct PdfWord {
    QString text;
    QRectF box;  // the left edge is where the word starts, the top is its line's top
};

struct PdfPage {
    QSizeF size;
    QList<PdfWord> words;

    // The words grouped into lines, top to bottom, each left to right.
    QList<QList<PdfWord>> lines() const;
    // Every line's words joined by single spaces.
    QStringList lineTexts() const;
};

struct PdfDocument {
    bool ok = false;  // pdftotext could read the file
    QString error;
    QList<PdfPage> pages;

    static PdfDocument read(const QString& file);
};
