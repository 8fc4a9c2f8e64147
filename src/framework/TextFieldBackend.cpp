// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/TextFieldBackend.h"

namespace framework {

// Stores the callbacks a text field registers and passes a backend's reports on to them. Each
// report does nothing while its callback is unset, so a backend may report before it has been
// connected. The calls are direct, so a callback has finished before the report returns.
TextFieldBackend::~TextFieldBackend() = default;

// With "abcXef" becoming "abcYZef", prefix 3 and suffix 2, this removes 6-3-2=1 unit at 3 and
// inserts 7-3-2=2.
void TextFieldBackend::assign(const store::Document& whole, qsizetype prefix, qsizetype suffix) {
    replace(prefix, length() - prefix - suffix,
            whole.text().mid(prefix, whole.text().length() - prefix - suffix));
}

void TextFieldBackend::setListeners(EditListener edited, SelectionListener selectionMoved) {
    m_edited = std::move(edited);
    m_selectionMoved = std::move(selectionMoved);
}

void TextFieldBackend::setUserChangeListener(UserChangeListener listener) {
    m_userChange = std::move(listener);
}

void TextFieldBackend::setBeforeEditListener(BeforeEditListener listener) {
    m_beforeEdit = std::move(listener);
}

void TextFieldBackend::reportBeforeEdit(Before what) {
    if (m_beforeEdit) {
        m_beforeEdit(what);
    }
}

void TextFieldBackend::reportUserChange() {
    if (m_userChange) {
        m_userChange();
    }
}

void TextFieldBackend::reportEdit(const store::Edit& edit) {
    if (m_edited) {
        m_edited(edit);
    }
}

void TextFieldBackend::reportSelection() {
    if (m_selectionMoved) {
        m_selectionMoved();
    }
}

}  // namespace framework
