// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "framework/Shortcut.h"

class QAction;
class QMenu;

namespace framework {

// One entry of the menu bar: a menu (it has children), a command item, a separator
// or the quit item. Members of an item array share the array's name and differ by index.
class MenuItem : public QObject {
    Q_OBJECT
public:
    enum class Kind { Menu, Command, Separator, Quit };

    MenuItem(Kind kind, const QString& name, const QString& caption, const QString& shortcut,
             bool autoEnable, int index = -1);
    ~MenuItem() override;

    Kind kind() const { return m_kind; }
    QString name() const { return m_name; }
    QString caption() const { return m_caption; }
    const Shortcut& shortcut() const { return m_shortcut; }
    bool autoEnable() const { return m_autoEnable; }
    // Index inside its item array, -1 for menus, separators and the quit item.
    int index() const { return m_index; }

    bool isEnabled() const;
    void setEnabled(bool enabled);

    // A menu's items in order; empty for anything else.
    void append(std::unique_ptr<MenuItem> child);
    const std::vector<std::unique_ptr<MenuItem>>& children() const { return m_children; }

    QAction* action() const { return m_action; }
    QMenu* menu() const { return m_menu.get(); }

Q_SIGNALS:
    // The user chose the item from a menu (not from a key: those are routed by the application).
    void chosen(MenuItem* item);

private:
    Kind m_kind;
    QString m_name;
    QString m_caption;
    Shortcut m_shortcut;
    bool m_autoEnable;
    int m_index;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_action = nullptr;
    std::vector<std::unique_ptr<MenuItem>> m_children;
};

}  // namespace framework
