// SPDX-License-Identifier: GPL-3.0-or-later
// qolm's windows read from outside through AT-SPI, as a screen reader announces them: the
// menu-bar and document windows are frames, the Search and Replace sheet a dialog.
#include <QAccessible>
#include <QApplication>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "files/rbc_edocIO.h"
#include "framework/Window.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/SheetDriver.h"

namespace {

// What a reader script prints about the application, a line each.
QStringList read(const char* script, const QStringList& arguments = {}) {
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(
        QStringLiteral(QOLM_SYSTEM_PYTHON),
        QStringList{QString::fromUtf8(script), QCoreApplication::applicationName()} + arguments);
    if (!reader.waitForStarted()) {
        return {QStringLiteral("the reader did not start")};
    }
    // The reader's questions are answered by this event loop, so it must keep running.
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 30000)) {
        return {QStringLiteral("the reader did not finish")};
    }
    QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n');
    lines.removeAll(QString());
    if (reader.exitCode() != 0) {
        lines.prepend(QStringLiteral("the reader failed"));
    }
    return lines;
}

// The application's top-level windows, "ROLE: NAME" a line.
QStringList readWindows() {
    return read(QOLM_ACCESSIBLE_TREE, {QStringLiteral("--windows")});
}

// The objects of the shown windows that can take the keyboard or hold text, with their names.
QStringList focusableObjects() {
    QStringList focusable;
    for (const QString& line : read(QOLM_ACCESSIBLE_TREE)) {
        if (line.contains(QLatin1String(" focusable")) || line.startsWith(u't')) {
            focusable.append(line.trimmed());
        }
    }
    return focusable;
}

}  // namespace

class WindowAccessibleWindowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowsAreFramesAndTheSheetADialog();
    void fieldsAreNamedAndOneHasTheKeyboard();
    void sheetFieldIsLabelledAndEditable_data();
    void sheetFieldIsLabelledAndEditable();
    void windowIsBusyWhileItsDocumentIsRead();
    void openMenuIsInTheDocumentWindow();
};

void WindowAccessibleWindowsTest::windowsAreFramesAndTheSheetADialog() {
    AppFixture fixture;
    appl_qolm& app = fixture.app();
    app.windowVisibilityChanged();
    QVERIFY(app.menuBarWindow());
    QVERIFY(QTest::qWaitForWindowExposed(app.menuBarWindow()));
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    QCOMPARE(readWindows(), QStringList{QStringLiteral("frame: qolm")});

    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    QTRY_VERIFY(!app.menuBarWindow()->isVisible());
    QCOMPARE(readWindows(), QStringList{QStringLiteral("frame: Untitled")});

    QStringList withSheet;
    const bool shown = SheetDriver::drive(
        window, [&] { window->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            withSheet = readWindows();
            sheet.signal(Command::cancel);
        });
    QVERIFY(shown);
    withSheet.sort();
    QCOMPARE(withSheet, (QStringList{QStringLiteral("dialog: Search and Replace"),
                                     QStringLiteral("frame: Untitled")}));
}

// The document's text is named after its window and is the one object with the keyboard; the
// sheet's fields are named by their labels.
void WindowAccessibleWindowsTest::fieldsAreNamedAndOneHasTheKeyboard() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    QTRY_VERIFY(window->efld_main()->hasFocus());
    QCOMPARE(focusableObjects(), QStringList{QStringLiteral("text: Untitled focusable focused")});

    QStringList inSheet;
    const bool shown = SheetDriver::drive(
        window, [&] { window->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            inSheet = focusableObjects();
            sheet.signal(Command::cancel);
        });
    QVERIFY(shown);
    const QStringList fields = inSheet.filter(QRegularExpression(QStringLiteral("^text: ")));
    QCOMPARE(fields, (QStringList{QStringLiteral("text: Untitled focusable"),
                                  QStringLiteral("text: Find focusable focused"),
                                  QStringLiteral("text: Replace focusable")}));
}

void WindowAccessibleWindowsTest::sheetFieldIsLabelledAndEditable_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("Find, its label made after the field") << 0 << "Find";
    QTest::newRow("Replace, its label made before the field") << 1 << "Replace";
}

