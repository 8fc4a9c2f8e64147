// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAccessible>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtTest>
#include <memory>

#include "store/Node.h"
#include "support/TestFont.h"
#include "textview/SelectionMimeData.h"
#include "textview/TextView.h"

using textview::Row;
using textview::TextView;

namespace {

// A shown view of a fixed size and font, so rows fall at the same places on every run.
struct ViewFixture {
    // The font and the size are set before the text, so the rows seen by the tests come from the
    // final width. The view asks for focus but nothing here waits for the window to become active,
    // so a test that depends on real focus has to wait for it itself, as caretBlinksOnlyWithFocus
    // does.
    explicit ViewFixture(const QString& text, QSize size = QSize(400, 300)) {
        view.setFont(testFont());
        view.resize(size);
        view.setText(store::Text::fromString(text));
        view.show();
        view.setFocus();
    }
    TextView view;
};

// Filler text that wraps at spaces. The generator is seeded by the caller, so the same count and
// seed give the same text on every run, and a failure can be repeated. Each word is followed by a
// space, the last one too, and a count of 0 gives an empty string. Words are 2 to 6 letters, so
// with its space each adds 3 to 7 units.
QString words(int count, int seed = 1) {
    static const char* const pool[] = {"alpha", "be",   "gamma", "delta",  "ep", "zeta", "eta",
                                       "theta", "iota", "kappa", "lambda", "mu", "xi"};
    QRandomGenerator random(seed);
    QString s;
    for (int i = 0; i < count; ++i) {
        // The bound is exclusive and has to equal the number of words in the pool: 13 words,
        // indexes 0 to 12. Adding a word without raising it leaves that word unused, and raising
        // it alone reads past the array.
        s += QLatin1String(pool[random.bounded(13)]);
        s += u' ';
    }
    return s;
}

// The rows on screen are what wrapping the text afresh gives: each row is the one that
// starts where it starts, and they follow each other without a gap.
void verifyRowsConsistent(TextView& view) {
    // The checks are Qt Test macros, which record a failure and return from the function they
    // stand in. A failure here therefore ends this helper but not the test that called it.
    const std::vector<Row> rows = view.visibleRows();
    QVERIFY(!rows.empty());
    const store::Text& text = view.text();
    for (size_t i = 0; i < rows.size(); ++i) {
        // Wrapping restarts from the start the view reports, so this proves where a row ends and
        // where the next begins, given that start. It can't tell that the first start is itself
        // wrong; isExactRowStart answers that.
        const Row fresh = view.wrapper().wrap(text, rows[i].start);
        QCOMPARE(rows[i].end, fresh.end);
        QCOMPARE(rows[i].next, fresh.next);
        if (i + 1 < rows.size()) {
            QCOMPARE(rows[i + 1].start, rows[i].next);
        }
    }
}

// Whether `offset` is a row start when its whole line is wrapped from the line's start.
bool isExactRowStart(const TextView& view, qsizetype offset) {
    // Rows are wrapped one after another from the start of the line that holds the offset, until a
    // row start reaches or passes it. If the rows of a line started at 0, 50 and 98, offset 98
    // would give true, while 60 would step from 50 to 98, overshoot and give false. The cost grows
    // with the length of the line before the offset.
    const store::Text& text = view.text();
    qsizetype start = text.lineStart(text.lineOf(offset));
    while (start < offset) {
        const Row row = view.wrapper().wrap(text, start);
        // A row that ends where the text ends has no row after it. The offset is still ahead of
        // `start` here, so it lies within this row or at its end and can't be a row start.
        // Returning also ends the walk, which has nowhere further to go.
        if (row.end == text.length()) {
            return false;
        }
        start = row.next;
    }
    return start == offset;
}

// A view whose rows are `wrapWidth` wide.
std::unique_ptr<ViewFixture> viewWrappingAt(const QString& text, qreal wrapWidth) {
    // Built with an empty text first, because the frame can only be measured on an existing view.
    // The real text is set after the resize, so it is laid out at the wanted width. The fixture is
    // returned through a pointer since a widget can be neither copied nor moved.
    auto f = std::make_unique<ViewFixture>(QString(), QSize(400, 300));
    // What the widget's width loses before the viewport starts counting. For a wrap width of 200
    // the view becomes 200 + frame + 9 wide, where 9 is the two margins of 4 and the caret's
    // pixel.
    const int frame = f->view.width() - f->view.viewport()->width();
    // The view keeps a margin of 4 on either side and one pixel for the caret.
    f->view.resize(int(std::ceil(wrapWidth)) + frame + 9, 300);
    f->view.setText(store::Text::fromString(text));
    return f;
}

// Qt's layout of the line wrapped at the view's width: where rows break and where a caret
// position lies on its row.
struct WrappedLine {
    // An independent answer to compare the view with: QTextLayout wraps the text by itself, at the
    // font and width passed in. The text has to be a single line, since nothing here splits it at
    // line breaks. The wrap option must be set before the layout begins, or the rows would break
    // by the default rule.
    WrappedLine(const QString& text, const QFont& font, qreal width) : layout(text, font) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides how much text the row takes, and the next createLine starts where
            // this row stopped. Setting it later would leave the following rows without a right
            // starting point. An invalid line tells that the text is used up.
            line.setLineWidth(width);
            lines.push_back(line);
        }
        layout.endLayout();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        // The finder starts at 0 and returns -1 once past the end, so the list holds 0, each
        // boundary between graphemes and the text's length. For "a😀b" that is 0, 1, 3, 4: offset
        // 2, inside the surrogate pair, is no place for a caret.
        for (qsizetype p = 0; p >= 0; p = finder.toNextBoundary()) {
            graphemes.push_back(int(p));
        }
    }
    int start(int row) const { return lines[row].textStart(); }
    // One past the row's last unit, trailing space included. On a wrapped row it is the same
    // offset as the start of the next row, which is why a caret there needs a row as well as an
    // offset to be described.
    int end(int row) const { return lines[row].textStart() + lines[row].textLength(); }
    qreal x(int row, int offset) const { return lines[row].cursorToX(offset); }
    // The caret position on `row` nearest to `x`, its end included.
    int nearest(int row, qreal x) const {
        // Candidates are grapheme boundaries from the row's start to its end, both included. The
        // comparison is strict, so of two equally near positions the earlier in the text stays. An
        // `x` far past a short row gives the position drawn furthest that way.
        int best = start(row);
        for (int p : graphemes) {
            if (p >= start(row) && p <= end(row) &&
                qAbs(this->x(row, p) - x) < qAbs(this->x(row, best) - x)) {
                best = p;
            }
        }
        return best;
    }
    int previousGrapheme(int offset) const {
        // The boundary strictly before the offset, found by stepping back from the first one that
        // is not below it. With boundaries 0, 1, 3, 4, offset 3 gives 1. The offset must be above
        // 0, since nothing stands before the first boundary.
        return *(std::lower_bound(graphemes.begin(), graphemes.end(), offset) - 1);
    }
    int nextGrapheme(int offset) const {
        // The boundary strictly after the offset: with 0, 1, 3, 4, offset 1 gives 3. The offset
        // must be less than the text's length, because past the last boundary there is no element
        // to read.
        return *std::upper_bound(graphemes.begin(), graphemes.end(), offset);
    }
    // Owns the data that the QTextLine objects in `lines` refer to, so those lines can be used
    // only as long as this layout lives and isn't laid out again.
    QTextLayout layout;
    std::vector<QTextLine> lines;
    // Ascending, as the finder produced them; the binary searches in previousGrapheme and
    // nextGrapheme depend on it.
    std::vector<int> graphemes;
};

// The selection and the row the caret is drawn on, counted from the first row.
QString caretState(TextView& view) {
    // The row is the caret's distance below character 0, divided by the row height and rounded, so
    // a small offset of the caret within its row doesn't matter. The result reads like "12-12 row
    // 0". It is measured from where the first character is drawn, not from the top of the
    // viewport.
    const qreal top = view.characterRect(0).top();
    const int row = qRound((view.caretRect().top() - top) / view.rowHeight());
    return QStringLiteral("%1-%2 row %3").arg(view.anchor()).arg(view.position()).arg(row);
}

QString caretState(int anchor, int position, int row) {
    // The expected counterpart of the overload above. Both must build the same format, since the
    // tests compare the strings and nothing else.
    return QStringLiteral("%1-%2 row %3").arg(anchor).arg(position).arg(row);
}

// Which branch of rowsWrappedInsideAWordEndAtTheirLastCharacter a table row runs. A new value
// needs a branch there and an entry in the table of moves.
enum class RowEndMove { End, ShiftEnd, EndShiftHome, RightAndLeft, Click, DownAndUp };
// Qt's editor, with the geometry of its rows in reach.
struct QtEditor : QPlainTextEdit {
    using QPlainTextEdit::blockBoundingGeometry;
    using QPlainTextEdit::contentOffset;
};

