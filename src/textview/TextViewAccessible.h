// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

#include "textview/RowWrapper.h"

namespace textview {

// Presents a TextView to assistive tools as a widget that can also be read and edited as text. Qt
// asks interface_cast for the text interfaces, and their calls are then passed to the widget
// behind view(), so content and selection have one home, the view itself.
class TextView;

// Accessibility for TextView. Every answer reads only the units it returns (or a bounded
// window around an offset), so a screen reader costs the same on any size of text.
class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView* view);

    // Has to know both text interfaces, since Qt finds them by this call and not by the base
    // classes.
    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    // The value is empty, and a view without an accessible name takes its window's title.
    QString text(QAccessible::Text t) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    // The offsets here and in the next two count from the start of the whole text, both in and
    // out.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // This and the two calls below do nothing while the view is read-only.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    TextView* view() const;
    QString rowText(const Row& row, int* start, int* end) const;
    // The row holding `offset`, the one before it (step -1) or after it (step 1).
    QString rowNear(int offset, int step, int* start, int* end) const;
};

// Makes QAccessible create TextViewAccessible for every TextView.
void installAccessibleFactory();

}  // namespace textview
