// SPDX-License-Identifier: GPL-3.0-or-later
// The view's keys and double-click words against Qt's own plain-text editor, as a user
// would compare them: the same text in both, the same key from every grapheme boundary.
// Where the view differs on purpose, the row names the keys and says why.
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QtTest>

#include "textview/TextBoundaries.h"
#include "textview/TextView.h"

using textview::TextView;

namespace {

// The name is more than a label: the test looks it up in a row's list of differing keys, so the
// spelling here and in the rows must match exactly, or the key is compared after all.
struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// These keys move the caret and leave the text alone, so the test compares just anchor and caret
// after them.
const Key kMoves[] = {
    {"Left", Qt::Key_Left, Qt::NoModifier},
    {"Right", Qt::Key_Right, Qt::NoModifier},
    {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier},
    {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier},
    {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier},
    {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier},
    {"Ctrl+Shift+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier},
    {"Ctrl+Shift+Right", Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier},
    {"Home", Qt::Key_Home, Qt::NoModifier},
    {"End", Qt::Key_End, Qt::NoModifier},
    {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier},
    {"Shift+End", Qt::Key_End, Qt::ShiftModifier},
};

// These can change the text as well as the caret, so the test compares both, and reset() has to
// put the text back before the next key.
const Key kDeletions[] = {
    {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
    {"Delete", Qt::Key_Delete, Qt::NoModifier},
    {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier},
    {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier},
};

QList<int> graphemeBoundaries(const QString& text) {
    QList<int> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Zero is taken without asking the finder, and the loop ends when toNextBoundary() returns -1
    // after the last boundary.
    for (qsizetype p = 0; p >= 0; p = finder.toNextBoundary()) {
        out.append(int(p));
    }
    return out;
}

// Both editors side by side, with the same font, the same text and no row wrapped.
struct Pair {
    explicit Pair(const QString& text) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(11);
        // The casts give the braced list one element type, without which the loop could not deduce
        // it from two different widget classes.
        for (QWidget* w : {static_cast<QWidget*>(&qt), static_cast<QWidget*>(&view)}) {
            w->setFont(font);
            w->resize(3000, 300);
        }
        qt.setPlainText(text);
        view.setText(store::Text::fromString(text));
        // A widget resized while hidden gets its resize event when it is shown, so the new width
        // reaches the layouts here, before a key is sent or a rectangle asked for.
        qt.show();
        view.show();
    }
    // Leaves both editors with an empty selection at `at`, so no key starts from the selection the
    // one before it made. One number serves both, because a QTextDocument counts a line break as
    // one character, just like the "\n" in the string.
    void reset(const QString& text, int at) {
        // A move leaves the text as it was and needs no new layout; after a deletion the text
        // differs and both editors get it afresh.
        if (qt.toPlainText() != text) {
            qt.setPlainText(text);
            view.setText(store::Text::fromString(text));
        }
        // textCursor() hands out a copy, so the changed cursor must be set back to move the
        // editor's caret. setPosition() without a mode takes the anchor along, which drops a
        // selection left by a Shift key.
        QTextCursor cursor = qt.textCursor();
        cursor.setPosition(at);
        qt.setTextCursor(cursor);
        view.setSelection(at, at);
    }
    // Anchor first, then caret: Shift+Left from 3 in "abcd" gives "3,2" and plain Left gives
    // "2,2", so a lost or reversed selection shows up as a different string.
    QString qtState() const {
        const QTextCursor c = qt.textCursor();
        return QStringLiteral("%1,%2").arg(c.anchor()).arg(c.position());
    }
    QString viewState() const {
        return QStringLiteral("%1,%2").arg(view.anchor()).arg(view.position());
    }
    QPlainTextEdit qt;
    TextView view;
};

}  // namespace

// Both tests collect their mismatches for a whole row and fail once at the end, so a single run
// lists all the offsets and keys that disagree.
class TextViewAgainstQtTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysAndWords_data();
    void keysAndWords();
    void doubleClickWordUnderThePointer_data();
    void doubleClickWordUnderThePointer();
};

