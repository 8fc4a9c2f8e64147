// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QCursor>
#include <QString>
#include <QStringView>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "framework/Control.h"
#include "framework/TextFieldBackend.h"
#include "store/Document.h"
#include "store/Edit.h"
#include "store/Text.h"

namespace framework {

class BusyMark;

// The framework's text field: multi-line (a document) or single-line. The text it
// reads and writes is what the user sees: line breaks are "\n", every other character
// stays as it is. Positions count UTF-16 code units from 0, as QString does.
//
// Text-change and selection-change events are raised synchronously, inside the call
// that caused them, for changes made by code as well as by the user.
//
// The text is held and shown by a backend, the text view for multi-line fields and Qt's line
// edit for single-line ones; both hold every character as it is.
class TextField : public QWidget, public Control {
    Q_OBJECT
public:
    enum class Mode { MultiLine, SingleLine };

    explicit TextField(Mode mode, QWidget* parent = nullptr);
    ~TextField() override;

    QWidget* widget() override { return this; }
    Mode mode() const { return m_mode; }

    // The whole text as a value: a copy costs nothing and stays as it is while the field
    // changes.
    store::Text textValue() const;
    // The whole text as one string. Cached until the next change, so reading it again costs
    // nothing on an unchanged document; copies share storage with the cache.
    QString text() const;
    // Replaces the whole text with the smallest edit that turns the current text into
    // the new one, so a small difference in a large document is a small edit; parts of a
    // value that it shares with the current text are not even read. Counts as one text
    // change even when nothing differs. The line ends follow that edit.
    void setText(const QString& text);
    void setText(const store::Text& text);

    // The whole document: the text and the record of its lines' ends. A single-line field's
    // has no line ends of its own.
    store::Document documentValue() const;
    // Replaces the document as setText does the text, by the same smallest edit; the line ends
    // are the new document's as they are, not followed through the edit.
    void setDocument(const store::Document& document);

    // A document still being read: `soFar`, what is read of it, is shown as setDocument()
    // shows a document, with the busy cursor over it. `complete` must wait for the rest and
    // show the whole with this again and no `complete`. It runs once, first, in anything that
    // needs the whole document: a read of the whole, a change made by code, the user's edit
    // or move to the end. setText() and setDocument() drop it.
    //
    // With `jump`, the user's move to the start (false) or the end (true) runs it instead of
    // `complete`, to show that part of the document as read so far, before the move is made.
    void setDocumentSoFar(const store::Document& soFar, std::function<void()> complete,
                          std::function<void(bool toEnd)> jump = nullptr);
    bool isDocumentWhole() const { return !m_complete; }
    void completeDocument() const;
    // Scrolls the insertion point or the selection's end into view.
    void showSelection();

    QString selectedText() const;
    // The selection as a value sharing the text's tree.
    store::Text selectedValue() const;
    void replaceSelection(const QString& text);
    void replaceSelection(const store::Text& text);
    qsizetype selectionStart() const;
    qsizetype selectionLength() const;
    // Puts the insertion point at `start` (nothing selected).
    void setSelectionStart(qsizetype start);
    // Selects `length` characters from the current selection start.
    void setSelectionLength(qsizetype length);
    void setSelection(qsizetype start, qsizetype length);
    void selectAll();
    qsizetype textLength() const;

    // The text's colour and the background behind it, whatever the desktop's theme.
    void setColours(const QColor& text, const QColor& background);

    // The right-click menu shows this menu of the application's menu bar.
    void setContextMenuName(const QString& menuName) { m_contextMenuName = menuName; }

Q_SIGNALS:
    // Every change of the text, by code or by the user: `edit.removed` units at `edit.offset`
    // were replaced by `edit.inserted` units.
    void edited(const store::Edit& edit);

protected:
    virtual void textChangeEvent() {}
    virtual void selectionChangeEvent() {}
    // Raised before the field changes the text for the user by a way no menu item sees (a
    // middle-click paste, a drop), so the text can be remembered first.
    virtual void userChangeEvent() {}

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The text and document as they are shown, whole or not.
    store::Text shownText() const;
    store::Document shownDocument() const;
    void dropCompletion();
    void beforeUserEdit(TextFieldBackend::Before what);
    void assignText(const store::Text& target, const QString* flat);
    void assignDocument(const store::Document& target, const QString* flat);
    template <typename Inserted>
    void replaceSelectionWith(const Inserted& insert);
    void onEdited(const store::Edit& edit);
    void followValue(const store::Edit& edit);
    void onSelectionMaybeChanged();
    bool selectionMoved();
    // Runs a change of the selection made by code, raising the selection event once.
    template <typename Change>
    void changeSelection(Change change);
    void showContextMenu(const QPoint& globalPos);
    qsizetype clampToBoundary(qsizetype position, bool roundUp) const;

    Mode m_mode;
    std::unique_ptr<TextFieldBackend> m_backend;
    QString m_contextMenuName;

    mutable QString m_text;
    mutable bool m_textValid = true;
    const QString* m_pendingText = nullptr;
    // The value of a backend that holds none, following its edits.
    mutable store::Text m_value;
    mutable bool m_valueValid = true;
    const store::Text* m_pendingValue = nullptr;
    bool m_inSetText = false;
    bool m_inSelectionChange = false;
    qsizetype m_lastAnchor = 0;
    qsizetype m_lastPosition = 0;
    mutable std::function<void()> m_complete;
    mutable std::function<void(bool)> m_jump;
    bool m_busyShown = false;
    std::unique_ptr<BusyMark> m_busyMark;  // for screen readers, while it is shown
    QCursor m_cursorWhole;  // the viewport's, while the busy one is over a document read
};

}  // namespace framework
