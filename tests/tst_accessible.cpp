// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader is told, asked through the accessible interfaces directly, beside Qt's
// own editor and line edit given the same text.
#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QtTest>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "files/rbc_edocIO.h"
#include "framework/BusyCursor.h"
#include "framework/LineEdit.h"
#include "framework/Window.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/SheetDriver.h"
#include "support/TestFont.h"
#include "textview/TextView.h"
#include "textview/TextViewAccessible.h"

using textview::TextView;

namespace {

// Null when the widget has no accessible interface or when that interface offers no text. The test
// of attribute runs checks this for our own widgets before use; Qt's reference widgets are
// dereferenced unchecked.
QAccessibleTextInterface* textOf(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->textInterface() : nullptr;
}

// The -1 defaults mark an answer never given: a run left untouched fails the `start >= 0` check in
// verifyRunHolds.
struct Run {
    int start = -1;
    int end = -1;
};

// The attribute string itself is dropped, since the tests care only about the offsets the call
// writes.
Run attributeRun(QAccessibleTextInterface* text, int offset) {
    Run run;
    text->attributes(offset, &run.start, &run.end);
    return run;
}

// The run AT-SPI promises: it holds the offset (the end too, where the caret may be), and the
// character there, so a reader that speaks run by run speaks it.
void verifyRunHolds(const char* who, const Run& run, int offset, int length) {
    // Built up front so that each check below can name the widget, the offset and the run. A
    // failed check returns from this helper only, and the calling test goes on with its next
    // statement.
    const QByteArray where = QByteArray(who) + " at " + QByteArray::number(offset) + ": " +
                             QByteArray::number(run.start) + "-" + QByteArray::number(run.end);
    // The end is inclusive here because the caret may stand behind the last character: at offset
    // 13 of "last word cat" the run 0-13 is right.
    QVERIFY2(run.start >= 0 && run.start <= offset && offset <= run.end, where.constData());
    QVERIFY2(run.end <= length, where.constData());
    if (length > 0) {
        // An empty run is accepted for an empty text alone, where 0-0 is the one possible answer.
        QVERIFY2(run.start < run.end, where.constData());
    }
    if (offset < length) {
        // With a character at the offset, the run must reach past it: offset 12 of 13 needs an end
        // of 13, and a run ending at 12 would leave that character unspoken.
        QVERIFY2(offset < run.end, where.constData());
    }
}

// The index formula mixes the pool without randomness, so rows break at the same places on every
// run: i = 0, 1, 2, 3 pick 0, 5, 3, 2, giving "alpha zeta delta gamma ". Each word is followed by
// a space, the last one too, and the test row with a space before a break depends on that.
QString words(int count) {
    static const char* const pool[] = {"alpha", "be", "gamma", "delta", "ep", "zeta", "eta"};
    QString s;
    for (int i = 0; i < count; ++i) {
        s += QLatin1String(pool[(i * 5 + i / 3) % 7]);
        s += u' ';
    }
    return s;
}

// A default Line, -1 to -1 with no text, stands for "no such line" and is what the neighbour
// checks expect at the first and last rows.
struct Line {
    int start = -1;
    int end = -1;
    QString text;
    bool operator==(const Line& o) const {
        return start == o.start && end == o.end && text == o.text;
    }
};

// QCOMPARE finds this overload through the type's namespace and prints both lines when they
// differ. The string is allocated by QTest::toString and freed by QCOMPARE.
char* toString(const Line& line) {
    return QTest::toString(
        QStringLiteral("%1-%2 \"%3\"").arg(line.start).arg(line.end).arg(line.text));
}

enum class Ask { At, Before, After };

// Puts the three accessible line queries behind one call, so the same comparison can run on Qt's
// interface and on ours. Offsets the interface does not write stay at -1.
Line lineOf(QAccessibleTextInterface* text, int offset, Ask ask) {
    Line line;
    switch (ask) {
        case Ask::At:
            line.text =
                text->textAtOffset(offset, QAccessible::LineBoundary, &line.start, &line.end);
            break;
        case Ask::Before:
            line.text =
                text->textBeforeOffset(offset, QAccessible::LineBoundary, &line.start, &line.end);
            break;
        case Ask::After:
            line.text =
                text->textAfterOffset(offset, QAccessible::LineBoundary, &line.start, &line.end);
            break;
    }
    return line;
}

}  // namespace

