// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

#include "store/Document.h"
#include "store/Edit.h"
#include "store/Text.h"

class QWidget;

namespace framework {

// One text engine behind TextField. The field keeps what holds for every engine: its text
// cache, the smallest edit for a whole-text change, surrogate pairs kept whole, selection
// events raised once per change and the guards against re-entry. A backend only holds the
// text, shows it and takes the user's input. Positions and lengths count UTF-16 units.
//
// A backend must:
//  - hold every character it is given as it is;
//  - return its document from document() if it holds it as a store::Document; for a backend
//    that does not, the field keeps a text value of its own that follows the reported edits,
//    and the document has no line ends of its own;
//  - call reportEdit(edit) once for every replacement in its text, made
//    by code or by the user, synchronously and after the text has changed (replacing text by
//    the same text counts); never for an event that replaces nothing (input-method
//    composition being drawn, say);
//  - call reportSelection() whenever anchor or position may have moved (more often is fine);
//  - call reportBeforeEdit() before it edits the text for the user or moves to its start or
//    end, if it may hold a document still being read;
//  - call reportUserChange() before it changes the text for the user by itself, not through
//    the field (a middle-click paste, a drop), so that the text can be remembered first;
//  - do no undo, clipboard or context menu of its own: the field owns them and filters the
//    key and menu events of widget() and viewport().
class TextFieldBackend {
public:
    using EditListener = std::function<void(const store::Edit& edit)>;
    using SelectionListener = std::function<void()>;
    using UserChangeListener = std::function<void()>;
    // What the user is about to do: edit, or move to the text's start or end.
    enum class Before { Edit, MoveToStart, MoveToEnd };
    using BeforeEditListener = std::function<void(Before)>;

    TextFieldBackend() = default;
    virtual ~TextFieldBackend();
    TextFieldBackend(const TextFieldBackend&) = delete;
    TextFieldBackend& operator=(const TextFieldBackend&) = delete;

    // Takes the keyboard focus and key events.
    virtual QWidget* widget() = 0;
    // Takes mouse and context-menu events.
    virtual QWidget* viewport() { return widget(); }

    // The document the backend holds, when it holds it as a value; else null.
    virtual const store::Document* document() const { return nullptr; }

    virtual qsizetype length() const = 0;
    virtual QString text(qsizetype position, qsizetype length) const = 0;
    virtual QString text() const { return text(0, length()); }
    virtual void replace(qsizetype position, qsizetype removed, const QString& inserted) = 0;
    // The same with a value; a backend that holds one takes it without making a string.
    virtual void replaceValue(qsizetype position, qsizetype removed, const store::Text& inserted) {
        replace(position, removed, inserted.toString());
    }
    // The whole document becomes `whole`, whose text differs from the current one only between
    // `prefix` and `suffix` units from the end, and whose line ends are taken as they are. By
    // default that range of the text is replaced.
    virtual void assign(const store::Document& whole, qsizetype prefix, qsizetype suffix);

    virtual qsizetype anchor() const = 0;
    virtual qsizetype position() const = 0;
    virtual void setSelection(qsizetype anchor, qsizetype position) = 0;
    // Selects the whole text as the user's Select All does.
    virtual void selectAll() { setSelection(0, length()); }
    // Scrolls the selection's end into view, where the backend scrolls at all.
    virtual void showSelection() {}

    void setListeners(EditListener edited, SelectionListener selectionMoved);
    void setUserChangeListener(UserChangeListener listener);
    void setBeforeEditListener(BeforeEditListener listener);

protected:
    void reportEdit(const store::Edit& edit);
    void reportSelection();
    void reportUserChange();
    // Before the backend edits the text for the user, or moves to its start or end.
    void reportBeforeEdit(Before what);

private:
    EditListener m_edited;
    SelectionListener m_selectionMoved;
    UserChangeListener m_userChange;
    BeforeEditListener m_beforeEdit;
};

}  // namespace framework
