// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/MenuBar.h"

// The system's only menu bar: File, Edit and Search. One shared instance serves the
// application object and every document window.
class mbar_main : public framework::MenuBar {
    Q_OBJECT
public:
    mbar_main();
    ~mbar_main() override;

    // The shared instance, built on the first call.
    static mbar_main& instance();
    static void release();

private:
    void buildFileMenu();
    void buildEditMenu();
    void buildSearchMenu();
};
