// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/MenuItems.h"

#include "framework/Application.h"
#include "framework/MenuBar.h"

namespace {
// Finds array items in the current application's menu bar, giving null when there is no
// application or no bar. setItemEnabled() accepts that null, so callers can pass a lookup's result
// straight on without a check.
framework::MenuItem* lookup(const QString& array, int index) {
    framework::Application* app = framework::Application::current();
    return app && app->menuBar() ? app->menuBar()->item(array, index) : nullptr;
}
}  // namespace

framework::MenuItem* mi_file(int index) {
    return lookup(menu::fileItems, index);
}
framework::MenuItem* mi_edit(int index) {
    return lookup(menu::editItems, index);
}
framework::MenuItem* mi_srch(int index) {
    return lookup(menu::searchItems, index);
}

void setItemEnabled(framework::MenuItem* item, bool enabled) {
    if (item) {
        item->setEnabled(enabled);
    }
}
