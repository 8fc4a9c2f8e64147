// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QMenuBar;

namespace framework {

class FileType;
class MenuBar;
class MenuItem;
class Window;

// The application object: it carries the menu bar, the menu handlers installed by
// item-array name, the enable-menu-items hook and the quit sequence, and routes every
// menu choice and menu shortcut by one rule:
//  - preparation: every item whose auto-enable is off starts disabled, then this
//    object's hook runs, then the hook of the control that has the keyboard focus;
//  - dispatch: the focused control's handler for the item's array first, this
//    object's handler only when that declines (or none is installed).
class Application : public QObject {
    Q_OBJECT
public:
    using MenuHandler = std::function<bool(int index)>;

    // `name` is the title of the menu bar's own window.
    explicit Application(const QString& name);
    ~Application() override;

    static Application* current();
    // Makes this the application the framework serves.
    void registerApplication();

    void setMenuBar(MenuBar* bar);
    MenuBar* menuBar() const { return m_menuBar; }
    // True where the platform has one menu bar at the top of the screen (macOS).
    bool hasGlobalMenuBar() const;

    void installMenuHandler(const QString& arrayName, MenuHandler handler);

    // The type of the documents the application edits, the filter of its file dialogs;
    // the type must outlive the application. Without one, an empty type.
    void setDocumentType(const FileType* type) { m_documentType = type; }
    const FileType& documentType() const;

    // Runs the event loop until the application quits.
    int run();

    // Deletes the object from the event loop once no modal loop of the framework runs:
    // code of a closed window may still be on the stack below one (its sheet, a dialog of
    // another window). Qt's deleteLater would run in the loop just outside the one it was
    // called from.
    void releaseLater(std::unique_ptr<QObject> object);

    // Kept around every modal loop the framework runs (sheets, dialogs, context menus).
    class ModalLoop {
    public:
        ModalLoop();
        ~ModalLoop();
        ModalLoop(const ModalLoop&) = delete;
        ModalLoop& operator=(const ModalLoop&) = delete;
    };

    void prepareMenus();
    void choose(MenuItem* item);

    // Asks every visible document window to close, in the order they were made (windows made
    // meanwhile included), and stops at the first that refuses. Returns whether the
    // application is quitting; after a refusal it can be asked to quit again.
    bool quit();
    bool isQuitting() const { return m_quitting; }

    // Where the platform has no global menu bar, the menu bar is shown in a small
    // window of its own whenever no document window is visible.
    Window* menuBarWindow() const { return m_menuBarWindow.get(); }

    // Kept up to date by Window.
    void windowCreated(Window* window);
    void windowDestroyed(Window* window);
    void windowVisibilityChanged();

protected:
    virtual void enableMenuItems() {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MenuItem* menuForMnemonic(const Window* window, const QKeyEvent* key) const;
    static void openMenuFrom(Window* window, MenuItem* menu);
    bool anyDocumentWindowVisible() const;
    void postRelease();
    void releaseIfIdle();
    // Skips the windows in `skip`.
    Window* firstVisibleDocumentWindow(const std::vector<QPointer<Window>>& skip = {}) const;

    MenuBar* m_menuBar = nullptr;
    const FileType* m_documentType = nullptr;
    QHash<QString, MenuHandler> m_handlers;
    std::vector<Window*> m_windows;
    std::unique_ptr<Window> m_menuBarWindow;
    std::unique_ptr<class QMenuBar> m_globalBar;
    bool m_quitting = false;
    bool m_running = false;  // inside run()
    QString m_name;
    std::vector<std::unique_ptr<QObject>> m_released;
    bool m_releasePosted = false;
    bool m_updatingMenuBarWindow = false;
};

}  // namespace framework
