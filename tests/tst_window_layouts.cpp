// SPDX-License-Identifier: GPL-3.0-or-later
// Menu shortcuts, mnemonics and AltGr on other countries' keyboard layouts, set with
// setxkbmap and typed as real key presses through the X server (xdotool's XTEST), so the
// events carry the key codes a keyboard's would. In xdotool's notation a number is a key
// code: on the evdev key codes of a PC keyboard 10 is the key of "1", 19 of "0", 21 the
// one right of "0" and its neighbour, 35 the one right of "P". The shortcut rows also run
// as a Wayland client of weston drawing into that X display (tests/wayland-layout-run).
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/MenuBar.h"
#include "framework/MenuItem.h"
#include "framework/Window.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/SheetDriver.h"

namespace {

struct Layout {
    const char* name;
    QStringList setxkbmap;
    // The keys that type "=" and "+" with Ctrl held.
    const char* equal;
    const char* plus;
    // Whether "=" and "+" are one key, as on a US keyboard.
    bool oneKey;
};

const Layout kLayouts[] = {
    {"US", {QStringLiteral("us")}, "ctrl+21", "ctrl+shift+21", true},
    {"UK", {QStringLiteral("gb")}, "ctrl+21", "ctrl+shift+21", true},
    {"German", {QStringLiteral("de")}, "ctrl+shift+19", "ctrl+35", false},
    {"French", {QStringLiteral("fr")}, "ctrl+21", "ctrl+shift+21", true},
    {"Swiss", {QStringLiteral("ch")}, "ctrl+shift+19", "ctrl+shift+10", false},
    {"Dvorak",
     {QStringLiteral("us"), QStringLiteral("-variant"), QStringLiteral("dvorak")},
     "ctrl+35",
     "ctrl+shift+35",
     true},
};

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    const QByteArray display = qgetenv("QOLM_X_DISPLAY");
    if (!display.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(display));
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Under weston (tests/wayland-layout-run): the layout it was started with.
QStringList waylandLayout() {
    return {QString::fromLocal8Bit(qgetenv("QOLM_WAYLAND_LAYOUT"))};
}

bool setLayout(const QStringList& setxkbmap) {
    static QStringList current;
    if (setxkbmap == current) {
        return true;
    }
    current.clear();
    if (!run(QStringLiteral("setxkbmap"), QStringList{QStringLiteral("-layout")} + setxkbmap)) {
        return false;
    }
    // Qt and qolm read the new keymap when the server's notice of it arrives.
    QTest::qWait(100);
    current = setxkbmap;
    return true;
}

bool press(const QString& keys) {
    return run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

// The first keys on a new layout: the application takes the layout from the server's notice,
// which may come after them, and keys pressed while it does may be lost. Pressed again while
// nothing has come of them for half a second.
template <typename Done>
bool pressUntil(const QString& keys, Done done) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!press(keys)) {
            return false;
        }
        for (int wait = 0; wait < 20; ++wait) {
            if (done()) {
                return true;
            }
            QTest::qWait(25);
        }
    }
    return done();
}

QString captionOf(const framework::MenuItem* item) {
    return item ? item->caption().remove(QLatin1Char('&')) : QStringLiteral("(none)");
}

// Notes the item a key press stands for and keeps the press from running it, so that a row
// can press Quit or Print without quitting or printing.
class ItemRecorder : public QObject {
public:
    explicit ItemRecorder(framework::MenuBar* bar) : m_bar(bar) { qApp->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const framework::MenuItem* item = m_bar->itemForKey(static_cast<QKeyEvent*>(event));
        if (!item) {
            return false;
        }
        captions.append(captionOf(item));
        return true;
    }
    QStringList captions;

private:
    framework::MenuBar* m_bar;
};

}  // namespace

class WindowLayoutsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanupTestCase();
    void shownShortcuts_data();
    void shownShortcuts();
    void replaceAndReplaceAllRun_data();
    void replaceAndReplaceAllRun();
    void mnemonics_data();
    void mnemonics();
    void altGrTypes_data();
    void altGrTypes();
    // Last: its rows share one window, which the other tests' applications cannot live with.
    void shortcuts_data();
    void shortcuts();

private:
    std::unique_ptr<AppFixture> m_fixture;
    wind_main* m_window = nullptr;
};