// Qt's editor and the view side by side, wrapping at the same width and given the same input
// method events, to compare what each makes of a composition.
struct ComposingPair {
    // Both widgets start with the same font and outer size, but their margins differ, so their
    // wrap widths do too. The view is then resized by the difference of the two widths. Were Qt's
    // row 390 wide and the view's 383, the view would grow by 7 pixels. The text should be one
    // line, because the geometry functions look at the first block only.
    explicit ComposingPair(const QString& text) {
        // The casts give both pointers one type; a braced list of two different pointer types
        // could not be looped over.
        for (QAbstractScrollArea* w :
             {static_cast<QAbstractScrollArea*>(&qt), static_cast<QAbstractScrollArea*>(&view)}) {
            w->setFont(testFont());
            // No focus, so no blinking caret is in the pictures.
            w->setFocusPolicy(Qt::NoFocus);
            w->resize(400, 300);
        }
        qt.setPlainText(text);
        view.setText(store::Text::fromString(text));
        qt.show();
        view.show();
        view.resize(
            view.width() + int(std::lround(qtLayout()->lineAt(0).width() - view.wrapper().width())),
            view.height());
    }
    // The layout belongs to Qt's document, which also places a composition in it as preedit text.
    // While composing, its rows therefore include the preedit, and row starts read from it are no
    // longer those of the plain text.
    QTextLayout* qtLayout() const { return qt.document()->firstBlock().layout(); }
    qreal qtRowHeight() const { return qtLayout()->lineAt(0).height(); }
    // The boxes of the line's rows, in each one's viewport.
    QList<QRectF> qtRows() const {
        const QTextBlock block = qt.document()->firstBlock();
        // The block's geometry is in the document's coordinates; adding the content offset turns
        // it into the viewport's, which are those of the grabbed image.
        const QPointF origin =
            qt.blockBoundingGeometry(block).translated(qt.contentOffset()).topLeft();
        QList<QRectF> rows;
        for (int i = 0; i < qtLayout()->lineCount(); ++i) {
            rows.push_back(qtLayout()->lineAt(i).rect().translated(origin));
        }
        return rows;
    }
    QList<QRectF> viewRows(const QPointF& origin) {
        QList<QRectF> rows;
        // Boxes are stacked down to the bottom of the viewport, since the number of rows a
        // composition takes isn't known here. Boxes below the text do no harm: nothing is painted
        // in them, so they add no entry to the measured columns. The origin should be the place of
        // character 0 before composing.
        for (int i = 0; origin.y() + i * view.rowHeight() < view.viewport()->height(); ++i) {
            rows.push_back(QRectF(origin.x(), origin.y() + i * view.rowHeight(),
                                  view.wrapper().width(), view.rowHeight()));
        }
        return rows;
    }
    void setCaret(int at) {
        // textCursor returns a copy, so moving it changes nothing on screen until it is handed
        // back with setTextCursor.
        QTextCursor cursor = qt.textCursor();
        cursor.setPosition(at);
        qt.setTextCursor(cursor);
        view.setSelection(at, at);
    }
    void send(QInputMethodEvent& event) {
        // sendEvent delivers at once, without the event queue, so both editors have handled the
        // composition when this returns and can be painted or asked straight away.
        QApplication::sendEvent(&qt, &event);
        QApplication::sendEvent(&view, &event);
    }
    QtEditor qt;
    TextView view;
};

// The input method's caret rectangle, in rows and pixels from where the line's first row
// starts.
QPoint caretFromLineStart(QWidget& w, const QRect& lineStart, qreal rowHeight) {
    // Subtracting each widget's own line start removes its margins and frame, so the two editors
    // can be compared directly. The vertical distance is turned into whole rows because their row
    // heights may differ: a caret 41 pixels lower, at 20 pixels a row, is 2 rows down.
    const QRect r = w.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return QPoint(r.x() - lineStart.x(), int(std::lround((r.y() - lineStart.y()) / rowHeight)));
}

// For each row, the first and last pixel column (from the row's start) painted in a colour.
using Columns = QMap<int, QPair<int, int>>;
// What one editor painted, sorted by colour. The map keys are indexes into the row boxes given to
// paintedColumns; a row with no pixel of a colour has no entry for it.
struct Painted {
    Columns highlight;  // the red background
    Columns underline;  // the blue underline
    Columns ink;        // dark text
};

// `rows` are the rows' boxes in the viewport, the line's first first. A pixel row within a
// pixel of a box's edge is left out: a box's edges fall between pixels differently in each.
Painted paintedColumns(QAbstractScrollArea& w, const QList<QRectF>& rows) {
    // The viewport is rendered to an image and each pixel within a row's box is sorted by its
    // colour. Converting to one known format first makes the colour tests independent of the
    // platform's pixmap format. Columns are counted from the first row's left edge, so different
    // margins in the two editors cancel out.
    const QImage image = w.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Painted painted;
    const int left = int(std::floor(rows.front().left()));
    // Keeps only the outermost columns seen. With `left` at 4, pixels at 12 and then 30 give 8-8
    // and then 8-26. Gaps between them leave no trace, so two paintings that differ only inside
    // that span compare as equal.
    auto add = [&](Columns& columns, int row, int x) {
        auto it = columns.find(row);
        if (it == columns.end()) {
            columns.insert(row, {x - left, x - left});
        } else {
            it->first = qMin(it->first, x - left);
            it->second = qMax(it->second, x - left);
        }
    };
    for (int y = 0; y < image.height(); ++y) {
        int row = -1;
        for (int i = 0; i < rows.size(); ++i) {
            // Pixel rows are judged by their centre, at y + 0.5. For a box from 10 to 30 the
            // centre must lie from 11 to 29, which takes pixel rows 11 to 28. A pixel row in no
            // box keeps -1 and is skipped.
            if (y + 0.5 >= rows[i].top() + 1 && y + 0.5 <= rows[i].bottom() - 1) {
                row = i;
            }
        }
        if (row < 0) {
            continue;
        }
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The thresholds leave a wide band between the classes, so blended pixels at the edges
            // of glyphs, such as a mid grey of 128, belong to none. Pure blue is low in red and
            // green but is not counted as ink, because ink asks for a low blue value too.
            if (c.red() >= 200 && c.green() <= 60 && c.blue() <= 60) {
                add(painted.highlight, row, x);
            } else if (c.blue() >= 200 && c.red() <= 60 && c.green() <= 60) {
                add(painted.underline, row, x);
            } else if (c.red() < 100 && c.green() < 100 && c.blue() < 100) {
                add(painted.ink, row, x);
            }
        }
    }
    return painted;
}

// Equal but for a pixel of rounding at either end.
bool sameColumns(const Columns& a, const Columns& b) {
    // The same rows must be painted in both. Once that holds, looking a key up in `b` finds a real
    // entry and never the default pair. Spans 8-26 and 9-25 count as equal; 8-26 and 10-26 don't.
    if (a.keys() != b.keys()) {
        return false;
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
        const QPair<int, int> other = b.value(it.key());
        if (qAbs(it->first - other.first) > 1 || qAbs(it->second - other.second) > 1) {
            return false;
        }
    }
    return true;
}

// Text for failure messages, such as "row 0: 3-57, row 1: 0-12". Rows come out in ascending order
// because QMap is sorted by key; an empty map gives an empty string.
QString describe(const Columns& columns) {
    QStringList parts;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        parts << QStringLiteral("row %1: %2-%3").arg(it.key()).arg(it->first).arg(it->second);
    }
    return parts.join(QStringLiteral(", "));
}

// A composition as input methods send it: the whole preedit underlined in blue (ibus), the
// segment being converted highlighted in red (fcitx5, anthy), and the caret.
QInputMethodEvent compositionEvent(const QString& preedit, int highlightStart, int highlightLength,
                                   int caret) {
    // All ranges count from the start of the preedit, not of the text. A negative `caret` means
    // after the whole preedit, so -1 with "ni hao" becomes 6. A highlight length of 0 sends no
    // highlight at all.
    QTextCharFormat underline;
    underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    underline.setUnderlineColor(Qt::blue);
    QTextCharFormat highlight;
    highlight.setBackground(Qt::red);
    // In the cursor attribute the start is the caret's place and the length only tells whether it
    // is visible: 1 shows it, 0 would hide it.
    QList<QInputMethodEvent::Attribute> attributes{
        {QInputMethodEvent::TextFormat, 0, int(preedit.size()), underline},
        {QInputMethodEvent::Cursor, caret < 0 ? int(preedit.size()) : caret, 1, QVariant()}};
    if (highlightLength > 0) {
        attributes.push_back(
            {QInputMethodEvent::TextFormat, highlightStart, highlightLength, highlight});
    }
    return QInputMethodEvent(preedit, attributes);
}

// Where a table row puts the caret: an offset, or a place on Qt's own rows.
enum CaretPlace { FirstRowEnd = -1, SecondRowStart = -2, LineEnd = -3 };

// Negative values name a place that is looked up in Qt's layout; anything else is taken as the
// offset itself. It has to be called before the composition is sent, since afterwards Qt's rows
// include the preedit. The two row places need a text that wraps to at least two rows.
int caretOffset(const ComposingPair& pair, int place) {
    const QTextLayout* layout = pair.qtLayout();
    switch (place) {
        case FirstRowEnd:
            // Before the row's trailing space, where End puts the caret.
            return layout->lineAt(0).textStart() + layout->lineAt(0).textLength() - 1;
        case SecondRowStart:
            // With the text wrapped at a space, this is one more than FirstRowEnd gives: a first
            // row of 9 units from offset 0 has its end place at 8 and the second row's start at 9.
            return layout->lineAt(1).textStart();
        case LineEnd:
            return int(pair.qt.toPlainText().size());
        default:
            return place;
    }
}

}  // namespace

// Lets the enum travel through QVariant, which is how a table column hands its values to QFETCH.
// The macro specialises a template in Qt's own scope, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(RowEndMove)

class TextViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds its work in this list of private slots. A slot with the suffix `_data` fills a
    // table before the test of the same name runs, and the test then runs once for each table row.
    // The two names have to match, and a new test has to be declared here to run.
    void keys_data();
    void keys();
    void rowKeysFollowWrappedRows();
    void rowsWrappedInsideAWordEndAtTheirLastCharacter_data();
    void rowsWrappedInsideAWordEndAtTheirLastCharacter();
    void pageKeysMoveByAScreen();
    void editsRewrapOnlyWhatChanged_data();
    void editsRewrapOnlyWhatChanged();
    void setTextReportsTheSmallestEdit();
    void largeTextJumpsShowTheRightRows();
    void scrollBarDragShowsTheRightRows();
    void longLineTypingKeepsRows();
    void mouseSelects();
    void dragPastTheEdgeScrolls();
    void wheelScrolls();
    void inputMethodPreeditAndCommit();
    void inputMethodQueriesAreBounded();
    void compositionIsDrawnAsQtDrawsIt_data();
    void compositionIsDrawnAsQtDrawsIt();
    void compositionCaretIsWhereQtPutsIt_data();
    void compositionCaretIsWhereQtPutsIt();
    void clickWhileComposingCommitsWhereTyped_data();
    void clickWhileComposingCommitsWhereTyped();
    void accessibleTextAnswers();
    void dropAsksTheOwnerFirst_data();
    void dropAsksTheOwnerFirst();
    void lazyMimeData_data();
    void lazyMimeData();
    void caretBlinksOnlyWithFocus();
    void controlCharactersRoundTrip();
    void rightToLeftLinesMoveAndAlign();
    void editTurningALineLaysItsRowsOutAgain_data();
    void editTurningALineLaysItsRowsOutAgain();
};

// Each row starts with a text and a selection, presses keys and names the text and selection that
// should result. Offsets are UTF-16 units. An anchor above the position is a selection made
// backwards, and several keys are separated by semicolons.
void TextViewTest::keys_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedAnchor");
    QTest::addColumn<int>("expectedPosition");

    // The emoji takes units 1 and 2 and "b" is unit 3, so a single step over it goes between
    // offsets 1 and 3 and never stops at 2.
    const QString pair = QString::fromUtf8("a😀b");
    // The "e" at unit 1 and its combining accent at unit 2 are one grapheme, so one key press
    // passes or deletes both.
    const QString cluster = QString::fromUtf8("ae\u0301b");
    QTest::newRow("right") << "abc" << 0 << 0 << "Right"
                           << "abc" << 1 << 1;
    QTest::newRow("right over a surrogate pair") << pair << 1 << 1 << "Right" << pair << 3 << 3;
    QTest::newRow("left over a surrogate pair") << pair << 3 << 3 << "Left" << pair << 1 << 1;
    QTest::newRow("right over a cluster") << cluster << 1 << 1 << "Right" << cluster << 3 << 3;
    QTest::newRow("right collapses to the selection end") << "abcdef" << 1 << 4 << "Right"
                                                          << "abcdef" << 4 << 4;
    QTest::newRow("left collapses to the selection start") << "abcdef" << 4 << 1 << "Left"
                                                           << "abcdef" << 1 << 1;
    QTest::newRow("shift right extends") << "abc" << 1 << 1 << "Shift+Right;Shift+Right"
                                         << "abc" << 1 << 3;
    QTest::newRow("right across a line break") << "ab\ncd" << 2 << 2 << "Right"
                                               << "ab\ncd" << 3 << 3;
    QTest::newRow("ctrl right to the next word") << "one two three" << 0 << 0 << "Ctrl+Right"
                                                 << "one two three" << 4 << 4;
    QTest::newRow("ctrl left to the word start") << "one two three" << 6 << 6 << "Ctrl+Left"
                                                 << "one two three" << 4 << 4;
    QTest::newRow("ctrl shift left extends by words")
        << "one two three" << 13 << 13 << "Ctrl+Shift+Left;Ctrl+Shift+Left"
        << "one two three" << 13 << 4;
    QTest::newRow("ctrl end") << "ab\ncd\nef" << 1 << 1 << "Ctrl+End"
                              << "ab\ncd\nef" << 8 << 8;
    QTest::newRow("ctrl shift home") << "ab\ncd\nef" << 4 << 4 << "Ctrl+Shift+Home"
                                     << "ab\ncd\nef" << 4 << 0;
    QTest::newRow("alt home to the line start") << "ab\ncd ef\ngh" << 6 << 6 << "Alt+Home"
                                                << "ab\ncd ef\ngh" << 3 << 3;
    QTest::newRow("alt end to the line end") << "ab\ncd ef\ngh" << 4 << 4 << "Alt+End"
                                             << "ab\ncd ef\ngh" << 8 << 8;
    QTest::newRow("alt shift end extends to the line end")
        << "ab\ncd ef\ngh" << 4 << 4 << "Alt+Shift+End"
        << "ab\ncd ef\ngh" << 4 << 8;
    QTest::newRow("home and end on a short line") << "ab\ncd ef\ngh" << 4 << 4 << "End;Shift+Home"
                                                  << "ab\ncd ef\ngh" << 8 << 3;
    // The lines start at 0, 7 and 10. From column 5 the first Down can only reach the end of "ab",
    // at 9; the second lands on 15, column 5 again, which shows the column is remembered and not
    // taken from the short line.
    QTest::newRow("down and down keep the column") << "abcdef\nab\nabcdef" << 5 << 5 << "Down;Down"
                                                   << "abcdef\nab\nabcdef" << 15 << 15;
    // Up on the first row and Down on the last go to the text's ends (Qt's editor stays put),
    // keeping the column for the way back.
    QTest::newRow("up on the first row goes to the start") << "abc\ndef" << 2 << 2 << "Up"
                                                           << "abc\ndef" << 0 << 0;
    QTest::newRow("down on the last row goes to the end") << "abc\ndef" << 5 << 5 << "Down"
                                                          << "abc\ndef" << 7 << 7;
    QTest::newRow("shift up on the first row selects to the start")
        << "abc\ndef" << 2 << 2 << "Shift+Up"
        << "abc\ndef" << 2 << 0;
    QTest::newRow("shift down on the last row selects to the end")
        << "abc\ndef" << 5 << 5 << "Shift+Down"
        << "abc\ndef" << 5 << 7;
    // Up goes from 3 to 0, and Down must then reach 10, which is column 3 of the line starting at
    // 7. Taking the column from where the caret stands would give 7.
    QTest::newRow("up to the start and down again come back to the column")
        << "abcdef\nabcdef" << 3 << 3 << "Up;Down"
        << "abcdef\nabcdef" << 10 << 10;
    QTest::newRow("down to the end and up again come back to the column")
        << "abcdef\nabcdef" << 10 << 10 << "Down;Up"
        << "abcdef\nabcdef" << 3 << 3;
    QTest::newRow("backspace a surrogate pair") << pair << 3 << 3 << "Backspace"
                                                << "ab" << 1 << 1;
    QTest::newRow("delete a cluster") << cluster << 1 << 1 << "Delete"
                                      << "ab" << 1 << 1;
    QTest::newRow("backspace at the start") << "ab" << 0 << 0 << "Backspace"
                                            << "ab" << 0 << 0;
    QTest::newRow("backspace a line break") << "ab\ncd" << 3 << 3 << "Backspace"
                                            << "abcd" << 2 << 2;
    QTest::newRow("delete the selection") << "abcdef" << 4 << 1 << "Delete"
                                          << "aef" << 1 << 1;
    QTest::newRow("ctrl backspace a word") << "one two three" << 13 << 13 << "Ctrl+Backspace"
                                           << "one two " << 8 << 8;
    QTest::newRow("ctrl delete a word") << "one two three" << 4 << 4 << "Ctrl+Del"
                                        << "one three" << 4 << 4;
    QTest::newRow("return inserts a line break") << "ab" << 1 << 1 << "Return"
                                                 << "a\nb" << 2 << 2;
    QTest::newRow("a line feed key inserts a line break") << "ab" << 1 << 1 << "\n"
                                                          << "a\nb" << 2 << 2;
    QTest::newRow("typing replaces the selection") << "abc" << 0 << 3 << "x;y"
                                                   << "xy" << 2 << 2;
    QTest::newRow("tab is not typed") << "ab" << 1 << 1 << "Tab"
                                      << "ab" << 1 << 1;
    QTest::newRow("ctrl letters are not typed") << "ab" << 1 << 1 << "Ctrl+B"
                                                << "ab" << 1 << 1;
    QTest::newRow("alt letters are not typed") << "ab" << 1 << 1 << "Alt+F;Alt+Shift+E"
                                               << "ab" << 1 << 1;
    const QString family = QString::fromUtf8("a 👨‍👩‍👧 b");  // units 2 to 10
    // The three emoji and the two joiners between them are 8 units, passed in one press together
    // with the space after them, so the caret lands on "b" at 11.
    QTest::newRow("ctrl right over an emoji zwj sequence")
        << family << 2 << 2 << "Ctrl+Right" << family << 11 << 11;
    QTest::newRow("ctrl backspace after an emoji zwj sequence")
        << family << 10 << 10 << "Ctrl+Backspace" << QStringLiteral("a  b") << 2 << 2;
    // Word moves by Unicode's word rules, where Qt's editor stops only at spaces and ASCII
    // punctuation.
    const QString emojiInWord = QString::fromUtf8("ab😀cd ef");
    // The units are "ab" 0-1, the emoji 2-3, "cd" 4-5, a space, and "ef" from 7. Going right the
    // stops are 2 and 4; going left from 7 they are 4 and 2.
    QTest::newRow("ctrl right stops at an emoji between letters")
        << emojiInWord << 0 << 0 << "Ctrl+Right;Ctrl+Right" << emojiInWord << 4 << 4;
    QTest::newRow("ctrl left stops at an emoji between letters")
        << emojiInWord << 7 << 7 << "Ctrl+Left;Ctrl+Left" << emojiInWord << 2 << 2;
    QTest::newRow("ctrl right passes a decimal number whole")
        << "x 3.14 y" << 2 << 2 << "Ctrl+Right"
        << "x 3.14 y" << 7 << 7;
    QTest::newRow("ctrl left passes a decimal number whole") << "x 3.14 y" << 7 << 7 << "Ctrl+Left"
                                                             << "x 3.14 y" << 2 << 2;
    const QString danda = QString::fromUtf8("नमस्ते। दुनिया");
    // The first word is units 0 to 5, the danda is 6 and the next word starts at 8. Both
    // directions stop at 6, so the danda is not taken as part of the word before it.
    QTest::newRow("ctrl right stops at a danda")
        << danda << 0 << 0 << "Ctrl+Right" << danda << 6 << 6;
    QTest::newRow("ctrl left stops at a danda")
        << danda << 8 << 8 << "Ctrl+Left" << danda << 6 << 6;
    // Ideographs have no words by those rules: a run of them goes with its punctuation, and
    // the full stop after a katakana word is a stop of its own.
    const QString japanese = QString::fromUtf8("日本語、テキスト。終わり");
    // The comma is unit 3, the katakana word 4 to 7 and the full stop 8. The first press passes
    // the ideographs with their comma to 4, the second the katakana word to 8.
    QTest::newRow("ctrl right over ideographs, a katakana word and its full stop")
        << japanese << 0 << 0 << "Ctrl+Right;Ctrl+Right" << japanese << 8 << 8;
    // The text is 12 units long. From its end, two presses pass the last run with the full stop
    // before it and then the katakana word, arriving at 4.
    QTest::newRow("ctrl left over ideographs, a katakana word and its full stop")
        << japanese << 12 << 12 << "Ctrl+Left;Ctrl+Left" << japanese << 4 << 4;
    QTest::newRow("ctrl right stops at an ideographic comma after latin letters")
        << QString::fromUtf8("abc、def") << 0 << 0 << "Ctrl+Right" << QString::fromUtf8("abc、def")
        << 3 << 3;
    QTest::newRow("ctrl right stops at an ideographic full stop after hangul")
        << QString::fromUtf8("한국어。시험") << 0 << 0 << "Ctrl+Right"
        << QString::fromUtf8("한국어。시험") << 3 << 3;
    const QString hebrew = QString::fromUtf8("שלום עולם");
    // On screen the second word, at offset 5, stands to the left of the first. Ctrl+Right follows
    // the screen, so it goes back in the text to 0.
    QTest::newRow("ctrl right on a right-to-left line goes to the word on the right")
        << hebrew << 5 << 5 << "Ctrl+Right" << hebrew << 0 << 0;
    QTest::newRow("ctrl left on a right-to-left line goes to the word on the left")
        << hebrew << 0 << 0 << "Ctrl+Left" << hebrew << 5 << 5;
}

