// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PdfText.h"

#include <QProcess>
#include <QXmlStreamReader>
#include <algorithm>

namespace {

// Runs pdftotext on a file, parses its XML output into pages of boxed words, and regroups those
// words into lines of text. read() appends a page at its start element and adds each later word to
// the last page, so the order of the XML alone ties words to pages. ok turns true only after the
// whole output has parsed; pages may already hold entries when a parse error is reported.
qreal number(const QXmlStreamAttributes& attributes, const char* name) {
    // A missing or malformed attribute gives 0 here, not an error.
    return attributes.value(QLatin1String(name)).toDouble();
}

}  // namespace

QList<QList<PdfWord>> PdfPage::lines() const {
    QList<PdfWord> sorted = words;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PdfWord& a, const PdfWord& b) { return a.box.top() < b.box.top(); });
    // Words of one line share their top up to rounding in the file.
    QList<QList<PdfWord>> result;
    for (const PdfWord& word : sorted) {
        // The distance is taken from the line's first word, not from the previous one, so small
        // differences can't add up: with tops 100.000, 100.008 and 100.016 the third word starts a
        // new line.
        if (result.isEmpty() || word.box.top() - result.last().first().box.top() > 0.01) {
            result.append(QList<PdfWord>());
        }
        result.last().append(word);
    }
    for (QList<PdfWord>& line : result) {
        // The sort by top can leave a line out of reading order: a left word at 100.004 comes
        // after a right word at 100.000.
        std::stable_sort(line.begin(), line.end(), [](const PdfWord& a, const PdfWord& b) {
            return a.box.left() < b.box.left();
        });
    }
    return result;
}

QStringList PdfPage::lineTexts() const {
    QStringList result;
    for (const QList<PdfWord>& line : lines()) {
        QStringList texts;
        for (const PdfWord& word : line) {
            texts.append(word.text);
        }
        result.append(texts.join(u' '));
    }
    return result;
}

PdfDocument PdfDocument::read(const QString& file) {
    PdfDocument document;
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file,
                   QStringLiteral("-")});
    // Waits without a time limit. If the program can't start, errorString() tells why; if it exits
    // with a failure, its standard error does.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        document.error = QStringLiteral("pdftotext failed on %1: %2 %3")
                             .arg(file, process.errorString(),
                                  QString::fromLocal8Bit(process.readAllStandardError()));
        return document;
    }
    QXmlStreamReader xml(process.readAllStandardOutput());
    // atEnd() also turns true on a parse error, so broken output ends the loop and is told apart
    // below.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            document.pages.append(
                {QSizeF(number(attributes, "width"), number(attributes, "height")), {}});
        } else if (xml.name() == QLatin1String("word") && !document.pages.isEmpty()) {
            const QRectF box(QPointF(number(attributes, "xMin"), number(attributes, "yMin")),
                             QPointF(number(attributes, "xMax"), number(attributes, "yMax")));
            // Ligatures such as "fi" come back as one character; compare them as letters.
            const QString text = xml.readElementText().normalized(QString::NormalizationForm_KC);
            document.pages.last().words.append({text, box});
        }
    }
    if (xml.hasError()) {
        document.error = QStringLiteral("unreadable pdftotext output: ") + xml.errorString();
        return document;
    }
    document.ok = true;
    return document;
}
