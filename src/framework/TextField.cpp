#include "framework/TextField.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>

#include "framework/Application.h"
#include "framework/MenuBar.h"

namespace {

constexpr char16_t kBeginningOfFrame = 0xFDD0;
constexpr char16_t kEndOfFrame = 0xFDD1;

bool isBlockBreak(QChar ch) {
    return ch == u'\n' || ch == u'\r' || ch == QChar::ParagraphSeparator ||
           ch == QChar(kBeginningOfFrame) || ch == QChar(kEndOfFrame);
}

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

// Length of the common start of two texts; compares in blocks, as memcmp does it fastest.
qsizetype commonPrefix(QStringView a, QStringView b) {
    const qsizetype shorter = qMin(a.size(), b.size());
    constexpr qsizetype block = 4096;
    qsizetype i = 0;
    while (i + block <= shorter &&
           std::memcmp(a.data() + i, b.data() + i, block * sizeof(QChar)) == 0) {
        i += block;
    }
    while (i < shorter && a[i] == b[i]) {
        ++i;
    }
    return i;
}

qsizetype commonSuffix(QStringView a, QStringView b) {
    const qsizetype shorter = qMin(a.size(), b.size());
    constexpr qsizetype block = 4096;
    qsizetype n = 0;
    while (n + block <= shorter &&
           std::memcmp(a.data() + a.size() - n - block, b.data() + b.size() - n - block,
                       block * sizeof(QChar)) == 0) {
        n += block;
    }
    while (n < shorter && a[a.size() - 1 - n] == b[b.size() - 1 - n]) {
        ++n;
    }
    return n;
}

bool needsConverting(char16_t c) {
    return c == u'\r' ||
           (c >= 0x2029 && (c == 0x2029 || c == kBeginningOfFrame || c == kEndOfFrame));
}

// Where the first character is that the document would turn into a line break, other
// than "\n"; the text's size when there is none. Every whole-text change scans the text,
// so it goes eight characters at a time where it can.
qsizetype firstBreakToConvert(QStringView text) {
    const char16_t* data = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(0x0D);
    const __m128i belowSeparator = _mm_set1_epi16(0x2028);
    for (; i + 8 <= size; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // Nonzero lanes: a CR, or a unit above U+2028 (unsigned saturation keeps the rest 0).
        const __m128i suspects =
            _mm_or_si128(_mm_cmpeq_epi16(chunk, cr), _mm_subs_epu16(chunk, belowSeparator));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(suspects, _mm_setzero_si128())) != 0xFFFF) {
            for (qsizetype j = i; j < i + 8; ++j) {
                if (needsConverting(data[j])) {
                    return j;
                }
            }
        }
    }
#endif
    for (; i < size; ++i) {
        if (needsConverting(data[i])) {
            return i;
        }
    }
    return size;
}

}  // namespace

TextField::TextField(Mode mode, QWidget* parent) : QWidget(parent), m_mode(mode) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (mode == Mode::MultiLine) {
        m_plain = new QPlainTextEdit(this);
        m_plain->setUndoRedoEnabled(false);
        m_plain->setContextMenuPolicy(Qt::NoContextMenu);
        m_plain->setTabChangesFocus(true);
        m_plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        layout->addWidget(m_plain);
        connect(m_plain->document(), &QTextDocument::contentsChange, this,
                [this](int, int removed, int added) {
                    if ((removed != 0 || added != 0) && !m_composing) {
                        onTextChanged();
                    }
                });
        connect(m_plain, &QPlainTextEdit::cursorPositionChanged, this,
                &TextField::onSelectionMaybeChanged);
        connect(m_plain, &QPlainTextEdit::selectionChanged, this,
                &TextField::onSelectionMaybeChanged);
    } else {
        m_line = new QLineEdit(this);
        m_line->setMaxLength(std::numeric_limits<int>::max());  // Qt's default cuts at 32767
        m_line->setContextMenuPolicy(Qt::NoContextMenu);
        layout->addWidget(m_line);
        connect(m_line, &QLineEdit::textChanged, this, [this] { onTextChanged(); });
        connect(m_line, &QLineEdit::cursorPositionChanged, this,
                &TextField::onSelectionMaybeChanged);
        connect(m_line, &QLineEdit::selectionChanged, this, &TextField::onSelectionMaybeChanged);
    }
    QWidget* editor = editorWidget();
    editor->installEventFilter(this);
    if (m_plain) {
        m_plain->viewport()->installEventFilter(this);
    }
    setFocusProxy(editor);
    setFocusPolicy(Qt::StrongFocus);
}

