// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

#include "framework/Control.h"

class QMenuBar;
class QVBoxLayout;

class QEventLoop;

namespace framework {

class MenuBar;

struct WindowSettings {
    QString title;
    QSize size{560, 420};  // of the content area, below any menu bar
    QSize minimumSize{64, 64};
    QSize maximumSize{32000, 32000};
    bool closeButton = true;
    bool minimizeButton = true;
    bool maximizeButton = false;
    bool resizable = true;
};

// A top-level window with a content area in which controls are placed by name, at
// fixed positions, anchored to its edges. Document windows show the application's
// menu bar; dialogs shown within a parent window are window-modal (a sheet on macOS).
class Window : public QWidget {
    Q_OBJECT
public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    void applySettings(const WindowSettings& settings);
    void setMenuBar(MenuBar* bar);
    // Document windows show the application's menu bar; dialogs do not.
    bool showsMenuBar() const { return m_showsMenuBar; }
    QWidget* contentArea() const { return m_content; }

    // Places a control, raises its open event, and keeps it anchored from then on.
    void addControl(Control* control, const QString& name, int index, const QRect& geometry,
                    const Anchors& anchors);
    Control* control(const QString& name, int index = -1) const;
    std::vector<Control*> controls() const;

    void showWindow();
    // Shows the window modally within `parent` and returns once it has closed.
    void showModalWithin(QWidget* parent);
    // Asks the window to close; false when its cancel-close check refused.
    bool closeWindow();
    bool isShowingModally() const { return m_modalLoop != nullptr; }
    // While the menu bar has the keyboard: the widget that had it before, which menu
    // items are meant for. Otherwise null.
    QWidget* focusBehindMenuBar() const;
    // The bar this window shows itself, or null (a sheet, or a global menu bar).
    QMenuBar* menuBarWidget() const { return m_menuBarWidget; }
    // True while its cancel-close check runs (it may be waiting for the user's answer).
    bool isAskingToClose() const { return m_askingToClose; }

Q_SIGNALS:
    void activated();
    void deactivated();
    void closed();

protected:
    virtual void activateEvent() {}
    virtual void deactivateEvent() {}
    // True refuses the close. `appQuitting` tells whether the application is quitting.
    virtual bool cancelCloseEvent(bool appQuitting) {
        Q_UNUSED(appQuitting);
        return false;
    }

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Placement {
        Control* control;
        QRect geometry;
        Anchors anchors;
    };
    void layoutControls();
    void returnKeyboardFromMenuBar();
    bool isWindowType(Qt::WindowType type) const;

    QVBoxLayout* m_layout;
    QWidget* m_content;
    QMenuBar* m_menuBarWidget = nullptr;
    QPointer<QWidget> m_focusBeforeMenuBar;
    bool m_showsMenuBar = false;
    bool m_askingToClose = false;
    QSize m_designSize{560, 420};
    WindowSettings m_settings;
    std::vector<Placement> m_placements;
    class QEventLoop* m_modalLoop = nullptr;
};

}  // namespace framework
