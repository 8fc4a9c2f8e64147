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
            {kCommand, file, 0, QStringLiteral("New..."), QStringLiteral("Cmd+N")},
            {kSeparator, menu::fileSeparator2, -1, kLine, {}},
            {kCommand, file, 1, QStringLiteral("Open..."), QStringLiteral("Cmd+O")},
            {kCommand, file, 2, QStringLiteral("Save"), QStringLiteral("Cmd+S")},
            {kCommand, file, 3, QStringLiteral("Save As..."), QStringLiteral("Cmd+Shift+S")},
            {kCommand, file, 4, QStringLiteral("Revert..."), {}},
            {kSeparator, menu::fileSeparator3, -1, kLine, {}},
            {kCommand, file, 5, QStringLiteral("Close Window"), QStringLiteral("Cmd+W")},
            {kSeparator, menu::fileSeparator4, -1, kLine, {}},
            {kCommand, file, 6, QStringLiteral("Page Setup..."), QStringLiteral("Cmd+Shift+P")},
            {kCommand, file, 7, QStringLiteral("Print..."), QStringLiteral("Cmd+P")},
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
            {kCommand, edit, 0, QStringLiteral("&Undo"), QStringLiteral("Cmd+Z")},
            {kSeparator, menu::editSeparator1, -1, kLine, {}},
            {kCommand, edit, 1, QStringLiteral("Cu&t"), QStringLiteral("Cmd+X")},
            {kCommand, edit, 2, QStringLiteral("&Copy"), QStringLiteral("Cmd+C")},
            {kCommand, edit, 3, QStringLiteral("&Paste"), QStringLiteral("Cmd+V")},
            {kCommand, edit, 4, QStringLiteral("Clear"), {}},
            {kSeparator, menu::editSeparator0, -1, kLine, {}},
            {kCommand, edit, 5, QStringLiteral("Select &All"), QStringLiteral("Cmd+A")},
            {kCommand, edit, 6, QStringLiteral("Select None"), QStringLiteral("Cmd+Shift+A")},
        }));
}

void mbar_main::buildSearchMenu() {
    const QString& search = menu::searchItems;
    append(buildMenu(
        menu::searchMenu, QStringLiteral("Search"),
        {
            {kCommand, search, 0, QStringLiteral("Find..."), QStringLiteral("Cmd+F")},
            {kSeparator, menu::searchSeparator, -1, kLine, {}},
            {kCommand, search, 1, QStringLiteral("Find Next"), QStringLiteral("Cmd+G")},
            {kCommand, search, 2, QStringLiteral("Find Previous"), QStringLiteral("Cmd+Shift+G")},
            {kSeparator, menu::searchSeparator0, -1, kLine, {}},
            {kCommand, search, 3, QStringLiteral("Replace"), QStringLiteral("Cmd+=")},
            {kCommand, search, 4, QStringLiteral("Replace All"), QStringLiteral("Cmd+Shift+=")},
        }));
}
