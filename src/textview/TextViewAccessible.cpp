// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/TextViewAccessible.h"

#include "textview/TextView.h"

namespace textview {

namespace {

// Answers assistive technology's questions about a text view and passes its edits and selection
// changes on to that view. Nothing is kept between calls: text, selection and read-only state are
// read from the view each time. Line requests are answered from the rows on screen, while other
// bounded requests run Qt's own search on a short window around the offset and shift the result
// back by the window's base. The factory has to be installed before Qt looks up an interface for a
// view. The view counts in qsizetype and the interface in int, so offsets going out are clamped to
// 0..INT_MAX.
int clampInt(qsizetype v) {
    return int(qBound(qsizetype(0), v, qsizetype(INT_MAX)));
}

// A bounded stretch of the text, so Qt's boundary logic runs on it and never on the whole.
class Window : public QAccessibleTextInterface {
public:
    // Takes up to 2000 units on each side of the offset, cut at the text's ends. In a text of
    // 10000, offset 5000 gives base 3000 and the units 3000 to 7000; offset 100 gives base 0 and
    // the units 0 to 2100.
    Window(const store::Text& text, int offset) {
        constexpr qsizetype kReach = 2000;
        m_base = qMax<qsizetype>(0, offset - kReach);
        m_text = text.mid(m_base, qMin(text.length(), offset + kReach) - m_base);
    }
    qsizetype base() const { return m_base; }
    // Qt's boundary functions read the text through text() and characterCount(). The selection,
    // caret and geometry overrides exist because the interface declares them pure virtual, so they
    // give neutral answers.
    void selection(int, int* s, int* e) const override { *s = *e = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int s, int e) const override { return m_text.mid(s, e - s); }
    int characterCount() const override { return int(m_text.size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* s, int* e) const override {
        *s = *e = 0;
        return QString();
    }

private:
    QString m_text;
    qsizetype m_base = 0;
};

// Runs f with the offset counted from the window's start, then moves the bounds f wrote back into
// the whole text. With base 3000, offset 5000 becomes 2000, and a word found at 1998..2004 is
// reported as 4998..5004. A negative bound means nothing was found and stays as it is. f has to
// set both bounds, since they are read after it returns.
template <typename F>
QString inWindow(const store::Text& text, int offset, int* start, int* end, F f) {
    Window window(text, offset);
    const int local = int(offset - window.base());
    const QString result = f(window, local);
    if (*start >= 0) {
        *start += int(window.base());
    }
    if (*end >= 0) {
        *end += int(window.base());
    }
    return result;
}

// A window title as shown: "[*]" marks where the unsaved-changes sign goes, "[*][*]" is the
// characters themselves.
QString shownTitle(QString title) {
    // The doubled form is parked as one placeholder character first; otherwise the removal of
    // single markers would take it too. "a[*][*]b[*]" ends as "a[*]b".
    title.replace(QLatin1String("[*][*]"), QString(QChar(0xFFFF)));
    title.remove(QLatin1String("[*]"));
    title.replace(QChar(0xFFFF), QLatin1String("[*]"));
    return title;
}

// Qt passes the class name with its namespace, so the comparison needs the qualified form.
// Returning null lets Qt go on to other factories for the object.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("textview::TextView") && object->isWidgetType()) {
        return new TextViewAccessible(static_cast<TextView*>(object));
    }
    return nullptr;
}

}  // namespace

void installAccessibleFactory() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(factory);
    }
}