void TextViewAgainstQtTest::keysAndWords_data() {
    QTest::addColumn<QString>("text");
    // Keys whose answers differ from Qt's on purpose ("Double-click" for the word at an
    // offset); the row's name says why.
    QTest::addColumn<QStringList>("differs");
    const QStringList none;
    // The six key names must be spelled as in the tables above; "Double-click" is in neither table
    // and is looked up by its own check. A row with this list still compares plain and Shift
    // arrows, Home, End, Backspace and Delete.
    const QStringList wordKeys{
        QStringLiteral("Ctrl+Left"),       QStringLiteral("Ctrl+Right"),
        QStringLiteral("Ctrl+Shift+Left"), QStringLiteral("Ctrl+Shift+Right"),
        QStringLiteral("Ctrl+Backspace"),  QStringLiteral("Ctrl+Delete"),
        QStringLiteral("Double-click")};
    const QStringList backspace{QStringLiteral("Backspace")};

    QTest::newRow("latin with punctuation")
        << QStringLiteral("hello world, foo.bar x..y  z") << none;
    QTest::newRow("precomposed marks") << QString::fromUtf8("été café noël") << none;
    // From offset 2 the cluster before the caret is two units, the letter and its mark, and the
    // view removes both.
    QTest::newRow("decomposed marks; Backspace removes the whole cluster")
        << QString::fromUtf8("e\u0301te\u0301 cafe\u0301 word here") << backspace;
    QTest::newRow("arabic with digits and latin")
        << QString::fromUtf8("مرحبا بالعالم abc 123 نهاية") << none;
    QTest::newRow("hebrew with digits and latin")
        << QString::fromUtf8("שלום עולם abc 123 סוף") << none;
    QTest::newRow("hebrew with points; Backspace removes the whole cluster")
        << QString::fromUtf8("שָׁלוֹם עוֹלָם") << backspace;
    QTest::newRow("devanagari; Backspace removes the whole cluster")
        << QString::fromUtf8("नमस्ते दुनिया") << backspace;
    QTest::newRow("thai; words from the dictionary rules, Backspace the whole cluster")
        << QString::fromUtf8("สวัสดีครับ โลก") << wordKeys + backspace;
    QTest::newRow("cjk with punctuation; Latin is a word apart from the ideographs")
        << QString::fromUtf8("你好，世界。abc") << wordKeys;
    // Just Backspace is left out, so the word keys and the double-click word must still agree with
    // Qt around these sequences.
    QTest::newRow("emoji zwj, flags, skin tones, keycaps; Backspace the whole cluster")
        << QString::fromUtf8("a 👨‍👩‍👧 b 🇩🇪🇫🇷 👍🏽 1️⃣ end")
        << backspace;
    QTest::newRow("an emoji between letters is a word apart from them")
        << QString::fromUtf8("ab😀cd 😀x ef") << wordKeys;
    QTest::newRow("a decimal number is one word") << QStringLiteral("pi 3.14 or 2,5 x") << wordKeys;
    QTest::newRow("devanagari; the danda is a stop of its own, Backspace the whole cluster")
        << QString::fromUtf8("नमस्ते। दुनिया॥ अंत") << wordKeys + backspace;
    QTest::newRow("soft hyphen") << QString::fromUtf8("extra\u00ADordinary ok") << none;
    QTest::newRow("tabs") << QStringLiteral("a\tb\t\tc d") << none;
    QTest::newRow("controls; a control character, shown as a mark, is a word of its own")
        << QStringLiteral("a\u0001b c\u0007d") << wordKeys;
    // The empty line at offset 9 and the indented one at 10 check that Home, End and the word keys
    // treat line edges as Qt does.
    QTest::newRow("several lines") << QStringLiteral("ab\ncd ef\n\n  gh") << none;
}

