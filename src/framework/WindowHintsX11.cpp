// SPDX-License-Identifier: GPL-3.0-or-later
#include <xcb/xcb.h>
#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>

#include "framework/WindowHints.h"

namespace framework {

void askWindowManagerForButtons(QWidget* widget, const WindowSettings& settings) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || QGuiApplication::platformName() != u"xcb" ||
        !widget->isWindow()) {
        return;
    }
    // The Motif hints every X11 window manager reads: what the user may do with the window
    // and which parts of a title bar it gets. Set once the native window exists, before it
    // is mapped, in place of Qt's.
    enum : quint32 { Functions = 1u << 0, Decorations = 1u << 1 };
    enum : quint32 {
        Resize = 1u << 1,
        Move = 1u << 2,
        Minimize = 1u << 3,
        Maximize = 1u << 4,
        Close = 1u << 5
    };
    enum : quint32 {
        Border = 1u << 1,
        ResizeHandle = 1u << 2,
        Title = 1u << 3,
        Menu = 1u << 4,
        MinimizeButton = 1u << 5,
        MaximizeButton = 1u << 6
    };
    quint32 functions = Move;
    quint32 decorations = Border | Title;
    if (settings.resizable) {
        functions |= Resize;
        decorations |= ResizeHandle;
    }
    if (settings.minimizeButton) {
        functions |= Minimize;
        decorations |= MinimizeButton;
    }
    if (settings.maximizeButton) {
        functions |= Maximize;
        decorations |= MaximizeButton;
    }
    if (settings.closeButton) {
        functions |= Close;
        decorations |= Menu;
    }
    const quint32 hints[5] = {Functions | Decorations, functions, decorations, 0, 0};
    xcb_connection_t* const connection = x11->connection();
    static const QByteArray name = QByteArrayLiteral("_MOTIF_WM_HINTS");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()),
        nullptr);
    if (!atom) {
        return;
    }
    const auto window = xcb_window_t(widget->winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom->atom, atom->atom, 32, 5,
                        hints);
    free(atom);
    xcb_flush(connection);
}

}  // namespace framework
