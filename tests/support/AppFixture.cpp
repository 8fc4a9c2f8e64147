// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AppFixture.h"

#include <QApplication>
#include <QTest>

#include "app/Startup.h"
#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/Control.h"
#include "framework/MenuItem.h"

// Runs the whole application around a test and drives it through its menus and windows. The
// constructor installs the fixture's dialogs and clipboard before startQolm(), and the destructor
// removes them only after finishQolm(), so both start-up and shutdown run with them in place.
// newWindow() hands out a window only once activate() has seen it hold the focus, and choose()
// goes through prepare() first so that an item's enabled state is current.
AppFixture::AppFixture() {
    m_services = std::make_unique<framework::Services::Override>(&dialogs, &clipboard);
    m_app = startQolm();
}

AppFixture::~AppFixture() {
    finishQolm(std::move(m_app));
    m_services.reset();
}

bool AppFixture::activate(wind_main* window) {
    // Under a window manager activation arrives later, and a window closing meanwhile may
    // make it give the focus elsewhere afterwards: ask again until it holds.
    const auto arrived = [window] {
        return window->isActive() && QApplication::activeWindow() == window &&
               framework::Control::focused() == window->efld_main();
    };
    // Up to 20 requests with a wait of 250 ms each, so about five seconds before giving up.
    for (int attempt = 0; attempt < 20; ++attempt) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        window->efld_main()->setFocus();
        if (QTest::qWaitFor(arrived, 250)) {
            return true;
        }
    }
    return false;
}

wind_main* AppFixture::newWindow() {
    const std::size_t before = m_app->windows().size();
    m_app->windowNew();
    // back() is the new window only if exactly one was added.
    if (m_app->windows().size() != before + 1) {
        return nullptr;
    }
    wind_main* window = m_app->windows().back().get();
    return activate(window) ? window : nullptr;
}

rbc_edocIO* AppFixture::editor(wind_main* window) {
    return window->efld_main();
}

QString AppFixture::editItems() {
    static const char letters[] = "UTCPLAN";
    QString result;
    for (int i = 0; i < 7; ++i) {
        // With only Paste and select All enabled the result is "---P-A-".
        result += mi_edit(i)->isEnabled() ? QLatin1Char(letters[i]) : QLatin1Char('-');
    }
    return result;
}

void AppFixture::prepare() {
    m_app->prepareMenus();
}

bool AppFixture::choose(framework::MenuItem* item) {
    prepare();
    if (!item || !item->isEnabled()) {
        return false;
    }
    m_app->choose(item);
    return true;
}