// QtTest runs each test once for every row of the `_data` slot that shares its name. Widgets and
// fixtures are local to a run, so rows share only the factories installed at the start.
class AccessibleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void attributeRunHoldsTheOffset_data();
    void attributeRunHoldsTheOffset();
    void linesAreTheRowsShown_data();
    void linesAreTheRowsShown();
    void unitAtTheEndIsTheLast_data();
    void unitAtTheEndIsTheLast();
    void longWorkMakesTheWindowBusy_data();
    void longWorkMakesTheWindowBusy();
    void openMenuIsUnderItsWindowsBar_data();
    void openMenuIsUnderItsWindowsBar();
};

// Runs once before the first test. The factories have to be in place before any widget is queried,
// because Qt keeps the interface it first made for an object.
void AccessibleTest::initTestCase() {
    textview::installAccessibleFactory();
    QAccessible::installFactory(&framework::LineEdit::accessibleInterface);
}

void AccessibleTest::attributeRunHoldsTheOffset_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    const QString cat = QStringLiteral("last word cat");
    QTest::newRow("the first character") << cat << 0;
    QTest::newRow("a character inside") << cat << 6;
    QTest::newRow("the last character") << cat << 12;
    QTest::newRow("the end, where the caret is") << cat << 13;
    // -2 is no position in the text but stands for the caret; the test puts the caret at the end,
    // so the answer is held to offset 13.
    QTest::newRow("the caret, as the bridge names it") << cat << -2;
    QTest::newRow("one character") << QStringLiteral("x") << 0;
    QTest::newRow("an empty text") << QString() << 0;
    // The cat takes two UTF-16 units, 4 and 5 of 6, so the offset names the first half of the
    // pair.
    QTest::newRow("a surrogate pair last") << QString::fromUtf8("cat \U0001F408") << 4;
    QTest::newRow("a line's last character") << QStringLiteral("one cat\ntwo") << 6;
    QTest::newRow("a line break") << QStringLiteral("one cat\ntwo") << 7;
}

// Qt's own editor answers a run with the offset; its line edit answers an empty run, which a
// screen reader skips: the document and the sheet's fields both answer one run.
void AccessibleTest::attributeRunHoldsTheOffset() {
    QFETCH(QString, text);
    QFETCH(int, offset);
    const int length = int(text.size());
    // The interfaces are still asked with the raw offset; only the checks use the resolved one.
    const int caretAt = offset == -2 ? length : offset;

    QPlainTextEdit reference;
    reference.setPlainText(text);
    // The caret goes to the end in every widget compared, or -2 would mean a different place in
    // each.
    reference.moveCursor(QTextCursor::End);
    const Run qtRun = attributeRun(textOf(&reference), offset);
    if (length > 0) {
        verifyRunHolds("QPlainTextEdit", qtRun, caretAt, length);
    }

    TextView view;
    view.setText(store::Text::fromString(text));
    view.setSelection(length, length);
    QAccessibleTextInterface* ours = textOf(&view);
    QVERIFY(ours);
    const Run viewRun = attributeRun(ours, offset);
    verifyRunHolds("view", viewRun, caretAt, length);
    if (length > 0) {
        // Our run may be wider than Qt's but never narrower. For an empty text Qt's run was not
        // checked above, so it cannot serve as a bound.
        QVERIFY(viewRun.start <= qtRun.start && qtRun.end <= viewRun.end);
    }

    if (text.contains(u'\n')) {
        return;  // a field holds one line
    }
    QLineEdit qtField;
    qtField.setText(text);
    framework::LineEdit field;
    field.setText(text);
    QAccessibleTextInterface* fieldText = textOf(&field);
    QVERIFY(fieldText);
    QCOMPARE(fieldText->characterCount(), textOf(&qtField)->characterCount());
    // setText leaves a line edit's caret at the end, which the -2 row relies on here too.
    QCOMPARE(fieldText->cursorPosition(), length);
    const Run fieldRun = attributeRun(fieldText, offset);
    verifyRunHolds("field", fieldRun, caretAt, length);
    // Stricter than for the view: the field's run must span its whole text, 0-13 for "last word
    // cat".
    QCOMPARE(fieldText->text(fieldRun.start, fieldRun.end), text);
}

