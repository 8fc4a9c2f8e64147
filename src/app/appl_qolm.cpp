#include "app/appl_qolm.h"

#include "editor/MenuItems.h"
#include "windows/wind_main.h"

namespace {
enum FileItem { New = 0, Close = 5 };
}  // namespace

appl_qolm::appl_qolm() = default;

appl_qolm::~appl_qolm() = default;

void appl_qolm::enableMenuItems() {
    setItemEnabled(mi_file(New), true);
    setItemEnabled(mi_file(Close), !pWin.empty());
}

bool appl_qolm::_mi_file_Action(int index) {
    switch (index) {
        case New:
            windowNew();
            return true;
        case Close:
            windowClose();
            return true;
        default:
            return false;
    }
}

void appl_qolm::windowClose() {
    const std::size_t last = pWin.size();
    for (std::size_t i = 0; i < last; ++i) {
        wind_main* window = pWin[i].get();
        if (!window || !window->isVisible() || !window->isActive()) {
            continue;
        }
        window->closeWindow();
        if (!window->isVisible()) {
            // The close may have been chosen from inside the window: delete it later.
            pWin[i].release()->deleteLater();
            pWin.erase(pWin.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

void appl_qolm::windowNew() {
    auto window = std::make_unique<wind_main>();
    window->showWindow();
    pWin.push_back(std::move(window));
}
