// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard and the mouse on real windows (Xvfb under a window manager): keys go where
// the focus is, as the user's would, so the tests hold whatever widget shows the text.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "core/rbc_edocCore.h"
#include "files/rbc_edocIO.h"
#include "framework/Control.h"
#include "framework/MenuItem.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/CoreHost.h"
#include "support/SheetDriver.h"

namespace {

// Item numbers taken by mi_file(). They fit the File menu counted from 0 with its separators left
// out: New... is 0, Open... is 1 and Page Setup... is 6.
enum FileItem { Open = 1, SetUpPage = 6 };

// Looks up the focus widget at the moment of the call and sends the key events to it inside the
// process, so a window must have the focus first. It bypasses the X server and its layout;
// pressOnServer() is the way through those.
void type(const QString& text) {
    QTest::keyClicks(QApplication::focusWidget(), text);
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Keys pressed on the X server itself, through its keyboard layout, as a user's are.
bool setLayout(const QString& layout) {
    // The layout belongs to the X server, so it outlives the test that sets it. execute() waits
    // for the tool and gives a negative number when it cannot start, so a missing setxkbmap comes
    // back as false.
    return QProcess::execute(QStringLiteral("setxkbmap"), {layout}) == 0;
}

// The server hands the key to whatever window has its focus. True means that xdotool ended well,
// not that the application has handled the key, so callers must wait for the effect.
bool pressOnServer(const QString& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

}  // namespace

// Each test builds its own AppFixture, so no window or text carries over between rows. What does
// outlast a test lives on the X server: the keyboard layout and the primary selection.
class WindowKeyboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyboardComesBackAfterAMenu_data();
    void keyboardComesBackAfterAMenu();
    void menusFollowTheFieldWhileTheBarHasTheKeyboard();
    void altKeysOnRealLayouts_data();
    void altKeysOnRealLayouts();
    void altKeysInTheSheet_data();
    void altKeysInTheSheet();
    void editMenuOpenedFromTheSheetActsOnItsField();
    void tabIsNotText_data();
    void tabIsNotText();
    void insertingFromOutsideCanBeUndone_data();
    void insertingFromOutsideCanBeUndone();
};

// The number is the position of the title in the menu bar's actions().
void WindowKeyboardTest::keyboardComesBackAfterAMenu_data() {
    QTest::addColumn<int>("menu");
    QTest::newRow("File") << 0;
    QTest::newRow("Edit") << 1;
    QTest::newRow("Search") << 2;
}

// Opens a menu with the mouse, closes it with Escape, then types without clicking into the field.
// The "c" joins "ab" only if the focus came back by itself.
void WindowKeyboardTest::keyboardComesBackAfterAMenu() {
    QFETCH(int, menu);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    type(QStringLiteral("ab"));
    auto* bar = window->findChild<QMenuBar*>();
    QVERIFY(bar);
    QAction* title = bar->actions().at(menu);
    // The titles are not widgets of their own, so the click goes to the bar, at the middle of the
    // title's rectangle in the bar's coordinates.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());

    // The focus may sit on a widget inside the control, so the control containing it is compared.
    // This is retried because the focus may return a little after the popup has gone.
    QTRY_COMPARE(framework::Control::containing(QApplication::focusWidget()), window->efld_main());
    type(QStringLiteral("c"));
    QCOMPARE(window->efld_main()->text(), QStringLiteral("abc"));
    press(Qt::Key_A, Qt::ControlModifier);  // Select All, an Edit shortcut
    // All three letters of "abc" are selected, which shows that the shortcut reached this field.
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
    // Whether Alt moves the focus to the bar is up to the widget style. Without that move the
    // state under test does not arise, so the test is skipped instead of failed.
    if (!bar->hasFocus()) {
        QSKIP("this style has no keyboard navigation of the menu bar");
    }
    fixture.prepare();
    QVERIFY(mi_file(Open)->isEnabled());
    QVERIFY(mi_srch(0)->isEnabled());  // Find...
}

// "layout" goes to setxkbmap and "keys" to xdotool; "typed" is what must follow the "ab" already
// in the field. AltGr+Q on the German layout has to end as "ab@" with no menu open.
void WindowKeyboardTest::altKeysOnRealLayouts_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("menu");  // the menu it opens, -1 for none
    QTest::newRow("Alt+F opens File") << "us"
                                      << "alt+f"
                                      << "" << 0;
    QTest::newRow("Alt+E opens Edit") << "us"
                                      << "alt+e"
                                      << "" << 1;
    QTest::newRow("Alt+S types nothing: Search has no mnemonic") << "us"
                                                                 << "alt+s"
                                                                 << "" << -1;
    QTest::newRow("Alt+F opens File on a German layout") << "de"
                                                         << "alt+f"
                                                         << "" << 0;
    // ISO_Level3_Shift is the X name for what AltGr does: it picks the third character of a key.
    // Such a press is text, not Alt with a mnemonic.
    QTest::newRow("German AltGr+Q types @") << "de"
                                            << "ISO_Level3_Shift+q"
                                            << "@" << -1;
    QTest::newRow("Polish AltGr+A types a with ogonek")
        << "pl"
        << "ISO_Level3_Shift+a" << QString::fromUtf8("ą") << -1;
    // E is also the mnemonic of Edit, so this row fails if AltGr is taken for Alt.
    QTest::newRow("French AltGr+E types the euro sign")
        << "fr"
        << "ISO_Level3_Shift+e" << QString::fromUtf8("€") << -1;
}

