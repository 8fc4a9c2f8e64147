// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "files/DocumentPrinter.h"
#include "files/rbc_edocIO.h"
#include "framework/PageSetup.h"
#include "framework/Services.h"
#include "support/AppFixture.h"
#include "support/PdfText.h"

namespace {

using Kind = ScriptedDialogs::Asked::Kind;

// Positions read back from a PDF are rounded in the file; a point is far larger.
constexpr qreal kTolerance = 0.05;

// A sheet measured in points. Exact, so that a custom size is not snapped to a standard one.
QPageLayout sheetOf(QSizeF points, QMarginsF margins,
                    QPageLayout::Orientation orientation = QPageLayout::Portrait) {
    // The margins belong to the sides of the sheet as turned. A 420 x 595 size in landscape with
    // margins 10, 20, 30, 40 gives a 595 x 420 sheet and a 555 x 360 printable area.
    return QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                       orientation, margins, QPageLayout::Point);
}

// At 72 dpi the record's device pixels are points, so sizes and offsets in the PDF can be
// compared with the record's whole numbers directly.
bool setUp(framework::PageSetup& record, const QPageLayout& layout, int dpi = 72,
           bool fullPage = false) {
    // The output format is set first because changing it swaps the print engine, and the
    // resolution and layout are meant for the PDF one. The result is false when the printer
    // refuses the layout, so callers wrap the call in QVERIFY; otherwise they would measure some
    // other sheet.
    QPrinter* printer = record.printer();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setResolution(dpi);
    const bool ok = printer->setPageLayout(layout);
    printer->setFullPage(fullPage);  // after the layout, which brings a mode of its own
    return ok;
}

// What a fresh record prints on once its job goes to a PDF file.
QPageLayout defaultPdfLayout() {
    // Asks Qt at run time instead of naming a size, because the default paper and margins depend
    // on the machine the test runs on.
    QPrinter qt(QPrinter::HighResolution);
    qt.setOutputFormat(QPrinter::PdfFormat);
    return qt.pageLayout();
}

// Redirects the record's own printer, not a copy. The format is set here as well because
// cancelledPrintPrintsNothing uses this on a record that has not been through setUp.
void sendToFile(framework::PageSetup& record, const QString& file) {
    record.printer()->setOutputFormat(QPrinter::PdfFormat);
    record.printer()->setOutputFileName(file);
}

QString numberedLines(int count) {
    QStringList lines;
    // Numbers start at 1 and no line break follows the last line, so splitting the text at line
    // breaks gives exactly count entries. longDocumentPrintsWholeLinesOfOnePage depends on that to
    // compare a prefix.
    for (int i = 1; i <= count; ++i) {
        lines.append(QStringLiteral("line %1").arg(i));
    }
    return lines.join(u'\n');
}

// Scripted dialogs whose confirmed print sends the job to the next of pdfFiles, as
// choosing "Print to File (PDF)" in Qt's print dialog does, and that note which record
// each dialog was shown for.
class PdfDialogs : public ScriptedDialogs {
public:
    // A queue: each confirmed print takes the first name. When it is empty, the job keeps the
    // output it already had.
    QStringList pdfFiles;
    // Addresses of the windows' records, not owned here. They serve to tell records apart, and
    // printDialogChangesOnlyItsJob also reads through one while its window is open.
    QList<const framework::PageSetup*> setupRecords;
    QList<const framework::PageSetup*> printRecords;

    bool pageSetup(QWidget* parent, framework::PageSetup& record) override {
        // Noted before the scripted answer is given, so a cancelled dialog is listed too.
        setupRecords.append(&record);
        return ScriptedDialogs::pageSetup(parent, record);
    }

    std::unique_ptr<QPrinter> print(QWidget* parent, const framework::PageSetup& record) override {
        printRecords.append(&record);
        std::unique_ptr<QPrinter> job = ScriptedDialogs::print(parent, record);
        // A null job means that nothing is to be printed, and then no file name is used up; it
        // stays queued for the next confirmed print.
        if (job && !pdfFiles.isEmpty()) {
            job->setOutputFormat(QPrinter::PdfFormat);
            job->setOutputFileName(pdfFiles.takeFirst());
        }
        return job;
    }
};

// The application with PdfDialogs answering in place of the fixture's own dialogs.
struct PrintingApp {
    // Members are built in this order and destroyed in reverse. services is given the address of
    // dialogs, so dialogs has to be declared before it and outlive it.
    AppFixture fixture;
    PdfDialogs dialogs;
    framework::Services::Override services{&dialogs, nullptr};
    QTemporaryDir dir;

    // Only forms a path and creates nothing, so a test can still check that a file does not exist.
    // The directory and its contents go when the PrintingApp is destroyed.
    QString file(const QString& name) const { return dir.filePath(name); }

