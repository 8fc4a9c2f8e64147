// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/Window.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "framework/Application.h"
#include "framework/BusyCursor.h"
#include "framework/LineEdit.h"
#include "framework/MenuBar.h"
#include "framework/PushButton.h"
#include "framework/WindowHints.h"

namespace framework {

namespace {

// Screen readers announce a window by its role: a plain widget's would be "filler".
class AccessibleWindow : public QAccessibleWidget {
public:
    explicit AccessibleWindow(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    // Read from the window type at each call, because showModalWithin() turns an existing window
    // into a dialog or sheet.
    QAccessible::Role role() const override {
        const Qt::WindowType type = widget()->windowType();
        return type == Qt::Dialog || type == Qt::Sheet ? QAccessible::Dialog : QAccessible::Window;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = isBusy(widget());
        return state;
    }
};

// A widget that hands the keyboard on to another (a field's frame, a view's viewport) would say
// it has the keyboard too: a screen reader is told of the one object that has it.
class AccessibleProxyingWidget : public QAccessibleWidget {
public:
    explicit AccessibleProxyingWidget(QWidget* widget) : QAccessibleWidget(widget) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = false;
        state.focused = false;
        return state;
    }
};

// Returning null lets Qt go on looking for another interface. Qt asks with the object's own class
// name first and then those of its base classes, so the order here matters only within one call. A
// Window embedded in another widget is not a window of its own and falls through to the later
// checks.
QAccessibleInterface* accessibleWindow(const QString& className, QObject* object) {
    if (auto* window = qobject_cast<Window*>(object); window && window->isWindow()) {
        return new AccessibleWindow(window);
    }
    if (QAccessibleInterface* edit = LineEdit::accessibleInterface(className, object)) {
        return edit;
    }
    // Only plain widgets, which no other interface describes.
    if (className == QLatin1String("QWidget") && object->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(object);
        if (widget->focusProxy() && !widget->isWindow()) {
            return new AccessibleProxyingWidget(widget);
        }
    }
    return nullptr;
}

}  // namespace

Window::Window(QWidget* parent) : QWidget(parent, Qt::Window) {
    // A static initializer runs once per process, so the factory is installed with the first
    // window and not again for later ones.
    static const bool accessible = (QAccessible::installFactory(accessibleWindow), true);
    Q_UNUSED(accessible);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_content = new QWidget(this);
    m_content->resize(m_designSize);
    m_layout->addWidget(m_content);
    // The object is still a Window here, not yet a derived class, so virtual calls made on it from
    // windowCreated() reach Window's own versions.
    if (Application* app = Application::current()) {
        app->windowCreated(this);
    }
}

Window::~Window() {
    if (Application* app = Application::current()) {
        app->windowDestroyed(this);
    }
}

void Window::applySettings(const WindowSettings& settings) {
    setWindowTitle(settings.title);
    // Qt fills in a title bar's buttons for a window without explicit hints: drop them, so
    // only the buttons asked for below remain.
    const Qt::WindowFlags titleBarHints =
        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
        Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint;
    Qt::WindowFlags flags = windowFlags() & ~(Qt::WindowType_Mask | titleBarHints);
    // windowFlags() still holds the old type at this point, since the mask was cleared only in the
    // local copy. A dialog stays a dialog; every other type becomes a plain window.
    flags |= isWindowType(Qt::Dialog) ? Qt::Dialog : Qt::Window;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (settings.closeButton)
        flags |= Qt::WindowCloseButtonHint;
    if (settings.minimizeButton)
        flags |= Qt::WindowMinimizeButtonHint;
    if (settings.maximizeButton)
        flags |= Qt::WindowMaximizeButtonHint;
    // Qt hides a window when its flags are set this way, so a visible one has to be shown again
    // afterwards.
    setWindowFlags(flags);

    m_settings = settings;
    // The size against which layoutControls() measures how far the content has grown or shrunk.
    m_designSize = settings.size;
    m_content->resize(settings.size);
    if (settings.resizable) {
        m_content->setMinimumSize(settings.minimumSize);
        m_content->setMaximumSize(settings.maximumSize);
    } else {
        // Fixing the content alone would still let the user drag the window's frame; the layout
        // constraint ties the window to the size of its content and menu bar.
        m_content->setFixedSize(settings.size);
        m_layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    // The settings' size is that of the content, so the bar is added on top: 400x300 with a bar 22
    // high gives a window of 400x322. The bar counts only if setMenuBar() has made it before.
    const int barHeight = m_menuBarWidget ? m_menuBarWidget->sizeHint().height() : 0;
    resize(settings.size.width(), settings.size.height() + barHeight);
}

bool Window::isWindowType(Qt::WindowType type) const {
    return (windowFlags() & Qt::WindowType_Mask) == type;
}

// The first bar to get a widget stays: later calls return at once, as does a null bar. Under a
// global menu bar the window is only marked as showing one, and no widget is made.
void Window::setMenuBar(MenuBar* bar) {
    if (!bar || m_menuBarWidget) {
        return;
    }
    m_showsMenuBar = true;
    Application* app = Application::current();
    if (app && app->hasGlobalMenuBar()) {
        return;
    }
    m_menuBarWidget = bar->createWidget(this);
    m_layout->setMenuBar(m_menuBarWidget);
    // Remembers the widget the keyboard came from, only when it moves straight from this window to
    // the bar. Focus arriving from elsewhere leaves the earlier widget remembered.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now && now == m_menuBarWidget && old && old->window() == this) {
            m_focusBeforeMenuBar = old;
        }
    });
    // A menu closed with Escape leaves Qt's bar holding the keyboard, where typing is lost
    // and menu items find no control: hand it back once the menu is gone. Queued, since
    // the bar takes the focus only after the menu has hidden.
    for (QAction* action : m_menuBarWidget->actions()) {
        if (QMenu* menu = action->menu()) {
            connect(menu, &QMenu::aboutToHide, this,
                    [this] { QTimer::singleShot(0, this, &Window::returnKeyboardFromMenuBar); });
        }
    }
}

