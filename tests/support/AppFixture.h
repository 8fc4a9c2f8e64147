// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

#include "framework/Services.h"
#include "support/FakeClipboard.h"
#include "support/ScriptedDialogs.h"

class appl_qolm;
namespace framework {
class MenuItem;
}  // namespace framework
class wind_main;
class rbc_edocIO;

// A running application as start-up builds it (file type, application object, shared
// menu bar, File handler), with scripted dialogs and an in-memory clipboard in place.
// Everything is torn down in the destructor, so each test starts fresh.
class AppFixture {
public:
    AppFixture();
    ~AppFixture();
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    appl_qolm& app() { return *m_app; }
    ScriptedDialogs dialogs;
    FakeClipboard clipboard;

    // "New..." through the menu, and the window it made, active and focused.
    wind_main* newWindow();
    static rbc_edocIO* editor(wind_main* window);

    // One letter an enabled Edit item, '-' a disabled one, in index order:
    // Undo, cuT, Copy, Paste, cLear, select All, select None.
    static QString editItems();

    // Runs menu preparation, as before a menu opens.
    void prepare();
    // Prepares and chooses the item as the menu would; false when it was disabled.
    bool choose(framework::MenuItem* item);
    // Makes the window the active one, gives its first control the focus, and waits for
    // both; false when they did not come.
    [[nodiscard]] static bool activate(wind_main* window);

private:
    std::unique_ptr<framework::Services::Override> m_services;
    std::unique_ptr<appl_qolm> m_app;
};