    // Opens a window and puts the text into its editor with the setDocument command. Returns null
    // when no window could be opened, so callers check the pointer before using it.
    wind_main* window(const QString& text) {
        wind_main* w = fixture.newWindow();
        if (w) {
            AppFixture::editor(w)->signal(Command::setDocument, text);
        }
        return w;
    }
    // Activates w before choosing the menu item, so that the command is meant for that window.
    // True says the item was chosen, not that the dialog was confirmed: pageSetupAnswers expects
    // true for cancelled dialogs as well. The answer itself comes from dialogs.pageSetupAnswers,
    // which the test fills.
    bool setup(wind_main* w) {
        return AppFixture::activate(w) && fixture.choose(mi_file(FileItem::PageSetup));
    }
    bool print(wind_main* w, const QString& pdf) {
        // Leaves before anything is queued, so a failed activation does not leave an answer and a
        // file name behind for a later print.
        if (!AppFixture::activate(w)) {
            return false;
        }
        // One confirmation and one file name are added together, which keeps the two queues in
        // step over several prints.
        dialogs.printAnswers.append(true);
        dialogs.pdfFiles.append(pdf);
        return fixture.choose(mi_file(FileItem::Print));
    }
};

// The one page of a printed file; fails the test when there is not exactly one.
#define READ_ONE_PAGE(page, file)                          \
    PdfPage page;                                          \
    do {                                                   \
        const PdfDocument read_ = PdfDocument::read(file); \
        QVERIFY2(read_.ok, qPrintable(read_.error));       \
        QCOMPARE(read_.pages.size(), 1);                   \
        page = read_.pages.first();                        \
    } while (false)

bool near(qreal actual, qreal expected) {
    // The limit itself still passes: for an expected 36, values from about 35.95 to 36.05 are
    // accepted.
    return qAbs(actual - expected) <= kTolerance;
}

// A macro because QVERIFY2 has to return from the test function itself and the message quotes the
// expression as written. Both arguments can be evaluated more than once, so they must have no side
// effects.
#define QCOMPARE_NEAR(actual, expected)                                                     \
    QVERIFY2(near((actual), (expected)), qPrintable(QStringLiteral("%1 is %2, expected %3") \
                                                        .arg(QStringLiteral(#actual))       \
                                                        .arg(actual)                        \
                                                        .arg(expected)))

}  // namespace

// Tests printing from the page-setup record to the finished page. The first two groups build a
// record by hand with setUp, and those that draw call DocumentPrinter directly; the last group
// goes through PrintingApp, with real windows, menu items and scripted dialogs. Output goes to a
// PDF in a temporary directory, and READ_ONE_PAGE reads it back, so the checks are on word
// positions in points and do not depend on how the drawing was done.
class PrintingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Test mode moves the standard
    // paths to separate locations, away from the user's own files.
    void init() { QStandardPaths::setTestModeEnabled(true); }

    // The page-setup record.
    void freshRecordHasQtDefaults();
    void recordSizes_data();
    void recordSizes();
    void origin_data();
    void origin();

    // What reaches the page.
    void textStartsAtOrigin_data();
    void textStartsAtOrigin();
    void wrapsAtPrintableWidth();
    void overlongWordIsBroken();
    void lineEnds_data();
    void lineEnds();
    void longDocumentPrintsWholeLinesOfOnePage();
    void defaultFontOfTheSurface_data();
    void defaultFontOfTheSurface();

    // Page Setup... and Print... from a document window.
    void dialogsAreForTheWindowsRecord();
    void pageSetupAnswers_data();
    void pageSetupAnswers();
    void settingsStayWithTheirWindow();
    void twoPrintsUseTheSameSettings();
    void cancelledPrintPrintsNothing();
    void printDialogChangesOnlyItsJob();
};

void PrintingTest::freshRecordHasQtDefaults() {
    framework::PageSetup record;
    // The yardstick is a printer made with the same Qt defaults, since fixed numbers would hold
    // only on machines with the same default paper and resolution.
    QPrinter qt(QPrinter::HighResolution);
    const QPageLayout layout = qt.pageLayout();
    QCOMPARE(record.resolution(), qt.resolution());
    QCOMPARE(record.pageWidth(), layout.fullRectPixels(qt.resolution()).width());
    QCOMPARE(record.pageHeight(), layout.fullRectPixels(qt.resolution()).height());
    QCOMPARE(record.printableWidth(), layout.paintRectPixels(qt.resolution()).width());
    QCOMPARE(record.printableHeight(), layout.paintRectPixels(qt.resolution()).height());
    // Qt's default margins are not zero: the printable area is smaller than the sheet.
    QVERIFY(record.printableWidth() < record.pageWidth());
    QVERIFY(record.printableHeight() < record.pageHeight());
}

