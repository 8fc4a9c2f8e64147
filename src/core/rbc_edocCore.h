// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

#include "framework/TextField.h"
#include "store/Document.h"
#include "store/Text.h"

// The first layer of the editor control: clipboard, one-level undo, change flag, the
// lock that silences change notifications, the argument dictionary, the Edit menu,
// and the head of the signal() dispatch. Serves the document editor (through the
// search and file layers) and, on its own, the single-line fields of the Search and
// Replace window.
//
// The framework's events are handled here and marked final; a layer that implements
// one of this layer's events does so with a final override, so the event is consumed
// there and the next layer down gets that layer's own event instead.
class rbc_edocCore : public framework::TextField {
    Q_OBJECT
public:
    explicit rbc_edocCore(Mode mode = Mode::MultiLine, QWidget* parent = nullptr);
    ~rbc_edocCore() override;

    void signal(const QString& name, const QVariant& value = QVariant());

    bool _mi_edit_Action(int index);
    bool isEmpty() const;
    bool hasChanged() const { return pChg; }

    // The owner of a plain core control hears of every unlocked text or selection change.
    void setCoreChangedHandler(std::function<void()> handler) {
        m_coreChanged = std::move(handler);
    }

protected:
    bool coreLocked() const { return pLck; }
    // The same dictionary on every call; callers read and write it in place.
    QVariantMap& coreArgs() { return pArg; }
    const QVariantMap& coreArgs() const { return pArg; }

    // Events for the next layer. Raising one that nobody implements does nothing.
    virtual void coreInit() {}
    virtual void coreEnd() {}
    virtual void coreMenuEnable() {}
    virtual void coreSignal(const QString& name, const QVariant& value) {
        Q_UNUSED(name);
        Q_UNUSED(value);
    }

    void selectionChangeEvent() final;
    void textChangeEvent() final;
    void userChangeEvent() final;
    void enableMenuItems() final;
    void openEvent() final;
    void windowClosedEvent() final;

private:
    void raiseCoreChanged();
    void cut();
    void copy();
    void paste();

    // The whole document, line ends and all; a copy shares the text's tree and the record, so
    // caching and undoing cost nothing.
    store::Document pBuf;
    bool pLck = false;
    QVariantMap pArg;
    bool pChg = false;
    std::function<void()> m_coreChanged;
};