TextViewAccessible::TextViewAccessible(TextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

// The cast holds because the constructor accepts nothing but a TextView.
TextView* TextViewAccessible::view() const {
    return static_cast<TextView*>(widget());
}

// The result travels as a void pointer, and each interface base sits at its own address inside the
// object. The cast to the exact base must therefore happen here, before the type is lost.
void* TextViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    if (type == QAccessible::EditableTextInterface) {
        return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextViewAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = !view()->isReadOnly();
    s.readOnly = view()->isReadOnly();
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString TextViewAccessible::text(QAccessible::Text t) const {
    // The document is not handed out as the value; readers fetch it in ranges through the text
    // interface.
    if (t == QAccessible::Value) {
        return QString();
    }
    // A view with no name of its own is its window's text, and is called what the window is.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
        return shownTitle(widget()->window()->windowTitle());
    }
    return QAccessibleWidget::text(t);
}

void TextViewAccessible::selection(int index, int* start, int* end) const {
    // There is at most one selection, so index 0 is the one that can exist. Any other index, or no
    // selection, reports the empty range 0..0.
    if (index != 0 || !view()->hasSelection()) {
        *start = *end = 0;
        return;
    }
    *start = clampInt(view()->selectionStart());
    *end = clampInt(view()->selectionEnd());
}

int TextViewAccessible::selectionCount() const {
    return view()->hasSelection() ? 1 : 0;
}

void TextViewAccessible::addSelection(int start, int end) {
    // With room for a single selection, adding one replaces whatever was selected.
    setSelection(0, start, end);
}

void TextViewAccessible::removeSelection(int index) {
    if (index == 0) {
        // Giving the caret's position for both ends drops the selection and leaves the caret where
        // it was.
        view()->setSelection(view()->position(), view()->position());
    }
}

void TextViewAccessible::setSelection(int index, int start, int end) {
    if (index == 0) {
        view()->setSelection(start, end);
    }
}

int TextViewAccessible::cursorPosition() const {
    return clampInt(view()->position());
}

void TextViewAccessible::setCursorPosition(int position) {
    view()->setSelection(position, position);
}

QString TextViewAccessible::text(int start, int end) const {
    const qsizetype length = view()->text().length();
    // The start is bounded first because it is the lower limit for the end. With 10 units, (4, -1)
    // reads 4..10, while (7, 3) raises the end to 7 and returns an empty string.
    const qsizetype s = qBound(qsizetype(0), qsizetype(start), length);
    const qsizetype e = end < 0 ? length : qBound(s, qsizetype(end), length);
    return view()->text().mid(s, e - s);
}

// A row as Qt's own editor reads it: a wrapped row without the space it broke at.
QString TextViewAccessible::rowText(const Row& row, int* start, int* end) const {
    const store::Text& text = view()->text();
    qsizetype shownEnd = row.end;
    // The checks leave out rows that end a line, the last row and empty rows, the last so that
    // row.end - 1 stays inside the row. A row 0..6 holding "hello " is reported as 0..5.
    if (!row.endsLine() && row.end < text.length() && row.end > row.start &&
        QChar(text.at(row.end - 1)).isSpace()) {
        --shownEnd;
    }
    *start = clampInt(row.start);
    *end = clampInt(shownEnd);
    return text.mid(row.start, shownEnd - row.start);
}

// Lines are the rows on screen, as a screen reader's Up and Down meet them.
QString TextViewAccessible::rowNear(int offset, int step, int* start, int* end) const {
    const qsizetype length = view()->text().length();
    *start = *end = -1;
    // An offset equal to the length is valid, as the caret can stand there. The bounds were
    // already set to -1, so each early return reports that there is no such row.
    if (offset < 0 || offset > length) {
        return QString();
    }
    Row row = view()->rowAt(offset);
    if (step < 0) {
        if (row.start == 0) {
            return QString();
        }
        // The unit just before this row's start belongs to the row above, which makes it a sure
        // way to find that row.
        row = view()->rowAt(row.start - 1);
    } else if (step > 0) {
        if (row.end == length) {
            return QString();
        }
        row = view()->rowAt(row.next);
    }
    return rowText(row, start, end);
}

QString TextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                             int* start, int* end) const {
    if (type == QAccessible::LineBoundary) {
        return rowNear(offset, -1, start, end);
    }
    // The qualified call picks Qt's base implementation, which then reads its text from the
    // window.
    return inWindow(view()->text(), offset, start, end, [&](Window& w, int local) {
        return w.QAccessibleTextInterface::textBeforeOffset(local, type, start, end);
    });
}

QString TextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                            int* start, int* end) const {
    if (type == QAccessible::LineBoundary) {
        return rowNear(offset, 1, start, end);
    }
    return inWindow(view()->text(), offset, start, end, [&](Window& w, int local) {
        return w.QAccessibleTextInterface::textAfterOffset(local, type, start, end);
    });
}

QString TextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                                         int* end) const {
    // This must be answered before the window is made, as the window would cut the text short.
    if (type == QAccessible::NoBoundary) {
        *start = 0;
        *end = characterCount();
        return text(0, *end);
    }
    if (type == QAccessible::LineBoundary) {
        return rowNear(offset, 0, start, end);
    }
    // Resolved before the window is built, because the window is placed around the offset.
    if (offset == -1) {
        offset = characterCount();  // the end, as Qt's own names it
    }
    return inWindow(view()->text(), offset, start, end, [&](Window& w, int local) {
        // Qt's own loops for ever on a word or sentence at the text's end; Qt's editor
        // answers the one that ends there.
        if (type != QAccessible::CharBoundary && local > 0 && local == w.characterCount()) {
            --local;
        }
        return w.QAccessibleTextInterface::textAtOffset(local, type, start, end);
    });
}

int TextViewAccessible::characterCount() const {
    return clampInt(view()->text().length());
}

QRect TextViewAccessible::characterRect(int offset) const {
    TextView* v = view();
    const QRectF r = v->characterRect(offset);
    // A null rectangle is returned as it is; mapping it to the screen would give it a position
    // that means nothing.
    if (r.isNull()) {
        return QRect();
    }
    return QRect(v->viewport()->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
}

int TextViewAccessible::offsetAtPoint(const QPoint& point) const {
    TextView* v = view();
    return clampInt(v->offsetAt(v->viewport()->mapFromGlobal(point)));
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // The scroll follows the caret, so the selection has to be set first. The user's previous
    // selection is replaced.
    view()->setSelection(startIndex, endIndex);
    view()->ensureCaretVisible();
}

// One font and colour throughout: one run, which holds every offset, the end's included. A
// screen reader drops what no run covers, and asks again a character at a time.
QString TextViewAccessible::attributes(int offset, int* start, int* end) const {
    const int length = characterCount();
    // An offset of -2 asks about the caret's position.
    if (offset == -2) {
        offset = cursorPosition();
    }
    if (offset < 0 || offset > length) {
        *start = *end = -1;
        return QString();
    }
    *start = 0;
    *end = length;
    return QString();
}

void TextViewAccessible::deleteText(int start, int end) {
    // An empty or reversed range is ignored, so the length passed on is positive.
    if (!view()->isReadOnly() && end > start) {
        view()->replace(start, end - start, QStringView());
    }
}

void TextViewAccessible::insertText(int offset, const QString& text) {
    if (!view()->isReadOnly()) {
        view()->replace(offset, 0, text);
    }
}

void TextViewAccessible::replaceText(int start, int end, const QString& text) {
    if (!view()->isReadOnly()) {
        // A reversed range counts as zero length, which turns the call into an insertion at start.
        view()->replace(start, qMax(0, end - start), text);
    }
}

}  // namespace textview
