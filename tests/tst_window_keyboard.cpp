// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard and the mouse on real windows (Xvfb under a window manager): keys go where
// the focus is, as the user's would, so the tests hold whatever widget shows the text.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "core/rbc_edocCore.h"
#include "files/rbc_edocIO.h"
#include "framework/Control.h"
#include "framework/MenuItem.h"
#include "support/AppFixture.h"
#include "support/CoreHost.h"

namespace {

enum FileItem { Open = 1, SetUpPage = 6 };

void type(const QString& text) {
    QTest::keyClicks(QApplication::focusWidget(), text);
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

}  // namespace

class WindowKeyboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyboardComesBackAfterAMenu_data();
    void keyboardComesBackAfterAMenu();
    void menusFollowTheFieldWhileTheBarHasTheKeyboard();
    void tabIsNotText_data();
    void tabIsNotText();
    void insertingFromOutsideCanBeUndone_data();
    void insertingFromOutsideCanBeUndone();
};

void WindowKeyboardTest::keyboardComesBackAfterAMenu_data() {
    QTest::addColumn<int>("menu");
    QTest::newRow("File") << 0;
    QTest::newRow("Edit") << 1;
    QTest::newRow("Search") << 2;
}

void WindowKeyboardTest::keyboardComesBackAfterAMenu() {
    QFETCH(int, menu);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    type(QStringLiteral("ab"));
    auto* bar = window->findChild<QMenuBar*>();
    QVERIFY(bar);
    QAction* title = bar->actions().at(menu);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());

    QTRY_COMPARE(framework::Control::containing(QApplication::focusWidget()), window->efld_main());
    type(QStringLiteral("c"));
    QCOMPARE(window->efld_main()->text(), QStringLiteral("abc"));
    press(Qt::Key_A, Qt::ControlModifier);  // Select All, an Edit shortcut
    QCOMPARE(window->efld_main()->selectionLength(), 3);
    fixture.prepare();
    QVERIFY(mi_file(Open)->isEnabled());
    QVERIFY(mi_file(SetUpPage)->isEnabled());
}

void WindowKeyboardTest::menusFollowTheFieldWhileTheBarHasTheKeyboard() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    type(QStringLiteral("ab"));
    auto* bar = window->findChild<QMenuBar*>();
    QVERIFY(bar);
    // Alt alone puts the bar in keyboard mode; a menu opened from there is prepared for the
    // field that had the keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Alt);
    if (!bar->hasFocus()) {
        QSKIP("this style has no keyboard navigation of the menu bar");
    }
    fixture.prepare();
    QVERIFY(mi_file(Open)->isEnabled());
    QVERIFY(mi_srch(0)->isEnabled());  // Find...
}

void WindowKeyboardTest::tabIsNotText_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier);
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier);
}

void WindowKeyboardTest::tabIsNotText() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    rbc_edocIO* editor = window->efld_main();
    editor->setText(QStringLiteral("ab"));
    editor->signal(Command::changed, false);
    QVERIFY(!editor->hasChanged());
    editor->setSelection(1, 0);
    press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(editor->text(), QStringLiteral("ab"));
    QVERIFY(!editor->hasChanged());
    QCOMPARE(framework::Control::focused(), editor);  // the only control that takes the keyboard
}

void WindowKeyboardTest::insertingFromOutsideCanBeUndone_data() {
    QTest::addColumn<CoreHost::Field>("field");
    QTest::addColumn<bool>("drop");
    for (const CoreHost::Field& field : CoreHost::fields()) {
        QTest::addRow("%s: middle-click paste of the primary selection", qPrintable(field.name()))
            << field << false;
        QTest::addRow("%s: drop", qPrintable(field.name())) << field << true;
    }
}

void WindowKeyboardTest::insertingFromOutsideCanBeUndone() {
    QFETCH(CoreHost::Field, field);
    QFETCH(bool, drop);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    host.type(QStringLiteral("ab"));
    // Where the user points: whatever widget of the field is under its middle.
    QWidget* target = core->childAt(core->rect().center());
    QVERIFY(target);
    const QPoint at = target->mapFrom(core, core->rect().center());
    if (drop) {
        QMimeData mime;
        mime.setText(QStringLiteral("Z"));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
    } else {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection()) {
            QSKIP("no primary selection on this platform");
        }
        clipboard->setText(QStringLiteral("Z"), QClipboard::Selection);
        QTest::mouseClick(target, Qt::MiddleButton, Qt::NoModifier, at);
    }
    QTRY_COMPARE(core->text(), QStringLiteral("abZ"));
    QVERIFY(core->hasChanged());
    core->signal(Command::undo);
    QCOMPARE(core->text(), QStringLiteral("ab"));
}

QTEST_MAIN(WindowKeyboardTest)
#include "tst_window_keyboard.moc"
