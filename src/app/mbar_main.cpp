// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mbar_main.h"

#include <initializer_list>

#include "core/MenuItems.h"

namespace {

std::unique_ptr<mbar_main> g_instance;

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
    if (!g_instance) {
        g_instance = std::make_unique<mbar_main>();
    }
    return *g_instance;
}

void mbar_main::release() {
    g_instance.reset();
}

void mbar_main::buildFileMenu() {
    const QString& file = menu::fileItems;
    append(buildMenu(
        menu::fileMenu, QStringLiteral("&File"),
        {
            {kCommand, file, int(FileItem::New), QStringLiteral("New..."), QStringLiteral("Cmd+N")},
            {kSeparator, menu::fileSeparator2, -1, kLine, {}},
            {kCommand, file, int(FileItem::Open), QStringLiteral("Open..."),
             QStringLiteral("Cmd+O")},
            {kCommand, file, int(FileItem::Save), QStringLiteral("Save"), QStringLiteral("Cmd+S")},
            {kCommand, file, int(FileItem::SaveAs), QStringLiteral("Save As..."),
             QStringLiteral("Cmd+Shift+S")},
            {kCommand, file, int(FileItem::Revert), QStringLiteral("Revert..."), {}},
            {kSeparator, menu::fileSeparator3, -1, kLine, {}},
            {kCommand, file, int(FileItem::Close), QStringLiteral("Close Window"),
             QStringLiteral("Cmd+W")},
            {kSeparator, menu::fileSeparator4, -1, kLine, {}},
            {kCommand, file, int(FileItem::PageSetup), QStringLiteral("Page Setup..."),
             QStringLiteral("Cmd+Shift+P")},
            {kCommand, file, int(FileItem::Print), QStringLiteral("Print..."),
             QStringLiteral("Cmd+P")},
            {kSeparator, menu::fileSeparator1, -1, kLine, {}},
            {framework::MenuItem::Kind::Quit, menu::quitItem, -1, QStringLiteral("&Quit"),
             QStringLiteral("Cmd+Q")},
        }));
}

void mbar_main::buildEditMenu() {
    const QString& edit = menu::editItems;
    append(buildMenu(
        menu::editMenu, QStringLiteral("&Edit"),
        {
            {kCommand, edit, int(EditItem::Undo), QStringLiteral("&Undo"), QStringLiteral("Cmd+Z")},
            {kSeparator, menu::editSeparator1, -1, kLine, {}},
            {kCommand, edit, int(EditItem::Cut), QStringLiteral("Cu&t"), QStringLiteral("Cmd+X")},
            {kCommand, edit, int(EditItem::Copy), QStringLiteral("&Copy"), QStringLiteral("Cmd+C")},
            {kCommand, edit, int(EditItem::Paste), QStringLiteral("&Paste"),
             QStringLiteral("Cmd+V")},
            {kCommand, edit, int(EditItem::Clear), QStringLiteral("Clear"), {}},
            {kSeparator, menu::editSeparator0, -1, kLine, {}},
            {kCommand, edit, int(EditItem::SelectAll), QStringLiteral("Select &All"),
             QStringLiteral("Cmd+A")},
            {kCommand, edit, int(EditItem::SelectNone), QStringLiteral("Select None"),
             QStringLiteral("Cmd+Shift+A")},
        }));
}

void mbar_main::buildSearchMenu() {
    const QString& search = menu::searchItems;
    append(buildMenu(menu::searchMenu, QStringLiteral("Search"),
                     {
                         {kCommand, search, int(SearchItem::Find), QStringLiteral("Find..."),
                          QStringLiteral("Cmd+F")},
                         {kSeparator, menu::searchSeparator, -1, kLine, {}},
                         {kCommand, search, int(SearchItem::FindNext), QStringLiteral("Find Next"),
                          QStringLiteral("Cmd+G")},
                         {kCommand, search, int(SearchItem::FindPrevious),
                          QStringLiteral("Find Previous"), QStringLiteral("Cmd+Shift+G")},
                         {kSeparator, menu::searchSeparator0, -1, kLine, {}},
                         {kCommand, search, int(SearchItem::Replace), QStringLiteral("Replace"),
                          QStringLiteral("Cmd+=")},
                         {kCommand, search, int(SearchItem::ReplaceAll),
                          QStringLiteral("Replace All"), QStringLiteral("Cmd+Shift+=")},
                     }));
}