// A screen reader finds each field's label by the field's labelled-by relation, though the label
// is no sibling of the widget that holds the text, and still reads and edits the text.
void WindowAccessibleWindowsTest::sheetFieldIsLabelledAndEditable() {
    QFETCH(int, index);
    QFETCH(QString, name);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);

    QStringList output;
    QString edited;
    const bool shown = SheetDriver::drive(
        window, [&] { window->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            // A screen reader's user edits the field they are in.
            sheet.field(index)->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(sheet.field(index)->hasFocus());
            sheet.field(index)->setText(QStringLiteral("needle"));
            sheet.field(index)->setSelection(1, 2);
            output = read(QOLM_ACCESSIBLE_READER,
                          {name, QStringLiteral("3"), QString::fromUtf8("\u00e9")});
            edited = sheet.field(index)->text();
            sheet.signal(Command::cancel);
        });
    QVERIFY(shown);
    const QString printed = output.join(u'\n');
    QVERIFY2(output.contains(QStringLiteral("text=needle")), qPrintable(printed));
    QVERIFY2(output.contains(QStringLiteral("caret=3")), qPrintable(printed));
    QVERIFY2(output.contains(QStringLiteral("selection=1,3")), qPrintable(printed));
    QVERIFY2(output.contains(QStringLiteral("role=text")), qPrintable(printed));
    // Its last letter lies in a run, so a screen reader speaks it.
    QVERIFY2(output.contains(QStringLiteral("run-of-last=0,6")), qPrintable(printed));
    // Editable, and neither read-only nor taking more than one line.
    QVERIFY2(output.contains(QStringLiteral("states=editable")), qPrintable(printed));
    QVERIFY2(output.contains(QStringLiteral("inserted=yes")), qPrintable(printed));
    const QString expected = QString::fromUtf8("nee\u00e9dle");
    QVERIFY2(output.contains(QStringLiteral("edited=") + expected), qPrintable(printed));
    // The field itself followed the edit, not only the widget under it.
    QCOMPARE(edited, expected);
    QCOMPARE(output.filter(QRegularExpression(QStringLiteral("^labelled-by="))),
             QStringList{QStringLiteral("labelled-by=label: ") + name});
}

namespace {
QList<QObject*> g_busyChanged;
void recordBusyChanges(QAccessibleEvent* event) {
    if (event->type() == QAccessible::StateChanged &&
        static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().busy) {
        g_busyChanged.append(event->object());
    }
}
}  // namespace

// A document still being read makes its window a busy frame, and the change is told as it
// happens; the whole document ends it.
void WindowAccessibleWindowsTest::windowIsBusyWhileItsDocumentIsRead() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    const store::Document soFar(store::Text::fromString(QStringLiteral("the start")));

    g_busyChanged.clear();
    const QAccessible::UpdateHandler bridge = QAccessible::installUpdateHandler(recordBusyChanges);
    window->efld_main()->setDocumentSoFar(
        soFar, [] {}, nullptr);
    QAccessible::installUpdateHandler(bridge);
    QCOMPARE(g_busyChanged, QList<QObject*>{window});
    QCOMPARE(readWindows(), QStringList{QStringLiteral("frame: Untitled busy")});

    QAccessible::installUpdateHandler(recordBusyChanges);
    window->efld_main()->setDocument(soFar);
    QAccessible::installUpdateHandler(bridge);
    QCOMPARE(g_busyChanged, (QList<QObject*>{window, window}));
    QCOMPARE(readWindows(), QStringList{QStringLiteral("frame: Untitled")});
}

// The menus are shared with the hidden menu-bar window: an open one is still found in the
// document window it was opened from, under that window's bar.
void WindowAccessibleWindowsTest::openMenuIsInTheDocumentWindow() {
    AppFixture fixture;
    fixture.app().windowVisibilityChanged();
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    QTRY_VERIFY(!fixture.app().menuBarWindow()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    auto* bar = window->findChild<QMenuBar*>();
    QVERIFY(bar);
    bar->setActiveAction(bar->actions().at(0));
    QTRY_VERIFY(QApplication::activePopupWidget());
    const QStringList parents = read(QOLM_ACCESSIBLE_TREE, {QStringLiteral("--open-menu")});
    QApplication::activePopupWidget()->hide();
    QCOMPARE(parents, QStringList{QStringLiteral(
                          "popup menu:  < menu item: File < menu bar:  < frame: Untitled")});
}

QTEST_MAIN(WindowAccessibleWindowsTest)
#include "tst_window_accessible_windows.moc"
