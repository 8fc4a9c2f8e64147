// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mbar_main.h"

#include <initializer_list>

#include "core/MenuItems.h"

namespace {

// Builds the menu bar shared by the program, with its File, Edit and Search menus, and owns the
// one instance of it. The first call for the instance constructs the bar, whose constructor
// appends the three menus from tables of entries. Captions are translated during that
// construction, so the translators have to be installed before the first call.
std::unique_ptr<mbar_main> g_instance;

// One row of a menu table. Commands of one menu share a name and are told apart by index, an enum
// value cast to int; separators and Quit have names of their own and carry -1.
struct Entry {
    framework::MenuItem::Kind kind;
    QString name;
    int index;
    QString caption;
    QString shortcut;
};

std::unique_ptr<framework::MenuItem> buildMenu(const QString& name, const QString& caption,
                                               std::initializer_list<Entry> entries) {
    auto menu = std::make_unique<framework::MenuItem>(framework::MenuItem::Kind::Menu, name,
                                                      caption, QString(), true);
    for (const Entry& entry : entries) {
        // Command items are enabled only by the enabling handlers; the rest always are.
        const bool autoEnable = entry.kind != framework::MenuItem::Kind::Command;
        // The constructor takes autoEnable before the index, unlike the order of the fields in
        // Entry.
        menu->append(std::make_unique<framework::MenuItem>(
            entry.kind, entry.name, entry.caption, entry.shortcut, autoEnable, entry.index));
    }
    return menu;
}

constexpr framework::MenuItem::Kind kCommand = framework::MenuItem::Kind::Command;
constexpr framework::MenuItem::Kind kSeparator = framework::MenuItem::Kind::Separator;
const QString kLine = QStringLiteral("-");

}  // namespace

mbar_main::mbar_main() {
    buildFileMenu();
    buildEditMenu();
    buildSearchMenu();
}

mbar_main::~mbar_main() = default;

mbar_main& mbar_main::instance() {
    // Built on first use and held by a pointer rather than a function static, so that release()
    // can destroy it while Qt is still running.
    if (!g_instance) {
        g_instance = std::make_unique<mbar_main>();
    }
    return *g_instance;
}

void mbar_main::release() {
    // References handed out by instance() dangle after this. Without a bar it does nothing, and a
    // later instance() call builds a new one.
    g_instance.reset();
}

// The index is what comes back when an item is chosen: New... carries int(FileItem::New), which
// the application's handler casts back to FileItem. The numbers in the separator names do not
// follow their position: 2, 3, 4, then 1.
void mbar_main::buildFileMenu() {
    const QString& file = menu::fileItems;
    append(buildMenu(
        menu::fileMenu, tr("&File"),
        {
            {kCommand, file, int(FileItem::New), tr("New..."), QStringLiteral("Cmd+N")},
            {kSeparator, menu::fileSeparator2, -1, kLine, {}},
            {kCommand, file, int(FileItem::Open), tr("Open..."), QStringLiteral("Cmd+O")},
            {kCommand, file, int(FileItem::Save), tr("Save"), QStringLiteral("Cmd+S")},
            {kCommand, file, int(FileItem::SaveAs), tr("Save As..."),
             QStringLiteral("Cmd+Shift+S")},
            {kCommand, file, int(FileItem::Revert), tr("Revert..."), {}},
            {kSeparator, menu::fileSeparator3, -1, kLine, {}},
            {kCommand, file, int(FileItem::Close), tr("Close Window"), QStringLiteral("Cmd+W")},
            {kSeparator, menu::fileSeparator4, -1, kLine, {}},
            {kCommand, file, int(FileItem::PageSetup), tr("Page Setup..."),
             QStringLiteral("Cmd+Shift+P")},
            {kCommand, file, int(FileItem::Print), tr("Print..."), QStringLiteral("Cmd+P")},
            {kSeparator, menu::fileSeparator1, -1, kLine, {}},
            {framework::MenuItem::Kind::Quit, menu::quitItem, -1, tr("&Quit"),
             QStringLiteral("Cmd+Q")},
        }));
}

// Clear is the one command here with an empty shortcut.
void mbar_main::buildEditMenu() {
    const QString& edit = menu::editItems;
    append(buildMenu(
        menu::editMenu, tr("&Edit"),
        {
            {kCommand, edit, int(EditItem::Undo), tr("&Undo"), QStringLiteral("Cmd+Z")},
            {kSeparator, menu::editSeparator1, -1, kLine, {}},
            {kCommand, edit, int(EditItem::Cut), tr("Cu&t"), QStringLiteral("Cmd+X")},
            {kCommand, edit, int(EditItem::Copy), tr("&Copy"), QStringLiteral("Cmd+C")},
            {kCommand, edit, int(EditItem::Paste), tr("&Paste"), QStringLiteral("Cmd+V")},
            {kCommand, edit, int(EditItem::Clear), tr("Clear"), {}},
            {kSeparator, menu::editSeparator0, -1, kLine, {}},
            {kCommand, edit, int(EditItem::SelectAll), tr("Select &All"), QStringLiteral("Cmd+A")},
            {kCommand, edit, int(EditItem::SelectNone), tr("Select None"),
             QStringLiteral("Cmd+Shift+A")},
        }));
}

// Find Previous and Replace All use the shortcuts of Find Next and Replace with Shift added, so a
// change to one affects its pair.
void mbar_main::buildSearchMenu() {
    const QString& search = menu::searchItems;
    append(buildMenu(
        menu::searchMenu, tr("Search"),
        {
            {kCommand, search, int(SearchItem::Find), tr("Find..."), QStringLiteral("Cmd+F")},
            {kSeparator, menu::searchSeparator, -1, kLine, {}},
            {kCommand, search, int(SearchItem::FindNext), tr("Find Next"), QStringLiteral("Cmd+G")},
            {kCommand, search, int(SearchItem::FindPrevious), tr("Find Previous"),
             QStringLiteral("Cmd+Shift+G")},
            {kSeparator, menu::searchSeparator0, -1, kLine, {}},
            {kCommand, search, int(SearchItem::Replace), tr("Replace"), QStringLiteral("Cmd+=")},
            {kCommand, search, int(SearchItem::ReplaceAll), tr("Replace All"),
             QStringLiteral("Cmd+Shift+=")},
        }));
}
