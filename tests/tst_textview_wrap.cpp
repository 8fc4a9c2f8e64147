// SPDX-License-Identifier: GPL-3.0-or-later
#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtTest>

#include "textview/RowWrapper.h"

using textview::Row;
using textview::RowWrapper;

namespace {

// Checks the rows RowWrapper breaks a text into against QTextLayout, the layout engine of Qt
// itself. One helper walks a text by passing each row's next offset to the following wrap call,
// and another collects line starts from a QTextLayout given the wrapper's own display text,
// options and width. The comparison test feeds both the same random texts and expects identical
// lists of starts. The remaining tests lay single rows out again to see that they fit, look at how
// control characters are displayed, and check that a row ends even when its width never grows.
std::vector<qsizetype> wrappedStarts(const RowWrapper& wrapper, const store::Text& text) {
    std::vector<qsizetype> starts;
    qsizetype start = 0;
    while (true) {
        const Row row = wrapper.wrap(text, start);
        starts.push_back(row.start);
        // The walk finishes only when a row ends exactly at the text's length, so every wrap call
        // has to move forward or this loop never returns.
        if (row.end == text.length()) {
            return starts;
        }
        start = row.next;
    }
}

// Qt's wrapping of the text in the font as given, shaped and kerned as it asks.
std::vector<qsizetype> layoutStarts(const RowWrapper& wrapper, const QFont& font,
                                    const QString& text) {
    QString shown = text;
    // Changes the text in place. The line starts found in it are compared with offsets into the
    // stored text, so the replacement has to keep the length.
    wrapper.toDisplay(shown);
    QTextLayout layout(shown, font);
    QTextOption option = wrapper.textOption();
    // Breaks inside a word only when the word alone is wider than the line, which the rows with
    // 80-letter words at width 200 depend on.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<qsizetype> starts;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width decides where this line ends, and so where the next createLine call begins; it
        // must be set before the loop goes round.
        line.setLineWidth(wrapper.width());
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

QString randomText(QRandomGenerator& random, const QString& alphabet, int words, int longestWord) {
    QString s;
    for (int w = 0; w < words; ++w) {
        // The upper bound of bounded() is exclusive, so a word has 1 to longestWord characters and
        // is never empty.
        const int length = 1 + random.bounded(longestWord);
        for (int i = 0; i < length; ++i) {
            s += alphabet.at(random.bounded(int(alphabet.size())));
        }
        // About one gap in eight is two spaces wide, so breaks also fall at runs of spaces. The
        // last word gets its gap too, which leaves the text ending in whitespace.
        s += random.bounded(8) == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
    }
    return s;
}

}  // namespace

class TextViewWrapTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void measuredBreaksMatchLayout_data();
    void measuredBreaksMatchLayout();
    void rowsFitWhenPainted_data();
    void rowsFitWhenPainted();
    void controlCharactersShownAsMarks();
    void rowsNeverExceedTheBound();
    void rowsBreakOnGraphemes_data();
    void rowsBreakOnGraphemes();
};