void TextViewTest::keys() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, keys);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedAnchor);
    QFETCH(int, expectedPosition);
    ViewFixture f(text);
    f.view.setSelection(anchor, position);
    for (const QString& key : keys.split(u';')) {
        // This entry is sent as an unknown key that carries a line feed as its text, so it tests
        // what the view does with the typed character and not how it treats the Return key.
        if (key == u"\n") {
            QTest::sendKeyEvent(QTest::Click, &f.view, Qt::Key_unknown, key, Qt::NoModifier);
        } else {
            QTest::keySequence(&f.view, QKeySequence::fromString(key));
        }
    }
    QCOMPARE(f.view.text().toString(), expectedText);
    QCOMPARE(f.view.anchor(), expectedAnchor);
    QCOMPARE(f.view.position(), expectedPosition);
}

void TextViewTest::rowKeysFollowWrappedRows() {
    ViewFixture f(words(60));
    // The rows are read once, before any key is pressed. They stay a valid reference because the
    // keys below only move the caret and leave the text as it is.
    const std::vector<Row> rows = f.view.visibleRows();
    QVERIFY(rows.size() > 3);
    const Row second = rows[1];
    f.view.setSelection(second.start + 2, second.start + 2);
    QTest::keyClick(&f.view, Qt::Key_Home);
    QCOMPARE(f.view.position(), second.start);
    QTest::keyClick(&f.view, Qt::Key_End);
    // The end of a wrapped row stops before its trailing space, still on the row.
    QCOMPARE(f.view.position(), second.end - 1);
    QVERIFY(f.view.caretRect().top() > 0);
    QTest::keyClick(&f.view, Qt::Key_Down);
    QVERIFY(rows[2].contains(f.view.position(), f.view.text().length()));
}

void TextViewTest::rowsWrappedInsideAWordEndAtTheirLastCharacter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<RowEndMove>("move");
    const struct {
        const char* name;
        QString text;
        qreal width;
    } lines[] = {
        {"cjk", QString::fromUtf8("日本語のテキストです").repeated(3), 200},
        {"a long word",
         QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitänswitwenrentenversicherung"),
         150},
        {"thai", QString::fromUtf8("ภาษาไทยเป็นภาษาที่ไม่มีการเว้นวรรคระหว่างคำในประโยค"), 120},
        {"emoji",
         QString::fromUtf8("😀😃😄😁😆👍🏽😅🤣😂🙂🙃😉😊😇")
             .repeated(2),
         150},
    };
    const struct {
        const char* name;
        RowEndMove move;
    } moves[] = {
        {"End from every position reaches the row's end, drawn there", RowEndMove::End},
        {"Shift+End selects the whole row", RowEndMove::ShiftEnd},
        {"End then Shift+Home selects the row back to its start", RowEndMove::EndShiftHome},
        {"Right to the row's end stays on the row, Left back to it goes to the next",
         RowEndMove::RightAndLeft},
        {"a click on the last character's right half or past it", RowEndMove::Click},
        {"Down and Up from the row's end keep its x", RowEndMove::DownAndUp},
    };
    // Each of the 4 texts meets each of the 6 moves, giving 24 table rows named like "thai:
    // Shift+End selects the whole row". None of the texts contains a space, so a row can only end
    // next to another character.
    for (const auto& line : lines) {
        for (const auto& move : moves) {
            QTest::addRow("%s: %s", line.name, move.name) << line.text << line.width << move.move;
        }
    }
}

// A row wrapped with no space before the next one ends at a caret position of its own: the
// next row's start, drawn at the end of the row when the caret came to it from the row.
void TextViewTest::rowsWrappedInsideAWordEndAtTheirLastCharacter() {
    QFETCH(QString, text);
    QFETCH(qreal, width);
    QFETCH(RowEndMove, move);
    std::unique_ptr<ViewFixture> f = viewWrappingAt(text, width);
    TextView& view = f->view;
    // Qt's layout takes the font and the width from the view's own wrapper, so a difference in
    // rows can only come from how the two break the text.
    const WrappedLine qt(text, view.wrapper().font(), view.wrapper().width());
    std::vector<qsizetype> starts;
    for (const Row& row : view.visibleRows()) {
        starts.push_back(row.start);
    }
    std::vector<qsizetype> qtStarts;
    for (const QTextLine& line : qt.lines) {
        qtStarts.push_back(line.textStart());
    }
    // The moves below use offsets from Qt's rows on the view, so the rows must agree first. The
    // comparison covers all of Qt's rows, which means the whole text has to fit in the viewport.
    QCOMPARE(starts, qtStarts);
    const int rows = int(qt.lines.size());
    QVERIFY(rows >= 2);

    // Results are collected for all the rows and compared once at the end, so one failure shows
    // the whole picture. A line added to `got` alone, as for a misplaced caret, has no partner in
    // `expected` and so makes the test fail.
    QStringList got;
    QStringList expected;
    // The last row is left out: no row follows it, so its end is not shared with another row's
    // start.
    for (int k = 0; k + 1 < rows; ++k) {
        const int start = qt.start(k);
        const int end = qt.end(k);
        // Makes sure the row really was broken between two characters. After a space, End would
        // stop before the space and the expected offsets here would be wrong.
        QVERIFY(!text.at(end - 1).isSpace());
        switch (move) {
            case RowEndMove::End:
                for (int p : qt.graphemes) {
                    if (p < start || p >= end) {
                        continue;
                    }
                    view.setSelection(p, p);
                    QTest::keyClick(&view, Qt::Key_End);
                    got << caretState(view);
                    expected << caretState(end, end, k);
                    // Measured from the row's own start in both layouts, which removes the view's
                    // margin. The offset alone would not show a caret drawn at the left of the
                    // next row.
                    const qreal x = view.caretRect().left() - view.characterRect(start).left();
                    if (qAbs(x - (qt.x(k, end) - qt.x(k, start))) > 1) {
                        got << QStringLiteral("caret at x %1 on row %2").arg(x).arg(k);
                    }
                    // Where an input method puts its window: at the caret drawn.
                    const QRect im = view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
                    // characterRect is in the viewport's coordinates and the input method's
                    // rectangle in the widget's, so the viewport's position inside the widget is
                    // added before comparing.
                    const int rowY =
                        int(view.characterRect(start).center().y()) + view.viewport()->y();
                    if (rowY < im.top() || rowY > im.bottom()) {
                        got << QStringLiteral("input method's caret at y %1 on row %2")
                                   .arg(im.center().y())
                                   .arg(k);
                    }
                }
                break;
            case RowEndMove::ShiftEnd:
                view.setSelection(start, start);
                QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
                got << caretState(view) << view.selectedText();
                expected << caretState(start, end, k) << text.mid(start, end - start);
                break;
            case RowEndMove::EndShiftHome:
                // Starting one grapheme into the row puts the caret on neither edge, so End has to
                // move it before Shift+Home selects back from there.
                view.setSelection(qt.nextGrapheme(start), qt.nextGrapheme(start));
                QTest::keyClick(&view, Qt::Key_End);
                QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
                got << caretState(view);
                expected << caretState(end, start, k);
                break;
            case RowEndMove::RightAndLeft: {
                // The offset `end` is reached twice and drawn in two places: coming from the left
                // it belongs to row k, coming back from `after` it is the start of row k + 1. The
                // last Left then returns to row k.
                const int last = qt.previousGrapheme(end);
                const int after = qt.nextGrapheme(end);
                view.setSelection(last, last);
                for (Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Left}) {
                    QTest::keyClick(&view, key);
                    got << caretState(view);
                }
                expected << caretState(end, end, k) << caretState(after, after, k + 1)
                         << caretState(end, end, k + 1) << caretState(last, last, k);
                break;
            }
            case RowEndMove::Click: {
                const QRectF lastChar = view.characterRect(qt.previousGrapheme(end));
                const int y = int(lastChar.center().y());
                // One click is three quarters across the last character, nearer its right edge
                // than its left, and one is 6 pixels past it. Both mean the position after it. The
                // selection is set back first, so the second click can't pass on the result of the
                // first.
                for (int x :
                     {int(lastChar.left() + 0.75 * lastChar.width()), int(lastChar.right()) + 6}) {
                    view.setSelection(start, start);
                    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(x, y));
                    got << caretState(view);
                    expected << caretState(end, end, k);
                }
                break;
            }
            case RowEndMove::DownAndUp: {
                view.setSelection(start, start);
                QTest::keyClick(&view, Qt::Key_End);
                QTest::keyClick(&view, Qt::Key_Down);
                got << caretState(view);
                // Down has to aim from where the caret is drawn, at the right end of row k, and
                // not from the same offset's other place at the start of row k + 1. On a shorter
                // row below, the nearest position is that row's end.
                const int below = qt.nearest(k + 1, qt.x(k, end));
                expected << caretState(below, below, k + 1);
                QTest::keyClick(&view, Qt::Key_Up);
                got << caretState(view);
                expected << caretState(end, end, k);
                break;
            }
        }
    }
    QCOMPARE(got.join(u'\n'), expected.join(u'\n'));
}

