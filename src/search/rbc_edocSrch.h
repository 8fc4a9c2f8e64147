#pragma once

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
    enum SearchMode { FindNext = 1, FindPrevious = 2, Replace = 3, ReplaceAll = 4 };
    void edoc_find(const QVariantMap& arguments, int mode);
    void edoc_rplc(const QVariantMap& arguments, int mode);
    void exchange();
};