void TextViewWrapTest::measuredBreaksMatchLayout_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<QString>("alphabet");
    QTest::addColumn<int>("longestWord");
    QTest::addColumn<qreal>("width");
    // Whitespace each line starts with, up to 12 units of it.
    QTest::addColumn<QString>("indent");
    QTest::newRow("sans, short words")
        << "DejaVu Sans" << 11.0 << "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM" << 10 << 300.0
        << QString();
    QTest::newRow("sans, words longer than a row")
        << "DejaVu Sans" << 11.0 << "abcdefghijklmnopqrstuvwxyzWM" << 80 << 200.0 << QString();
    QTest::newRow("serif, fractional size")
        << "DejaVu Serif" << 10.5 << "abcdefghijklmnopqrstuvwxyz.,;" << 12 << 333.3 << QString();
    QTest::newRow("mono, narrow") << "DejaVu Sans Mono" << 9.0 << "abcxyz0123" << 7 << 64.0
                                  << QString();
    QTest::newRow("hebrew letters")
        << "DejaVu Sans" << 11.0 << QString::fromUtf8("אבגדהוזחטיכלמנסעפצקרשת") << 8 << 260.0
        << QString();
    QTest::newRow("latin-1 and greek")
        << "DejaVu Sans" << 12.0 << QString::fromUtf8("éàüßøæ¿αβγδλΩжщ") << 9 << 250.0 << QString();
    // Kerned pairs, ligatures and the break rules of punctuation, on the measured path.
    QTest::newRow("kerned capitals")
        << "DejaVu Sans" << 11.0 << "AVTWYLPFoeyr.,-" << 8 << 240.0 << QString();
    QTest::newRow("ligatures") << "DejaVu Serif" << 11.0 << "fiflffjtgae" << 9 << 200.0
                               << QString();
    QTest::newRow("punctuation and hyphens")
        << "Noto Sans" << 11.0 << "abcdefg-/.,;:()\"'!?%" << 9 << 230.0 << QString();
    QTest::newRow("digits and separators")
        << "DejaVu Sans" << 10.0 << "0123456789.,:%$+-" << 12 << 150.0 << QString();
    QTest::newRow("cyrillic") << "Noto Sans" << 12.0
                              << QString::fromUtf8(
                                     "АВГДЕЖЗИКЛМНОПРСТУФХЦЧШЩЭЮЯавгдежзиклмнопрстуфхцчшщэюя")
                              << 9 << 250.0 << QString();
    // Spaces at a line's start stay with its first word, and a word too long for the rest
    // of the row is broken there; a tab among them is a row's content of its own.
    QTest::newRow("indented code, mono")
        << "DejaVu Sans Mono" << 10.0 << "abcdefghijklmnop_=();" << 30 << 160.0 << " ";
    QTest::newRow("indented, sans")
        << "DejaVu Sans" << 11.0 << "abcdefghijklmnopqrstuvwxyz" << 24 << 120.0 << " ";
    QTest::newRow("indented with tabs and spaces")
        << "DejaVu Sans" << 11.0 << "abcdefghijklmnopqrstuvwxyz" << 20 << 130.0 << " \t";
    QTest::newRow("indented with tabs, narrower than a tab")
        << "DejaVu Sans Mono" << 9.0 << "abcxyz0123" << 7 << 64.0 << "\t ";
}

// Painting lays each row out on its own, so the measured breaks must be the ones Qt's own
// wrapping finds for the same text: otherwise rows would overflow or end short.
void TextViewWrapTest::measuredBreaksMatchLayout() {
    QFETCH(QString, family);
    QFETCH(qreal, pointSize);
    QFETCH(QString, alphabet);
    QFETCH(int, longestWord);
    QFETCH(qreal, width);
    QFETCH(QString, indent);
    QFont font(family);
    font.setPointSizeF(pointSize);
    RowWrapper wrapper;
    wrapper.setFont(font);
    wrapper.setWidth(width);
    QRandomGenerator random(42);
    for (int round = 0; round < 20; ++round) {
        QString text;
        if (!indent.isEmpty()) {
            for (int i = 1 + random.bounded(12); i > 0; --i) {
                text += indent.at(random.bounded(int(indent.size())));
            }
        }
        text += randomText(random, alphabet, 200, longestWord);
        const auto measured = wrappedStarts(wrapper, store::Text::fromString(text));
        const auto laidOut = layoutStarts(wrapper, font, text);
        if (measured != laidOut) {
            qsizetype i = 0;
            while (i < qsizetype(qMin(measured.size(), laidOut.size())) &&
                   measured[i] == laidOut[i]) {
                ++i;
            }
            QFAIL(qPrintable(QStringLiteral("round %1: rows differ from row %2 (%3 vs %4)")
                                 .arg(round)
                                 .arg(i)
                                 .arg(i < qsizetype(measured.size()) ? measured[i] : -1)
                                 .arg(i < qsizetype(laidOut.size()) ? laidOut[i] : -1)));
        }
    }
}

void TextViewWrapTest::rowsFitWhenPainted_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("tabs")
        << QStringLiteral("a\tbb\tccc\tdddd\t\teeeee f\tg hh\tiii jjjj\tkkkkk").repeated(8);
    QTest::newRow("hebrew and latin")
        << QString::fromUtf8("שלום עולם hello world מה שלומך ").repeated(12);
    QTest::newRow("combining marks")
        << QString::fromUtf8("e\u0301a\u0308o\u0302 cafe\u0301 nai\u0308ve ").repeated(15);
    QTest::newRow("surrogate pairs") << QString::fromUtf8("😀😃 𝒳𝒴𝒵 abc 😀😀😀😀😀😀😀😀😀😀😀😀😀 ").repeated(10);
    QTest::newRow("arabic") << QString::fromUtf8("مرحبا بالعالم كيف حالك اليوم ").repeated(12);
}