// Each line is short enough for one row, so line numbers count rows. The range allows a page to be
// a little less or more than the rows on screen, while Page Up must return exactly to the start.
void TextViewTest::pageKeysMoveByAScreen() {
    QString text;
    for (int i = 0; i < 200; ++i) {
        text += QStringLiteral("line %1\n").arg(i);
    }
    ViewFixture f(text);
    const int shown = int(f.view.visibleRows().size());
    QTest::keyClick(&f.view, Qt::Key_PageDown);
    const qsizetype line = f.view.text().lineOf(f.view.position());
    QVERIFY(line >= shown - 2 && line <= shown + 1);
    QVERIFY(f.view.topRowStart() > 0);
    QVERIFY(f.view.caretRect().isValid());
    QTest::keyClick(&f.view, Qt::Key_PageUp);
    QCOMPARE(f.view.position(), 0);
    QCOMPARE(f.view.topRowStart(), 0);
}

// Three shapes of text: one small enough to be handled whole, 1200 lines of 1 to 40 words, and a
// single line of 40000 words. The page downs move the edits away from the start, so rows above the
// screen are involved too.
void TextViewTest::editsRewrapOnlyWhatChanged_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageDowns");
    QString lines;
    for (int i = 0; i < 400; ++i) {
        lines += words(1 + i % 40, i) + u'\n';
    }
    QTest::newRow("small text, whole") << words(300) << 0;
    QTest::newRow("large text of many lines") << lines.repeated(3) << 5;
    QTest::newRow("one long line") << words(40000) << 8;
}

// Random edits near the caret: the rows shown afterwards equal a fresh wrap.
void TextViewTest::editsRewrapOnlyWhatChanged() {
    QFETCH(QString, text);
    QFETCH(int, pageDowns);
    ViewFixture f(text);
    for (int i = 0; i < pageDowns; ++i) {
        QTest::keyClick(&f.view, Qt::Key_PageDown);
    }
    // A fixed seed makes the edits the same on each run, so a failing round can be reached again.
    // The round's number is the failure message further down.
    QRandomGenerator random(7);
    QSignalSpy edits(&f.view, &TextView::edited);
    for (int round = 0; round < 60; ++round) {
        const std::vector<Row> rows = f.view.visibleRows();
        // The last row on screen is never picked unless it is the only one. With 12 rows the index
        // is 0 to 10; qMax keeps the bound at 1 when there is a single row.
        const Row& row = rows[random.bounded(qMax(1, int(rows.size()) - 1))];
        // The 1 added makes the row's end a possible place as well, and gives an empty row a bound
        // of 1, whose only result is 0.
        const qsizetype at = row.start + random.bounded(int(row.end - row.start + 1));
        f.view.setSelection(at, at);
        switch (random.bounded(4)) {
            case 0:
                QTest::keyClicks(&f.view, QStringLiteral("wordy "));
                break;
            case 1:
                QTest::keyClick(&f.view, Qt::Key_Backspace);
                break;
            case 2:
                // Removes up to 30 units, which may cross line breaks and rows. Near the text's
                // end the count is cut to what is left: 10 units from the end, 10 are removed.
                f.view.replace(at, qMin<qsizetype>(30, f.view.text().length() - at), u"x");
                break;
            case 3:
                QTest::keyClick(&f.view, Qt::Key_Return);
                break;
        }
        verifyRowsConsistent(f.view);
        // verifyRowsConsistent accepts whatever the top row's start is. Here that start is checked
        // against wrapping the line from its beginning, which would expose rows drifting apart
        // over many edits.
        QVERIFY2(isExactRowStart(f.view, f.view.topRowStart()), qPrintable(QString::number(round)));
        const QRectF caret = f.view.caretRect();
        QVERIFY(caret.isValid());
        QVERIFY(caret.bottom() <= f.view.viewport()->height() + 1);
    }
    // Not one edit per round: each character typed counts for itself, while a Backspace at the
    // very start has nothing to delete. The lower bound just makes sure the rounds did change the
    // text.
    QVERIFY(edits.count() > 30);
}

void TextViewTest::setTextReportsTheSmallestEdit() {
    ViewFixture f(QStringLiteral("hello wide world"));
    QSignalSpy edits(&f.view, &TextView::edited);
    // The old and new texts share "hello " in front and " world" behind, so the change is "wide"
    // to "small" at offset 6: 4 units removed, 5 inserted. Setting an equal text afterwards
    // reports nothing, so the count stays at 1.
    f.view.setText(store::Text::fromString(u"hello small world"));
    QCOMPARE(edits.count(), 1);
    const store::Edit edit = edits.at(0).at(0).value<store::Edit>();
    QCOMPARE(edit.offset, 6);
    QCOMPARE(edit.removed, 4);
    QCOMPARE(edit.inserted, 5);
    f.view.setText(store::Text::fromString(u"hello small world"));
    QCOMPARE(edits.count(), 1);
}