void PrintingTest::recordSizes_data() {
    QTest::addColumn<QPageLayout>("layout");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("fullPage");
    QTest::addColumn<QSize>("page");
    QTest::addColumn<QSize>("printable");
    // 36 points are half an inch, which is 36 pixels at 72 dpi and 600 at 1200 dpi.
    const QMarginsF inch2(36, 36, 36, 36);
    const QSizeF a5(420, 595);
    QTest::newRow("A5, half-inch margins")
        << sheetOf(a5, inch2) << 72 << false << QSize(420, 595) << QSize(348, 523);
    // Across, 595 - 10 - 30 = 555; down, 420 - 20 - 40 = 360. Four different margins would reveal
    // a pair that was swapped when the sheet turned.
    QTest::newRow("landscape turns sheet and margins")
        << sheetOf(a5, QMarginsF(10, 20, 30, 40), QPageLayout::Landscape) << 72 << false
        << QSize(595, 420) << QSize(555, 360);
    // Qt's full-page mode makes the whole sheet paintable, but the record must still report the
    // area inside the margins: 420 - 72 = 348 and 595 - 72 = 523.
    QTest::newRow("full-page mode keeps the margins")
        << sheetOf(a5, inch2) << 72 << true << QSize(420, 595) << QSize(348, 523);
    // 420 * 1200 / 72 is exactly 7000, while 595 * 1200 / 72 is 9916.67 and rounds to 9917. Taking
    // 600 pixels off each side leaves 5800 x 8717.
    QTest::newRow("device pixels at 1200 dpi")
        << sheetOf(a5, inch2) << 1200 << false << QSize(7000, 9917) << QSize(5800, 8717);
}

void PrintingTest::recordSizes() {
    QFETCH(QPageLayout, layout);
    QFETCH(int, dpi);
    QFETCH(bool, fullPage);
    QFETCH(QSize, page);
    QFETCH(QSize, printable);
    framework::PageSetup record;
    QVERIFY(setUp(record, layout, dpi, fullPage));
    QCOMPARE(record.resolution(), dpi);
    QCOMPARE(QSize(record.pageWidth(), record.pageHeight()), page);
    QCOMPARE(QSize(record.printableWidth(), record.printableHeight()), printable);
}

// The origin is half the difference between the sheet and its printable area, in whole pixels
// rounded down. It therefore equals the left and top margins only when opposite margins are the
// same.
void PrintingTest::origin_data() {
    QTest::addColumn<QMarginsF>("margins");  // on a 200 x 300 sheet, in device pixels
    QTest::addColumn<QPoint>("origin");
    // The printable area is 199 x 299, so 1 / 2 gives 0 in both directions and the text starts at
    // the very edge.
    QTest::newRow("one unit wider and higher: 0") << QMarginsF(1, 1, 0, 0) << QPoint(0, 0);
    // Left and right add up to 3, and so do top and bottom; 3 / 2 gives 1, although the left
    // margin is 2 and the top one 0.
    QTest::newRow("three units wider and higher: 1") << QMarginsF(2, 0, 1, 3) << QPoint(1, 1);
    QTest::newRow("no margins") << QMarginsF(0, 0, 0, 0) << QPoint(0, 0);
    QTest::newRow("equal margins: the margin") << QMarginsF(36, 18, 36, 18) << QPoint(36, 18);
    // Across, 10 / 2 = 5 although the left margin is 0; down, 7 / 2 = 3 with the half dropped.
    QTest::newRow("one side only: half of it, rounded down")
        << QMarginsF(0, 7, 10, 0) << QPoint(5, 3);
}

void PrintingTest::origin() {
    QFETCH(QMarginsF, margins);
    QFETCH(QPoint, origin);
    framework::PageSetup record;
    // setUp's default of 72 dpi makes one point one pixel, so the margins in the table can be read
    // as device pixels.
    QVERIFY(setUp(record, sheetOf(QSizeF(200, 300), margins)));
    QCOMPARE(DocumentPrinter::origin(record), origin);
    // area() has to agree with origin() and the record's own sizes, because it bundles the same
    // placement with the resolution it is measured in.
    const DocumentPrinter::Area area = DocumentPrinter::area(record);
    QCOMPARE(area.rect.topLeft(), origin);
    QCOMPARE(area.rect.size(), QSize(record.printableWidth(), record.printableHeight()));
    QCOMPARE(area.resolution, 72);
}

