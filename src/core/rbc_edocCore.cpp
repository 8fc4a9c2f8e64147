// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rbc_edocCore.h"

#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "framework/Clipboard.h"
#include "framework/Services.h"

// Runs the editing commands of a text control through signal(), which menu actions and framework
// events also use; names it does not know go to coreSignal() for the next layer. pBuf holds the
// one document Undo can return to, filled by the cache command before a change, and pLck mutes
// change events during a load. openEvent() resets both before coreInit() runs.
rbc_edocCore::rbc_edocCore(Mode mode, QWidget* parent) : framework::TextField(mode, parent) {
    setContextMenuName(menu::editMenu);
}

rbc_edocCore::~rbc_edocCore() = default;

void rbc_edocCore::signal(const QString& name, const QVariant& value) {
    if (name == Command::undo) {
        // Undo is a swap, so a second one redoes: with A in pBuf and B shown, A is shown and B
        // kept. B must be copied before setDocument() replaces it.
        const store::Document kept = documentValue();
        setDocument(pBuf);
        pBuf = kept;
    } else if (name == Command::cut) {
        cut();
    } else if (name == Command::copy) {
        copy();
    } else if (name == Command::paste) {
        paste();
    } else if (name == Command::clear) {
        // Clear empties the whole document, not just the selection, so it is cached first for Undo
        // to restore.
        signal(Command::cache);
        setDocument(store::Document());
    } else if (name == Command::selectAll) {
        selectAll();
    } else if (name == Command::selectNone) {
        setSelectionLength(0);
        setSelectionStart(0);
    } else if (name == Command::changed) {
        pChg = value.toBool();
    } else if (name == Command::cache) {
        pBuf = documentValue();
    } else if (name == Command::lock) {
        pLck = value.toBool();
    } else if (name == Command::setDocument) {
        // While pLck is set the change events return early, so loading does not mark the document
        // changed. The lock is a flag, not a count: a caller that had locked it finds it unlocked
        // afterwards.
        signal(Command::lock, true);
        if (value.metaType() == QMetaType::fromType<store::Document>()) {
            setDocument(value.value<store::Document>());
        } else if (value.metaType() == QMetaType::fromType<store::Text>()) {
            setText(value.value<store::Text>());
        } else {
            setText(value.toString());
        }
        // Undo must not lead back into the document that was just replaced.
        pBuf = store::Document();
        signal(Command::selectNone);
        signal(Command::lock, false);
    } else {
        coreSignal(name, value);
    }
}

// A middle-click paste or a drop fills the undo buffer as Paste does.
void rbc_edocCore::userChangeEvent() {
    signal(Command::cache);
}

void rbc_edocCore::cut() {
    framework::Clipboard& clipboard = framework::Services::clipboard();
    if (!clipboard.open()) {
        return;
    }
    // Caching waits until the clipboard has opened, so a failed cut leaves the undo buffer alone,
    // and precedes replaceSelection(), so the buffer still holds the selected text.
    signal(Command::cache);
    clipboard.setTextValue(selectedValue());
    replaceSelection(QString());
    clipboard.close();
}

void rbc_edocCore::copy() {
    framework::Clipboard& clipboard = framework::Services::clipboard();
    if (!clipboard.open()) {
        return;
    }
    clipboard.setTextValue(selectedValue());
    clipboard.close();
}

void rbc_edocCore::paste() {
    framework::Clipboard& clipboard = framework::Services::clipboard();
    if (!clipboard.open()) {
        return;
    }
    signal(Command::cache);
    replaceSelection(clipboard.textValue());
    clipboard.close();
}

bool rbc_edocCore::_mi_edit_Action(int index) {
    // An index outside the enumeration, such as 7, matches no case and returns false.
    switch (EditItem(index)) {
        case EditItem::Undo:
            signal(Command::undo);
            return true;
        case EditItem::Cut:
            signal(Command::cut);
            return true;
        case EditItem::Copy:
            signal(Command::copy);
            return true;
        case EditItem::Paste:
            signal(Command::paste);
            return true;
        case EditItem::Clear:
            signal(Command::clear);
            return true;
        case EditItem::SelectAll:
            signal(Command::selectAll);
            return true;
        case EditItem::SelectNone:
            signal(Command::selectNone);
            return true;
    }
    return false;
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
    // The flag is set before the handler runs, so a handler that reads hasChanged() sees true.
    signal(Command::changed, true);
    raiseCoreChanged();
}

void rbc_edocCore::enableMenuItems() {
    setItemEnabled(mi_edit(EditItem::Undo), !pBuf.text().isEmpty());
    framework::Clipboard& clipboard = framework::Services::clipboard();
    // If the clipboard does not open, Paste keeps its present state.
    if (clipboard.open()) {
        setItemEnabled(mi_edit(EditItem::Paste), clipboard.hasText());
        clipboard.close();
    }
    // Items here are only switched on, so they must be disabled beforehand. Of 10 characters, 4
    // selected enables all five; 10 selected leaves out Select All; none selected gives only
    // Select All and Clear.
    if (!isEmpty()) {
        const qsizetype length = selectionLength();
        if (length > 0) {
            setItemEnabled(mi_edit(EditItem::Cut), true);
            setItemEnabled(mi_edit(EditItem::Copy), true);
            setItemEnabled(mi_edit(EditItem::SelectNone), true);
        }
        if (length < textLength()) {
            setItemEnabled(mi_edit(EditItem::SelectAll), true);
        }
        setItemEnabled(mi_edit(EditItem::Clear), true);
    }
    coreMenuEnable();
}

void rbc_edocCore::openEvent() {
    pArg = QVariantMap();
    pBuf = store::Document();
    pLck = false;
    coreInit();
}

void rbc_edocCore::windowClosedEvent() {
    coreEnd();
}
