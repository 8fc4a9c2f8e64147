#include "core/MenuItems.h"

#include "framework/Application.h"
#include "framework/MenuBar.h"

namespace {
MenuItem* lookup(const QString& array, int index) {
    Application* app = Application::current();
    return app && app->menuBar() ? app->menuBar()->item(array, index) : nullptr;
}
}  // namespace

MenuItem* mi_file(int index) {
    return lookup(menu::fileItems, index);
}
MenuItem* mi_edit(int index) {
    return lookup(menu::editItems, index);
}
MenuItem* mi_srch(int index) {
    return lookup(menu::searchItems, index);
}

void setItemEnabled(MenuItem* item, bool enabled) {
    if (item) {
        item->setEnabled(enabled);
    }
}