TextField::~TextField() = default;

QWidget* TextField::editorWidget() const {
    return m_plain ? static_cast<QWidget*>(m_plain) : static_cast<QWidget*>(m_line);
}

QString TextField::normalized(const QString& text) {
    // "\n" stays as it is: a text that has no other break is returned shared, not copied.
    qsizetype i = firstBreakToConvert(text);
    if (i == text.size()) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    result.append(QStringView(text).left(i));
    for (; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            continue;
        }
        result.append(isBlockBreak(ch) ? QChar(u'\n') : ch);
    }
    return result;
}

QString TextField::text() const {
    if (m_line) {
        return m_line->text();
    }
    if (!m_textValid) {
        m_text = m_plain->document()->toRawText();
        m_text.replace(QChar::ParagraphSeparator, QChar(u'\n'));
        m_textValid = true;
    }
    return m_text;
}

qsizetype TextField::textLength() const {
    if (m_line) {
        return m_line->text().size();
    }
    return m_plain->document()->characterCount() - 1;
}

void TextField::setText(const QString& newText) {
    const QString target = normalized(newText);
    const qsizetype anchorBefore = m_lastAnchor;
    const qsizetype positionBefore = m_lastPosition;
    m_inSetText = true;
    if (m_line) {
        m_line->setText(target);
    } else {
        const QString current = text();
        const qsizetype shorter = qMin(current.size(), target.size());
        // The same storage is the same text: nothing to compare.
        qsizetype prefix = target.isSharedWith(current) ? shorter : commonPrefix(current, target);
        // Never cut between the two halves of a surrogate pair.
        if (prefix > 0 && prefix < shorter && current.at(prefix - 1).isHighSurrogate()) {
            --prefix;
        }
        qsizetype suffix =
            commonSuffix(QStringView(current).mid(prefix), QStringView(target).mid(prefix));
        if (suffix > 0 && suffix < shorter - prefix &&
            current.at(current.size() - suffix).isLowSurrogate()) {
            --suffix;
        }
        if (prefix != current.size() || prefix != target.size()) {
            QTextCursor cursor(m_plain->document());
            cursor.beginEditBlock();
            cursor.setPosition(int(prefix));
            cursor.setPosition(int(current.size() - suffix), QTextCursor::KeepAnchor);
            cursor.insertText(target.mid(prefix, target.size() - prefix - suffix));
            m_pendingText = &target;
            cursor.endEditBlock();
            m_pendingText = nullptr;
        }
        m_text = target;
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
    if (m_line) {
        return m_line->selectedText();
    }
    QString selected = m_plain->textCursor().selectedText();
    selected.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    return selected;
}

void TextField::replaceSelection(const QString& replacement) {
    if (m_line) {
        // QLineEdit reports an empty insert at a caret as a text change; the document
        // does not, and nothing changed.
        if (!replacement.isEmpty() || m_line->hasSelectedText()) {
            m_line->insert(normalized(replacement));
        }
        return;
    }
    const QString insert = normalized(replacement);
    QTextCursor cursor = m_plain->textCursor();
    // The edit is known, so the cached text follows it instead of being read again.
    QString expected;
    if (m_textValid) {
        expected = m_text;
        expected.replace(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(),
                         insert);
    }
    cursor.beginEditBlock();
    cursor.insertText(insert);
    m_pendingText = m_textValid ? &expected : nullptr;
    cursor.endEditBlock();
    m_pendingText = nullptr;
    m_plain->setTextCursor(cursor);
}

qsizetype TextField::selectionStart() const {
    if (m_line) {
        return m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
    }
    return m_plain->textCursor().selectionStart();
}

qsizetype TextField::selectionLength() const {
    if (m_line) {
        return m_line->selectionLength();
    }
    const QTextCursor cursor = m_plain->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

qsizetype TextField::clampToBoundary(qsizetype position, bool roundUp) const {
    const qsizetype length = textLength();
    position = qBound<qsizetype>(0, position, length);
    if (position > 0 && position < length) {
        // Read the two characters only: after an edit the whole text is not at hand.
        const auto at = [this](qsizetype i) {
            return m_line ? m_line->text().at(i) : m_plain->document()->characterAt(int(i));
        };
        if (at(position).isLowSurrogate() && at(position - 1).isHighSurrogate()) {
            position += roundUp ? 1 : -1;
        }
    }
    return position;
}

void TextField::setSelection(qsizetype start, qsizetype length) {
    const qsizetype begin = clampToBoundary(start, false);
    const qsizetype end = clampToBoundary(begin + qMax<qsizetype>(0, length), true);
    if (m_line) {
        m_line->setSelection(int(begin), int(end - begin));
        if (begin == end) {
            m_line->setCursorPosition(int(begin));
        }
        return;
    }
    QTextCursor cursor = m_plain->textCursor();
    cursor.setPosition(int(begin));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    m_plain->setTextCursor(cursor);
}

void TextField::setSelectionStart(qsizetype start) {
    setSelection(start, 0);
}

void TextField::setSelectionLength(qsizetype length) {
    setSelection(selectionStart(), length);
}

void TextField::selectAll() {
    if (m_line) {
        m_line->selectAll();
    } else {
        m_plain->selectAll();
    }
}

void TextField::onTextChanged() {
    if (m_plain) {
        if (m_pendingText) {
            m_text = *m_pendingText;
            m_textValid = true;
        } else {
            m_textValid = false;
            m_text.clear();
        }
    }
    if (m_inSetText) {
        return;
    }
    textChangeEvent();
}

bool TextField::selectionMoved() {
    qsizetype anchor = 0;
    qsizetype position = 0;
    if (m_line) {
        position = m_line->cursorPosition();
        anchor = m_line->hasSelectedText()
                     ? (m_line->selectionStart() == position ? m_line->selectionEnd()
                                                             : m_line->selectionStart())
                     : position;
    } else {
        const QTextCursor cursor = m_plain->textCursor();
        anchor = cursor.anchor();
        position = cursor.position();
    }
    if (anchor == m_lastAnchor && position == m_lastPosition) {
        return false;
    }
    m_lastAnchor = anchor;
    m_lastPosition = position;
    return true;
}

void TextField::onSelectionMaybeChanged() {
    if (m_inSetText) {
        return;
    }
    if (selectionMoved()) {
        selectionChangeEvent();
    }
}

void TextField::showContextMenu(const QPoint& globalPos) {
    Application* app = Application::current();
    if (!app || !app->menuBar() || m_contextMenuName.isEmpty()) {
        return;
    }
    MenuItem* menu = app->menuBar()->item(m_contextMenuName);
    if (menu && menu->menu()) {
        menu->menu()->exec(globalPos);
    }
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (isBuiltInEditingKey(key)) {
                // Reaching here means no enabled menu item took the key.
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::InputMethod: {
            auto* input = static_cast<QInputMethodEvent*>(event);
            if (watched == m_plain && !m_composing && input->commitString().isEmpty() &&
                input->replacementLength() == 0 && !m_plain->textCursor().hasSelection()) {
                // Composing at a caret only changes what is drawn, yet the document reports
                // its block as changed: let the editor handle the event with that muted.
                // Over a selection it deletes the selection, which is a change.
                m_composing = true;
                QCoreApplication::sendEvent(m_plain, event);
                m_composing = false;
                return true;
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