// Gives the remembered widget only while the bar itself has the keyboard; at other times the
// answer is null, so a stale one is not used.
QWidget* Window::focusBehindMenuBar() const {
    if (!m_menuBarWidget || QApplication::focusWidget() != m_menuBarWidget) {
        return nullptr;
    }
    return m_focusBeforeMenuBar;
}

void Window::returnKeyboardFromMenuBar() {
    if (QApplication::activePopupWidget()) {
        return;  // moved on to the next menu
    }
    QWidget* previous = focusBehindMenuBar();
    if (previous && previous->isVisible() && previous->isEnabled()) {
        previous->setFocus(Qt::OtherFocusReason);
    }
}

// The name, index and window are set before anything else, so they are in place when openEvent()
// runs, last, with the widget already placed and shown. The index goes into the object name only
// from 0 up: "Text" with index 2 becomes "Text_2", with -1 it stays "Text".
void Window::addControl(Control* control, const QString& name, int index, const QRect& geometry,
                        const Anchors& anchors) {
    control->m_name = name;
    control->m_index = index;
    control->m_window = this;
    QWidget* widget = control->widget();
    // Qt hides a widget when it gets a new parent, hence the show() below.
    widget->setParent(m_content);
    widget->setGeometry(geometry);
    widget->setObjectName(index >= 0 ? QStringLiteral("%1_%2").arg(name).arg(index) : name);
    m_placements.push_back({control, geometry, anchors});
    layoutControls();
    widget->show();
    control->openEvent();
}

// The first control added wins if two share a name and index; null if none matches.
Control* Window::control(const QString& name, int index) const {
    for (const Placement& placement : m_placements) {
        if (placement.control->controlName() == name &&
            placement.control->controlIndex() == index) {
            return placement.control;
        }
    }
    return nullptr;
}

std::vector<Control*> Window::controls() const {
    std::vector<Control*> result;
    for (const Placement& placement : m_placements) {
        result.push_back(placement.control);
    }
    return result;
}

// Starts from each control's original geometry every time, so repeated resizes add up no rounding
// or drift. With a design width of 400 and a content width of 500, dw is 100: a control anchored
// left and right grows from 80 to 180 wide, one anchored right only moves from x 300 to 400, and
// one without a right anchor stays. Below the design size the differences are negative.
void Window::layoutControls() {
    const int dw = m_content->width() - m_designSize.width();
    const int dh = m_content->height() - m_designSize.height();
    for (const Placement& placement : m_placements) {
        QRect r = placement.geometry;
        const Anchors& a = placement.anchors;
        if (a.right && a.left) {
            r.setWidth(r.width() + dw);
        } else if (a.right) {
            r.moveLeft(r.left() + dw);
        }
        if (a.bottom && a.top) {
            r.setHeight(r.height() + dh);
        } else if (a.bottom) {
            r.moveTop(r.top() + dh);
        }
        // Placed by left-to-right coordinates; a right-to-left window mirrors them, as its
        // layouts would.
        placement.control->widget()->setGeometry(
            QStyle::visualRect(layoutDirection(), m_content->rect(), r));
    }
}

