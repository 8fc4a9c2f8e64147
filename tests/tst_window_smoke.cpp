// SPDX-License-Identifier: GPL-3.0-or-later
// Runs against a real display server, X11 (Xvfb) or a Wayland compositor (weston):
// windows are mapped, activated and typed into the way a user's would be.
// A Wayland client can neither place nor activate its own windows: there the test waits
// for the compositor to activate them and leaves the placement to it.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/MenuItem.h"
#include "framework/Window.h"
#include "search/btn_bar.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/FieldUser.h"
#include "support/SheetDriver.h"

namespace {

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The icon a window manager reads for the X11 window, as xprop prints it.
QString netWmIcon(QWidget* window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                          QStringLiteral("_NET_WM_ICON")});
    if (!xprop.waitForFinished(10000)) {
        return QStringLiteral("xprop did not finish");
    }
    return QString::fromLocal8Bit(xprop.readAllStandardOutput() + xprop.readAllStandardError());
}

}  // namespace

class WindowSmokeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newTypeCloseQuit();
    void everyDocumentWindowShowsTheSameMenus();
    void windowsShowQolmsIcon_data();
    void windowsShowQolmsIcon();
};

void WindowSmokeTest::newTypeCloseQuit() {
    AppFixture fixture;
    appl_qolm& app = fixture.app();
    app.windowVisibilityChanged();  // as at launch
    framework::Window* menuWindow = app.menuBarWindow();
    QVERIFY(menuWindow);
    QTRY_VERIFY(menuWindow->isVisible());
    QCOMPARE(menuWindow->windowTitle(), QStringLiteral("qolm"));
    QVERIFY(QTest::qWaitForWindowExposed(menuWindow));
    // Needed on a bare X server; under Wayland it does nothing and the compositor decides.
    menuWindow->activateWindow();
    QTRY_VERIFY(menuWindow->isActiveWindow());

    QTest::keyClick(menuWindow, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(app.windows().size(), std::size_t(1));
    wind_main* window = app.windows().front().get();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(window->isActive());
    QTRY_VERIFY(!menuWindow->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Untitled"));
    QCOMPARE(window->contentArea()->size(), QSize(560, 420));

    QWidget* edit = FieldUser::keyTarget(window->efld_main());
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(edit, QStringLiteral("Hello, world"));
    QCOMPARE(window->efld_main()->text(), QStringLiteral("Hello, world"));
    QVERIFY(window->efld_main()->hasChanged());

    // Ctrl+F shows the Search and Replace sheet over its window; Return finds "world",
    // starting again at the top since the caret is at the end.
    const bool shown = SheetDriver::drive(
        window, [&] { QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier); },
        [&](wind_edocSrch& sheet) {
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QCOMPARE(sheet.windowHandle()->transientParent(), window->windowHandle());
            if (!onWayland()) {
                // Within a window manager's border of the spot asked for.
                const QRect owner = window->geometry();
                QTRY_VERIFY(qAbs(sheet.frameGeometry().center().x() - owner.center().x()) <= 10);
                QTRY_VERIFY(qAbs(sheet.frameGeometry().top() - owner.top()) <= 10);
            }
            QTRY_VERIFY(sheet.isActiveWindow());
            QWidget* find = FieldUser::keyTarget(sheet.field(0));
            QTRY_COMPARE(QApplication::focusWidget(), find);
            QTest::keyClicks(find, QStringLiteral("WORLD"));
            QTRY_VERIFY(sheet.button(0)->isEnabled());
            QTest::keyClick(find, Qt::Key_Return);
        });
    QVERIFY(shown);
    QCOMPARE(window->efld_main()->selectionStart(), 7);
    QCOMPARE(window->efld_main()->selectionLength(), 5);
    QTRY_VERIFY(window->isActive());
    QTRY_VERIFY(edit->hasFocus());

    // Ctrl+W asks first; Cancel keeps the window and its text.
    fixture.dialogs.messageAnswers = {framework::MessageAnswer::Cancel};
    QTest::keyClick(edit, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(fixture.dialogs.count(ScriptedDialogs::Asked::Kind::Message), 1);
    QVERIFY(window->isVisible());

    // Discard closes it, and the menu bar gets its own window back.
    fixture.dialogs.messageAnswers = {framework::MessageAnswer::Action};
    QTest::keyClick(edit, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(app.windows().empty());
    QTRY_VERIFY(menuWindow->isVisible());

    QVERIFY(QTest::qWaitForWindowExposed(menuWindow));
    menuWindow->activateWindow();
    QTRY_VERIFY(menuWindow->isActiveWindow());
    QTest::keyClick(menuWindow, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(app.isQuitting());
}

void WindowSmokeTest::everyDocumentWindowShowsTheSameMenus() {
    AppFixture fixture;
    wind_main* a = fixture.newWindow();
    wind_main* b = fixture.newWindow();
    const QList<QMenuBar*> barsA = a->findChildren<QMenuBar*>();
    const QList<QMenuBar*> barsB = b->findChildren<QMenuBar*>();
    QCOMPARE(barsA.size(), 1);
    QCOMPARE(barsB.size(), 1);
    // One set of menus, under titles of each bar's own.
    auto menusOf = [](const QMenuBar* bar) {
        QList<QMenu*> menus;
        for (const QAction* title : bar->actions()) {
            menus.append(title->menu());
        }
        return menus;
    };
    QCOMPARE(menusOf(barsA.first()), menusOf(barsB.first()));
    QCOMPARE(barsA.first()->actions().size(), 3);
    QVERIFY(!menusOf(barsA.first()).contains(nullptr));
}

void WindowSmokeTest::windowsShowQolmsIcon_data() {
    QTest::addColumn<bool>("document");
    QTest::newRow("menu-bar window") << false;
    QTest::newRow("document window") << true;
}

void WindowSmokeTest::windowsShowQolmsIcon() {
    QFETCH(bool, document);
    AppFixture fixture;
    fixture.app().windowVisibilityChanged();
    QWidget* window = document ? static_cast<QWidget*>(fixture.newWindow())
                               : static_cast<QWidget*>(fixture.app().menuBarWindow());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // No theme here has a qolm icon, so the one built in is drawn.
    const QImage shown = window->windowHandle()->icon().pixmap(QSize(32, 32)).toImage();
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, QIcon(QStringLiteral(":/icons/qolm.svg")).pixmap(QSize(32, 32)).toImage());
    if (!onWayland()) {
        QTRY_VERIFY2(netWmIcon(window).contains(QLatin1String("Icon (32 x 32)")),
                     qPrintable(netWmIcon(window).left(200)));
    }
}

QTEST_MAIN(WindowSmokeTest)
#include "tst_window_smoke.moc"