void TextViewTest::largeTextJumpsShowTheRightRows() {
    QString text;
    for (int i = 0; i < 20000; ++i) {
        text += QStringLiteral("row %1 ").arg(i) + words(i % 30, i) + u'\n';
    }
    text += QStringLiteral("the very end");
    ViewFixture f(text);
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    std::vector<Row> rows = f.view.visibleRows();
    // The last row shown must end where the text ends, and the scroll bar must stand at its
    // maximum. Together they show that a jump over 20000 lines agrees with the bar.
    QCOMPARE(rows.back().end, f.view.text().length());
    QVERIFY(rows.size() > 5);
    verifyRowsConsistent(f.view);
    QCOMPARE(f.view.verticalScrollBar()->value(), f.view.verticalScrollBar()->maximum());
    QTest::keyClick(&f.view, Qt::Key_Up);
    QTest::keyClick(&f.view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(f.view.topRowStart(), 0);
    QCOMPARE(f.view.verticalScrollBar()->value(), 0);
    // Far from the kept rows: the row holding the caret is found without the rows between.
    f.view.setSelection(text.size() / 2, text.size() / 2);
    f.view.ensureCaretVisible();
    QVERIFY(f.view.caretRect().isValid());
    verifyRowsConsistent(f.view);
    QVERIFY(isExactRowStart(f.view, f.view.topRowStart()));
}

void TextViewTest::scrollBarDragShowsTheRightRows() {
    ViewFixture f(words(200000));  // one line of over a million units
    QScrollBar* bar = f.view.verticalScrollBar();
    QVERIFY(bar->maximum() > 1000);
    // Position and action together are what dragging the handle amounts to: the slider is moved
    // and then a SliderMove is triggered for the view to act on.
    bar->setSliderPosition(bar->maximum());
    bar->triggerAction(QAbstractSlider::SliderMove);
    QCOMPARE(f.view.visibleRows().back().end, f.view.text().length());
    verifyRowsConsistent(f.view);
    bar->setSliderPosition(bar->maximum() / 2);
    bar->triggerAction(QAbstractSlider::SliderMove);
    const qsizetype top = f.view.topRowStart();
    // Halfway down the bar has to land in the middle third of the text. The bar itself is held to
    // a tighter limit below, within a fiftieth of its maximum from where it was dropped.
    QVERIFY(top > f.view.text().length() / 3 && top < 2 * f.view.text().length() / 3);
    verifyRowsConsistent(f.view);
    const int value = bar->value();
    QVERIFY(qAbs(value - bar->maximum() / 2) < bar->maximum() / 50);
    // Rows above a jump into a long line join the rows below it.
    const qsizetype before = f.view.topRowStart();
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QVERIFY(f.view.topRowStart() < before);
    verifyRowsConsistent(f.view);
    // One step up reveals exactly one row, so the former top row is now the second, at the same
    // start. The rows above have been joined without moving the ones already shown.
    QCOMPARE(f.view.visibleRows().at(1).start, before);
}

void TextViewTest::longLineTypingKeepsRows() {
    ViewFixture f(words(100000));
    f.view.setSelection(50000, 50000);
    f.view.ensureCaretVisible();
    QSignalSpy edits(&f.view, &TextView::edited);
    QTest::keyClicks(&f.view, QStringLiteral("typed on a long line"));
    // The phrase has 20 characters and each is reported as an edit of its own, not gathered into
    // one.
    QCOMPARE(edits.count(), 20);
    QCOMPARE(f.view.text().mid(50000, 20), QStringLiteral("typed on a long line"));
    verifyRowsConsistent(f.view);
    QVERIFY(f.view.caretRect().isValid());
}

void TextViewTest::mouseSelects() {
    ViewFixture f(QStringLiteral("first line here\nsecond words line\nthird"));
    QWidget* vp = f.view.viewport();
    const qreal h = f.view.rowHeight();
    // The x of 6 is just inside the left margin of 4, so it falls on the start of a row; 4 + 1.5
    // rows is the middle of the second. The first line has 15 characters and a line break, so the
    // second starts at 16.
    const QPoint secondRow(6, int(4 + 1.5 * h));
    QTest::mouseClick(vp, Qt::LeftButton, {}, secondRow);
    QCOMPARE(f.view.position(), 16);
    QCOMPARE(f.view.anchor(), 16);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, QPoint(6, int(4 + 0.5 * h)));
    QCOMPARE(f.view.anchor(), 16);
    QCOMPARE(f.view.position(), 0);
    // Offset 24 is the "o" of "words", whose first letter is at 23. The double click selects the
    // word, and the click that follows at the same point counts as the third and takes the whole
    // line without its line break.
    const QRectF word = f.view.characterRect(24);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, word.center().toPoint());
    QCOMPARE(f.view.selectedText(), QStringLiteral("words"));
    QTest::mouseClick(vp, Qt::LeftButton, {}, word.center().toPoint());
    QCOMPARE(f.view.selectedText(), QStringLiteral("second words line"));
    // A plain drag selects from the press to the release.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(6, int(4 + 0.5 * h)));
    // The move is built by hand so that it carries the held left button in its buttons, which is
    // what makes it a drag. The button that caused the event is none, as for any move.
    QMouseEvent move(QEvent::MouseMove, QPointF(vp->width() - 5, 4 + 2.5 * h),
                     vp->mapToGlobal(QPointF(vp->width() - 5, 4 + 2.5 * h)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(vp->width() - 5, int(4 + 2.5 * h)));
    QCOMPARE(f.view.anchor(), 0);
    QCOMPARE(f.view.position(), f.view.text().length());
}

void TextViewTest::dragPastTheEdgeScrolls() {
    QString text;
    for (int i = 0; i < 300; ++i) {
        text += QStringLiteral("line %1\n").arg(i);
    }
    ViewFixture f(text);
    QWidget* vp = f.view.viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(5, 5));
    const QPointF below(20, vp->height() + 40);
    QMouseEvent move(QEvent::MouseMove, below, vp->mapToGlobal(below), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTRY_VERIFY(f.view.topRowStart() > 200);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, below.toPoint());
    const qsizetype top = f.view.topRowStart();
    QCOMPARE(f.view.anchor(), 0);
    QVERIFY(f.view.position() > top);
    // After the release nothing may scroll any more. The wait leaves time for a timer still
    // running to show itself in a changed top row.
    QTest::qWait(120);
    QCOMPARE(f.view.topRowStart(), top);
}

void TextViewTest::wheelScrolls() {
    QString text;
    for (int i = 0; i < 100; ++i) {
        text += QStringLiteral("line %1\n").arg(i);
    }
    ViewFixture f(text);
    QWidget* vp = f.view.viewport();
    // An angle of 120 is one notch of an ordinary wheel, and negative scrolls down. Each line is
    // one row here, so the top line's number is the number of rows scrolled.
    QWheelEvent wheel(QPointF(10, 10), vp->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &wheel);
    QCOMPARE(f.view.text().lineOf(f.view.topRowStart()), QApplication::wheelScrollLines());
    // Touchpad pixels add up to whole rows.
    const int px = int(f.view.rowHeight() * 2 + 1);
    QWheelEvent touch(QPointF(10, 10), vp->mapToGlobal(QPointF(10, 10)), QPoint(0, -px),
                      QPoint(0, -px), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(vp, &touch);
    QCOMPARE(f.view.text().lineOf(f.view.topRowStart()), QApplication::wheelScrollLines() + 2);
}

void TextViewTest::inputMethodPreeditAndCommit() {
    ViewFixture f(QStringLiteral("abc"));
    f.view.setSelection(1, 1);
    QSignalSpy edits(&f.view, &TextView::edited);
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(&f.view, &preedit);
    // A composition alone is no edit: the text is unchanged and the preedit is kept apart from it.
    // The commit then makes exactly one edit and clears the preedit.
    QCOMPARE(edits.count(), 0);
    QCOMPARE(f.view.text().toString(), QStringLiteral("abc"));
    QCOMPARE(f.view.preeditText(), QStringLiteral("ni"));
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("你"));
    QApplication::sendEvent(&f.view, &commit);
    QCOMPARE(edits.count(), 1);
    QCOMPARE(f.view.text().toString(), QString::fromUtf8("a你bc"));
    QCOMPARE(f.view.position(), 2);
    QVERIFY(f.view.preeditText().isEmpty());
    // A replacement range relative to the caret.
    QInputMethodEvent replace;
    // The caret is at 2, so a start of -2 and a length of 1 replace the unit at 0, the "a". "Z"
    // takes its place and the caret ends after it, at 1.
    replace.setCommitString(QStringLiteral("Z"), -2, 1);
    QApplication::sendEvent(&f.view, &replace);
    QCOMPARE(f.view.text().toString(), QString::fromUtf8("Z你bc"));
    QCOMPARE(f.view.position(), 1);
}

void TextViewTest::inputMethodQueriesAreBounded() {
    ViewFixture f(words(50000));
    f.view.setSelection(100000, 100003);
    // The input method gets a piece of the text around the caret, at most 1024 units of it however
    // long the line. Cursor and anchor are offsets into that piece, which is why they must cut the
    // selected text out of it.
    const QString around = f.view.inputMethodQuery(Qt::ImSurroundingText).toString();
    QVERIFY(around.size() <= 1024);
    const int cursor = f.view.inputMethodQuery(Qt::ImCursorPosition).toInt();
    const int anchor = f.view.inputMethodQuery(Qt::ImAnchorPosition).toInt();
    QCOMPARE(around.mid(anchor, cursor - anchor), f.view.selectedText());
    QCOMPARE(f.view.inputMethodQuery(Qt::ImCurrentSelection).toString(), f.view.selectedText());
    f.view.ensureCaretVisible();
    const QRect caret = f.view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY(f.view.rect().intersects(caret));
    QCOMPARE(f.view.inputMethodQuery(Qt::ImFont).value<QFont>().family(), testFont().family());
}

void TextViewTest::compositionIsDrawnAsQtDrawsIt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caretAt");
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<int>("highlightStart");
    QTest::addColumn<int>("highlightLength");
    QTest::addColumn<int>("caret");
    const QString long1 = words(30);
    // 18 units long. A highlight at 5 for 4 covers "shij" and one at 9 for 9 runs to the end;
    // repeated four times it is 72 units. In the last row of the table 11 and 4 cover "kare", with
    // the caret at 3, inside the first word.
    const QString pinyin = QStringLiteral("nihaoshijiepengyou");
    QTest::newRow("after a word, a segment highlighted")
        << QStringLiteral("ab") << int(LineEnd) << QStringLiteral("ni hao") << 3 << 3 << -1;
    QTest::newRow("at the line's start") << long1 << 0 << QStringLiteral("ni hao") << 0 << 2 << 2;
    QTest::newRow("mid-row, inside a word") << long1 << 8 << pinyin << 5 << 4 << -1;
    QTest::newRow("at a wrapped row's start")
        << long1 << int(SecondRowStart) << QStringLiteral("ni hao") << 3 << 3 << -1;
    QTest::newRow("at a wrapped row's end, running into the next row")
        << long1 << int(FirstRowEnd) << pinyin << 9 << 9 << -1;
    QTest::newRow("longer than a row") << long1 << 8 << pinyin.repeated(4) << 30 << 20 << 40;
    QTest::newRow("caret inside the preedit, segment on the next row")
        << long1 << int(FirstRowEnd) << QStringLiteral("watashi ha kare") << 11 << 4 << 3;
}