void AccessibleTest::unitAtTheEndIsTheLast_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("offset");
    const QString words = QStringLiteral("one two three");
    // "one two three" has 13 characters, so offset 13 is the caret position behind the last one,
    // where no character stands.
    QTest::newRow("the last word, at the end") << words << int(QAccessible::WordBoundary) << 13;
    QTest::newRow("the last sentence") << words << int(QAccessible::SentenceBoundary) << 13;
    QTest::newRow("the last paragraph") << words << int(QAccessible::ParagraphBoundary) << 13;
}

// A screen reader asks for the word at the caret after each word it moves over; at the text's
// end Qt's default answer never returns.
void AccessibleTest::unitAtTheEndIsTheLast() {
    QFETCH(QString, text);
    QFETCH(int, boundary);
    QFETCH(int, offset);
    const auto type = QAccessible::TextBoundaryType(boundary);
    // Folds the unit and both its ends into one string, so a single comparison covers all three
    // and a failure shows them together.
    const auto at = [&](QAccessibleTextInterface* iface) {
        int start = -1;
        int end = -1;
        const QString unit = iface->textAtOffset(offset, type, &start, &end);
        return QStringLiteral("%1 %2-%3").arg(unit).arg(start).arg(end);
    };
    QPlainTextEdit reference;
    reference.setPlainText(text);
    const QString expected = at(textOf(&reference));

    TextView view;
    view.setText(store::Text::fromString(text));
    QCOMPARE(at(textOf(&view)), expected);

    framework::LineEdit field;
    field.setText(text);
    QCOMPARE(at(textOf(&field)), expected);
}

// `wraps` states whether the text must take more rows than it has logical lines at the test's
// width. It guards the rows themselves: a text that stopped wrapping would no longer test anything
// about rows.
void AccessibleTest::linesAreTheRowsShown_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wraps");
    QTest::newRow("wrapped at spaces") << words(60) + QStringLiteral("\nlast word cat") << true;
    QTest::newRow("a line ending in a space before a break")
        << words(30) + QStringLiteral("\n\nx") << true;
    QTest::newRow("a word longer than a row")
        << QStringLiteral("ab ") + QString(160, u'w') + QStringLiteral(" cd") << true;
    QTest::newRow("the text ending in a break") << words(25) + u'\n' << true;
    QTest::newRow("one short line") << QStringLiteral("last word cat") << false;
}

