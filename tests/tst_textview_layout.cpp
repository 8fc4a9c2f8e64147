// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QtTest>
#include <memory>

#include "textview/RowWrapper.h"
#include "textview/TextView.h"

using textview::Row;
using textview::RowWrapper;
using textview::TextView;

// Qt's own layout of a whole line is the reference: the view lays out each row on its own
// and must show, break and hit-test it exactly as Qt does the same line.
namespace {

const qreal kWidths[] = {60, 97.5, 150, 233, 420};

QFont layoutFont() {
    QFont font(QStringLiteral("Noto Sans"));
    font.setPointSizeF(11);
    return font;
}

// Qt's layout of the line as the view shows it, wrapped at the wrapper's width, each
// line placed where the view puts the row.
struct Reference {
    std::unique_ptr<QTextLayout> layout;
    std::vector<QTextLine> lines;

    Reference(const RowWrapper& wrapper, const QString& text, qreal rowHeight = 0) {
        QString shown = text;
        wrapper.toDisplay(shown);
        // Qt's defaults for the font and the tabs, not the view's.
        layout = std::make_unique<QTextLayout>(shown, layoutFont());
        QTextOption option;
        const Qt::LayoutDirection direction =
            shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        option.setTextDirection(direction);
        option.setAlignment(Qt::AlignAbsolute |
                            (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(wrapper.width());
            line.setPosition(QPointF(0, qreal(lines.size()) * rowHeight));
            lines.push_back(line);
        }
        layout->endLayout();
    }
    Qt::LayoutDirection direction() const { return layout->textOption().textDirection(); }
    std::vector<qsizetype> starts() const {
        std::vector<qsizetype> s;
        for (const QTextLine& line : lines) {
            s.push_back(line.textStart());
        }
        return s;
    }
};

std::vector<qsizetype> wrappedStarts(const RowWrapper& wrapper, const QString& text,
                                     Qt::LayoutDirection direction) {
    const store::Text stored = store::Text::fromString(text);
    std::vector<qsizetype> starts;
    qsizetype start = 0;
    while (true) {
        const Row row = wrapper.wrap(stored, start, direction);
        starts.push_back(row.start);
        if (row.end >= stored.length()) {
            return starts;
        }
        start = row.next;
    }
}

// Qt's layout of one line of `reference` on its own, as a row is laid out to be painted.
std::unique_ptr<QTextLayout> layOutAlone(const QTextLayout& reference, const QTextLine& line) {
    auto alone = std::make_unique<QTextLayout>(
        reference.text().mid(line.textStart(), line.textLength()), reference.font());
    QTextOption option = reference.textOption();
    option.setWrapMode(QTextOption::NoWrap);
    alone->setTextOption(option);
    alone->beginLayout();
    alone->createLine().setLineWidth(line.width());
    alone->endLayout();
    return alone;
}

QString describeRows(const QString& text, const std::vector<qsizetype>& starts) {
    QStringList rows;
    for (size_t i = 0; i < starts.size(); ++i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        rows << QStringLiteral("%1:[%2]").arg(starts[i]).arg(text.mid(starts[i], end - starts[i]));
    }
    return rows.join(u' ');
}

// A view showing the whole text with no scrolling, its wrapper at `width`.
std::unique_ptr<TextView> showView(const QString& text, qreal width) {
    auto view = std::make_unique<TextView>();
    // No caret in the picture.
    view->setFocusPolicy(Qt::NoFocus);
    view->setFont(layoutFont());
    view->resize(400, 3000);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) {
        return nullptr;
    }
    const int frame = view->width() - view->viewport()->width();
    view->resize(int(std::ceil(width)) + frame + 9, 3000);
    view->setText(store::Text::fromString(text));
    QCoreApplication::processEvents();
    return view;
}

// Where the view puts x = 0 of a row.
qreal leftMargin(TextView& view) {
    const store::Text text = view.text();
    view.setText(store::Text::fromString(QStringLiteral("a")));
    const qreal margin = view.characterRect(0).left();
    view.setText(text);
    return margin;
}

// The view showing the text, and Qt's layout of it with the lines placed as its rows.
struct Scene {
    std::unique_ptr<TextView> view;
    qreal margin = 0;
    std::unique_ptr<Reference> reference;
};

Scene showScene(const QString& text, qreal width) {
    Scene scene;
    scene.view = showView(text, width);
    if (scene.view) {
        scene.margin = leftMargin(*scene.view);
        scene.reference =
            std::make_unique<Reference>(scene.view->wrapper(), text, scene.view->rowHeight());
    }
    return scene;
}

}  // namespace

class TextViewLayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data();
    void initTestCase();
    void rowsBreakAsQtBreaks();
    void rowsPaintedAsQtPaints();
    void clicksLandAsInQt();
    void caretStandsWhereQtPutsIt();
    void hangingSpacesShowNoHighlight();
};

