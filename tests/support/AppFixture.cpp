#include "support/AppFixture.h"

#include <QApplication>
#include <QTest>

#include "app/Startup.h"
#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/MenuItem.h"

AppFixture::AppFixture() {
    m_services = std::make_unique<framework::Services::Override>(&dialogs, &clipboard);
    m_app = startQolm();
}

AppFixture::~AppFixture() {
    finishQolm(std::move(m_app));
    m_services.reset();
}

void AppFixture::activate(wind_main* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    window->efld_main()->setFocus();
    QCoreApplication::processEvents();
}

wind_main* AppFixture::newWindow() {
    const std::size_t before = m_app->windows().size();
    m_app->windowNew();
    if (m_app->windows().size() != before + 1) {
        return nullptr;
    }
    wind_main* window = m_app->windows().back().get();
    activate(window);
    return window;
}

rbc_edocIO* AppFixture::editor(wind_main* window) {
    return window->efld_main();
}

QString AppFixture::editItems() {
    static const char letters[] = "UTCPLAN";
    QString result;
    for (int i = 0; i < 7; ++i) {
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