void WindowLayoutsTest::cleanupTestCase() {
    m_fixture.reset();
    setLayout({QStringLiteral("us")});
}

void WindowLayoutsTest::shortcuts_data() {
    QTest::addColumn<QStringList>("setxkbmap");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("caption");
    struct Press {
        const char* keys;  // "=" and "+" stand for the layout's keys for them
        const char* caption;
    };
    static const Press presses[] = {
        {"ctrl+n", "New..."},
        {"ctrl+o", "Open..."},
        {"ctrl+s", "Save"},
        {"ctrl+shift+s", "Save As..."},
        {"ctrl+w", "Close Window"},
        {"ctrl+shift+p", "Page Setup..."},
        {"ctrl+p", "Print..."},
        {"ctrl+q", "Quit"},
        {"ctrl+z", "Undo"},
        {"ctrl+x", "Cut"},
        {"ctrl+c", "Copy"},
        {"ctrl+v", "Paste"},
        {"ctrl+a", "Select All"},
        {"ctrl+shift+a", "Select None"},
        {"ctrl+f", "Find..."},
        {"ctrl+g", "Find Next"},
        {"ctrl+shift+g", "Find Previous"},
        {"=", "Replace"},
        {"+", "Replace All"},
        {"shift+Insert", "Paste"},
    };
    for (const Layout& layout : kLayouts) {
        for (const Press& row : presses) {
            QString keys = QString::fromLatin1(row.keys);
            if (keys == u"=") {
                keys = QString::fromLatin1(layout.equal);
            } else if (keys == u"+") {
                keys = QString::fromLatin1(layout.plus);
            }
            QTest::addRow("%s, %s", layout.name, row.caption)
                << layout.setxkbmap << keys << QString::fromLatin1(row.caption);
        }
    }
}

void WindowLayoutsTest::shortcuts() {
    QFETCH(QStringList, setxkbmap);
    QFETCH(QString, keys);
    QFETCH(QString, caption);
    // Also run as a Wayland client of weston, which keeps the layout it was started with.
    if (onWayland() && setxkbmap != waylandLayout()) {
        QSKIP("the compositor keeps the keyboard layout it was started with");
    }
    // There too: weston passes keys on only once the X server has announced a keyboard.
    QVERIFY(setLayout(setxkbmap));
    if (!m_fixture) {
        m_fixture = std::make_unique<AppFixture>();
        m_window = m_fixture->newWindow();
        if (onWayland()) {
            // weston drops the first key its new window is sent.
            press(QStringLiteral("shift"));
            QTest::qWait(100);
        }
    }
    QVERIFY(m_window);
    QVERIFY(AppFixture::activate(m_window));
    ItemRecorder recorder(m_fixture->app().menuBar());
    QVERIFY(pressUntil(keys, [&] { return !recorder.captions.isEmpty(); }));
    QCOMPARE(recorder.captions, QStringList{caption});
}

void WindowLayoutsTest::shownShortcuts_data() {
    QTest::addColumn<QStringList>("setxkbmap");
    QTest::addColumn<QString>("replaceAll");
    for (const Layout& layout : kLayouts) {
        QTest::newRow(layout.name)
            << layout.setxkbmap
            << (layout.oneKey ? QStringLiteral("Ctrl+Shift+=") : QStringLiteral("Ctrl++"));
    }
}