// One line per script or case. Control characters and U+2028/U+2029 are shown as marks
// of one unit each on the row, on purpose: Qt lays out the text as the view shows it.
void TextViewLayoutTest::initTestCase_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("latin, kerned pairs and ligatures") << QStringLiteral(
        "The quick brown fox jumps over the lazy dog. AVAWAY To Ty Te "
        "office affine flow, WAVE-form; \"quoted\" (paren) 1,234.56 and "
        "well-known e-mail/path/to/file.txt");
    QTest::newRow("numbers at a row's start") << QStringLiteral(
        "total 1,234,567.89 and 9.876,54 or 12:30, (3.5%) $4.99 +1-555-0100 "
        "v2.0.1-rc3 x 1,234,567.89");
    QTest::newRow("precomposed marks")
        << QString::fromUtf8("café naïve résumé Ångström façade coöperate über Ärger");
    QTest::newRow("decomposed marks") << QString::fromUtf8(
        "e\u0301te\u0301 cafe\u0301 word here na\u0308i\u0308ve "
        "A\u030Angstro\u0308m a\u0323\u0302 q\u0307\u0323");
    QTest::newRow("arabic with digits and latin") << QString::fromUtf8(
        "مرحبا بالعالم abc 123 نهاية والكتابة العربية ٤٥٦ متصلة "
        "الحروف، و(أقواس) 2024 hello");
    QTest::newRow("hebrew with points")
        << QString::fromUtf8("שָׁלוֹם עוֹלָם abc 123 סוֹף בְּרֵאשִׁית בָּרָא אֱלֹהִים");
    QTest::newRow("hebrew letters and latin")
        << QString::fromUtf8("שלום עולם hello world מה שלומך AV To 42 סוף");
    // The first strong character decides a line's direction, read by code point.
    QTest::newRow("emoji before hebrew")
        << QString::fromUtf8("😀 שלום עולם, מה שלומך היום? סוף הדרך 👍 ועוד כמה מילים בסוף, 2024");
    QTest::newRow("phoenician and adlam, beyond the BMP") << QString::fromUtf8(
        "𐤀𐤁𐤂𐤃 𐤄𐤅𐤆 𞤀𞤁𞤂𞤃 𞤄𞤅 abc 123 𐤇𐤈𐤉 "
        "𞤆𞤇𞤈𞤉 "
        "𐤊𐤋𐤌𐤍 "
        "𞤊𞤋𞤌 "
        "end");
    QTest::newRow("devanagari") << QString::fromUtf8(
        "नमस्ते दुनिया क्षत्रिय हिन्दी में लिखा गया पाठ, द्वितीय "
        "श्रृंखला।");
    QTest::newRow("thai") << QString::fromUtf8("สวัสดีชาวโลก ภาษาไทยไม่มีช่องว่างระหว่างคำ น้ำใจ ที่นี่");
    QTest::newRow("cjk with punctuation") << QString::fromUtf8(
        "日本語のテキスト、句読点。「引用」と（括弧）！中文文本，标点符号。한국어 "
        "텍스트입니다. かなカナ漢字");
    QTest::newRow("emoji sequences") << QString::fromUtf8(
        "👨‍👩‍👧 family 🇩🇪🇫🇷🇯🇵 flags 👍🏽👋🏿 skin "
        "1️⃣#️⃣ "
        "keycaps "
        "🏳️‍🌈 ❤️ text ☺︎ 😀😃");
    QTest::newRow("soft hyphen") << QString::fromUtf8(
        "extra\u00ADordinary super\u00ADcali\u00ADfragilistic "
        "un\u00ADbe\u00ADliev\u00ADable words\u00AD here");
    QTest::newRow("tabs") << QStringLiteral("a\tbb\tccc\tdddd\t\teeeee f\tg hh\tiii jjjj\tk");
    QTest::newRow("indented code") << QStringLiteral(
        "        indentation_then_a_long_identifier = 1; if (value) return "
        "another_long_identifier_name;");
    QTest::newRow("a 2,000-letter word") << QStringLiteral("before ") +
                                                QStringLiteral("abcdefghij").repeated(200) +
                                                QStringLiteral(" after");
    QTest::newRow("controls, shown as marks") << QString::fromUtf8(
        "a\u0001b\u0007c\u007Fd\u0085e\u2028f\u2029g\u000Bh\rend "
        "two\u001Bwords");
}

void TextViewLayoutTest::initTestCase() {
    // The scripts need real fonts; a missing one would make every comparison vacuous.
    const QFont font = layoutFont();
    QVERIFY2(QFontInfo(font).family() == font.family(), "install fonts-noto-core");
}

