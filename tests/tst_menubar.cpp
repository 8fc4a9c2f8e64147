// SPDX-License-Identifier: GPL-3.0-or-later
#include <QKeyEvent>
#include <QTest>

#include "app/mbar_main.h"
#include "core/MenuItems.h"
#include "framework/MenuItem.h"
#include "support/AppFixture.h"

// Checks the menu bar as it is built: the caption, shortcut and index of its entries, the order of
// its menus, and which entry a key press finds. items_data and keys_data fill tables, and Qt Test
// runs items and keys once for each row. items looks entries up through the mi_ functions while an
// AppFixture is alive, whereas menusInOrder, separatorsTakeNoIndex and keys each build an
// mbar_main of their own and share no state. Numbered entries are identified by an array name plus
// an index that starts at 0 in each array.
class MenuBarTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void items_data();
    void items();
    void menusInOrder();
    void separatorsTakeNoIndex();
    void sharedInstance();
    void keys_data();
    void keys();
};

void MenuBarTest::items_data() {
    QTest::addColumn<QString>("array");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortcut");
    // Plain C strings keep the table compact; the loop below turns them into the QString columns.
    // An empty shortcut means the item must have none, because an empty key sequence also converts
    // to an empty string.
    const struct {
        const char* array;
        int index;
        const char* caption;
        const char* shortcut;
    } rows[] = {
        {"mi_file", 0, "New...", "Ctrl+N"},
        {"mi_file", 1, "Open...", "Ctrl+O"},
        {"mi_file", 2, "Save", "Ctrl+S"},
        {"mi_file", 3, "Save As...", "Ctrl+Shift+S"},
        {"mi_file", 4, "Revert...", ""},
        {"mi_file", 5, "Close Window", "Ctrl+W"},
        {"mi_file", 6, "Page Setup...", "Ctrl+Shift+P"},
        {"mi_file", 7, "Print...", "Ctrl+P"},
        {"mi_edit", 0, "&Undo", "Ctrl+Z"},
        {"mi_edit", 1, "Cu&t", "Ctrl+X"},
        {"mi_edit", 2, "&Copy", "Ctrl+C"},
        {"mi_edit", 3, "&Paste", "Ctrl+V"},
        {"mi_edit", 4, "Clear", ""},
        {"mi_edit", 5, "Select &All", "Ctrl+A"},
        {"mi_edit", 6, "Select None", "Ctrl+Shift+A"},
        {"mi_srch", 0, "Find...", "Ctrl+F"},
        {"mi_srch", 1, "Find Next", "Ctrl+G"},
        {"mi_srch", 2, "Find Previous", "Ctrl+Shift+G"},
        {"mi_srch", 3, "Replace", "Ctrl+="},
        {"mi_srch", 4, "Replace All", "Ctrl+Shift+="},
    };
    for (const auto& row : rows) {
        // Array, index and caption together make a distinct row name, such as "mi_file 3 Save
        // As...", so a failure points at one entry.
        QTest::addRow("%s %d %s", row.array, row.index, row.caption)
            << QString::fromLatin1(row.array) << row.index << QString::fromUtf8(row.caption)
            << QString::fromLatin1(row.shortcut);
    }
}

void MenuBarTest::items() {
    QFETCH(QString, array);
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    AppFixture fixture;
    // An array name that is neither the file nor the edit one falls through to mi_srch, so a row
    // for a further array would need its own branch here.
    framework::MenuItem* item = array == menu::fileItems   ? mi_file(index)
                                : array == menu::editItems ? mi_edit(index)
                                                           : mi_srch(index);
    QVERIFY(item);
    QCOMPARE(item->name(), array);
    QCOMPARE(item->index(), index);
    QCOMPARE(item->caption(), caption);
    // PortableText gives the same spelling on each platform and in each language, which the
    // literal shortcuts in the table rely on.
    QCOMPARE(item->shortcut().sequence().toString(QKeySequence::PortableText), shortcut);
    // The numbered items have autoEnable off, in contrast to the menus, Quit and the separators,
    // which the other tests expect to have it on.
    QVERIFY(!item->autoEnable());
}

