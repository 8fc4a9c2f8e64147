// SPDX-License-Identifier: GPL-3.0-or-later
// The text view in a real X11 window: the primary selection goes through the X server.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include "store/TextBuilder.h"
#include "textview/SelectionMimeData.h"
#include "textview/TextView.h"

using textview::TextView;

// Sends synthesized mouse and key events to a shown, focused TextView and reads the outcome back
// through QClipboard's Selection mode. Each test builds its own view and hands it to show() before
// sending input, but the primary selection is shared state that outlives a view. initTestCase()
// runs first, and its skip covers every test in the class.
class WindowTextViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void selectingSetsThePrimarySelection();
    void middleClickPastesAfterAskingTheOwner();
    void selectAllOnALargeTextBuildsNothing();

private:
    void show(TextView& view, const QString& text);
};

void WindowTextViewTest::initTestCase() {
    if (!QGuiApplication::clipboard()->supportsSelection()) {
        QSKIP("this display has no primary selection");
    }
}

void WindowTextViewTest::show(TextView& view, const QString& text) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(11);
    view.setFont(font);
    view.resize(400, 300);
    view.setText(store::Text::fromString(text));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // hasFocus() turns true only once the window is active, which the window system grants
    // asynchronously, hence the request followed by a retrying check.
    view.activateWindow();
    view.setFocus();
    QTRY_VERIFY(view.hasFocus());
}

void WindowTextViewTest::selectingSetsThePrimarySelection() {
    TextView view;
    show(view, QStringLiteral("hello wide world"));
    // Index 8 is the "d" of "wide" (indexes 6 to 9), so the double click lands inside the word.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                       view.characterRect(8).center().toPoint());
    QCOMPARE(view.selectedText(), QStringLiteral("wide"));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("wide"));
    // Keys extend it too.
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection),
                 QStringLiteral("wide "));
}

void WindowTextViewTest::middleClickPastesAfterAskingTheOwner() {
    TextView view;
    show(view, QStringLiteral("one two"));
    view.setSelection(0, 3);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);  // a user's selection: "one "
    QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("one "));
    QStringList seen;
    // Recording the text inside the hook proves the order: it must still read "one two", so the
    // hook runs before the paste changes anything.
    view.setUserChangeHook([&](TextView::UserChange change) {
        if (change == TextView::UserChange::Paste) {
            seen << view.text().toString();
        }
        return true;
    });
    // Index 6 is the last "o"; 20 pixels to its right lies beyond the text, so the click means
    // position 7. Pasting the four characters of "one " there leaves the caret at 7 + 4 = 11.
    const QPoint end = view.characterRect(6).center().toPoint() + QPoint(20, 0);
    QTest::mouseClick(view.viewport(), Qt::MiddleButton, {}, end);
    QCOMPARE(seen, QStringList{QStringLiteral("one two")});
    QCOMPARE(view.text().toString(), QStringLiteral("one twoone "));
    QCOMPARE(view.position(), 11);
}

void WindowTextViewTest::selectAllOnALargeTextBuildsNothing() {
    TextView view;
    show(view, QString());
    store::TextBuilder builder;
    const QByteArray line(1000, 'x');
    // 20000 lines of 1000 characters plus a newline come to 20,020,000 characters.
    for (int i = 0; i < 20000; ++i) {
        builder.appendLatin1(line.constData(), line.size());
        builder.appendLatin1("\n", 1);
    }
    view.setText(builder.finish());
    view.selectAll();
    // What the clipboard holds is the lazy kind: the text is built only when it is asked for.
    const QMimeData* held = QGuiApplication::clipboard()->mimeData(QClipboard::Selection);
    QVERIFY(qobject_cast<const textview::SelectionMimeData*>(held));
}

QTEST_MAIN(WindowTextViewTest)
#include "tst_window_textview.moc"