// Up and Down read the row the caret lands on, as in Qt's own editor of the same width: not
// the whole logical line, which on a long one is thousands of characters each time.
void AccessibleTest::linesAreTheRowsShown() {
    QFETCH(QString, text);
    QFETCH(bool, wraps);
    TextView view;
    view.setFont(testFont());
    view.resize(300, 400);
    view.setText(store::Text::fromString(text));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QPlainTextEdit reference;
    reference.setFont(testFont());
    reference.setPlainText(text);
    reference.resize(300, 400);
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    // The same width for the text: the frames and margins of the two may differ.
    reference.resize(300 + view.viewport()->width() - reference.viewport()->width(), 400);
    QTRY_COMPARE(reference.viewport()->width(), view.viewport()->width());
    // A text with n breaks has n + 1 logical lines, and more visible rows than that means
    // wrapping. "last word cat" has no break and must show one row; words(25) with its final break
    // needs at least three.
    QCOMPARE(int(view.visibleRows().size()) > int(text.count(u'\n')) + 1, wraps);

    QAccessibleTextInterface* ours = textOf(&view);
    QAccessibleTextInterface* qt = textOf(&reference);
    QVERIFY(ours && qt);
    const int length = int(text.size());
    QCOMPARE(ours->characterCount(), length);
    std::vector<Line> rows;
    // The offset behind the last character is included, so `rows` has length + 1 entries, each
    // indexed by its offset. The neighbour search below relies on that.
    for (int offset = 0; offset <= length; ++offset) {
        rows.push_back(lineOf(qt, offset, Ask::At));
        QCOMPARE(lineOf(ours, offset, Ask::At), rows.back());
    }
    // Qt's editor answers the row itself for the row after one, and nothing sensible before
    // the first: the neighbours are the rows it gives their offsets.
    for (int offset = 0; offset <= length; ++offset) {
        const Line& row = rows[offset];
        Line before;
        Line after;
        // Starts just ahead of the row and stops at the first offset belonging to another one.
        // With rows 0-10 and 10-25, offset 12 looks at offset 9 and finds 0-10. On the first row
        // the loop never runs and `before` keeps its defaults.
        for (int o = row.start - 1; o >= 0 && before.start < 0; --o) {
            if (rows[o].start != row.start) {
                before = rows[o];
            }
        }
        // Offsets still in the same row are skipped until one starts elsewhere; on the last row
        // none does, and `after` stays at its defaults.
        for (int o = offset + 1; o <= length && after.start < 0; ++o) {
            if (rows[o].start != row.start) {
                after = rows[o];
            }
        }
        if (before.start >= 0) {
            QCOMPARE(lineOf(qt, offset, Ask::Before), before);
        }
        // Compared on the first row too, where our view must answer -1 to -1 and no text.
        QCOMPARE(lineOf(ours, offset, Ask::Before), before);
        QCOMPARE(lineOf(ours, offset, Ask::After), after);
    }
}

enum class Work { LongCommand, ShortCommand, DocumentBeingRead };

void AccessibleTest::longWorkMakesTheWindowBusy_data() {
    QTest::addColumn<Work>("work");
    QTest::addColumn<bool>("busy");
    QTest::newRow("a long command") << Work::LongCommand << true;
    QTest::newRow("a command too short for the wait cursor") << Work::ShortCommand << false;
    QTest::newRow("a document still being read") << Work::DocumentBeingRead << true;
}

// A screen reader asking about the window while long work runs hears that it is busy, and
// no longer once the work is done.
void AccessibleTest::longWorkMakesTheWindowBusy() {
    QFETCH(Work, work);
    QFETCH(bool, busy);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window);
    QVERIFY(frame);
    QVERIFY(!frame->state().busy);

    // Optional, so one case can begin the command and the test can end it before the scope closes.
    // Declared after the fixture, it is also gone before the fixture if a check returns early.
    std::optional<framework::BusyCursor> command;
    const store::Document soFar(store::Text::fromString(QStringLiteral("the start")));
    switch (work) {
        case Work::LongCommand:
            // The first number is ten times the second here and a thousandth of it in the short
            // command; that ratio is the only difference between the two cases.
            command.emplace(10'000'000, 1'000'000);
            break;
        case Work::ShortCommand:
            command.emplace(1'000, 1'000'000);
            break;
        case Work::DocumentBeingRead:
            window->efld_main()->setDocumentSoFar(
                soFar, [] {}, nullptr);
            break;
    }
    QCOMPARE(frame->state().busy, busy);
    // Both endings run for every row: the reset does nothing when no command was begun, and
    // setting the whole document ends the reading state. The same interface is then asked again,
    // so its state must be worked out afresh rather than remembered.
    command.reset();
    window->efld_main()->setDocument(soFar);
    QVERIFY(!frame->state().busy);
}

enum class Opener { MenuBarWindow, FirstDocument, SecondDocument, FirstDocumentsSheet };

void AccessibleTest::openMenuIsUnderItsWindowsBar_data() {
    QTest::addColumn<Opener>("opener");
    // The position of the title in the menu bar: 0 for File, 1 for Edit.
    QTest::addColumn<int>("menu");
    QTest::newRow("File, from the menu-bar window") << Opener::MenuBarWindow << 0;
    QTest::newRow("File, from the first document window") << Opener::FirstDocument << 0;
    QTest::newRow("Edit, from the second document window") << Opener::SecondDocument << 1;
    QTest::newRow("File, by Alt+F in the first window's sheet") << Opener::FirstDocumentsSheet << 0;
}