void WindowKeyboardTest::altKeysOnRealLayouts() {
    QFETCH(QString, layout);
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(int, menu);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    QVERIFY(setLayout(layout));
    // Runs on every way out, including the early return of a failed QVERIFY, so that later tests
    // do not inherit a foreign layout.
    auto restore = qScopeGuard([] { setLayout(QStringLiteral("us")); });
    type(QStringLiteral("ab"));
    auto* bar = window->findChild<QMenuBar*>();
    QVERIFY(bar);
    // The application takes the new layout from the server's notice, which may come after
    // the key, and a key pressed while it does may be lost: press until something happens.
    // Under the old layout AltGr is its right Alt, which types nothing.
    auto happened = [&] {
        // Either effect ends the pressing: a menu is up, or the text is no longer the starting
        // "ab".
        return QApplication::activePopupWidget() || window->efld_main()->text() != u"ab";
    };
    // At most 20 presses, each followed by up to 10 waits of 25 ms, about 5 seconds in all. A row
    // that expects nothing goes through all of it. Checking before each press keeps a second key
    // from following one that worked.
    for (int attempt = 0; attempt < 20 && !happened(); ++attempt) {
        QVERIFY(pressOnServer(keys));
        for (int i = 0; i < 10 && !happened(); ++i) {
            QTest::qWait(25);
        }
    }
    if (menu >= 0) {
        QTRY_VERIFY(QApplication::activePopupWidget());
        // Any popup would satisfy the wait above; this makes sure it is the menu of the expected
        // title.
        QCOMPARE(QApplication::activePopupWidget(), bar->actions().at(menu)->menu());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    } else {
        QVERIFY(!QApplication::activePopupWidget());
    }
    // Leaves time for a late key to arrive. A second "@" would make "ab@@" and fail the
    // comparison.
    QTest::qWait(100);
    QCOMPARE(window->efld_main()->text(), QStringLiteral("ab") + typed);
}

void WindowKeyboardTest::altKeysInTheSheet_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("menu");  // the menu it opens, -1 for none
    QTest::newRow("Alt+F opens File") << "alt+f"
                                      << "" << 0;
    QTest::newRow("Alt+E opens Edit") << "alt+e"
                                      << "" << 1;
    QTest::newRow("Alt+S types nothing: Search has no mnemonic") << "alt+s"
                                                                 << "" << -1;
    // Shows that server keys do reach the sheet's field; otherwise the row that types nothing
    // would pass even if no key arrived.
    QTest::newRow("a plain letter is typed") << "s"
                                             << "s" << -1;
}