void TextViewAgainstQtTest::keysAndWords() {
    QFETCH(QString, text);
    QFETCH(QStringList, differs);
    Pair pair(text);
    QStringList mismatches;
    const QList<int> boundaries = graphemeBoundaries(text);
    // The offsets come from the row's own text, not from what a deletion left. They include both
    // ends, so Backspace at 0 and Delete at the end are tried too, where there is nothing to
    // remove.
    for (int at : boundaries) {
        for (const Key& key : kMoves) {
            // A listed key is skipped outright; nothing here checks that it really differs from
            // Qt.
            if (differs.contains(QLatin1String(key.name))) {
                continue;
            }
            pair.reset(text, at);
            QTest::keyClick(&pair.qt, key.key, key.modifiers);
            QTest::keyClick(&pair.view, key.key, key.modifiers);
            if (pair.qtState() != pair.viewState()) {
                mismatches << QStringLiteral("%1 from %2: Qt %3, view %4")
                                  .arg(QLatin1String(key.name))
                                  .arg(at)
                                  .arg(pair.qtState(), pair.viewState());
            }
        }
        for (const Key& key : kDeletions) {
            if (differs.contains(QLatin1String(key.name))) {
                continue;
            }
            pair.reset(text, at);
            QTest::keyClick(&pair.qt, key.key, key.modifiers);
            QTest::keyClick(&pair.view, key.key, key.modifiers);
            // Text and caret go into one string: Backspace from 1 in "ab" gives "b|0,0". Text
            // alone would miss a caret left in the wrong place.
            const QString qtResult = pair.qt.toPlainText() + u'|' + pair.qtState();
            const QString viewResult = pair.view.text().toString() + u'|' + pair.viewState();
            if (qtResult != viewResult) {
                mismatches << QStringLiteral("%1 from %2: Qt %3, view %4")
                                  .arg(QLatin1String(key.name))
                                  .arg(at)
                                  .arg(qtResult, viewResult);
            }
        }
        if (!differs.contains(QStringLiteral("Double-click"))) {
            // What Qt's editor selects for a double-click that puts its caret here.
            pair.reset(text, at);
            // The selection is made on a copy of the cursor, so the editor itself does not change.
            QTextCursor word = pair.qt.textCursor();
            word.select(QTextCursor::WordUnderCursor);
            const textview::boundaries::Range mine =
                textview::boundaries::wordAt(pair.view.text(), at);
            // Where there is no word the two ranges are empty, and they still have to be empty at
            // the same offset.
            if (word.selectionStart() != mine.start || word.selectionEnd() != mine.end) {
                mismatches << QStringLiteral("word at %1: Qt %2-%3, view %4-%5")
                                  .arg(at)
                                  .arg(word.selectionStart())
                                  .arg(word.selectionEnd())
                                  .arg(mine.start)
                                  .arg(mine.end);
            }
        }
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
}

// These rows are single lines of left-to-right text with one unit to a character. The test relies
// on that when it takes the carets at i and i + 1 as a character's two sides.
void TextViewAgainstQtTest::doubleClickWordUnderThePointer_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("words") << QStringLiteral("hello world");
    QTest::newRow("punctuation between words") << QStringLiteral("foo.bar x, y");
    QTest::newRow("two spaces") << QStringLiteral("a  b");
    QTest::newRow("soft hyphen") << QString::fromUtf8("extra\u00ADordinary ok");
}

// A real double-click on the left and the right half of every character, in both editors,
// on text whose characters each have an advance of their own.
void TextViewAgainstQtTest::doubleClickWordUnderThePointer() {
    QFETCH(QString, text);
    QStringList mismatches;
    for (int i = 0; i < text.size(); ++i) {
        // The halves matter because the caret offset nearest the pointer is i on the left and i +
        // 1 on the right. A character 10 pixels wide at x = 40 is clicked at 42 and at 47.
        for (double part : {0.25, 0.75}) {
            // A fresh pair for each, so no click counts towards a triple click.
            Pair pair(text);
            QTextCursor cursor = pair.qt.textCursor();
            cursor.setPosition(i);
            // cursorRect() measures for the cursor it is given, so the editor's own caret need not
            // move. At the last character i + 1 is the text's end, still a valid position.
            const QRect qtLeft = pair.qt.cursorRect(cursor);
            cursor.setPosition(i + 1);
            const QRect qtRight = pair.qt.cursorRect(cursor);
            // The view's point comes from its own rectangle, so the two layouts need not put the
            // character at the same x.
            const QRectF mine = pair.view.characterRect(i);
            const QPoint qtAt(qtLeft.x() + int((qtRight.x() - qtLeft.x()) * part),
                              qtLeft.center().y());
            const QPoint viewAt(int(mine.left() + mine.width() * part), int(mine.center().y()));
            // The viewport is the target because a scroll area receives its mouse events there;
            // the keys in the other test go to the editor itself.
            QTest::mouseDClick(pair.qt.viewport(), Qt::LeftButton, {}, qtAt);
            QTest::mouseDClick(pair.view.viewport(), Qt::LeftButton, {}, viewAt);
            if (pair.qtState() != pair.viewState()) {
                mismatches << QStringLiteral("character %1 at %2: Qt %3, view %4")
                                  .arg(i)
                                  .arg(part)
                                  .arg(pair.qtState(), pair.viewState());
            }
        }
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
}

// Widgets need an application object, which this macro creates before the tests run.
QTEST_MAIN(TextViewAgainstQtTest)
#include "tst_textview_against_qt.moc"