void Window::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        layoutControls();
    }
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Makes the layout give the content its new size now; otherwise layoutControls() could still
    // measure the old one.
    m_layout->activate();
    layoutControls();
}

void Window::showWindow() {
    askWindowManagerForButtons(this, m_settings);
    show();
    raise();
    activateWindow();
}

// Blocks until the window is hidden, running a nested event loop meanwhile. A call without a
// parent, or while the window is already in such a loop, does nothing.
void Window::showModalWithin(QWidget* parent) {
    if (!parent || m_modalLoop) {
        return;
    }
#ifdef Q_OS_MACOS
    const Qt::WindowType kind = Qt::Sheet;
#else
    const Qt::WindowType kind = Qt::Dialog;
#endif
    QWidget* owner = parent->window();
    // Guarded pointers, since code run by the nested loop may destroy the owner or its focus
    // widget.
    const QPointer<QWidget> ownerFocus = owner->focusWidget();
    const Qt::WindowFlags hints = windowFlags() & ~Qt::WindowType_Mask;
    // Becoming a child of the owner means the window is deleted along with it, possibly while the
    // loop runs; `self` detects that.
    setParent(owner, hints | kind);
    setWindowModality(Qt::WindowModal);
    // Placed over the top of its window, as a sheet would be, whatever the window manager.
    adjustSize();
    const QRect frame = owner->geometry();
    // Centred across the owner and level with its top: an owner at x 100, 800 wide, puts a window
    // 400 wide at x 300.
    move(frame.x() + (frame.width() - width()) / 2, frame.y());
    QEventLoop loop;
    m_modalLoop = &loop;
    QPointer<Window> self(this);
    QPointer<QWidget> ownerAlive(owner);
    showWindow();
    // A window closed while being shown has already had its hideEvent(), and a quit() made before
    // exec() would not end the loop, so the loop must not start.
    if (isVisible()) {
        const Application::ModalLoop modal;
        loop.exec(QEventLoop::DialogExec);
    }
    // Members may be touched only if the window survived the loop; what follows uses locals alone.
    if (self) {
        m_modalLoop = nullptr;
    }
    // The window gets the keyboard back, so its menu items work at once.
    if (ownerAlive && ownerAlive->isVisible()) {
        ownerAlive->activateWindow();
        if (ownerFocus) {
            ownerFocus->setFocus();
        }
    }
}

// True means the window is no longer open. A hidden window counts as closed without
// cancelCloseEvent() being asked; otherwise the answer is false when closeEvent() refuses.
bool Window::closeWindow() {
    if (!isVisible()) {
        return true;
    }
    return close();
}

// The virtual hook runs before the signal, and both before QWidget's own handling.
bool Window::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowActivate:
            activateEvent();
            Q_EMIT activated();
            break;
        case QEvent::WindowDeactivate:
            deactivateEvent();
            Q_EMIT deactivated();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

// Asks cancelCloseEvent() first, telling it whether the whole application is quitting; a refusal
// leaves the window open and its controls untold. Once accepted, the controls hear of it before
// closed() is emitted. Qt hides the window after this returns, and that hide is what ends a modal
// loop.
void Window::closeEvent(QCloseEvent* event) {
    Application* app = Application::current();
    m_askingToClose = true;
    const bool refused = cancelCloseEvent(app && app->isQuitting());
    m_askingToClose = false;
    if (refused) {
        event->ignore();
        return;
    }
    event->accept();
    for (const Placement& placement : m_placements) {
        placement.control->windowClosedEvent();
    }
    Q_EMIT closed();
}

void Window::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric keypad carries KeypadModifier, so it has to pass as unmodified. With
    // Shift or Ctrl held, no button is pressed.
    const bool confirm =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    for (const Placement& placement : m_placements) {
        auto* button = dynamic_cast<PushButton*>(placement.control);
        if (!button || !confirm) {
            continue;
        }
        const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if ((isReturn && button->isDefaultButton()) ||
            (event->key() == Qt::Key_Escape && button->isCancelButton())) {
            // A disabled button still uses up the key, so the search stops at the first match and
            // no later button is clicked in its place.
            if (button->isEnabled()) {
                button->click();
            }
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Application* app = Application::current()) {
        app->windowVisibilityChanged();
    }
}

void Window::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide (the parent was minimized) does not end the dialog.
    if (m_modalLoop && !event->spontaneous()) {
        // Lets exec() in showModalWithin() return, which then clears the pointer to its local
        // loop.
        m_modalLoop->quit();
    }
    if (Application* app = Application::current()) {
        app->windowVisibilityChanged();
    }
}

}  // namespace framework