namespace {

// The open menu's parent is `bar`'s title for it, and its ancestors reach `window`.
void verifyMenuUnder(QMenuBar* bar, int menu, QWidget* window) {
    QAction* title = bar->actions().at(menu);
    // Waits for the popup, which may open only once events are processed.
    QTRY_VERIFY(QApplication::activePopupWidget());
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QCOMPARE(popup, title->menu());

    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(popup);
    QVERIFY(shown);
    QCOMPARE(shown->role(), QAccessible::PopupMenu);
    QAccessibleInterface* item = shown->parent();
    QVERIFY(item);
    QCOMPARE(item->object(), title);
    QCOMPARE(item->role(), QAccessible::MenuItem);
    // The tree must agree in both directions: the menu names the title as its parent, and the
    // title names the menu as its child. The same is checked between title and bar below, by
    // index.
    QCOMPARE(item->child(0), shown);
    QVERIFY(item->parent());
    QCOMPARE(item->parent()->object(), bar);
    QCOMPARE(item->parent()->child(menu), item);
    QAccessibleInterface* up = item;
    // Climbs until it meets the window or runs out of parents; a null `up` means the menu hangs
    // outside the window.
    while (up && up->object() != window) {
        up = up->parent();
    }
    QVERIFY2(up, "the menu is in the window it was opened from");
}

}  // namespace

// Every window shows the one set of menus; an open menu is reported under the bar it was
// opened from (from a sheet, its document window's), so a screen reader finds it in the
// window that has the keyboard.
void AccessibleTest::openMenuIsUnderItsWindowsBar() {
    QFETCH(Opener, opener);
    QFETCH(int, menu);
    AppFixture fixture;
    fixture.app().windowVisibilityChanged();
    framework::Window* window = fixture.app().menuBarWindow();
    wind_main* first = fixture.newWindow();
    wind_main* second = fixture.newWindow();
    QVERIFY(window && first && second);
    // The sheet belongs to the first document window, so both cases expect that window's bar. The
    // menu-bar window stays chosen when neither branch applies.
    if (opener == Opener::FirstDocument || opener == Opener::FirstDocumentsSheet) {
        window = first;
    } else if (opener == Opener::SecondDocument) {
        window = second;
    }
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QMenuBar* bar = window->menuBarWidget();
    QVERIFY(bar);

    if (opener != Opener::FirstDocumentsSheet) {
        // Making the title active pops its menu open without any key or mouse event.
        bar->setActiveAction(bar->actions().at(menu));
        verifyMenuUnder(bar, menu, window);
        // Reached even when a check in verifyMenuUnder failed, since that returns from the helper
        // alone. A menu left open would still be the active popup when the next row looks for its
        // own.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->hide();
        }
        return;
    }
    // Set only at the end of the steps, so it stays false if they return early or never run.
    bool verified = false;
    // The find command does not return until the sheet has closed, so the checks run from inside
    // its modal loop. A failed check in the steps leaves only the lambda, and drive then closes
    // the sheet.
    const bool shown = SheetDriver::drive(
        first, [&] { first->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            auto* input = sheet.field(0)->findChild<QLineEdit*>();
            QVERIFY(input);
            // The key goes to the sheet's input, not to the document window, yet the menu has to
            // appear under the document window's bar.
            QTest::keyClick(input, Qt::Key_F, Qt::AltModifier);
            verifyMenuUnder(bar, menu, window);
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->hide();
            }
            // Failures inside verifyMenuUnder do not stop these steps, so the test's overall state
            // is asked instead.
            verified = !QTest::currentTestFailed();
            // Closes the sheet, after the menu is hidden, and lets drive return.
            sheet.signal(Command::cancel);
        });
    QVERIFY(shown);
    QVERIFY(verified);
}

QTEST_MAIN(AccessibleTest)
#include "tst_accessible.moc"
