// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/MenuItems.h"
#include "core/rbc_edocCore.h"

// The second layer of the editor control: find and replace over the whole text with
// the find and replace strings kept in the control's argument dictionary, the
// Search menu, and the Find... exchange with the Search and Replace window.
class rbc_edocSrch : public rbc_edocCore {
    Q_OBJECT
public:
    explicit rbc_edocSrch(QWidget* parent = nullptr);

    bool _mi_srch_Action(int index);

protected:
    void coreSignal(const QString& name, const QVariant& value) final;
    void coreMenuEnable() final;
    void coreInit() final;

    // Events for the file layer.
    virtual void srchSignal(const QString& name, const QVariant& value) {
        Q_UNUSED(name);
        Q_UNUSED(value);
    }
    virtual void srchMenuEnable() {}
    virtual void srchInit() {}

private:
    // `mode` is the Search item that asked.
    void edoc_find(const QVariantMap& arguments, SearchItem mode);
    void edoc_rplc(const QVariantMap& arguments, SearchItem mode);
    void exchange();
};
