// SPDX-License-Identifier: GPL-3.0-or-later
// Grapheme and word boundaries over the store, without a widget: where the caret stops,
// what a word move skips and what a double-click selects.
#include <QtTest>

#include "store/Text.h"
#include "textview/TextBoundaries.h"

namespace bounds = textview::boundaries;

using Stops = QList<qsizetype>;

namespace {

// Three emoji of two UTF-16 units each, held together by two joiners of one unit, make 8 units;
// the offsets in the rows below count on that length.
const QString kFamily = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");

// The stops from the start going forward and from the end going back, each from where
// the last one left.
Stops forwardStops(const store::Text& text, qsizetype (*next)(const store::Text&, qsizetype)) {
    // The braces make a list holding the single stop 0, not a list of a given size; the same goes
    // for the length in backwardStops().
    Stops stops{0};
    // The cap ends the walk if a step ever returns the offset it was given. The test then fails on
    // a wrong list instead of hanging.
    while (stops.back() < text.length() && stops.size() < 10000) {
        stops.append(next(text, stops.back()));
    }
    return stops;
}

// The stops come out in descending order, beginning with the text's length, so an expected list
// must be written or reversed to match.
Stops backwardStops(const store::Text& text, qsizetype (*previous)(const store::Text&, qsizetype)) {
    Stops stops{text.length()};
    while (stops.back() > 0 && stops.size() < 10000) {
        stops.append(previous(text, stops.back()));
    }
    return stops;
}

Stops reversed(Stops stops) {
    std::reverse(stops.begin(), stops.end());
    return stops;
}

// A text of many leaves, the ones before `tail` in one byte per unit and `tail` in two,
// so that a lookup far into it reads pieces across leaf and width changes.
store::Text farInto(const QString& tail, qsizetype padding) {
    // The space keeps the tail's first word from joining the padding, and the tail therefore
    // begins at padding + 1.
    return store::Text::fromString(QString(padding, u'x') + u' ' + tail);
}

}  // namespace

// Most checks walk a whole text in both directions and compare the full list of stops, so a
// missing stop and an extra one both fail. The rest ask for single offsets where a walk would be
// too long or the answer is a range.
class TextViewBoundariesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void graphemes_data();
    void graphemes();
    void wordMoves_data();
    void wordMoves();
    void wordMovesFarIntoALongLine();
    void wordAt_data();
    void wordAt();
};

