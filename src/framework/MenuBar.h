// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "framework/MenuItem.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class QKeyEvent;

namespace framework {

// The menu tree: menus in order on the bar, items in order in each menu. The same
// items (and so the same enabled states) appear in every window that shows the bar.
class MenuBar : public QObject {
    Q_OBJECT
public:
    MenuBar();
    ~MenuBar() override;

    void append(std::unique_ptr<MenuItem> menu);
    const std::vector<std::unique_ptr<MenuItem>>& menus() const { return m_menus; }

    // The item of an array by index, or a single item (menu, separator, quit) by name.
    MenuItem* item(const QString& name, int index) const;
    MenuItem* item(const QString& name) const;
    MenuItem* quitItem() const;

    // Every entry of the tree, menus first, in menu order.
    std::vector<MenuItem*> allItems() const;
    MenuItem* itemForKey(const class QKeyEvent* event) const;

    // A widget showing this bar, for a window of its own: titles of its own over the shared
    // menus.
    QMenuBar* createWidget(QWidget* parent) const;
    // A bar's title for `menu`, or null.
    static QAction* titleOf(const QMenuBar* bar, const QMenu* menu);
    // Before the title's menu opens: the menu is then reported under this title's bar.
    static void openingFrom(QAction* title);

Q_SIGNALS:
    void aboutToShowMenu();
    void chosen(MenuItem* item);

private:
    void watch(MenuItem* item);

    std::vector<std::unique_ptr<MenuItem>> m_menus;
};

}  // namespace framework
