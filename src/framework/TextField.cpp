// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/TextField.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QVBoxLayout>

#include "framework/Application.h"
#include "framework/BusyCursor.h"
#include "framework/LineEditBackend.h"
#include "framework/MenuBar.h"
#include "framework/ViewBackend.h"
#include "store/SmallestEdit.h"
#include "textview/SelectionMimeData.h"

namespace framework {

namespace {

// Keys Qt's text widgets act on by themselves. Those a menu item owns are routed to the
// item before the widget sees them; the rest (Redo has no item) must do nothing.
bool isBuiltInEditingKey(const QKeyEvent* event) {
    static const QKeySequence::StandardKey keys[] = {
        QKeySequence::Undo,  QKeySequence::Redo,      QKeySequence::Cut,      QKeySequence::Copy,
        QKeySequence::Paste, QKeySequence::SelectAll, QKeySequence::Deselect,
    };
    for (QKeySequence::StandardKey key : keys) {
        if (event->matches(key)) {
            return true;
        }
    }
    return false;
}

// On macOS Option (Alt) is how characters are typed, and menus have no access keys.
bool isAltLetter(const QKeyEvent* event) {
#ifdef Q_OS_MACOS
    Q_UNUSED(event);
    return false;
#else
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    return (modifiers & Qt::AltModifier) &&
           !(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && !event->text().isEmpty() &&
           event->text().at(0).isPrint();
#endif
}

// About how fast a backend takes in a changed range (the view re-wraps it), for the busy
// cursor.
constexpr qint64 kChangedUnitsPerSecond = qint64(60) << 20;

std::unique_ptr<TextFieldBackend> makeBackend(TextField::Mode mode, QWidget* parent) {
    if (mode == TextField::Mode::MultiLine) {
        return std::make_unique<ViewBackend>(parent);
    }
    return std::make_unique<LineEditBackend>(parent);
}

}  // namespace

TextField::TextField(Mode mode, QWidget* parent) : QWidget(parent), m_mode(mode) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_backend = makeBackend(mode, this);
    m_backend->setListeners([this](const store::Edit& edit) { onEdited(edit); },
                            [this] { onSelectionMaybeChanged(); });
    m_backend->setUserChangeListener([this] { userChangeEvent(); });
    m_backend->setBeforeEditListener(
        [this](TextFieldBackend::Before what) { beforeUserEdit(what); });
    QWidget* editor = m_backend->widget();
    layout->addWidget(editor);
    editor->installEventFilter(this);
    if (m_backend->viewport() != editor) {
        m_backend->viewport()->installEventFilter(this);
    }
    setFocusProxy(editor);
    setFocusPolicy(Qt::StrongFocus);
}

TextField::~TextField() {
    // The backend's widgets go with this widget; nothing may report to a half-destroyed field.
    m_backend->setListeners(nullptr, nullptr);
    m_backend->setUserChangeListener(nullptr);
    m_backend->setBeforeEditListener(nullptr);
}

store::Text TextField::textValue() const {
    completeDocument();
    return shownText();
}

store::Text TextField::shownText() const {
    if (const store::Document* held = m_backend->document()) {
        return held->text();
    }
    if (!m_valueValid) {
        m_value = store::Text::fromString(text());
        m_valueValid = true;
    }
    return m_value;
}

QString TextField::text() const {
    completeDocument();
    if (!m_textValid) {
        const store::Document* held = m_backend->document();
        if (held) {
            m_text = held->text().toString();
        } else if (m_valueValid) {
            m_text = m_value.toString();  // a copy of the leaves, cheaper than the backend's
        } else {
            m_text = m_backend->text();
        }
        m_textValid = true;
    }
    return m_text;
}

qsizetype TextField::textLength() const {
    return m_backend->length();
}

void TextField::setText(const QString& newText) {
    dropCompletion();
    assignText(store::Text::fromString(newText), &newText);
}

void TextField::setText(const store::Text& newText) {
    dropCompletion();
    assignText(newText, nullptr);
}

void TextField::assignText(const store::Text& newText, const QString* flat) {
    const store::Document current = shownDocument();
    if (current.lineEnds().isEmpty()) {
        assignDocument(store::Document(newText), flat);
        return;
    }
    // The line ends follow the one edit that the document is about to get.
    const store::SmallestEdit edit = store::SmallestEdit::between(current.text(), newText);
    const store::Document followed =
        current.replaced(edit.prefix, current.text().length() - edit.prefix - edit.suffix,
                         newText.slice(edit.prefix, newText.length() - edit.prefix - edit.suffix));
    assignDocument(followed.withText(newText), flat);
}

store::Document TextField::documentValue() const {
    completeDocument();
    return shownDocument();
}

store::Document TextField::shownDocument() const {
    if (const store::Document* held = m_backend->document()) {
        return *held;
    }
    return store::Document(shownText());
}

void TextField::setDocument(const store::Document& document) {
    dropCompletion();
    assignDocument(document, nullptr);
}

void TextField::setDocumentSoFar(const store::Document& soFar, std::function<void()> complete,
                                 std::function<void(bool)> jump) {
    if (complete && !m_busyShown) {
        m_cursorWhole = m_backend->viewport()->cursor();
        m_backend->viewport()->setCursor(Qt::BusyCursor);
        m_busyShown = true;
        m_busyMark = std::make_unique<BusyMark>(this);
    } else if (!complete) {
        dropCompletion();
    }
    m_complete = std::move(complete);
    m_jump = m_complete ? std::move(jump) : nullptr;
    assignDocument(soFar, nullptr);
}

void TextField::beforeUserEdit(TextFieldBackend::Before what) {
    if (what != TextFieldBackend::Before::Edit && m_jump) {
        // Held while it runs: it shows the part with this field's setDocumentSoFar().
        const std::function<void(bool)> jump = m_jump;
        jump(what == TextFieldBackend::Before::MoveToEnd);
    } else if (what != TextFieldBackend::Before::MoveToStart) {
        completeDocument();
    }
}

void TextField::showSelection() {
    m_backend->showSelection();
}

void TextField::completeDocument() const {
    if (m_complete) {
        const std::function<void()> complete = std::move(m_complete);
        m_complete = nullptr;
        m_jump = nullptr;
        complete();
    }
}

void TextField::dropCompletion() {
    m_complete = nullptr;
    m_jump = nullptr;
    if (m_busyShown) {
        m_busyShown = false;
        m_busyMark.reset();
        m_backend->viewport()->setCursor(m_cursorWhole);
    }
}

void TextField::assignDocument(const store::Document& target, const QString* flat) {
    const qsizetype anchorBefore = m_lastAnchor;
    const qsizetype positionBefore = m_lastPosition;
    m_inSetText = true;
    const store::Text current = shownText();
    const store::Text& targetText = target.text();
    const store::SmallestEdit edit = store::SmallestEdit::between(current, targetText);
    const bool differs = edit.prefix != current.length() || edit.prefix != targetText.length();
    // A backend that holds documents takes the line ends even with the text unchanged: a Paste
    // of a line over itself changes only its end, and its Undo must bring that back.
    if (differs || m_backend->document()) {
        const qsizetype changed =
            qMax(current.length(), targetText.length()) - edit.prefix - edit.suffix;
        const BusyCursor busy(changed, kChangedUnitsPerSecond);
        m_pendingValue = &targetText;
        m_pendingText = flat;
        m_backend->assign(target, edit.prefix, edit.suffix);
        m_pendingValue = nullptr;
        m_pendingText = nullptr;
    }
    if (!m_backend->document()) {
        m_value = targetText;
        m_valueValid = true;
    }
    if (flat) {
        m_text = *flat;
        m_textValid = true;
    }
    m_inSetText = false;
    textChangeEvent();
    selectionMoved();
    if (m_lastAnchor != anchorBefore || m_lastPosition != positionBefore) {
        selectionChangeEvent();
    }
}

QString TextField::selectedText() const {
    return m_backend->text(selectionStart(), selectionLength());
}

store::Text TextField::selectedValue() const {
    return shownText().slice(selectionStart(), selectionLength());
}

namespace {
void replaceIn(TextFieldBackend& backend, qsizetype start, qsizetype length,
               const QString& insert) {
    backend.replace(start, length, insert);
}
void replaceIn(TextFieldBackend& backend, qsizetype start, qsizetype length,
               const store::Text& insert) {
    backend.replaceValue(start, length, insert);
}
}  // namespace

template <typename Inserted>
void TextField::replaceSelectionWith(const Inserted& insert) {
    const qsizetype start = selectionStart();
    const qsizetype length = selectionLength();
    const qsizetype added = insert.length();
    if (added == 0 && length == 0) {
        return;  // nothing changes
    }
    // The edit is known, so the value follows it instead of being read back.
    store::Text expected;
    const bool follow = !m_backend->document() && m_valueValid;
    if (follow) {
        expected = m_value.replaced(start, length, insert);
    }
    changeSelection([&] {
        m_pendingValue = follow ? &expected : nullptr;
        replaceIn(*m_backend, start, length, insert);
        m_pendingValue = nullptr;
        m_backend->setSelection(start + added, start + added);
    });
}

void TextField::replaceSelection(const QString& replacement) {
    completeDocument();
    replaceSelectionWith(replacement);
}

void TextField::replaceSelection(const store::Text& replacement) {
    completeDocument();
    replaceSelectionWith(replacement);
}

qsizetype TextField::selectionStart() const {
    return qMin(m_backend->anchor(), m_backend->position());
}

qsizetype TextField::selectionLength() const {
    return qAbs(m_backend->position() - m_backend->anchor());
}

qsizetype TextField::clampToBoundary(qsizetype position, bool roundUp) const {
    const qsizetype length = textLength();
    position = qBound<qsizetype>(0, position, length);
    if (position > 0 && position < length) {
        // Read the two characters only: after an edit the whole text is not at hand.
        const QString around = m_backend->text(position - 1, 2);
        if (around.at(1).isLowSurrogate() && around.at(0).isHighSurrogate()) {
            position += roundUp ? 1 : -1;
        }
    }
    return position;
}

template <typename Change>
void TextField::changeSelection(Change change) {
    const bool outer = !m_inSelectionChange;
    m_inSelectionChange = true;
    change();
    if (!outer) {
        return;
    }
    m_inSelectionChange = false;
    if (selectionMoved()) {
        selectionChangeEvent();
    }
}

void TextField::setSelection(qsizetype start, qsizetype length) {
    const qsizetype begin = clampToBoundary(start, false);
    const qsizetype end = clampToBoundary(begin + qMax<qsizetype>(0, length), true);
    changeSelection([&] { m_backend->setSelection(begin, end); });
}

void TextField::setSelectionStart(qsizetype start) {
    setSelection(start, 0);
}

void TextField::setSelectionLength(qsizetype length) {
    setSelection(selectionStart(), length);
}

void TextField::selectAll() {
    completeDocument();
    changeSelection([&] { m_backend->selectAll(); });
}

void TextField::onEdited(const store::Edit& edit) {
    if (m_pendingText) {
        m_text = *m_pendingText;
        m_textValid = true;
    } else {
        m_textValid = false;
        m_text.clear();
    }
    if (!m_backend->document()) {
        followValue(edit);
    }
    Q_EMIT edited(edit);
    if (m_inSetText) {
        return;
    }
    textChangeEvent();
}

void TextField::followValue(const store::Edit& edit) {
    if (m_pendingValue) {
        m_value = *m_pendingValue;
        m_valueValid = true;
    } else if (m_valueValid && edit.offset >= 0 && edit.offset + edit.removed <= m_value.length() &&
               m_value.length() - edit.removed + edit.inserted == m_backend->length()) {
        m_value = m_value.replaced(edit.offset, edit.removed,
                                   m_backend->text(edit.offset, edit.inserted));
    } else {
        m_valueValid = false;
        m_value = store::Text();
    }
}

bool TextField::selectionMoved() {
    const qsizetype anchor = m_backend->anchor();
    const qsizetype position = m_backend->position();
    if (anchor == m_lastAnchor && position == m_lastPosition) {
        return false;
    }
    m_lastAnchor = anchor;
    m_lastPosition = position;
    return true;
}

void TextField::onSelectionMaybeChanged() {
    if (m_inSetText || m_inSelectionChange) {
        return;
    }
    if (selectionMoved()) {
        selectionChangeEvent();
    }
}

void TextField::setColours(const QColor& text, const QColor& background) {
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Text, text);
        colours.setColor(group, QPalette::Base, background);
    }
    setPalette(colours);  // the backend's widgets take it from here
}

