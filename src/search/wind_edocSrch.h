// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVariant>
#include <QVariantMap>

#include "framework/Window.h"

class btn_bar;
class fld_srch;
class lbl_srch;
namespace framework {
class Separator;
}  // namespace framework
class timr_updt;

// The Search and Replace window: a sheet on the document window in which the user
// edits the find and replace strings. It never searches; it answers through arguments().
class wind_edocSrch : public framework::Window {
    Q_OBJECT
public:
    explicit wind_edocSrch(QWidget* parent = nullptr);
    ~wind_edocSrch() override;

    void fld_srch_coreChanged(int index);
    void btn_bar_Action(int index);
    void timr_updt_Action();

    void signal(const QString& name, const QVariant& value = QVariant());
    // The answer itself, not a copy: "find" and "rplc" after Find, empty otherwise.
    QVariantMap& arguments() { return pArg; }

    fld_srch* field(int index) const { return m_fields[index]; }
    btn_bar* button(int index) const { return m_buttons[index]; }
    timr_updt* timer() const { return m_timer; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void layoutStep();
    void createControls();
    void openEvent();
    void showRequest(const QVariant& value);

    QVariantMap pArg;
    fld_srch* m_fields[2] = {};
    lbl_srch* m_labels[2] = {};
    framework::Separator* m_separator = nullptr;
    btn_bar* m_buttons[2] = {};
    timr_updt* m_timer = nullptr;
};
