#pragma once

#include <QString>
#include <QStringView>
#include <QWidget>

#include "framework/Control.h"

class QLineEdit;
class QPlainTextEdit;

// The framework's text field: multi-line (a document) or single-line. The text it
// reads and writes is what the user sees: line breaks are "\n", every other character
// stays as it is. Positions count UTF-16 code units from 0, as QString does.
//
// Text-change and selection-change events are raised synchronously, inside the call
// that caused them, for changes made by code as well as by the user.
class TextField : public QWidget, public Control {
    Q_OBJECT
public:
    enum class Mode { MultiLine, SingleLine };

    explicit TextField(Mode mode, QWidget* parent = nullptr);
    ~TextField() override;

    QWidget* widget() override { return this; }
    Mode mode() const { return m_mode; }

    // The whole text. Cached until the next change, so reading it costs nothing on an
    // unchanged document; copies share storage with the cache.
    QString text() const;
    // Replaces the whole text with the smallest edit that turns the current text into
    // the new one, so a small difference in a large document is a small edit. Counts as
    // one text change even when nothing differs.
    void setText(const QString& text);

    QString selectedText() const;
    void replaceSelection(const QString& text);
    qsizetype selectionStart() const;
    qsizetype selectionLength() const;
    // Puts the insertion point at `start` (nothing selected).
    void setSelectionStart(qsizetype start);
    // Selects `length` characters from the current selection start.
    void setSelectionLength(qsizetype length);
    void setSelection(qsizetype start, qsizetype length);
    void selectAll();
    qsizetype textLength() const;

    // The right-click menu shows this menu of the application's menu bar.
    void setContextMenuName(const QString& menuName) { m_contextMenuName = menuName; }

    // What the field turns a given text into when it is stored: Qt's text document
    // makes a line break of "\r\n", "\r", U+2029, U+FDD0 and U+FDD1.
    static QString normalized(const QString& text);

    QPlainTextEdit* plainTextEdit() const { return m_plain; }
    QLineEdit* lineEdit() const { return m_line; }
    QWidget* editorWidget() const;

protected:
    virtual void textChangeEvent() {}
    virtual void selectionChangeEvent() {}

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTextChanged();
    void onSelectionMaybeChanged();
    bool selectionMoved();
    void showContextMenu(const QPoint& globalPos);
    qsizetype clampToBoundary(qsizetype position, bool roundUp) const;

    Mode m_mode;
    QPlainTextEdit* m_plain = nullptr;
    QLineEdit* m_line = nullptr;
    QString m_contextMenuName;

    mutable QString m_text;
    mutable bool m_textValid = true;
    const QString* m_pendingText = nullptr;
    bool m_inSetText = false;
    bool m_composing = false;
    qsizetype m_lastAnchor = 0;
    qsizetype m_lastPosition = 0;
};