// The input method's ranges are the preedit's, wherever it is typed, and a composition
// longer than what is left of the row wraps the line as Qt's editor wraps it: its formats,
// its text and the text after it are painted in the same columns of the same rows.
void TextViewTest::compositionIsDrawnAsQtDrawsIt() {
    QFETCH(QString, text);
    QFETCH(int, caretAt);
    QFETCH(QString, preedit);
    QFETCH(int, highlightStart);
    QFETCH(int, highlightLength);
    QFETCH(int, caret);
    ComposingPair pair(text);
    QCOMPARE(pair.view.wrapper().width(), pair.qtLayout()->lineAt(0).width());
    // Taken before composing, because text composed at the line's start would move the first
    // character away from where the row begins.
    const QPointF viewOrigin = pair.view.characterRect(0).topLeft();
    pair.setCaret(caretOffset(pair, caretAt));
    QInputMethodEvent event = compositionEvent(preedit, highlightStart, highlightLength, caret);
    pair.send(event);
    const Painted expected = paintedColumns(pair.qt, pair.qtRows());
    const Painted painted = paintedColumns(pair.view, pair.viewRows(viewOrigin));
    // Guards against an empty comparison: had Qt painted no underline, two empty maps would count
    // as equal and the test would prove nothing.
    QVERIFY(!expected.underline.isEmpty());
    QVERIFY2(sameColumns(painted.underline, expected.underline),
             qPrintable(describe(painted.underline) + QStringLiteral(" / Qt: ") +
                        describe(expected.underline)));
    QVERIFY2(sameColumns(painted.highlight, expected.highlight),
             qPrintable(describe(painted.highlight) + QStringLiteral(" / Qt: ") +
                        describe(expected.highlight)));
    QVERIFY2(
        sameColumns(painted.ink, expected.ink),
        qPrintable(describe(painted.ink) + QStringLiteral(" / Qt: ") + describe(expected.ink)));
}

void TextViewTest::compositionCaretIsWhereQtPutsIt_data() {
    compositionIsDrawnAsQtDrawsIt_data();
    // Ideographs come from another font, whose taller line the view's rows do not follow, so
    // only the caret is compared here.
    QTest::newRow("converted, the caret after it")
        << QStringLiteral("ab") << int(LineEnd) << QString::fromUtf8("你好") << 0 << 0 << -1;
    QTest::newRow("converted, the caret inside it")
        << words(30) << int(FirstRowEnd) << QString::fromUtf8("私は彼") << 0 << 1 << 1;
}

// The input method places its candidate window at the caret it gave, inside the
// composition, on whatever row the composition has wrapped it to.
void TextViewTest::compositionCaretIsWhereQtPutsIt() {
    QFETCH(QString, text);
    QFETCH(int, caretAt);
    QFETCH(QString, preedit);
    QFETCH(int, highlightStart);
    QFETCH(int, highlightLength);
    QFETCH(int, caret);
    ComposingPair pair(text);
    // Both carets go to the start first, so that each widget's rectangle there can serve as the
    // origin. The place from the table is then looked up while Qt's rows are still free of the
    // composition.
    pair.setCaret(0);
    const QRect qtStart = pair.qt.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QRect viewStart = pair.view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    pair.setCaret(caretOffset(pair, caretAt));
    QInputMethodEvent event = compositionEvent(preedit, highlightStart, highlightLength, caret);
    pair.send(event);
    const QPoint expected = caretFromLineStart(pair.qt, qtStart, pair.qtRowHeight());
    const QPoint got = caretFromLineStart(pair.view, viewStart, pair.view.rowHeight());
    QCOMPARE(got.y(), expected.y());
    QVERIFY2(qAbs(got.x() - expected.x()) <= 1,
             qPrintable(QStringLiteral("x %1, Qt's %2").arg(got.x()).arg(expected.x())));
}

void TextViewTest::clickWhileComposingCommitsWhereTyped_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("click before the text") << QStringLiteral("click");
    QTest::newRow("double-click a word") << QStringLiteral("double-click");
    QTest::newRow("click on the composition goes to the input method")
        << QStringLiteral("click composition");
}

// ibus commits what it composes when asked, and commits again at the next Space only what
// it still composes: a click elsewhere must ask before the caret moves, as Qt's editor does.
void TextViewTest::clickWhileComposingCommitsWhereTyped() {
    QFETCH(QString, action);
    // The input context is found through a property of the application and is known here only as a
    // QObject, so its functions are called by name with invokeMethod. Where the property isn't
    // set, the test fails with a hint on how to run it.
    QObject* im = qApp->property("qolmScriptedInputContext").value<QObject*>();
    QVERIFY2(im, "run through ctest, which loads the scripted input method");
    const QString text = QStringLiteral("abc def");
    // Where each widget puts an offset of its text and the first character composed.
    struct Subject {
        QAbstractScrollArea* widget;
        std::function<QPoint(int)> pointOf;
        std::function<QString()> state;
    };
    QPlainTextEdit qt;
    TextView view;
    // Qt's editor comes first, so its result is the one the view's is measured by. The functions
    // capture both widgets by reference, which works because the widgets live to the end of the
    // test.
    const QList<Subject> subjects{
        {&qt,
         [&](int at) {
             QTextCursor c = qt.textCursor();
             c.setPosition(at);
             return qt.cursorRect(c).center();
         },
         [&] {
             return QStringLiteral("%1 caret %2")
                 .arg(qt.toPlainText())
                 .arg(qt.textCursor().position());
         }},
        {&view, [&](int at) { return view.characterRect(at).topLeft().toPoint() + QPoint(1, 8); },
         [&] {
             return QStringLiteral("%1 caret %2").arg(view.text().toString()).arg(view.position());
         }}};
    qt.setPlainText(text);
    view.setText(store::Text::fromString(text));
    QStringList results;
    for (const Subject& subject : subjects) {
        QAbstractScrollArea* w = subject.widget;
        w->setFont(testFont());
        w->resize(400, 300);
        w->show();
        w->activateWindow();
        w->setFocus();
        QTRY_VERIFY(w->hasFocus());
        QMetaObject::invokeMethod(im, "forget");
        QTest::keyClick(w, Qt::Key_End, Qt::ControlModifier);
        // Both points are taken before anything is composed. The composition is typed at the
        // text's end, so 12 pixels to the right of that place will lie on it once it is there.
        const QPoint composed = subject.pointOf(int(text.size())) + QPoint(12, 0);
        const QPoint start = subject.pointOf(0);
        QMetaObject::invokeMethod(im, "compose", Q_ARG(QString, QString::fromUtf8("你好")));
        if (action == QLatin1String("click")) {
            QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, start);
        } else if (action == QLatin1String("double-click")) {
            QTest::mouseDClick(w->viewport(), Qt::LeftButton, {}, subject.pointOf(1));
        } else {
            QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, composed);
        }
        QList<int> clicks;
        QMetaObject::invokeMethod(im, "clicks", Q_RETURN_ARG(QList<int>, clicks));
        // The Space that would pick the candidate.
        QMetaObject::invokeMethod(im, "commitKey");
        QString clicked;
        // The clicks passed to the input method become part of the compared string, so the view
        // has to pass on the same clicks as Qt's editor and not just end with the same text and
        // caret.
        for (int c : clicks) {
            clicked += QStringLiteral(" click %1").arg(c);
        }
        results << subject.state() + clicked;
        w->hide();
    }
    QCOMPARE(results.at(1), results.at(0));
}

void TextViewTest::accessibleTextAnswers() {
    ViewFixture f(QStringLiteral("one two\nthree four\n") + words(20000));
    f.view.setSelection(4, 7);
    // The interface is kept in Qt's own cache, so the test doesn't delete it.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&f.view);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::EditableText);
    QAccessibleTextInterface* t = a->textInterface();
    QVERIFY(t);
    QCOMPARE(t->characterCount(), int(f.view.text().length()));
    QCOMPARE(t->text(0, 7), QStringLiteral("one two"));
    QCOMPARE(t->cursorPosition(), 7);
    int s = -1;
    int e = -1;
    t->selection(0, &s, &e);
    QCOMPARE(s, 4);
    QCOMPARE(e, 7);
    // Offset 10 lies inside "three", which runs from 8 to 12 on the second line. The answer is the
    // whole word, with its start reported as well.
    QCOMPARE(t->textAtOffset(10, QAccessible::WordBoundary, &s, &e), QStringLiteral("three"));
    QCOMPARE(s, 8);
    // A line of a long text: the answer is the line, found from a bounded window.
    const int far = int(f.view.text().length()) - 10;
    const QString line = t->textAtOffset(far, QAccessible::CharBoundary, &s, &e);
    QCOMPARE(s, far);
    QCOMPARE(line, f.view.text().mid(far, 1));
    QAccessibleEditableTextInterface* edit = a->editableTextInterface();
    QVERIFY(edit);
    // The replacement is as long as what it replaces, so the offsets used after it still point at
    // the same characters.
    edit->replaceText(0, 3, QStringLiteral("ONE"));
    QCOMPARE(f.view.text().mid(0, 7), QStringLiteral("ONE two"));
    t->setCursorPosition(2);
    QCOMPARE(f.view.position(), 2);
    QVERIFY(t->characterRect(2).isValid());
}

void TextViewTest::dropAsksTheOwnerFirst_data() {
    QTest::addColumn<bool>("lazy");
    QTest::newRow("another program's text") << false;
    QTest::newRow("a view's own selection") << true;
}