void PrintingTest::textStartsAtOrigin_data() {
    QTest::addColumn<QMarginsF>("margins");  // of a 300 x 400 pt sheet
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("fullPage");
    QTest::addColumn<int>("surfaceDpi");  // 0: the record's own printer is the surface
    // Given in points so that rows with different resolutions can expect the same place on paper.
    QTest::addColumn<QPointF>("at");      // in points
    const QMarginsF inch2(36, 36, 36, 36);
    QTest::newRow("one unit wider and higher: 0")
        << QMarginsF(1, 1, 0, 0) << 72 << false << 0 << QPointF(0, 0);
    QTest::newRow("three units wider and higher: 1")
        << QMarginsF(2, 0, 1, 3) << 72 << false << 0 << QPointF(1, 1);
    QTest::newRow("equal margins: corner of the printable area")
        << inch2 << 72 << false << 0 << QPointF(36, 36);
    QTest::newRow("one side only: half of it")
        << QMarginsF(0, 0, 50, 30) << 72 << false << 0 << QPointF(25, 15);
    // The margin is now 600 device pixels, yet on paper the text must still start 36 points in.
    QTest::newRow("printer at 1200 dpi") << inch2 << 1200 << false << 0 << QPointF(36, 36);
    // In full-page mode Qt counts painter coordinates from the corner of the sheet instead of the
    // printable area, so forgetting the difference would shift the text by a margin.
    QTest::newRow("printer in full-page mode") << inch2 << 1200 << true << 0 << QPointF(36, 36);
    // The record's 600 pixels at 1200 dpi have to become 150 pixels on the 300 dpi surface, both
    // being 36 points.
    QTest::newRow("surface at another resolution")
        << inch2 << 1200 << false << 300 << QPointF(36, 36);
}

void PrintingTest::textStartsAtOrigin() {
    QFETCH(QMarginsF, margins);
    QFETCH(int, dpi);
    QFETCH(bool, fullPage);
    QFETCH(int, surfaceDpi);
    QFETCH(QPointF, at);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    const QPageLayout layout = sheetOf(QSizeF(300, 400), margins);
    framework::PageSetup record;
    QVERIFY(setUp(record, layout, dpi, fullPage));
    std::unique_ptr<QPdfWriter> writer;
    // Normally the record is drawn on its own printer. A nonzero surfaceDpi replaces that with a
    // separate writer, while the record still supplies the measurements.
    QPagedPaintDevice* surface = record.printer();
    if (surfaceDpi) {
        writer = std::make_unique<QPdfWriter>(file);
        writer->setResolution(surfaceDpi);
        // The writer gets the same sheet as the record, so that only the resolution differs
        // between them.
        QVERIFY(writer->setPageLayout(layout));
        surface = writer.get();
    } else {
        sendToFile(record, file);
    }
    QVERIFY(DocumentPrinter::print(surface, record, QStringLiteral("Top left\nsecond")));
    // The writer is destroyed before its file is read, so that nothing still holds the output
    // open. This does nothing when the record's printer was the surface; surface must not be used
    // after it.
    writer.reset();

    READ_ONE_PAGE(page, file);
    QCOMPARE(page.size, QSizeF(300, 400));
    QCOMPARE(page.lineTexts(), QStringList({QStringLiteral("Top left"), QStringLiteral("second")}));
    const PdfWord first = page.lines().first().first();
    QCOMPARE_NEAR(first.box.left(), at.x());
    QCOMPARE_NEAR(first.box.top(), at.y());
    // The second line must start at the same x, which shows that the offset applies to the whole
    // text and not just its first line.
    QCOMPARE_NEAR(page.lines().last().first().box.left(), at.x());
}

void PrintingTest::wrapsAtPrintableWidth() {
    // 240 pt wide, from x = 30 to x = 270.
    framework::PageSetup record;
    QVERIFY(setUp(record, sheetOf(QSizeF(300, 400), QMarginsF(30, 30, 30, 30))));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    sendToFile(record, file);
    const int words = 60;
    // trimmed() removes the space after the last repetition, leaving 60 words with single spaces
    // between them.
    QVERIFY(DocumentPrinter::print(record.printer(), record,
                                   QStringLiteral("wrap ").repeated(words).trimmed()));

    READ_ONE_PAGE(page, file);
    const QList<QList<PdfWord>> lines = page.lines();
    QVERIFY2(lines.size() > 2, "the paragraph should take several lines");
    // Counts the words over all lines, to show at the end that wrapping neither dropped nor split
    // one.
    int seen = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QList<PdfWord>& line = lines[i];
        seen += int(line.size());
        QCOMPARE_NEAR(line.first().box.left(), 30);
        QVERIFY2(
            line.last().box.right() <= 270 + kTolerance,
            qPrintable(QStringLiteral("line %1 ends at %2").arg(i).arg(line.last().box.right())));
        if (i + 1 < lines.size()) {
            // Not wrapped early: one more word would have run past the printable width.
            QVERIFY(line.size() >= 2);
            const qreal gap = line[1].box.left() - line[0].box.right();
            // Where the line would end if it had also taken the first word of the next one: its
            // present end, one space and that word's width. The last line is left out because
            // nothing follows it.
            const qreal nextRight =
                line.last().box.right() + gap + lines[i + 1].first().box.width();
            QVERIFY2(nextRight > 270,
                     qPrintable(QStringLiteral("line %1 had room up to %2").arg(i).arg(nextRight)));
        }
    }
    QCOMPARE(seen, words);
}

