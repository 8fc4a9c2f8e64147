// The keyboard and the mouse on real windows (Xvfb under a window manager): keys go where
// the focus is, as the user's would, so the tests hold whatever widget shows the text.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/Control.h"
#include "framework/MenuItem.h"
#include "support/AppFixture.h"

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

QTEST_MAIN(WindowKeyboardTest)
#include "tst_window_keyboard.moc"