void TextViewTest::dropAsksTheOwnerFirst() {
    QFETCH(bool, lazy);
    ViewFixture f(QStringLiteral("abc def"));
    QStringList asked;
    // The hook notes the kind of change and the text as it is at that moment. The old text in the
    // list proves that the question comes before the edit, and the list's length of two that it is
    // asked once.
    f.view.setUserChangeHook([&](TextView::UserChange change) {
        asked << (change == TextView::UserChange::Drop ? QStringLiteral("drop")
                                                       : QStringLiteral("other"));
        asked << f.view.text().toString();
        return true;
    });
    QMimeData plain;
    plain.setText(QStringLiteral("XY"));
    // Units 1 to 3 of "aXYb" are "XY", the same text as in the plain data, so both table rows
    // expect the same result.
    textview::SelectionMimeData own(store::Text::fromString(u"aXYb"), 1, 3);
    QMimeData& data = lazy ? static_cast<QMimeData&>(own) : plain;
    // Half a pixel right of the left edge of "d" means the position before it, offset 4. The
    // dropped text goes between the space and "d" and is left selected.
    const QPointF at = f.view.characterRect(4).topLeft() + QPointF(0.5, 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.viewport(), &drop);
    QCOMPARE(asked, (QStringList{QStringLiteral("drop"), QStringLiteral("abc def")}));
    QCOMPARE(f.view.text().toString(), QStringLiteral("abc XYdef"));
    QCOMPARE(f.view.selectedText(), QStringLiteral("XY"));
    // The owner can refuse.
    f.view.setUserChangeHook([](TextView::UserChange) { return false; });
    QDropEvent refused(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.viewport(), &refused);
    QCOMPARE(f.view.text().toString(), QStringLiteral("abc XYdef"));
}

void TextViewTest::lazyMimeData_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("leafBytes");  // 0: the store's own
    const QString pairs =
        QStringLiteral("ab") + QStringLiteral("\U0001F600").repeated(40) + QStringLiteral("cd");
    const QString mixed =
        QStringLiteral("caf\u00e9 \u00ff \u65e5\u672c\U0001F600 ascii\n").repeated(30);
    QTest::newRow("ASCII in the middle") << QStringLiteral("hello wide world") << 6 << 10 << 0;
    QTest::newRow("Latin-1 above 0x7F")
        << QStringLiteral("caf\u00e9 \u00ff na\u00efve \u00a0") << 0 << 15 << 0;
    QTest::newRow("pairs across small leaves") << pairs << 0 << int(pairs.size()) << 6;
    // The pairs begin at unit 2, so a start of 3 falls on the second half of the first emoji and
    // the range opens with a lone low surrogate. The end leaves out only the final "d".
    QTest::newRow("pairs from inside a pair") << pairs << 3 << int(pairs.size()) - 1 << 6;
    QTest::newRow("narrow and wide across small leaves") << mixed << 1 << int(mixed.size()) << 8;
    QTest::newRow("mixed in one large leaf") << mixed << 0 << int(mixed.size()) << 0;
    // The range holds "a" and the first half of the emoji. What a lone half turns into is whatever
    // QString::toUtf8 makes of it, since that is the expected value.
    QTest::newRow("ends inside a pair") << QStringLiteral("a\U0001F600b") << 0 << 2 << 0;
    QTest::newRow("lone high surrogate inside")
        << (QStringLiteral("ab") + QChar(0xD83D) + QStringLiteral("cd")) << 0 << 5 << 4;
    QTest::newRow("lone low surrogate first")
        << (QChar(0xDE00) + QStringLiteral("xy")) << 0 << 3 << 0;
    QTest::newRow("nothing") << QStringLiteral("abc") << 1 << 1 << 0;
}

// Another program gets UTF-8 made from the leaves: the same bytes as from the flat string.
void TextViewTest::lazyMimeData() {
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, leafBytes);
    const store::detail::Limits saved = store::detail::limits;
    // The limits are global to the store. A failed check returns early, so the guard puts them
    // back on every way out and later tests don't run with tiny leaves.
    auto restore = qScopeGuard([saved] { store::detail::limits = saved; });
    if (leafBytes > 0) {
        store::detail::limits = {4, 2, leafBytes, 2};
    }
    // Created after the limits are set, since its leaves are what the small sizes are meant to
    // shape.
    const store::Text value = store::Text::fromString(text);
    const QString expected = text.mid(start, end - start);
    textview::SelectionMimeData data(value, start, end);
    // Holds for an empty range too: the data still offers a text, while isEmpty tells that there
    // is nothing in it.
    QCOMPARE(data.hasText(), true);
    QCOMPARE(data.isEmpty(), start == end);
    QCOMPARE(data.text(), expected);
    QCOMPARE(data.data(QStringLiteral("text/plain")), expected.toUtf8());
    QCOMPARE(data.data(QStringLiteral("text/plain;charset=utf-8")), expected.toUtf8());
    QCOMPARE(data.value().toString(), expected);
}

void TextViewTest::caretBlinksOnlyWithFocus() {
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    auto restore =
        qScopeGuard([flash] { QGuiApplication::styleHints()->setCursorFlashTime(flash); });
    // Set before the view exists. A full blink of 100 ms lets the hidden and shown states both
    // turn up well within the time QTRY_VERIFY waits. The user's own value comes back through the
    // guard.
    QGuiApplication::styleHints()->setCursorFlashTime(100);
    ViewFixture f(QStringLiteral("abc"));
    QVERIFY(QTest::qWaitForWindowActive(&f.view));
    f.view.setFocus();
    QTRY_VERIFY(f.view.hasFocus());
    // Seeing the caret hidden and then shown again, in this order, proves that it blinks and
    // wasn't merely off. After the focus is lost it must be hidden at once, so that check doesn't
    // wait.
    QTRY_VERIFY(!f.view.isCaretShown());
    QTRY_VERIFY(f.view.isCaretShown());
    f.view.clearFocus();
    QVERIFY(!f.view.isCaretShown());
}

void TextViewTest::controlCharactersRoundTrip() {
    static const char16_t raw[] = u"a\u0000b\u2029c\uFDD0d\uFDD1e\u0001\r\n";
    // The length comes from the array, less its terminator, because the text contains a zero
    // character at which a terminated string would end after "a".
    const QString text = QStringView(raw, std::size(raw) - 1).toString();
    ViewFixture f(text);
    QCOMPARE(f.view.text().toString(), text);
    // Only the line feed at the end divides the text. The paragraph separator U+2029, which Qt's
    // own documents use between blocks, has to stay an ordinary character here, as does the
    // carriage return.
    QCOMPARE(f.view.text().lineCount(), 2);
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.view.position(), text.size());
    // Nothing is compared: the point is that these characters get through layout and painting and
    // are still in the text afterwards.
    f.view.grab();
    f.view.selectAll();
    QCOMPARE(f.view.selectedText(), text);
}

// A right-to-left line is aligned right and its arrow keys run the other way, as in
// Qt's own plain-text editor; a left-to-right line after it is unaffected.
void TextViewTest::rightToLeftLinesMoveAndAlign() {
    const QString text = QString::fromUtf8("שלום עולם\nabc");
    ViewFixture f(text);
    QVERIFY(f.view.characterRect(0).left() > f.view.characterRect(4).left());
    QVERIFY(f.view.characterRect(0).left() > f.view.width() / 2);
    QVERIFY(f.view.characterRect(10).left() < 10);
    f.view.setSelection(2, 2);
    QTest::keyClick(&f.view, Qt::Key_Left);
    QCOMPARE(f.view.position(), 3);
    QTest::keyClick(&f.view, Qt::Key_Right);
    QTest::keyClick(&f.view, Qt::Key_Right);
    QCOMPARE(f.view.position(), 1);
    // Offset 9 is the end of the Hebrew line. Left leads onward in the text there, over the line
    // break to 10, while on the Latin line it is Right that goes forward, to 11.
    f.view.setSelection(9, 9);
    QTest::keyClick(&f.view, Qt::Key_Left);
    QCOMPARE(f.view.position(), 10);
    QTest::keyClick(&f.view, Qt::Key_Right);
    QCOMPARE(f.view.position(), 11);
}

void TextViewTest::editTurningALineLaysItsRowsOutAgain_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    // The first row ends well short of the width, so the rows below it stay where they
    // were; more text than is wrapped whole, so they are kept, not wrapped afresh.
    const QString latin = QStringLiteral("ab ") + QStringLiteral("abcdefghi").repeated(5) + u' ' +
                          words(60) + QStringLiteral("\nx").repeated(40000);
    QTest::newRow("a Hebrew letter typed first") << latin << 0 << 0 << QString::fromUtf8("ש");
    QTest::newRow("the Hebrew first letter deleted")
        << QString::fromUtf8("ש") + latin << 0 << 1 << QString();
}

// The first strong character decides a line's direction; an edit that changes it leaves
// the rows below as a fresh view of the text shows them.
void TextViewTest::editTurningALineLaysItsRowsOutAgain() {
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    ViewFixture f(text);
    // Painting makes the view settle its rows for the old direction before the edit, so rows
    // wrongly kept from then would show up in the comparison.
    f.view.viewport()->grab();  // the rows laid out and painted before the edit
    f.view.replace(at, removed, inserted);

    // A second view of the resulting text, with the same size and font, has no earlier layout to
    // carry over. Its rectangles are therefore the right answer for each row start.
    ViewFixture fresh(f.view.text().toString());
    const std::vector<Row> rows = f.view.visibleRows();
    // Makes sure that several rows below the edited one are compared; the first row alone would
    // not show whether the kept rows were aligned anew.
    QVERIFY(rows.size() > 4);
    for (const Row& row : rows) {
        QCOMPARE(f.view.characterRect(row.start), fresh.view.characterRect(row.start));
    }
}

// Provides a main that creates the application object and runs the slots of the class. The include
// after it is needed because a class with Q_OBJECT defined in a source file has its generated code
// compiled in that same file.
QTEST_MAIN(TextViewTest)
#include "tst_textview.moc"
