// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/MenuItem.h"

#include <QAction>
#include <QMenu>

namespace framework {

MenuItem::MenuItem(Kind kind, const QString& name, const QString& caption, const QString& shortcut,
                   bool autoEnable, int index)
    : m_kind(kind),
      m_name(name),
      m_caption(caption),
      m_shortcut(shortcut),
      m_autoEnable(autoEnable),
      m_index(kind == Kind::Command ? index : -1) {
    if (m_kind == Kind::Menu) {
        m_menu = std::make_unique<QMenu>(caption);
        m_menu->setObjectName(name);
        m_action = m_menu->menuAction();
        // The keyboard's layout may have changed since the menu was last open.
        connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
            for (const auto& child : m_children) {
                if (!child->m_shortcut.isEmpty()) {
                    child->m_action->setShortcut(child->m_shortcut.shownSequence());
                }
            }
        });
        return;
    }
    // A separator's caption stays in the model only: Qt would draw it as a section title.
    m_action = new QAction(m_kind == Kind::Separator ? QString() : caption, this);
    m_action->setObjectName(name);
    if (m_kind == Kind::Separator) {
        m_action->setSeparator(true);
        return;
    }
    if (!m_shortcut.isEmpty()) {
        // Shown in the menu, and acted on by Qt only while the menu itself has the focus;
        // everywhere else the application routes keys so preparation runs first.
        m_action->setShortcut(m_shortcut.shownSequence());
        m_action->setShortcutContext(Qt::WidgetShortcut);
    }
    if (m_kind == Kind::Quit) {
        m_action->setMenuRole(QAction::QuitRole);
    } else {
        m_action->setMenuRole(QAction::NoRole);
    }
    connect(m_action, &QAction::triggered, this, [this] { Q_EMIT chosen(this); });
}

MenuItem::~MenuItem() = default;

bool MenuItem::isEnabled() const {
    return m_action->isEnabled();
}

void MenuItem::setEnabled(bool enabled) {
    m_action->setEnabled(enabled);
}

void MenuItem::append(std::unique_ptr<MenuItem> child) {
    if (m_menu) {
        m_menu->addAction(child->action());
    }
    m_children.push_back(std::move(child));
}

}  // namespace framework