// A row gives one ascending list, with 0 and the text's length in it, and the test uses it for
// both directions. Offsets are UTF-16 units, so an emoji outside the basic plane counts two.
void TextViewBoundariesTest::graphemes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Stops>("stops");
    QTest::newRow("ascii") << "ab c" << Stops{0, 1, 2, 3, 4};
    QTest::newRow("decomposed accents")
        << QString::fromUtf8("e\u0301te\u0301") << Stops{0, 2, 3, 5};
    QTest::newRow("two marks on one letter")
        << QString::fromUtf8("a\u0323\u0302b") << Stops{0, 3, 4};
    QTest::newRow("emoji zwj family") << u'a' + kFamily + u'b' << Stops{0, 1, 9, 10};
    // Four indicators of two units each pair up from the start of the run, so 4 is a stop while 2
    // and 6 are not.
    QTest::newRow("flags pair by pair")
        << QString::fromUtf8("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7") << Stops{0, 4, 8};
    QTest::newRow("skin tone") << QString::fromUtf8("\U0001F44D\U0001F3FD!") << Stops{0, 4, 5};
    QTest::newRow("keycap") << QString::fromUtf8("1\uFE0F\u20E3#") << Stops{0, 3, 4};
    QTest::newRow("hangul jamo") << QString::fromUtf8("\u1100\u1161\u11A8a") << Stops{0, 3, 4};
    // The virama at offset 3 joins the consonants on either side of it, so units 2 to 5 form a
    // single cluster.
    QTest::newRow("devanagari conjunct with its vowel sign is one cluster")
        << QString::fromUtf8("\u0928\u092E\u0938\u094D\u0924\u0947") << Stops{0, 1, 2, 6};
    QTest::newRow("thai with a spacing vowel")
        << QString::fromUtf8("\u0E01\u0E33\u0E02") << Stops{0, 2, 3};
    QTest::newRow("hebrew with points")
        << QString::fromUtf8("\u05E9\u05C1\u05B8\u05DC") << Stops{0, 3, 4};
    QTest::newRow("cr lf stays whole") << "a\r\nb" << Stops{0, 1, 3, 4};
    QTest::newRow("soft hyphen is a character of its own")
        << QString::fromUtf8("a\u00ADb") << Stops{0, 1, 2, 3};
    // Longer than the piece read around an offset, which then starts inside the run.
    const QString flags = QString::fromUtf8("\U0001F1E9\U0001F1EA").repeated(100);
    // Adds a stop at `from` and at each fourth unit up to `to`, after the leading 0. For 4 and 400
    // that is 0, 4, 8 and so on to 400, the ends of 100 flags.
    auto flagStops = [](qsizetype from, qsizetype to) {
        Stops s{0};
        for (qsizetype i = from; i <= to; i += 4) {
            s.append(i);
        }
        return s;
    };
    QTest::newRow("a long run of flags") << flags << flagStops(4, 400);
    // With 201 indicators the pairing shifts by one: the lone indicator pairs with the first half
    // of the next flag, and the last indicator, from 400 to 402, is left alone. A lookup that
    // guessed the pairing from the middle of the run would be off by two units.
    QTest::newRow("a long run of flags after a lone indicator")
        << QString::fromUtf8("\U0001F1E9") + flags << flagStops(4, 400) + Stops{402};
    // The letter and its mark fill 300 to 302, so 301 is missing from the list.
    QTest::newRow("a mark far into a line")
        << QString(300, u'x') + QString::fromUtf8("e\u0301") + u'y' << [] {
               Stops s;
               for (qsizetype i = 0; i <= 300; ++i) {
                   s.append(i);
               }
               s << 302 << 303;
               return s;
           }();
}

void TextViewBoundariesTest::graphemes() {
    QFETCH(QString, text);
    QFETCH(Stops, stops);
    const store::Text t = store::Text::fromString(text);
    QCOMPARE(forwardStops(t, bounds::nextGrapheme), stops);
    QCOMPARE(backwardStops(t, bounds::previousGrapheme), reversed(stops));
    // From inside a cluster (a caret put there from outside) the moves reach its edges.
    for (qsizetype i = 0; i + 1 < stops.size(); ++i) {
        // The inner loop has work just for clusters longer than one unit. For the stops 0 and 2 it
        // tries offset 1, which must lead forward to 2 and back to 0.
        for (qsizetype inside = stops[i] + 1; inside < stops[i + 1]; ++inside) {
            QCOMPARE(bounds::nextGrapheme(t, inside), stops[i + 1]);
            QCOMPARE(bounds::previousGrapheme(t, inside), stops[i]);
        }
    }
}

