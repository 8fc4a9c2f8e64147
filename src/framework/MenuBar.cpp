// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/MenuBar.h"

#include <QAccessible>
#include <QMenu>
#include <QMenuBar>

#include "framework/KeyboardLayout.h"

namespace framework {

MenuBar::MenuBar() = default;
MenuBar::~MenuBar() = default;

// Connects the item and everything below it at the time of the call. Children added later are not
// connected, so a menu has to be filled before it is appended to the bar.
void MenuBar::watch(MenuItem* item) {
    if (item->menu()) {
        connect(item->menu(), &QMenu::aboutToShow, this, &MenuBar::aboutToShowMenu);
    }
    connect(item, &MenuItem::chosen, this, &MenuBar::chosen);
    for (const auto& child : item->children()) {
        watch(child.get());
    }
}

void MenuBar::append(std::unique_ptr<MenuItem> menu) {
    watch(menu.get());
    m_menus.push_back(std::move(menu));
}

// Depth first, each item before its children: File with New and Quit, then Edit with Undo, gives
// File, New, Quit, Edit, Undo. The lookups below return the first match in this order.
std::vector<MenuItem*> MenuBar::allItems() const {
    std::vector<MenuItem*> items;
    std::function<void(MenuItem*)> collect = [&](MenuItem* item) {
        items.push_back(item);
        for (const auto& child : item->children()) {
            collect(child.get());
        }
    };
    for (const auto& menu : m_menus) {
        collect(menu.get());
    }
    return items;
}

MenuItem* MenuBar::item(const QString& name, int index) const {
    for (MenuItem* candidate : allItems()) {
        // Menus, separators and the quit item have index -1, so without the kind check a call with
        // -1 could find one of them.
        if (candidate->kind() == MenuItem::Kind::Command && candidate->name() == name &&
            candidate->index() == index) {
            return candidate;
        }
    }
    return nullptr;
}

MenuItem* MenuBar::item(const QString& name) const {
    for (MenuItem* candidate : allItems()) {
        // For an item array this finds the member that comes first in the tree, whatever its
        // index.
        if (candidate->name() == name) {
            return candidate;
        }
    }
    return nullptr;
}

MenuItem* MenuBar::quitItem() const {
    for (MenuItem* candidate : allItems()) {
        if (candidate->kind() == MenuItem::Kind::Quit) {
            return candidate;
        }
    }
    return nullptr;
}

MenuItem* MenuBar::itemForKey(const QKeyEvent* event) const {
    const std::vector<MenuItem*> items = allItems();
    // The first combination the key can stand for that is some item's wins, whatever items
    // the later ones would be: Ctrl+Shift+0 on a German layout is Replace (Ctrl+=), not
    // Replace All.
    for (QKeyCombination combination : KeyboardLayout::possibleCombinations(event)) {
        for (MenuItem* candidate : items) {
            // The enabled state plays no part here: a disabled item is returned too, and ends the
            // search.
            if ((candidate->kind() == MenuItem::Kind::Command ||
                 candidate->kind() == MenuItem::Kind::Quit) &&
                candidate->shortcut().matches(combination)) {
                return candidate;
            }
        }
    }
    return nullptr;
}

// Every bar has titles of its own over the one set of menus. A menu reports the title it
// was last opened from as its parent, so a screen reader finds it in the window the user is
// in, not under the first bar that showed it (the hidden menu-bar window's).
QMenuBar* MenuBar::createWidget(QWidget* parent) const {
    auto* bar = new QMenuBar(parent);
    bar->setNativeMenuBar(false);
    for (const auto& menu : m_menus) {
        QMenu* popup = menu->menu();
        auto* title = new QAction(popup->title(), bar);
        title->setMenu(popup);
        bar->addAction(title);
        // Qt's bar makes its title the active one before it opens the menu.
        connect(popup, &QMenu::aboutToShow, title, [bar, title] {
            if (bar->activeAction() == title) {
                openingFrom(title);
            }
        });
    }
    return bar;
}

void MenuBar::openingFrom(QAction* title) {
    QMenu* popup = title->menu();
    if (!popup || popup->menuAction() == title) {
        return;
    }
    title->setMenu(popup);  // the menu's own action is now this title again
    QAccessibleEvent event(popup, QAccessible::ParentChanged);
    QAccessible::updateAccessibility(&event);
}

QAction* MenuBar::titleOf(const QMenuBar* bar, const QMenu* menu) {
    const QList<QAction*> titles = bar->actions();
    for (QAction* title : titles) {
        if (title->menu() == menu) {
            return title;
        }
    }
    return nullptr;
}

}  // namespace framework
