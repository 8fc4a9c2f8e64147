// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <vector>

#include "framework/Application.h"

class wind_main;

// The application object: the list of document windows and the two File commands
// that concern no particular document, "New..." and "Close Window".
class appl_qolm : public framework::Application {
    Q_OBJECT
public:
    appl_qolm();
    ~appl_qolm() override;

    bool _mi_file_Action(int index);
    void windowClose();
    void windowNew();

    // The windows made by "New..." and not closed by "Close Window", in creation order.
    const std::vector<std::unique_ptr<wind_main>>& windows() const { return pWin; }

protected:
    void enableMenuItems() override;

private:
    std::vector<std::unique_ptr<wind_main>> pWin;
    // Closed with "Close Window", waiting to be deleted from the main loop.
};