// Both directions are spelled out because they need not mirror each other: a word over the limit
// is cut at a distance from where the walk began.
void TextViewBoundariesTest::wordMoves_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Stops>("forward");
    QTest::addColumn<Stops>("backward");
    QTest::newRow("words and spaces") << "hello  world" << Stops{0, 7, 12} << Stops{12, 7, 0};
    // Spaces are skipped together with what stands before them: from 4 the move passes "bar" and
    // its space to 8, and from 9 it passes the comma and its space to 11.
    QTest::newRow("punctuation is a stop of its own")
        << "foo.bar x, y" << Stops{0, 3, 4, 8, 9, 11, 12} << Stops{12, 11, 9, 8, 4, 3, 0};
    QTest::newRow("a run of punctuation is one stop")
        << "x..y--z" << Stops{0, 1, 3, 4, 6, 7} << Stops{7, 6, 4, 3, 1, 0};
    QTest::newRow("apostrophes and decimals stay in the word")
        << "can't 3.14 a_b" << Stops{0, 6, 11, 14} << Stops{14, 11, 6, 0};
    QTest::newRow("soft hyphen does not split a word")
        << QString::fromUtf8("extra\u00ADordinary ok") << Stops{0, 15, 17} << Stops{17, 15, 0};
    QTest::newRow("emoji zwj sequence is never split")
        << QStringLiteral("a ") + kFamily + QStringLiteral(" b") << Stops{0, 2, 11, 12}
        << Stops{12, 11, 2, 0};
    QTest::newRow("decomposed accents stay in the word")
        << QString::fromUtf8("cafe\u0301 noe\u0308l") << Stops{0, 6, 11} << Stops{11, 6, 0};
    // A line break gives a stop on either side, here 2 and 3. The empty line at 9 is therefore a
    // stop too, between the breaks at 8 and 9.
    QTest::newRow("line breaks are stops")
        << "ab\ncd ef\n\ngh" << Stops{0, 2, 3, 6, 8, 9, 10, 12} << Stops{12, 10, 9, 8, 6, 3, 2, 0};
    QTest::newRow("a line start is a stop before its spaces")
        << "ab\n  cd" << Stops{0, 2, 3, 5, 7} << Stops{7, 5, 3, 2, 0};
    QTest::newRow("tabs are spaces") << "a\tb" << Stops{0, 2, 3} << Stops{3, 2, 0};
    QTest::newRow("hebrew in the text's order")
        << QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD abc")
        << Stops{0, 5, 10, 13} << Stops{13, 10, 5, 0};
    QTest::newRow("arabic with digits") << QString::fromUtf8("\u0645\u0631\u062D\u0628\u0627 123")
                                        << Stops{0, 6, 9} << Stops{9, 6, 0};
    QTest::newRow("ideographs and their punctuation run together, latin apart")
        << QString::fromUtf8("\u4F60\u597D\uFF0C\u4E16\u754C\u3002abc") << Stops{0, 6, 9}
        << Stops{9, 6, 0};
    QTest::newRow("a run of punctuation longer than a short look")
        << u'a' + QString(300, u'.') + u'b' << Stops{0, 1, 301, 302} << Stops{302, 301, 1, 0};
    // After the x the clusters take two units each, so their edges lie at odd offsets. The forward
    // stop is one past the limit because the limit itself falls inside a cluster. The 105 is a
    // plain number and depends on kWordLimit, so a new limit means working it out again.
    QTest::newRow("a long word of clusters is cut at a cluster's edge")
        << u'x' + QString::fromUtf8("e\u0301").repeated(2100)
        << Stops{0, bounds::kWordLimit + 1, 4201} << Stops{4201, 105, 0};
    // Going forward the full limit comes first and 100 units remain; going back the full limit is
    // taken from the end, which leaves the stop at 100.
    QTest::newRow("a word longer than the limit stops at the limit")
        << QString(bounds::kWordLimit + 100, u'w')
        << Stops{0, bounds::kWordLimit, bounds::kWordLimit + 100}
        << Stops{bounds::kWordLimit + 100, 100, 0};
}

void TextViewBoundariesTest::wordMoves() {
    QFETCH(QString, text);
    QFETCH(Stops, forward);
    QFETCH(Stops, backward);
    const store::Text t = store::Text::fromString(text);
    QCOMPARE(forwardStops(t, bounds::nextWordStart), forward);
    QCOMPARE(backwardStops(t, bounds::previousWordStart), backward);
}

