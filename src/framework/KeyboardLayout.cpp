// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/KeyboardLayout.h"

#include <QGuiApplication>
#include <QKeyEvent>

#if defined(QOLM_XKB_LAYOUT)
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <QAbstractNativeEventFilter>
#endif

namespace framework {

namespace {

QKeyCombination reportedCombination(const QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return QKeyCombination(modifiers, Qt::Key(event->key()));
}

// Where the keymap cannot be read. Qt on Wayland reports the symbol a key types with the
// modifiers held, so Shift held with a symbol that has no capital was spent on typing it:
// Ctrl+Shift+0 on a German layout arrives as Ctrl+Shift+= and is Ctrl+= first. Other
// platforms report keys their own ways, and events made by a program mean what they say.
QList<QKeyCombination> reportedCombinations(const QKeyEvent* event) {
    const QKeyCombination reported = reportedCombination(event);
    // Qt's keys for characters are their code points.
    const auto symbol = char32_t(reported.key());
    if (event->nativeScanCode() == 0 || !(reported.keyboardModifiers() & Qt::ShiftModifier) ||
        !QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || symbol <= 0x20 ||
        symbol > 0x10ffff || !QChar::isPrint(symbol) || QChar::isLetter(symbol)) {
        return {reported};
    }
    return {QKeyCombination(reported.keyboardModifiers() & ~Qt::ShiftModifier, reported.key()),
            reported};
}

}  // namespace

#if defined(QOLM_XKB_LAYOUT)

namespace {

// The X server's keymap for the core keyboard, read again after the server announces a new
// keyboard or a changed map (setxkbmap, a layout switch in the desktop's settings).
class ServerKeymap : public QAbstractNativeEventFilter {
public:
    ~ServerKeymap() override { drop(); }

    static ServerKeymap& instance() {
        static ServerKeymap keymap;
        return keymap;
    }

    xkb_keymap* keymap() {
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) {
            return nullptr;
        }
        if (connection != m_connection) {
            drop();
            m_connection = connection;
            quint8 base = 0;
            if (!xkb_x11_setup_xkb_extension(
                    connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &base, nullptr)) {
                return nullptr;
            }
            m_eventBase = base;
            qApp->installNativeEventFilter(this);
        }
        if (!m_keymap) {
            if (!m_context) {
                m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
            }
            const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
            if (m_context && device >= 0) {
                m_keymap = xkb_x11_keymap_new_from_device(m_context, connection, device,
                                                          XKB_KEYMAP_COMPILE_NO_FLAGS);
            }
        }
        return m_keymap;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (m_keymap && type == "xcb_generic_event_t") {
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            // An XKB event's second byte is its kind: 0 a new keyboard, 1 a changed map.
            if ((event->response_type & 0x7f) == m_eventBase && event->pad0 <= 1) {
                xkb_keymap_unref(m_keymap);
                m_keymap = nullptr;
            }
        }
        return false;
    }

    // The layout (XKB group) of the last key event, for questions asked without one.
    xkb_layout_index_t group = 0;

private:
    void drop() {
        xkb_keymap_unref(m_keymap);
        m_keymap = nullptr;
        xkb_context_unref(m_context);
        m_context = nullptr;
        m_connection = nullptr;
    }

    xcb_connection_t* m_connection = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    quint8 m_eventBase = 0;
};

// X11's core modifier bits are xkbcommon's first modifier indices, in the same order.
constexpr xkb_mod_mask_t kShift = 1u << 0;
constexpr xkb_mod_mask_t kLocks = (1u << 1) | (1u << 4);  // Caps Lock, Num Lock

// The symbol a key types with the given modifiers held, in a layout.
xkb_keysym_t symbolOf(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t group,
                      xkb_mod_mask_t held, xkb_mod_mask_t locked) {
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
        return XKB_KEY_NoSymbol;
    }
    xkb_state_update_mask(state, held, 0, locked, 0, 0, group);
    const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state, key);
    xkb_state_unref(state);
    return symbol;
}

// The key Qt names for a symbol that types a character, upper case as Qt's keys are;
// Key_unknown for keys that type none (F14, Insert, Return).
Qt::Key keyOf(xkb_keysym_t symbol) {
    const char32_t character = xkb_keysym_to_utf32(symbol);
    if (character < 0x20 || character == 0x7f) {
        return Qt::Key_unknown;
    }
    return Qt::Key(QChar::toUpper(character));
}

}  // namespace

QList<QKeyCombination> KeyboardLayout::possibleCombinations(const QKeyEvent* event) {
    const QKeyCombination reported = reportedCombination(event);
    const xkb_keycode_t key = event->nativeScanCode();
    xkb_keymap* keymap = key ? ServerKeymap::instance().keymap() : nullptr;
    if (!keymap || key < xkb_keymap_min_keycode(keymap) || key > xkb_keymap_max_keycode(keymap)) {
        return reportedCombinations(event);
    }
    const quint32 native = event->nativeModifiers();
    const xkb_layout_index_t group = (native >> 13) & 3;
    ServerKeymap::instance().group = group;
    const xkb_mod_mask_t locked = native & kLocks;
    const Qt::KeyboardModifiers modifiers = reported.keyboardModifiers();

    QList<QKeyCombination> result;
    const Qt::Key alone = keyOf(symbolOf(keymap, key, group, 0, locked));
    if (alone != Qt::Key_unknown) {
        result.append(QKeyCombination(modifiers, alone));
        if (modifiers & Qt::ShiftModifier) {
            const Qt::Key shifted = keyOf(symbolOf(keymap, key, group, kShift, locked));
            // Shift that only makes a letter a capital is still a shortcut's Shift.
            if (shifted != Qt::Key_unknown && shifted != alone) {
                result.append(QKeyCombination(modifiers & ~Qt::ShiftModifier, shifted));
            }
        }
    }
    if (!result.contains(reported)) {
        result.append(reported);
    }
    return result;
}

bool KeyboardLayout::typesOnOneKey(Qt::Key unshifted, Qt::Key shifted) {
    xkb_keymap* keymap = ServerKeymap::instance().keymap();
    if (!keymap) {
        return true;
    }
    const xkb_layout_index_t group = ServerKeymap::instance().group;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap);
         ++key) {
        if (keyOf(symbolOf(keymap, key, group, 0, 0)) == unshifted &&
            keyOf(symbolOf(keymap, key, group, kShift, 0)) == shifted) {
            return true;
        }
    }
    return false;
}

#else

QList<QKeyCombination> KeyboardLayout::possibleCombinations(const QKeyEvent* event) {
    return reportedCombinations(event);
}

bool KeyboardLayout::typesOnOneKey(Qt::Key, Qt::Key) {
    return true;
}

#endif

}  // namespace framework
