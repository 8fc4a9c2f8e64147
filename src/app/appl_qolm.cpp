// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/appl_qolm.h"

#include <algorithm>

#include "app/wind_main.h"
#include "core/MenuItems.h"

// Keeps the list of document windows and carries out New... and Close Window on it. The handler
// installed at start-up passes a File item's index to the action method, which answers false for
// an index it does not handle. A window enters the list once shown and leaves it after closing has
// hidden it.
appl_qolm::appl_qolm() : Application(QStringLiteral("qolm")) {}

appl_qolm::~appl_qolm() = default;

void appl_qolm::enableMenuItems() {
    setItemEnabled(mi_file(FileItem::New), true);
    setItemEnabled(mi_file(FileItem::Close), !pWin.empty());
}

bool appl_qolm::_mi_file_Action(int index) {
    switch (FileItem(index)) {
        case FileItem::New:
            windowNew();
            return true;
        case FileItem::Close:
            windowClose();
            return true;
        default:
            return false;
    }
}

void appl_qolm::windowClose() {
    const std::size_t last = pWin.size();
    for (std::size_t i = 0; i < last && i < pWin.size(); ++i) {
        wind_main* window = pWin[i].get();
        if (!window || !window->isVisible() || !window->isActive()) {
            continue;
        }
        window->closeWindow();
        // Still visible means the close did not go through: the window keeps its entry and the
        // loop moves on.
        if (!window->isVisible()) {
            // Another window may have been closed while the question was up, so the
            // entry is found again rather than trusted to be at the same place.
            const auto entry = std::find_if(pWin.begin(), pWin.end(),
                                            [window](const auto& w) { return w.get() == window; });
            if (entry != pWin.end()) {
                // Ownership moves out first, so erasing the entry does not destroy the window in
                // the middle of the command.
                std::unique_ptr<wind_main> closed = std::move(*entry);
                pWin.erase(entry);
                releaseLater(std::move(closed));
            }
            return;
        }
    }
}

void appl_qolm::windowNew() {
    auto window = std::make_unique<wind_main>();
    window->showWindow();
    pWin.push_back(std::move(window));
}