void TextViewLayoutTest::rowsBreakAsQtBreaks() {
    QFETCH_GLOBAL(QString, text);
    for (const qreal width : kWidths) {
        RowWrapper wrapper;
        wrapper.setFont(layoutFont());
        wrapper.setWidth(width);
        const Reference reference(wrapper, text);
        const auto expected = reference.starts();
        const auto actual = wrappedStarts(wrapper, text, reference.direction());
        QVERIFY2(actual == expected,
                 qPrintable(QStringLiteral("at %1 px\nqolm: %2\nQt:   %3")
                                .arg(width)
                                .arg(describeRows(text, actual), describeRows(text, expected))));
    }
}

// The view's rows painted into an image, pixel for pixel what Qt's layout of the line
// paints: the same glyphs, shaped, kerned and placed alike.
void TextViewLayoutTest::rowsPaintedAsQtPaints() {
    QFETCH_GLOBAL(QString, text);
    for (const qreal width : {150.0, 420.0}) {
        const Scene scene = showScene(text, width);
        QVERIFY(scene.view);
        QCOMPARE(scene.view->visibleRows().size(), scene.reference->lines.size());
        const QImage painted = scene.view->viewport()->grab().toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        QImage expected(painted.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(scene.view->palette().color(QPalette::Base));
        {
            QPainter painter(&expected);
            painter.setPen(scene.view->palette().color(QPalette::Text));
            scene.reference->layout->draw(&painter, QPointF(scene.margin, scene.margin));
        }
        for (int y = 0; y < painted.height(); ++y) {
            const int row = qBound(0, int((y - scene.margin) / scene.view->rowHeight()),
                                   int(scene.reference->lines.size()) - 1);
            const QTextLine& line = scene.reference->lines[row];
            const int end = line.textStart() + line.textLength();
            int right = painted.width();
            if (row + 1 < int(scene.reference->lines.size()) && text.at(end - 1) == QChar(0x00AD)) {
                // Qt kerns the letters on both sides of a soft hyphen it breaks at, so the
                // hyphen it shows moves by a fraction of a pixel; the view kerns the row's
                // last letter with the hyphen it shows.
                right = int(scene.margin + line.cursorToX(end - 2));
            }
            int x = 0;
            while (x < right && painted.pixel(x, y) == expected.pixel(x, y)) {
                ++x;
            }
            QVERIFY2(x == right, qPrintable(QStringLiteral("at %1 px, row %2 [%3] differs at x %4")
                                                .arg(width)
                                                .arg(row)
                                                .arg(text.mid(line.textStart(), line.textLength()))
                                                .arg(x)));
        }
    }
}

// A click at the left quarter, the centre and the right quarter of each cluster lands on
// the boundary Qt's layout gives, on the row clicked: past the end of a row wrapped after a
// space the caret stays before it, where Qt's line would start the next one. A row wrapped
// inside a word ends at a caret position of its own, which the right half of its last cluster
// lands on; Qt's line takes the character between rows for a space and gives that half the
// cluster's start.
// Qt answers clicks on a wrapped right-to-left line a trailing space's width off what it
// paints there; the view answers by what is painted, as Qt does for that row on its own.
void TextViewLayoutTest::clicksLandAsInQt() {
    QFETCH_GLOBAL(QString, text);
    for (const qreal width : {150.0, 420.0}) {
        const Scene scene = showScene(text, width);
        QVERIFY(scene.view);
        const qreal height = scene.view->rowHeight();
        const QTextLayout& layout = *scene.reference->layout;
        for (size_t r = 0; r < scene.reference->lines.size(); ++r) {
            const QTextLine& line = scene.reference->lines[r];
            const int end = line.textStart() + line.textLength();
            const bool wrapped = r + 1 < scene.reference->lines.size();
            // The hyphen shown at a broken soft hyphen is the row's own, past its last cluster.
            const bool insideWord =
                wrapped && !text.at(end - 1).isSpace() && text.at(end - 1) != QChar(0x00AD);
            const auto alone = wrapped && scene.reference->direction() == Qt::RightToLeft
                                   ? layOutAlone(layout, line)
                                   : nullptr;
            for (int i = line.textStart(); i < end; i = layout.nextCursorPosition(i)) {
                const qreal x1 = line.cursorToX(i);
                const qreal x2 = line.cursorToX(layout.nextCursorPosition(i));
                for (const qreal f : {0.25, 0.5, 0.75}) {
                    const qreal x = x1 + (x2 - x1) * f;
                    int expected = alone ? line.textStart() + alone->lineAt(0).xToCursor(x)
                                         : line.xToCursor(x);
                    if (wrapped && expected >= end) {
                        expected = layout.previousCursorPosition(end);
                    }
                    if (insideWord && layout.nextCursorPosition(i) >= end) {
                        expected = f > 0.5 ? end : i;
                    }
                    const qsizetype landed = scene.view->offsetAt(
                        QPointF(scene.margin + x, scene.margin + (qreal(r) + 0.5) * height));
                    QVERIFY2(landed == expected,
                             qPrintable(QStringLiteral("at %1 px, %2 of the way across %3 [%4]: "
                                                       "landed at %5, Qt at %6")
                                            .arg(width)
                                            .arg(f)
                                            .arg(i)
                                            .arg(text.mid(i, layout.nextCursorPosition(i) - i))
                                            .arg(landed)
                                            .arg(expected)));
                }
            }
        }
    }
}

// Each cluster's box is where Qt's layout draws it. Not at a wrapped row's edges: there
// Qt puts the line's first position at the line's edge even where the row starts with a
// run of the other direction, and stops a last tab at the width; the view places both as
// Qt does the row on its own.
void TextViewLayoutTest::caretStandsWhereQtPutsIt() {
    QFETCH_GLOBAL(QString, text);
    const Scene scene = showScene(text, 233);
    QVERIFY(scene.view);
    const QTextLayout& layout = *scene.reference->layout;
    for (size_t r = 0; r < scene.reference->lines.size(); ++r) {
        const QTextLine& line = scene.reference->lines[r];
        const int end = line.textStart() + line.textLength();
        const bool wrapped = r + 1 < scene.reference->lines.size();
        const int first = r == 0 ? 0 : layout.nextCursorPosition(line.textStart());
        const int last = wrapped ? layout.previousCursorPosition(end) : end;
        for (int i = first; i < last; i = layout.nextCursorPosition(i)) {
            const qreal x1 = line.cursorToX(i);
            const qreal x2 = line.cursorToX(layout.nextCursorPosition(i));
            const QRectF box = scene.view->characterRect(i);
            QVERIFY2(qAbs(box.left() - (scene.margin + qMin(x1, x2))) < 0.01 &&
                         qAbs(box.width() - qMax<qreal>(1, qAbs(x2 - x1))) < 0.01,
                     qPrintable(QStringLiteral("%1 [%2]: %3 wide at %4, Qt %5 at %6")
                                    .arg(i)
                                    .arg(text.mid(i, layout.nextCursorPosition(i) - i))
                                    .arg(box.width())
                                    .arg(box.left() - scene.margin)
                                    .arg(qAbs(x2 - x1))
                                    .arg(qMin(x1, x2))));
        }
    }
}

// A wrapped line's first row, selected, is highlighted as Qt's layout highlights it: the
// spaces hanging past its end show none.
void TextViewLayoutTest::hangingSpacesShowNoHighlight() {
    QFETCH_GLOBAL(QString, text);
    for (const qreal width : {97.5, 150.0}) {
        const Scene scene = showScene(text, width);
        QVERIFY(scene.view);
        const QTextLine& first = scene.reference->lines.front();
        const int end = first.textStart() + first.textLength();
        if (scene.reference->lines.size() < 2) {
            continue;
        }
        scene.view->setSelection(0, end);
        const QPalette& palette = scene.view->palette();
        const QImage painted = scene.view->viewport()->grab().toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        QImage expected(painted.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(palette.color(QPalette::Base));
        {
            QTextCharFormat selected;
            selected.setBackground(palette.brush(QPalette::Highlight));
            selected.setForeground(palette.brush(QPalette::HighlightedText));
            QPainter painter(&expected);
            painter.setPen(palette.color(QPalette::Text));
            scene.reference->layout->draw(&painter, QPointF(scene.margin, scene.margin),
                                          {{0, end, selected}});
        }
        // Where the row differs from Qt's on purpose: the hyphen shown at a soft hyphen, and a
        // last tab, which Qt stops at the width.
        int right = painted.width();
        if (text.at(end - 1) == QChar(0x00AD)) {
            right = int(scene.margin + first.cursorToX(end - 2));
        } else if (text.at(end - 1) == u'\t') {
            right = int(scene.margin + first.cursorToX(end - 1));
        }
        const int rowEnd = int(scene.margin + scene.view->rowHeight());
        for (int y = 0; y < rowEnd; ++y) {
            int x = 0;
            while (x < right && painted.pixel(x, y) == expected.pixel(x, y)) {
                ++x;
            }
            QVERIFY2(x == right,
                     qPrintable(QStringLiteral("at %1 px, y %2 differs at x %3, the row %4 px wide")
                                    .arg(width)
                                    .arg(y)
                                    .arg(x)
                                    .arg(first.naturalTextWidth())));
        }
    }
}

QTEST_MAIN(TextViewLayoutTest)
#include "tst_textview_layout.moc"
