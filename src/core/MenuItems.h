// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace framework {
class MenuItem;
}  // namespace framework

// Names of the menu item arrays and of the single items, and the lookups that find
// an array's item by index in the menu bar of the current application object.
namespace menu {
inline const QString fileItems = QStringLiteral("mi_file");
inline const QString editItems = QStringLiteral("mi_edit");
inline const QString searchItems = QStringLiteral("mi_srch");
inline const QString quitItem = QStringLiteral("mi_quit");
inline const QString fileMenu = QStringLiteral("menu_file");
inline const QString editMenu = QStringLiteral("menu_edit");
inline const QString searchMenu = QStringLiteral("menu_srch");
inline const QString fileSeparator1 = QStringLiteral("UntitledSeparator1");
inline const QString fileSeparator2 = QStringLiteral("UntitledSeparator2");
inline const QString fileSeparator3 = QStringLiteral("UntitledSeparator3");
inline const QString fileSeparator4 = QStringLiteral("UntitledSeparator4");
inline const QString editSeparator0 = QStringLiteral("UntitledMenu0");
inline const QString editSeparator1 = QStringLiteral("UntitledMenu1");
inline const QString searchSeparator = QStringLiteral("UntitledSeparator");
inline const QString searchSeparator0 = QStringLiteral("UntitledSeparator0");
}  // namespace menu

// The items of each array by index, in menu order: the menu bar, the handlers and the tests
// all number them through these.
enum class FileItem { New, Open, Save, SaveAs, Revert, Close, PageSetup, Print };
enum class EditItem { Undo, Cut, Copy, Paste, Clear, SelectAll, SelectNone };
enum class SearchItem { Find, FindNext, FindPrevious, Replace, ReplaceAll };

framework::MenuItem* mi_file(int index);
framework::MenuItem* mi_edit(int index);
framework::MenuItem* mi_srch(int index);
inline framework::MenuItem* mi_file(FileItem item) {
    return mi_file(int(item));
}
inline framework::MenuItem* mi_edit(EditItem item) {
    return mi_edit(int(item));
}
inline framework::MenuItem* mi_srch(SearchItem item) {
    return mi_srch(int(item));
}

// Sets an item's enabled state; a missing item (no menu bar installed) is passed over.
void setItemEnabled(framework::MenuItem* item, bool enabled);