// Replace All is Ctrl++ where "=" and "+" are different keys, and the menu says so.
void WindowLayoutsTest::shownShortcuts() {
    QFETCH(QStringList, setxkbmap);
    QFETCH(QString, replaceAll);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    QVERIFY(setLayout(setxkbmap));
    QMenu* search = fixture.app().menuBar()->item(menu::searchMenu)->menu();
    search->popup(window->mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(search->isVisible());
    const QString shown = mi_srch(int(SearchItem::ReplaceAll))
                              ->action()
                              ->shortcut()
                              .toString(QKeySequence::PortableText);
    const QString replace = mi_srch(int(SearchItem::Replace))
                                ->action()
                                ->shortcut()
                                .toString(QKeySequence::PortableText);
    search->hide();
    QCOMPARE(shown, replaceAll);
    QCOMPARE(replace, QStringLiteral("Ctrl+="));
}

void WindowLayoutsTest::replaceAndReplaceAllRun_data() {
    QTest::addColumn<QStringList>("setxkbmap");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    for (const Layout& layout : kLayouts) {
        QTest::addRow("%s, Replace", layout.name)
            << layout.setxkbmap << QString::fromLatin1(layout.equal) << QStringLiteral("x ab");
        QTest::addRow("%s, Replace All", layout.name)
            << layout.setxkbmap << QString::fromLatin1(layout.plus) << QStringLiteral("x x");
    }
}

// The whole way, through menu preparation: the selected "ab" is replaced, or every one.
void WindowLayoutsTest::replaceAndReplaceAllRun() {
    QFETCH(QStringList, setxkbmap);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QVERIFY(setLayout(setxkbmap));
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    rbc_edocIO* editor = AppFixture::editor(window);
    editor->signal(Command::setDocument, QStringLiteral("ab ab"));
    const bool shown = SheetDriver::drive(
        window, [&] { editor->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            sheet.field(0)->setText(QStringLiteral("ab"));
            sheet.field(1)->setText(QStringLiteral("x"));
            sheet.btn_bar_Action(0);
        });
    QVERIFY(shown);
    // The window manager may still move the focus while the sheet goes: ask once it has gone.
    QTRY_VERIFY(!SheetDriver::shownWithin(window));
    QTest::qWait(100);
    QVERIFY(AppFixture::activate(window));
    editor->setSelection(0, 2);
    QVERIFY(pressUntil(keys, [&] { return editor->text() != u"ab ab"; }));
    QCOMPARE(editor->text(), text);
}

void WindowLayoutsTest::mnemonics_data() {
    QTest::addColumn<QStringList>("setxkbmap");
    for (const Layout& layout : kLayouts) {
        QTest::newRow(layout.name) << layout.setxkbmap;
    }
}

// In the menu-bar window Alt+F opens the File menu and "q" in it chooses Quit.
void WindowLayoutsTest::mnemonics() {
    QFETCH(QStringList, setxkbmap);
    QVERIFY(setLayout(setxkbmap));
    AppFixture fixture;
    appl_qolm& app = fixture.app();
    app.windowVisibilityChanged();
    framework::Window* window = app.menuBarWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    QMenu* file = app.menuBar()->item(menu::fileMenu)->menu();
    QVERIFY(pressUntil(QStringLiteral("alt+f"), [] { return QApplication::activePopupWidget(); }));
    QCOMPARE(QApplication::activePopupWidget(), file);
    QVERIFY(press(QStringLiteral("q")));
    QTRY_VERIFY(app.isQuitting());
}

void WindowLayoutsTest::altGrTypes_data() {
    QTest::addColumn<QStringList>("setxkbmap");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    const QStringList gb{QStringLiteral("gb")};
    const QStringList de{QStringLiteral("de")};
    const QStringList fr{QStringLiteral("fr")};
    const QStringList ch{QStringLiteral("ch")};
    QTest::newRow("UK, AltGr+4") << gb << QStringLiteral("13") << QStringLiteral("€");
    QTest::newRow("German, AltGr+Q") << de << QStringLiteral("24") << QStringLiteral("@");
    QTest::newRow("German, AltGr+0") << de << QStringLiteral("19") << QStringLiteral("}");
    QTest::newRow("French, AltGr+0") << fr << QStringLiteral("19") << QStringLiteral("@");
    QTest::newRow("French, AltGr+=") << fr << QStringLiteral("21") << QStringLiteral("}");
    QTest::newRow("Swiss, AltGr+2") << ch << QStringLiteral("11") << QStringLiteral("@");
}

// AltGr types a character into the document and runs no menu item, even on the keys of
// "=" and "+".
void WindowLayoutsTest::altGrTypes() {
    QFETCH(QStringList, setxkbmap);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QVERIFY(setLayout(setxkbmap));
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    ItemRecorder recorder(fixture.app().menuBar());
    rbc_edocIO* editor = AppFixture::editor(window);
    QVERIFY(pressUntil(QStringLiteral("ISO_Level3_Shift+") + key,
                       [&] { return !editor->text().isEmpty(); }));
    QCOMPARE(editor->text(), typed);
    QCOMPARE(recorder.captions, QStringList());
}

QTEST_MAIN(WindowLayoutsTest)
#include "tst_window_layouts.moc"
