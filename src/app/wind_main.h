#pragma once

#include "framework/Window.h"

class MenuItem;
class rbc_edocIO;

// The window of one document: it holds the editor control efld_main, shows the shared
// menu bar, tracks whether it is active, and asks before unsaved changes are lost.
class wind_main : public Window {
    Q_OBJECT
public:
    explicit wind_main(QWidget* parent = nullptr);
    ~wind_main() override;

    rbc_edocIO* efld_main() const { return m_editor; }

    MenuItem* menu_srch() const;
    MenuItem* mi_srch(int index) const;
    MenuItem* UntitledSeparator0() const;
    MenuItem* UntitledSeparator() const;
    MenuItem* menu_edit() const;
    MenuItem* mi_edit(int index) const;
    MenuItem* UntitledMenu0() const;
    MenuItem* UntitledMenu1() const;
    MenuItem* menu_file() const;
    MenuItem* mi_quit() const;
    MenuItem* UntitledSeparator1() const;
    MenuItem* mi_file(int index) const;
    MenuItem* UntitledSeparator4() const;
    MenuItem* UntitledSeparator3() const;
    MenuItem* UntitledSeparator2() const;

    bool isActive() const { return pAct; }

protected:
    void activateEvent() override;
    void deactivateEvent() override;
    bool cancelCloseEvent(bool appQuitting) override;

private:
    void layoutStep();
    void createControls();
    MenuItem* item(const QString& name) const;
    MenuItem* item(const QString& name, int index) const;

    bool pAct = false;
    rbc_edocIO* m_editor = nullptr;
};