void MenuBarTest::menusInOrder() {
    mbar_main bar;
    // The size is checked first because a failed QCOMPARE leaves the function, which keeps the
    // subscripts below in range.
    QCOMPARE(bar.menus().size(), std::size_t(3));
    QCOMPARE(bar.menus()[0]->name(), menu::fileMenu);
    QCOMPARE(bar.menus()[0]->caption(), QStringLiteral("&File"));
    QCOMPARE(bar.menus()[1]->caption(), QStringLiteral("&Edit"));
    QCOMPARE(bar.menus()[2]->caption(), QStringLiteral("Search"));
    framework::MenuItem* quit = bar.quitItem();
    QVERIFY(quit);
    QCOMPARE(quit->name(), menu::quitItem);
    QCOMPARE(quit->caption(), QStringLiteral("&Quit"));
    QVERIFY(quit->autoEnable());
    // Compares addresses, not captions: the item that quitItem() returns has to be the very object
    // at the end of the File menu.
    QCOMPARE(bar.menus()[0]->children().back().get(), quit);
    for (const auto& menu : bar.menus()) {
        QVERIFY(menu->autoEnable());
    }
}

void MenuBarTest::separatorsTakeNoIndex() {
    mbar_main bar;
    // The File menu: New, separator, Open, Save, Save As, Revert, separator, Close Window.
    framework::MenuItem* close = bar.item(menu::fileItems, 5);
    QVERIFY(close);
    QCOMPARE(close->caption(), QStringLiteral("Close Window"));
    // One past the last index must yield null: the arrays end at 7, 6 and 4, as in the rows of
    // items_data.
    QCOMPARE(bar.item(menu::fileItems, 8), nullptr);
    QCOMPARE(bar.item(menu::editItems, 7), nullptr);
    QCOMPARE(bar.item(menu::searchItems, 5), nullptr);
    for (const QString& name : {menu::fileSeparator1, menu::fileSeparator2, menu::fileSeparator3,
                                menu::fileSeparator4, menu::editSeparator0, menu::editSeparator1,
                                menu::searchSeparator, menu::searchSeparator0}) {
        framework::MenuItem* separator = bar.item(name);
        // The name goes into the failure message because the loop alone would not show which
        // separator was not found.
        QVERIFY2(separator, qPrintable(name));
        QCOMPARE(separator->kind(), framework::MenuItem::Kind::Separator);
        QCOMPARE(separator->index(), -1);
        QVERIFY(separator->autoEnable());
    }
}

void MenuBarTest::sharedInstance() {
    mbar_main& first = mbar_main::instance();
    // Two calls must give the same object, so the addresses are compared. The reference is not
    // used again after release().
    QCOMPARE(&mbar_main::instance(), &first);
    mbar_main::release();
}

void MenuBarTest::keys_data() {
    QTest::addColumn<int>("key");
    // Modifiers travel as int so that combinations such as ctrl | shift fit a plain column; keys()
    // turns them back into Qt flags.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("array");
    QTest::addColumn<int>("index");
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    QTest::newRow("Ctrl+S is Save") << int(Qt::Key_S) << ctrl << menu::fileItems << 2;
    QTest::newRow("Ctrl+Shift+S is Save As")
        << int(Qt::Key_S) << (ctrl | shift) << menu::fileItems << 3;
    QTest::newRow("Ctrl+= is Replace") << int(Qt::Key_Equal) << ctrl << menu::searchItems << 3;
    QTest::newRow("Ctrl+Shift+= on a US keyboard arrives as Plus")
        << int(Qt::Key_Plus) << (ctrl | shift) << menu::searchItems << 4;
    QTest::newRow("Ctrl+Shift+= as written")
        << int(Qt::Key_Equal) << (ctrl | shift) << menu::searchItems << 4;
    QTest::newRow("Ctrl+Shift+A is Select None")
        << int(Qt::Key_A) << (ctrl | shift) << menu::editItems << 6;
    QTest::newRow("Ctrl+A is Select All") << int(Qt::Key_A) << ctrl << menu::editItems << 5;
    QTest::newRow("Shift+Insert pastes like Ctrl+V")
        << int(Qt::Key_Insert) << shift << menu::editItems << 3;
    // An empty array name marks a key that must find nothing; the -1 beside it is never compared.
    QTest::newRow("Ctrl+Y is no item") << int(Qt::Key_Y) << ctrl << QString() << -1;
    QTest::newRow("plain S is typing") << int(Qt::Key_S) << 0 << QString() << -1;
}

void MenuBarTest::keys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, array);
    QFETCH(int, index);
    mbar_main bar;
    // The event is built by hand and passed straight to itemForKey, so no window or keyboard focus
    // is involved.
    QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    framework::MenuItem* item = bar.itemForKey(&event);
    if (array.isEmpty()) {
        QCOMPARE(item, nullptr);
        return;
    }
    QVERIFY(item);
    QCOMPARE(item->name(), array);
    QCOMPARE(item->index(), index);
}

QTEST_MAIN(MenuBarTest)
#include "tst_menubar.moc"
