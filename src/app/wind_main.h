// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/Window.h"

namespace framework {
class MenuItem;
}  // namespace framework
class rbc_edocIO;

// The window of one document: it holds the editor control efld_main, shows the shared
// menu bar, tracks whether it is active, and asks before unsaved changes are lost.
class wind_main : public framework::Window {
    Q_OBJECT
public:
    explicit wind_main(QWidget* parent = nullptr);
    ~wind_main() override;

    rbc_edocIO* efld_main() const { return m_editor; }

    framework::MenuItem* menu_srch() const;
    framework::MenuItem* mi_srch(int index) const;
    framework::MenuItem* UntitledSeparator0() const;
    framework::MenuItem* UntitledSeparator() const;
    framework::MenuItem* menu_edit() const;
    framework::MenuItem* mi_edit(int index) const;
    framework::MenuItem* UntitledMenu0() const;
    framework::MenuItem* UntitledMenu1() const;
    framework::MenuItem* menu_file() const;
    framework::MenuItem* mi_quit() const;
    framework::MenuItem* UntitledSeparator1() const;
    framework::MenuItem* mi_file(int index) const;
    framework::MenuItem* UntitledSeparator4() const;
    framework::MenuItem* UntitledSeparator3() const;
    framework::MenuItem* UntitledSeparator2() const;

    bool isActive() const { return pAct; }

protected:
    void activateEvent() override;
    void deactivateEvent() override;
    bool cancelCloseEvent(bool appQuitting) override;

private:
    void layoutStep();
    void createControls();
    framework::MenuItem* item(const QString& name) const;
    framework::MenuItem* item(const QString& name, int index) const;

    bool pAct = false;
    rbc_edocIO* m_editor = nullptr;
};