// The sheet blocks its window, and with it the window's bar, while it is up: its keys open
// the same menus, for its own fields.
void WindowKeyboardTest::altKeysInTheSheet() {
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(int, menu);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    auto* bar = window->findChild<QMenuBar*>();
    QVERIFY(bar);
    // A failed check inside the callback leaves just the callback, so the results are carried out
    // in these variables and compared again after the drive.
    QWidget* opened = nullptr;
    QString fieldText;
    const bool shown = SheetDriver::drive(
        window, [&] { window->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            // The X server sends keys to the active window, so pressing before the sheet is active
            // could send them elsewhere.
            QTRY_VERIFY(sheet.isActiveWindow());
            sheet.field(0)->setText(QStringLiteral("ab"));
            QVERIFY(pressOnServer(keys));
            if (menu >= 0) {
                QTRY_VERIFY(QApplication::activePopupWidget());
                opened = QApplication::activePopupWidget();
                QTest::keyClick(opened, Qt::Key_Escape);
                QTRY_VERIFY(!QApplication::activePopupWidget());
            } else {
                // With no menu expected there is no event to wait for; the pause gives an unwanted
                // one time to appear.
                QTest::qWait(200);
            }
            QTRY_COMPARE(sheet.field(0)->text(), QStringLiteral("ab") + typed);
            fieldText = sheet.field(0)->text();
            sheet.signal(Command::cancel);
        });
    QVERIFY(shown);
    QCOMPARE(fieldText, QStringLiteral("ab") + typed);
    // The sheet must open the very QMenu object that hangs on the window's bar, not a copy; with
    // -1 no popup may have been recorded.
    QCOMPARE(opened, menu >= 0 ? bar->actions().at(menu)->menu() : nullptr);
}

// Both fields hold text, "document" in the window and "ab" in the sheet, so the selection lengths
// tell which one Select All acted on: 2 in the sheet and 0 in the window.
void WindowKeyboardTest::editMenuOpenedFromTheSheetActsOnItsField() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    window->efld_main()->setText(QStringLiteral("document"));
    QString selected;
    const bool shown = SheetDriver::drive(
        window, [&] { window->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QTRY_VERIFY(sheet.isActiveWindow());
            sheet.field(0)->setText(QStringLiteral("ab"));
            // Starts with nothing selected, so the length of 2 below can come only from the menu
            // command.
            sheet.field(0)->setSelection(0, 0);
            QVERIFY(pressOnServer(QStringLiteral("alt+e")));
            QTRY_VERIFY(QApplication::activePopupWidget());
            // With the menu open, the bare letter picks the item by its mnemonic, no Ctrl needed.
            QVERIFY(pressOnServer(QStringLiteral("a")));  // Select &All
            QTRY_VERIFY(!QApplication::activePopupWidget());
            QTRY_COMPARE(sheet.field(0)->selectionLength(), 2);
            selected = sheet.field(0)->selectedText();
            sheet.signal(Command::cancel);
        });
    QVERIFY(shown);
    QCOMPARE(selected, QStringLiteral("ab"));
    QCOMPARE(window->efld_main()->selectionLength(), 0);
}

void WindowKeyboardTest::tabIsNotText_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier);
    // Qt reports Shift+Tab as Key_Backtab with Shift held, not as Key_Tab.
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
    // Clears the changed mark, so that a mark found after the key press must come from the key.
    editor->signal(Command::changed, false);
    QVERIFY(!editor->hasChanged());
    // Puts the caret between the two letters, where an inserted tab would split them.
    editor->setSelection(1, 0);
    press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(editor->text(), QStringLiteral("ab"));
    QVERIFY(!editor->hasChanged());
    QCOMPARE(framework::Control::focused(), editor);  // the only control that takes the keyboard
}

// Crosses every field that CoreHost offers with both ways in, giving two rows per field.
void WindowKeyboardTest::insertingFromOutsideCanBeUndone_data() {
    QTest::addColumn<CoreHost::Field>("field");
    QTest::addColumn<bool>("drop");
    for (const CoreHost::Field& field : CoreHost::fields()) {
        QTest::addRow("%s: middle-click paste of the primary selection", qPrintable(field.name()))
            << field << false;
        QTest::addRow("%s: drop", qPrintable(field.name())) << field << true;
    }
}

// Types "ab", brings in "Z" by drop or middle click, then undoes once. Only the "Z" may go: the
// insertion must be an undo step of its own, not merged with the typing before it.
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
    // Mouse and drop events carry positions in the receiving widget's own coordinates.
    const QPoint at = target->mapFrom(core, core->rect().center());
    if (drop) {
        QMimeData mime;
        mime.setText(QStringLiteral("Z"));
        // No real drag runs, so its events are sent by hand in the order a drag gives them: enter,
        // move, drop. They hold a pointer to the mime data, which must outlive all three.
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
        // The primary selection is separate from the Ctrl+C clipboard and is what a middle click
        // pastes.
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