void PrintingTest::overlongWordIsBroken() {
    framework::PageSetup record;
    QVERIFY(setUp(record, sheetOf(QSizeF(200, 400), QMarginsF(20, 20, 20, 20))));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    sendToFile(record, file);
    // 120 letters without a space offer no place to wrap, so the only way to stay within the 160
    // points between x = 20 and x = 180 is to break inside the word.
    const QString word = QStringLiteral("abcdefghij").repeated(12);
    QVERIFY(DocumentPrinter::print(record.printer(), record, word));

    READ_ONE_PAGE(page, file);
    QVERIFY(page.lines().size() > 1);
    // Joined without a separator, the pieces must give the word back, so no letter is lost or
    // repeated and no hyphen is added.
    QCOMPARE(page.lineTexts().join(QString()), word);
    for (const QList<PdfWord>& line : page.lines()) {
        QVERIFY(line.last().box.right() <= 180 + kTolerance);
    }
}

void PrintingTest::lineEnds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<int>>("rows");  // where each line is, in lines from the first
    const QStringList abc{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")};
    const QList<int> consecutive{0, 1, 2};
    QTest::newRow("LF") << QStringLiteral("alpha\nbeta\ngamma") << abc << consecutive;
    // CR LF has to count as one line end. Counted as two, it would leave blank lines and put the
    // words in rows 0, 2 and 4.
    QTest::newRow("CR LF") << QStringLiteral("alpha\r\nbeta\r\ngamma") << abc << consecutive;
    QTest::newRow("CR") << QStringLiteral("alpha\rbeta\rgamma") << abc << consecutive;
    // After alpha in row 0 comes one blank row, then beta in row 2, two blank rows, and gamma in
    // row 5.
    QTest::newRow("blank lines keep their place")
        << QStringLiteral("alpha\n\nbeta\n\n\ngamma") << abc << QList<int>{0, 2, 5};
}

void PrintingTest::lineEnds() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, rows);
    framework::PageSetup record;
    QVERIFY(setUp(record, sheetOf(QSizeF(300, 400), QMarginsF(30, 30, 30, 30)), 1200));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    sendToFile(record, file);
    QVERIFY(DocumentPrinter::print(record.printer(), record, text));

    READ_ONE_PAGE(page, file);
    QCOMPARE(page.lineTexts(), lines);
    const QList<QList<PdfWord>> printed = page.lines();
    // The metrics are taken for the printer, not the screen, and come in its device pixels;
    // multiplying by 72 and dividing by the resolution turns them into points, the unit of the PDF
    // positions.
    const qreal spacing = QFontMetricsF(QFont(), record.printer()).lineSpacing() * 72 /
                          record.printer()->resolution();
    QList<int> found;
    for (const QList<PdfWord>& line : printed) {
        // Blank lines hold no words and so do not appear among the printed lines; their presence
        // shows only in the distances. Dividing by the line spacing gives the row, and rounding
        // absorbs small differences from whole pixels.
        found.append(
            qRound((line.first().box.top() - printed.first().first().box.top()) / spacing));
    }
    QCOMPARE(found, rows);
}

void PrintingTest::longDocumentPrintsWholeLinesOfOnePage() {
    // The printable area runs from y = 30 to y = 370.
    framework::PageSetup record;
    QVERIFY(setUp(record, sheetOf(QSizeF(300, 400), QMarginsF(30, 30, 30, 30))));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    sendToFile(record, file);
    // Far more than fits: 400 lines in 340 points would leave each less than a point of height.
    const int total = 400;
    QVERIFY(DocumentPrinter::print(record.printer(), record, numberedLines(total)));

    READ_ONE_PAGE(page, file);
    const QStringList printed = page.lineTexts();
    QVERIFY(printed.size() > 2);
    QVERIFY(printed.size() < total);
    QCOMPARE(printed, numberedLines(int(printed.size())).split(u'\n'));
    const QList<QList<PdfWord>> lines = page.lines();
    // Measured on the page itself, so the two checks below do not depend on the font in use. With
    // a spacing of 12, for example, 28 lines fit: the last starts at 354 and ends at 366, and
    // another would end at 378, past 370.
    const qreal spacing = lines[1].first().box.top() - lines[0].first().box.top();
    const qreal lastTop = lines.last().first().box.top();
    QVERIFY2(lastTop + spacing <= 370 + kTolerance, "the last line printed does not fit");
    QVERIFY2(lastTop + 2 * spacing > 370 - kTolerance, "one more line would have fitted");
}