void TextField::showContextMenu(const QPoint& globalPos) {
    Application* app = Application::current();
    if (!app || !app->menuBar() || m_contextMenuName.isEmpty()) {
        return;
    }
    MenuItem* menu = app->menuBar()->item(m_contextMenuName);
    if (menu && menu->menu()) {
        const Application::ModalLoop modal;
        menu->menu()->exec(globalPos);
    }
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (m_mode == Mode::MultiLine &&
                (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
                // Tab is never text in a document: it moves the focus, if anywhere. Asking
                // the editor widget to change focus is not enough, since with no other
                // control to go to it falls back to typing the tab.
                if (event->type() == QEvent::KeyPress &&
                    !(key->modifiers() &
                      (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                    focusNextPrevChild(key->key() == Qt::Key_Tab);
                }
                event->accept();
                return true;
            }
            if (event->type() == QEvent::KeyPress && isAltLetter(key)) {
                // A menu's access key, or none: never text, in any engine. AltGr, which
                // types characters, comes without Alt.
                event->accept();
                return true;
            }
            if (isBuiltInEditingKey(key)) {
                // Reaching here means no enabled menu item took the key.
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonPress: {
            // For a backend that does not report these itself (the line edit). Engines paste
            // the primary selection on the press or on the release; before either, nothing
            // has changed yet. Remembering the text twice does no harm.
            const QClipboard* clipboard = QGuiApplication::clipboard();
            if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
                clipboard->supportsSelection() &&
                textview::clipboardHasText(QClipboard::Selection)) {
                userChangeEvent();
            }
            break;
        }
        case QEvent::Drop: {
            const QMimeData* dropped = static_cast<QDropEvent*>(event)->mimeData();
            if (dropped && dropped->hasText()) {
                userChangeEvent();
            }
            break;
        }
        case QEvent::ContextMenu: {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            showContextMenu(menuEvent->globalPos());
            return true;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace framework
