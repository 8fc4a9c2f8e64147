// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;

namespace framework {

class Window;

// Which window edges a control keeps its distance to when the window is resized.
struct Anchors {
    bool left = true;
    bool top = true;
    bool right = false;
    bool bottom = false;
};

// What every control of a window has: a name (and index within a control set), its
// menu handlers by item-array name, and its hook for bringing menu items up to date.
class Control {
public:
    using MenuHandler = std::function<bool(int index)>;

    Control() = default;
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    virtual QWidget* widget() = 0;

    QString controlName() const { return m_name; }
    int controlIndex() const { return m_index; }
    Window* ownerWindow() const { return m_window; }

    void installMenuHandler(const QString& arrayName, MenuHandler handler);
    bool hasMenuHandler(const QString& arrayName) const;
    // Offers a chosen item; false when no handler is installed or it declined.
    bool handleMenu(const QString& arrayName, int index);

    // Called during menu preparation while this control has the keyboard focus.
    virtual void enableMenuItems() {}

    // The window holding the control has closed.
    virtual void windowClosedEvent() {}

    // The control that has the keyboard focus, if it is one of ours.
    static Control* focused();
    static Control* containing(QWidget* widget);

protected:
    // Raised once when the control has been placed in its window.
    virtual void openEvent() {}

private:
    friend class Window;
    QString m_name;
    int m_index = -1;
    Window* m_window = nullptr;
    QHash<QString, MenuHandler> m_handlers;
};

}  // namespace framework