// Far into a line only a piece around the offset is read; it must see the same words.
void TextViewBoundariesTest::wordMovesFarIntoALongLine() {
    // Counted from the tail's start, "foo" is at 0, the full stop at 3, "bar" at 4, the family
    // from 8 to 16 and the last word at 17.
    const QString tail =
        QString::fromUtf8("foo.bar ") + kFamily + QString::fromUtf8(" \u00E9t\u00E9");
    // The padding has to stay longer than kWordLimit, or the backward move from the tail would
    // reach the start of the line instead of being cut.
    const qsizetype padding = 100000;
    const store::Text t = farInto(tail, padding);
    const qsizetype at = padding + 1;
    QCOMPARE(bounds::nextWordStart(t, at), at + 3);
    QCOMPARE(bounds::nextWordStart(t, at + 3), at + 4);
    QCOMPARE(bounds::nextWordStart(t, at + 4), at + 8);
    QCOMPARE(bounds::nextWordStart(t, at + 8), at + 17);
    QCOMPARE(bounds::previousWordStart(t, t.length()), at + 17);
    QCOMPARE(bounds::previousWordStart(t, at + 17), at + 8);
    QCOMPARE(bounds::previousWordStart(t, at + 8), at + 4);
    // The limit counts from the offset given, so the space before the tail uses up one unit of it.
    QCOMPARE(bounds::previousWordStart(t, at), at - bounds::kWordLimit);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(bounds::wordAt(t, at + 8), (bounds::Range{at + 8, at + 16}));
    QCOMPARE(bounds::nextGrapheme(t, at + 8), at + 16);
    QCOMPARE(bounds::previousGrapheme(t, at + 16), at + 8);
}

// The rows follow one order of choice: the word or punctuation after the offset, else, at a space
// or a line's end, the nearest one before it on the same line, else an empty range.
void TextViewBoundariesTest::wordAt_data() {
    QTest::addColumn<QString>("text");
    // A streamed value must have exactly its column's type, and the plain literals in the rows are
    // int.
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("inside a word") << "hello world" << 2 << 0 << 5;
    QTest::newRow("at a word's end the word, not the space") << "hello world" << 5 << 0 << 5;
    QTest::newRow("after the space the next word") << "hello world" << 6 << 6 << 11;
    QTest::newRow("at the text's end the last word") << "hello world" << 11 << 6 << 11;
    QTest::newRow("before a full stop the stop") << "foo.bar" << 3 << 3 << 4;
    QTest::newRow("after a full stop the word") << "foo.bar" << 4 << 4 << 7;
    QTest::newRow("a run of punctuation") << "x..y" << 1 << 1 << 3;
    QTest::newRow("between two spaces the word before") << "a  b" << 2 << 0 << 1;
    // The look backwards ends at the line's start, so "ab" on the line above is not picked and the
    // empty range lies at 3, not at the offset 4.
    QTest::newRow("spaces at a line start select nothing") << "ab\n  cd" << 4 << 3 << 3;
    QTest::newRow("soft hyphen inside the word")
        << QString::fromUtf8("extra\u00ADordinary ok") << 3 << 0 << 14;
    QTest::newRow("an emoji sequence whole")
        << QStringLiteral("a ") + kFamily + QStringLiteral(" b") << 2 << 2 << 10;
    QTest::newRow("a word with decomposed accents")
        << QString::fromUtf8("e\u0301te\u0301 x") << 2 << 0 << 5;
    QTest::newRow("a word longer than a short look, from its middle")
        << QStringLiteral("x ") + QString(600, u'w') + QStringLiteral(" y") << 300 << 2 << 602;
    QTest::newRow("an empty line selects nothing") << "ab\n\ncd" << 3 << 3 << 3;
    QTest::newRow("at a line's end the word before") << "ab\ncd" << 2 << 0 << 2;
}

void TextViewBoundariesTest::wordAt() {
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(int, start);
    QFETCH(int, end);
    const bounds::Range word = bounds::wordAt(store::Text::fromString(text), offset);
    // The expected ints are widened so that both sides of the comparison have the same type.
    QCOMPARE(word.start, qsizetype(start));
    QCOMPARE(word.end, qsizetype(end));
}

// No application object is created, which is enough here since nothing in these tests uses a
// widget or an event loop.
QTEST_APPLESS_MAIN(TextViewBoundariesTest)
#include "tst_textview_boundaries.moc"
