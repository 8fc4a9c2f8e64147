// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/Application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <algorithm>

#include "framework/Control.h"
#include "framework/FileType.h"
#include "framework/MenuBar.h"
#include "framework/MenuItem.h"
#include "framework/Window.h"

namespace framework {

namespace {

Application* g_current = nullptr;

// The small window that holds the menu bar while no document window is on screen.
// Closing it is quitting.
class MenuBarWindow : public Window {
public:
    using Window::Window;

protected:
    bool cancelCloseEvent(bool appQuitting) override {
        if (appQuitting) {
            return false;
        }
        Application* app = Application::current();
        return !(app && app->quit());
    }
};

}  // namespace

namespace {
int g_modalLoops = 0;
}  // namespace

Application::ModalLoop::ModalLoop() {
    ++g_modalLoops;
}

Application::ModalLoop::~ModalLoop() {
    if (--g_modalLoops == 0 && g_current) {
        g_current->postRelease();
    }
}

Application::Application(const QString& name) : m_name(name) {
    qApp->setQuitOnLastWindowClosed(false);
    // Qt's file dialogs keep their history, last folder and view mode in the user's settings.
    // Nothing is kept between runs: a folder that is not one cannot hold a settings file, so
    // they read nothing and write nothing.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    }
    qApp->installEventFilter(this);
}

Application::~Application() {
    m_released.clear();  // windows tell this object they go
    if (qApp) {
        qApp->removeEventFilter(this);
    }
    m_menuBarWindow.reset();
    if (g_current == this) {
        g_current = nullptr;
    }
}

Application* Application::current() {
    return g_current;
}

const FileType& Application::documentType() const {
    static const FileType none;
    return m_documentType ? *m_documentType : none;
}

void Application::registerApplication() {
    g_current = this;
}

bool Application::hasGlobalMenuBar() const {
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

void Application::setMenuBar(MenuBar* bar) {
    m_menuBar = bar;
    connect(bar, &MenuBar::aboutToShowMenu, this, &Application::prepareMenus);
    connect(bar, &MenuBar::chosen, this, &Application::choose);
    if (hasGlobalMenuBar()) {
        m_globalBar.reset(bar->createWidget(nullptr));
        m_globalBar->setNativeMenuBar(true);
        return;
    }
    Application* previous = g_current;
    g_current = this;  // the window registers with the application that makes it
    m_menuBarWindow = std::make_unique<MenuBarWindow>();
    g_current = previous;
    m_menuBarWindow->setMenuBar(bar);
    WindowSettings settings;
    settings.title = m_name;
    settings.size = QSize(360, 0);
    settings.resizable = false;
    m_menuBarWindow->applySettings(settings);
    windowDestroyed(m_menuBarWindow.get());  // not a document window
}

void Application::installMenuHandler(const QString& arrayName, MenuHandler handler) {
    m_handlers.insert(arrayName, std::move(handler));
}

int Application::run() {
    windowVisibilityChanged();
    m_running = true;
    const int exitCode = QApplication::exec();
    m_running = false;
    return exitCode;
}

void Application::releaseLater(std::unique_ptr<QObject> object) {
    m_released.push_back(std::move(object));
    postRelease();
}

void Application::postRelease() {
    if (m_released.empty() || m_releasePosted) {
        return;
    }
    m_releasePosted = true;
    QMetaObject::invokeMethod(this, &Application::releaseIfIdle, Qt::QueuedConnection);
}

void Application::releaseIfIdle() {
    m_releasePosted = false;
    if (g_modalLoops > 0) {
        return;  // the last loop to end posts this again
    }
    std::vector<std::unique_ptr<QObject>> released;
    released.swap(m_released);
    released.clear();
}

void Application::prepareMenus() {
    if (!m_menuBar) {
        return;
    }
    for (MenuItem* item : m_menuBar->allItems()) {
        if (!item->autoEnable()) {
            item->setEnabled(false);
        }
    }
    enableMenuItems();
    if (Control* control = Control::focused()) {
        control->enableMenuItems();
    }
}

void Application::choose(MenuItem* item) {
    if (!item || !item->isEnabled()) {
        return;
    }
    if (item->kind() == MenuItem::Kind::Quit) {
        quit();
        return;
    }
    if (item->kind() != MenuItem::Kind::Command) {
        return;
    }
    const QString array = item->name();
    const int index = item->index();
    if (Control* control = Control::focused()) {
        if (control->handleMenu(array, index)) {
            return;
        }
    }
    const auto found = m_handlers.constFind(array);
    if (found != m_handlers.constEnd()) {
        const MenuHandler handler = found.value();
        handler(index);
    }
}

bool Application::quit() {
    if (m_quitting) {
        return true;
    }
    // A window still waiting for the answer to its own close question is answered first;
    // Qt would take it for closed already and its changes would be lost unasked.
    for (Window* window : m_windows) {
        if (window->isAskingToClose()) {
            return false;
        }
    }
    // The whole sequence is ours: Qt's own quit would ask every window again and could end
    // it with a refusal this object never hears of. The list is read afresh after every
    // question, since windows may be made or closed while one is up; each window is asked
    // once, so one that agrees to close but stays up cannot keep the quit going for ever.
    m_quitting = true;
    std::vector<QPointer<Window>> asked;
    while (Window* window = firstVisibleDocumentWindow(asked)) {
        asked.emplace_back(window);
        if (!window->close()) {
            m_quitting = false;
            windowVisibilityChanged();
            return false;
        }
    }
    // Outside run() there is no loop to leave, and exit() would make every later one return
    // at once.
    if (m_running) {
        QCoreApplication::exit(0);
    }
    return true;
}

Window* Application::firstVisibleDocumentWindow(const std::vector<QPointer<Window>>& skip) const {
    const auto found = std::find_if(m_windows.begin(), m_windows.end(), [&](Window* window) {
        return window->showsMenuBar() && window->isVisible() &&
               std::find(skip.begin(), skip.end(), window) == skip.end();
    });
    return found == m_windows.end() ? nullptr : *found;
}

void Application::windowCreated(Window* window) {
    m_windows.push_back(window);
}

void Application::windowDestroyed(Window* window) {
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
}

bool Application::anyDocumentWindowVisible() const {
    return firstVisibleDocumentWindow() != nullptr;
}

void Application::windowVisibilityChanged() {
    if (!m_menuBarWindow || m_updatingMenuBarWindow || m_quitting) {
        return;
    }
    m_updatingMenuBarWindow = true;
    const bool needed = !anyDocumentWindowVisible();
    if (needed && !m_menuBarWindow->isVisible()) {
        m_menuBarWindow->showWindow();
    } else if (!needed && m_menuBarWindow->isVisible()) {
        m_menuBarWindow->hide();
    }
    m_updatingMenuBarWindow = false;
}

// A menu's access key typed in one of our windows that shows no bar of its own, such as a
// sheet. A window with a bar leaves it to Qt's bar; behind a sheet that bar is blocked.
MenuItem* Application::menuForMnemonic(const Window* window, const QKeyEvent* key) const {
    if (!window || window->menuBarWidget() || hasGlobalMenuBar() ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier) {
        return nullptr;
    }
    const QKeyCombination typed(Qt::AltModifier, Qt::Key(key->key()));
    for (const auto& menu : m_menuBar->menus()) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(menu->caption());
        if (!mnemonic.isEmpty() && mnemonic[0] == typed && menu->menu()) {
            return menu.get();
        }
    }
    return nullptr;
}

// Under its title in the bar of the window the sheet belongs to, where Qt's bar would open
// it; else at the window's corner.
void Application::openMenuFrom(Window* window, MenuItem* menu) {
    QMenu* popup = menu->menu();
    QPoint at = window->mapToGlobal(QPoint(0, 0));
    QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (auto* ownerWindow = dynamic_cast<Window*>(owner)) {
        QMenuBar* bar = ownerWindow->menuBarWidget();
        if (QAction* title = bar ? MenuBar::titleOf(bar, popup) : nullptr) {
            MenuBar::openingFrom(title);
            const QRect place = bar->actionGeometry(title);
            if (place.isValid()) {
                at = bar->mapToGlobal(place.bottomLeft());
            }
        }
    }
    popup->popup(at);
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !m_menuBar) {
        return QObject::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys in windows that are not ours (a file dialog) keep Qt's own handling.
    if (!widget || !dynamic_cast<Window*>(widget->window())) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    MenuItem* item = m_menuBar->itemForKey(key);
    if (!item) {
        auto* window = dynamic_cast<Window*>(widget->window());
        MenuItem* menu = menuForMnemonic(window, key);
        if (!menu) {
            return QObject::eventFilter(watched, event);
        }
        event->accept();
        if (type == QEvent::KeyPress) {
            openMenuFrom(window, menu);
        }
        return true;
    }
    event->accept();
    if (type == QEvent::KeyPress) {
        prepareMenus();
        choose(item);
    }
    return true;
}

}  // namespace framework