void PrintingTest::defaultFontOfTheSurface_data() {
    QTest::addColumn<qreal>("pointSize");
    QTest::newRow("9 pt") << 9.0;
    QTest::newRow("20 pt") << 20.0;
}

void PrintingTest::defaultFontOfTheSurface() {
    QFETCH(qreal, pointSize);
    // The application font is shared by the whole process, so it is kept here and put back below;
    // otherwise later tests would print in the changed size.
    const QFont previous = QApplication::font();
    QFont font = previous;
    font.setPointSizeF(pointSize);
    QApplication::setFont(font);
    framework::PageSetup record;
    QVERIFY(setUp(record, sheetOf(QSizeF(300, 400), QMarginsF(30, 30, 30, 30)), 1200));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    sendToFile(record, file);
    // The result is stored instead of checked at once, because a failed QVERIFY would return
    // before the font is restored.
    const bool printed = DocumentPrinter::print(record.printer(), record, QStringLiteral("a\nb"));
    // QFont() takes the application font at this moment, so the expected spacing has to be
    // computed before the previous font comes back.
    const qreal expected = QFontMetricsF(QFont(), record.printer()).lineSpacing() * 72 / 1200;
    QApplication::setFont(previous);
    QVERIFY(printed);

    READ_ONE_PAGE(page, file);
    QCOMPARE(page.lineTexts(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    const qreal spacing = page.lines()[1].first().box.top() - page.lines()[0].first().box.top();
    QCOMPARE_NEAR(spacing, expected);
    // At 1200 dpi a font of 9 device pixels would be only 0.54 points high, so lines that close
    // together mean that the size was not scaled to the surface.
    QVERIFY(spacing > pointSize);  // in points on the page, not in device pixels
}

void PrintingTest::dialogsAreForTheWindowsRecord() {
    PrintingApp app;
    wind_main* first = app.window(QStringLiteral("first"));
    wind_main* second = app.window(QStringLiteral("second"));
    QVERIFY(first && second);
    // The order of the four commands matters: asked[0] and asked[1] are the page setups, and
    // asked[2] and asked[3] are the prints that follow.
    QVERIFY(app.setup(first));
    QVERIFY(app.setup(second));
    QCOMPARE(app.dialogs.count(Kind::PageSetup), 2);
    QCOMPARE(app.dialogs.asked[0].parent, first);
    QCOMPARE(app.dialogs.asked[1].parent, second);
    // Each window must bring a record of its own; with a shared one the comparison of the two
    // lists below would prove little.
    QVERIFY(app.dialogs.setupRecords[0] != app.dialogs.setupRecords[1]);

    QVERIFY(app.print(first, app.file(QStringLiteral("first.pdf"))));
    QVERIFY(app.print(second, app.file(QStringLiteral("second.pdf"))));
    QCOMPARE(app.dialogs.last(Kind::Print)->parent, second);
    QCOMPARE(app.dialogs.asked[2].parent, first);
    // Compares addresses in order: the first print must be shown the record of the first page
    // setup, and the second print that of the second.
    QCOMPARE(app.dialogs.printRecords, app.dialogs.setupRecords);
}

void PrintingTest::pageSetupAnswers_data() {
    QTest::addColumn<QList<bool>>("answers");
    // An index into the choices list of pageSetupAnswers, where the n-th dialog shown selects
    // choices[n]. After a confirmation and a cancellation the second choice is dropped, so 0
    // remains.
    QTest::addColumn<int>("choice");  // printed with: -1 Qt's defaults, else choices[n]
    QTest::newRow("confirmed: the choice") << QList<bool>{true} << 0;
    QTest::newRow("cancelled: Qt's defaults") << QList<bool>{false} << -1;
    QTest::newRow("cancel after confirming keeps the choice") << QList<bool>{true, false} << 0;
    QTest::newRow("a second choice replaces the first") << QList<bool>{true, true} << 1;
}

void PrintingTest::pageSetupAnswers() {
    QFETCH(QList<bool>, answers);
    QFETCH(int, choice);
    // Opposite margins are equal in both layouts, so the text origin coincides with the left and
    // top margins, for example (18 + 18) / 2 = 18. The checks at the end compare against the
    // margins directly and rely on this.
    const QList<QPageLayout> choices{sheetOf(QSizeF(420, 595), QMarginsF(36, 36, 36, 36)),
                                     sheetOf(QSizeF(300, 420), QMarginsF(18, 24, 18, 24))};
    PrintingApp app;
    wind_main* window = app.window(QStringLiteral("hello"));
    QVERIFY(window);
    // Moves on with each dialog, confirmed or not, so a row may not have more answers than there
    // are choices.
    int chosen = 0;
    // Stands for the user's choice in the dialog; only a confirmed dialog keeps it.
    app.dialogs.onPageSetup = [&](framework::PageSetup& record) {
        record.printer()->setPageLayout(choices[chosen++]);
    };
    app.dialogs.pageSetupAnswers = answers;
    for (int i = 0; i < answers.size(); ++i) {
        QVERIFY(app.setup(window));
        QCOMPARE(app.dialogs.last(Kind::PageSetup)->parent, window);
    }
    const QString file = app.file(QStringLiteral("out.pdf"));
    QVERIFY(app.print(window, file));

    // The defaults are taken as a PDF printer reports them, because the job is switched to PDF
    // before it is drawn.
    const QPageLayout expected = choice < 0 ? defaultPdfLayout() : choices[choice];
    READ_ONE_PAGE(page, file);
    const QSizeF sheet = expected.fullRectPoints().size();
    QCOMPARE_NEAR(page.size.width(), sheet.width());
    QCOMPARE_NEAR(page.size.height(), sheet.height());
    QCOMPARE(page.lineTexts(), QStringList{QStringLiteral("hello")});
    const QMarginsF margins = expected.marginsPoints();
    const PdfWord word = page.words.first();
    // Half a point is allowed here, more than elsewhere, but it is still far less than the
    // distance between the margins of the two choices.
    QVERIFY2(qAbs(word.box.left() - margins.left()) < 0.5,
             qPrintable(QString::number(word.box.left())));
    QVERIFY2(qAbs(word.box.top() - margins.top()) < 0.5,
             qPrintable(QString::number(word.box.top())));
}

void PrintingTest::settingsStayWithTheirWindow() {
    PrintingApp app;
    const QPageLayout a5 = sheetOf(QSizeF(420, 595), QMarginsF(36, 36, 36, 36));
    const QPageLayout small = sheetOf(QSizeF(300, 420), QMarginsF(18, 18, 18, 18));
    const QSizeF defaultSheet = defaultPdfLayout().fullRectPoints().size();
    wind_main* first = app.window(QStringLiteral("first"));
    QVERIFY(first);
    app.dialogs.pageSetupAnswers = {true};
    app.dialogs.onPageSetup = [&](framework::PageSetup& record) {
        record.printer()->setPageLayout(a5);
    };
    QVERIFY(app.setup(first));

    // A window opened afterwards starts from the defaults.
    wind_main* second = app.window(QStringLiteral("second"));
    QVERIFY(second);
    // Printed before its own page setup, so anything taken over from the first window's choice
    // would show in the sheet size.
    QVERIFY(app.print(second, app.file(QStringLiteral("second-1.pdf"))));
    {
        // READ_ONE_PAGE declares the page variable in the scope where it stands, so each file read
        // under the same name needs its own block.
        READ_ONE_PAGE(page, app.file(QStringLiteral("second-1.pdf")));
        QCOMPARE_NEAR(page.size.width(), defaultSheet.width());
        QCOMPARE_NEAR(page.size.height(), defaultSheet.height());
    }

    // Its own choice changes neither the first window's settings nor they its.
    app.dialogs.pageSetupAnswers = {true};
    app.dialogs.onPageSetup = [&](framework::PageSetup& record) {
        record.printer()->setPageLayout(small);
    };
    QVERIFY(app.setup(second));
    // The first window prints only after the second has made its choice, which would reveal a
    // setting that leaked backwards.
    QVERIFY(app.print(first, app.file(QStringLiteral("first.pdf"))));
    QVERIFY(app.print(second, app.file(QStringLiteral("second-2.pdf"))));
    {
        READ_ONE_PAGE(page, app.file(QStringLiteral("first.pdf")));
        QCOMPARE(page.size, QSizeF(420, 595));
        QCOMPARE(page.lineTexts(), QStringList{QStringLiteral("first")});
    }
    {
        READ_ONE_PAGE(page, app.file(QStringLiteral("second-2.pdf")));
        QCOMPARE(page.size, QSizeF(300, 420));
        QCOMPARE(page.lineTexts(), QStringList{QStringLiteral("second")});
    }
}

void PrintingTest::twoPrintsUseTheSameSettings() {
    PrintingApp app;
    // 200 lines are more than the sheet holds, so both prints also have to stop at the same line.
    wind_main* window = app.window(numberedLines(200));
    QVERIFY(window);
    app.dialogs.pageSetupAnswers = {true};
    app.dialogs.onPageSetup = [](framework::PageSetup& record) {
        // With unequal margins the origin (30, 20) differs from the corner inside the margins (40,
        // 30), so text placed at the wrong one of the two would be noticed.
        record.printer()->setPageLayout(sheetOf(QSizeF(300, 420), QMarginsF(40, 30, 20, 10)));
    };
    QVERIFY(app.setup(window));
    QVERIFY(app.print(window, app.file(QStringLiteral("1.pdf"))));
    QVERIFY(app.print(window, app.file(QStringLiteral("2.pdf"))));

    READ_ONE_PAGE(once, app.file(QStringLiteral("1.pdf")));
    READ_ONE_PAGE(twice, app.file(QStringLiteral("2.pdf")));
    QCOMPARE(once.size, QSizeF(300, 420));
    QCOMPARE(twice.size, once.size);
    QCOMPARE(twice.lineTexts(), once.lineTexts());
    QCOMPARE(twice.words.size(), once.words.size());
    for (int i = 0; i < once.words.size(); ++i) {
        // Compared exactly, without a tolerance: the same record and text must give the same
        // numbers, and a print that altered the record would move the second page.
        QCOMPARE(twice.words[i].box, once.words[i].box);
    }
    // (40 + 20) / 2 and (30 + 10) / 2 from the sheet's corner.
    QCOMPARE_NEAR(once.words.first().box.left(), 30);
    QCOMPARE_NEAR(once.words.first().box.top(), 20);
}

void PrintingTest::cancelledPrintPrintsNothing() {
    PrintingApp app;
    wind_main* window = app.window(QStringLiteral("hello"));
    QVERIFY(window);
    // The record already prints to a file, so anything drawn would reach it.
    const QString file = app.file(QStringLiteral("out.pdf"));
    // The page setup must be confirmed, since a cancelled one would discard the file name and the
    // check for a missing file would then prove nothing.
    app.dialogs.pageSetupAnswers = {true};
    app.dialogs.onPageSetup = [&](framework::PageSetup& record) { sendToFile(record, file); };
    QVERIFY(app.setup(window));

    // The item is chosen directly instead of through app.print, which would queue a confirmation
    // and a file name of its own.
    app.dialogs.printAnswers = {false};
    QVERIFY(AppFixture::activate(window));
    // A cancelled dialog still counts as a chosen command, so this must succeed.
    QVERIFY(app.fixture.choose(mi_file(FileItem::Print)));
    QCOMPARE(app.dialogs.count(Kind::Print), 1);
    QCOMPARE(app.dialogs.last(Kind::Print)->parent, window);
    QVERIFY(!QFile::exists(file));
    // Cancelling is not an error and must not bring up a message.
    QCOMPARE(app.dialogs.count(Kind::Message), 0);
}

void PrintingTest::printDialogChangesOnlyItsJob() {
    PrintingApp app;
    wind_main* window = app.window(QStringLiteral("hello"));
    QVERIFY(window);
    const QPageLayout chosen = sheetOf(QSizeF(300, 420), QMarginsF(40, 30, 20, 10));
    app.dialogs.pageSetupAnswers = {true};
    app.dialogs.onPageSetup = [&](framework::PageSetup& record) {
        record.printer()->setPageLayout(chosen);
    };
    QVERIFY(app.setup(window));
    // Points at the window's live record, so the checks after the print see any change that the
    // job made to it.
    const framework::PageSetup* record = app.dialogs.setupRecords.last();

    // The user turns the sheet in the print dialog's own properties: for this job only.
    app.dialogs.onPrint = [](QPrinter& job) { job.setPageOrientation(QPageLayout::Landscape); };
    QVERIFY(app.print(window, app.file(QStringLiteral("turned.pdf"))));
    // The job has to be a printer of its own: turning it must leave the record's printer in
    // portrait and at its confirmed size.
    QCOMPARE(record->printer()->pageLayout().orientation(), QPageLayout::Portrait);
    QCOMPARE(record->printer()->pageLayout().fullRectPoints().size(), QSizeF(300, 420));
    {
        READ_ONE_PAGE(page, app.file(QStringLiteral("turned.pdf")));
        QCOMPARE(page.size, QSizeF(420, 300));
        // Placed by the record as confirmed: (40 + 20) / 2 and (30 + 10) / 2.
        QCOMPARE_NEAR(page.words.first().box.left(), 30);
        QCOMPARE_NEAR(page.words.first().box.top(), 20);
    }

    // Without the callback the next job follows the record alone, so a portrait sheet shows that
    // the turn did not carry over.
    app.dialogs.onPrint = nullptr;
    QVERIFY(app.print(window, app.file(QStringLiteral("again.pdf"))));
    READ_ONE_PAGE(page, app.file(QStringLiteral("again.pdf")));
    QCOMPARE(page.size, QSizeF(300, 420));
}

// Generates a main() that creates the QApplication needed by the windows, fonts and printers used
// here and then runs the private slots. The include after it supplies the moc code for a Q_OBJECT
// class defined in a source file.
QTEST_MAIN(PrintingTest)
#include "tst_printing.moc"