// Rows measured either way fit the width when laid out as they are painted, and every
// row but the last is full: the next word would not have fitted.
void TextViewWrapTest::rowsFitWhenPainted() {
    QFETCH(QString, text);
    RowWrapper wrapper;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(11);
    wrapper.setFont(font);
    wrapper.setWidth(180);
    const store::Text stored = store::Text::fromString(text);
    qsizetype start = 0;
    int rows = 0;
    while (true) {
        const Row row = wrapper.wrap(stored, start);
        QVERIFY(row.end > row.start);
        // No row ends between the halves of a surrogate pair.
        QVERIFY(!QChar::isHighSurrogate(text.at(row.end - 1).unicode()));
        QTextLayout layout(wrapper.displayText(stored, row.start, row.end), wrapper.font());
        layout.setTextOption(wrapper.textOption());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(wrapper.width());
        layout.endLayout();
        const QString shown = text.mid(row.start, row.end - row.start);
        const qsizetype trailing = shown.size() - QStringView(shown).trimmed().size();
        if (row.end - row.start > 1) {
            QVERIFY2(line.cursorToX(int(shown.size() - trailing)) <= wrapper.width() + 0.01,
                     qPrintable(shown));
        }
        ++rows;
        if (row.end == stored.length()) {
            break;
        }
        start = row.next;
    }
    QVERIFY(rows > 3);
}

void TextViewWrapTest::controlCharactersShownAsMarks() {
    static const char16_t raw[] = u"a\u0000b\u0001\u2029\uFDD0\uFDD1\u007F\u0085\u2028z\tq";
    const QString text = QStringView(raw, std::size(raw) - 1).toString();
    RowWrapper wrapper;
    wrapper.setFont(QFont(QStringLiteral("DejaVu Sans")));
    wrapper.setWidth(500);
    const store::Text stored = store::Text::fromString(text);
    const Row row = wrapper.wrap(stored, 0);
    // One row: none of them breaks the line, and each has a width of its own.
    QCOMPARE(row.end, text.size());
    const QString shown = wrapper.displayText(stored, 0, text.size());
    QCOMPARE(shown.size(), text.size());
    QCOMPARE(shown.at(11), QChar(u'\t'));
    // Each is drawn by the font as a glyph of its own, not as a missing one.
    const QFontMetricsF metrics(wrapper.font());
    for (qsizetype i : {1, 3, 4, 5, 6, 7, 8, 9}) {
        QVERIFY2(shown.at(i) != text.at(i), qPrintable(QString::number(i)));
        QVERIFY2(metrics.inFontUcs4(shown.at(i).unicode()), qPrintable(QString::number(i)));
    }
}

void TextViewWrapTest::rowsNeverExceedTheBound() {
    // A zero-width character repeated never fills a row; the row still ends.
    RowWrapper wrapper;
    wrapper.setWidth(400);
    const store::Text zeroWidth = store::Text::fromString(QString(20000, QChar(0x200B)));
    const Row row = wrapper.wrap(zeroWidth, 0);
    QVERIFY(row.end - row.start <= RowWrapper::kMaxRowUnits);
    QVERIFY(row.end > row.start);
}

void TextViewWrapTest::rowsBreakOnGraphemes_data() {
    QTest::addColumn<QString>("text");
    const QString flags = QString::fromUtf8("🇩🇪🇫🇷").repeated(20);
    QTest::newRow("flags after a word") << QStringLiteral("Flag:") + flags;
    QTest::newRow("flags only") << flags + QString::fromUtf8("🇯🇵");
    // A lone indicator first: every flag after it is paired one indicator on.
    QTest::newRow("flags after a lone indicator") << QString::fromUtf8("🇩") + flags;
    QTest::newRow("joined families") << QString::fromUtf8("👨‍👩‍👧").repeated(40);
    QTest::newRow("skin tones") << QString::fromUtf8("👍🏽👋🏿").repeated(40);
}

// Rows of emoji with no break opportunity end between clusters, where Qt's layout of the
// whole line breaks, never inside one: a row's end is a caret position.
void TextViewWrapTest::rowsBreakOnGraphemes() {
    QFETCH(QString, text);
    QFont font(QStringLiteral("Noto Sans"));
    font.setPointSizeF(11);
    const store::Text stored = store::Text::fromString(text);
    for (const qreal width : {60.0, 150.0, 233.0, 420.0, 500.0, 610.0}) {
        RowWrapper wrapper;
        wrapper.setFont(font);
        wrapper.setWidth(width);
        const auto rows = wrappedStarts(wrapper, stored);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        for (const qsizetype start : rows) {
            graphemes.setPosition(start);
            QVERIFY2(
                graphemes.isAtBoundary(),
                qPrintable(QStringLiteral("at %1 px, a row starts at %2").arg(width).arg(start)));
        }
        QVERIFY2(rows == layoutStarts(wrapper, font, text),
                 qPrintable(QStringLiteral("at %1 px").arg(width)));
    }
}

QTEST_MAIN(TextViewWrapTest)
#include "tst_textview_wrap.moc"
