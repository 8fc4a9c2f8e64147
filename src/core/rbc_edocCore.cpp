#include "core/rbc_edocCore.h"

#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "framework/Clipboard.h"
#include "framework/Services.h"

namespace {
enum EditItem { Undo = 0, Cut = 1, Copy = 2, Paste = 3, Clear = 4, SelectAll = 5, SelectNone = 6 };
}  // namespace

rbc_edocCore::rbc_edocCore(Mode mode, QWidget* parent) : TextField(mode, parent) {
    setContextMenuName(menu::editMenu);
}

rbc_edocCore::~rbc_edocCore() = default;

void rbc_edocCore::signal(const QString& name, const QVariant& value) {
    if (name == code::undo) {
        const QString kept = text();
        setText(pBuf);
        pBuf = kept;
    } else if (name == code::cut) {
        cut();
    } else if (name == code::copy) {
        copy();
    } else if (name == code::paste) {
        paste();
    } else if (name == code::clear) {
        signal(code::cache);
        setText(QString());
    } else if (name == code::selectAll) {
        selectAll();
    } else if (name == code::selectNone) {
        setSelectionLength(0);
        setSelectionStart(0);
    } else if (name == code::changed) {
        pChg = value.toBool();
    } else if (name == code::cache) {
        pBuf = text();
    } else if (name == code::lock) {
        pLck = value.toBool();
    } else if (name == code::setDocument) {
        signal(code::lock, true);
        setText(value.toString());
        pBuf.clear();
        signal(code::selectNone);
        signal(code::lock, false);
    } else {
        coreSignal(name, value);
    }
}

void rbc_edocCore::cut() {
    Clipboard& clipboard = Services::clipboard();
    if (!clipboard.open()) {
        return;
    }
    signal(code::cache);
    clipboard.setText(selectedText());
    replaceSelection(QString());
    clipboard.close();
}

void rbc_edocCore::copy() {
    Clipboard& clipboard = Services::clipboard();
    if (!clipboard.open()) {
        return;
    }
    clipboard.setText(selectedText());
    clipboard.close();
}

void rbc_edocCore::paste() {
    Clipboard& clipboard = Services::clipboard();
    if (!clipboard.open()) {
        return;
    }
    signal(code::cache);
    replaceSelection(clipboard.text());
    clipboard.close();
}

bool rbc_edocCore::_mi_edit_Action(int index) {
    static const QString* const codes[] = {&code::undo,      &code::cut,   &code::copy,
                                           &code::paste,     &code::clear, &code::selectAll,
                                           &code::selectNone};
    if (index < 0 || index >= int(std::size(codes))) {
        return false;
    }
    signal(*codes[index]);
    return true;
}

bool rbc_edocCore::isEmpty() const {
    return textLength() == 0;
}

void rbc_edocCore::raiseCoreChanged() {
    if (m_coreChanged) {
        m_coreChanged();
    }
}

void rbc_edocCore::selectionChangeEvent() {
    if (!pLck) {
        raiseCoreChanged();
    }
}

void rbc_edocCore::textChangeEvent() {
    if (pLck) {
        return;
    }
    signal(code::changed, true);
    raiseCoreChanged();
}

void rbc_edocCore::enableMenuItems() {
    setItemEnabled(mi_edit(Undo), !pBuf.isEmpty());
    Clipboard& clipboard = Services::clipboard();
    if (clipboard.open()) {
        setItemEnabled(mi_edit(Paste), clipboard.hasText());
        clipboard.close();
    }
    if (!isEmpty()) {
        const qsizetype length = selectionLength();
        if (length > 0) {
            setItemEnabled(mi_edit(Cut), true);
            setItemEnabled(mi_edit(Copy), true);
            setItemEnabled(mi_edit(SelectNone), true);
        }
        if (length < textLength()) {
            setItemEnabled(mi_edit(SelectAll), true);
        }
        setItemEnabled(mi_edit(Clear), true);
    }
    coreMenuEnable();
}

void rbc_edocCore::openEvent() {
    pArg = QVariantMap();
    pBuf.clear();
    pLck = false;
    coreInit();
}

void rbc_edocCore::windowClosedEvent() {
    coreEnd();
}
