// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/ViewBackend.h"

#include "textview/TextView.h"

namespace framework {

ViewBackend::ViewBackend(QWidget* parent) : m_view(new textview::TextView(parent)) {
    m_view->setTabChangesFocus(true);
    connect(m_view, &textview::TextView::edited, this,
            [this](const store::Edit& edit) { reportEdit(edit); });
    connect(m_view, &textview::TextView::selectionChanged, this, [this] { reportSelection(); });
    m_view->setUserChangeHook([this](textview::TextView::UserChange) {
        reportUserChange();
        return true;
    });
    m_view->setBeforeEditHook([this](textview::TextView::Before what) {
        using View = textview::TextView::Before;
        reportBeforeEdit(what == View::MoveToStart ? Before::MoveToStart
                         : what == View::MoveToEnd ? Before::MoveToEnd
                                                   : Before::Edit);
    });
}

ViewBackend::~ViewBackend() {
    delete m_view;
}

QWidget* ViewBackend::widget() {
    return m_view;
}

QWidget* ViewBackend::viewport() {
    return m_view->viewport();
}

const store::Document* ViewBackend::document() const {
    return &m_view->document();
}

qsizetype ViewBackend::length() const {
    return m_view->text().length();
}

QString ViewBackend::text(qsizetype position, qsizetype length) const {
    return m_view->text().mid(position, length);
}

QString ViewBackend::text() const {
    return m_view->text().toString();
}

void ViewBackend::replace(qsizetype position, qsizetype removed, const QString& inserted) {
    m_view->replace(position, removed, inserted);
}

void ViewBackend::replaceValue(qsizetype position, qsizetype removed, const store::Text& inserted) {
    m_view->replace(position, removed, inserted);
}

void ViewBackend::assign(const store::Document& whole, qsizetype prefix, qsizetype suffix) {
    // The field's range keeps surrogate pairs whole; then the texts are equal and the view
    // takes the value itself, so later sets share its tree.
    m_view->assign(whole, prefix, suffix);
}

qsizetype ViewBackend::anchor() const {
    return m_view->anchor();
}

qsizetype ViewBackend::position() const {
    return m_view->position();
}

void ViewBackend::setSelection(qsizetype anchor, qsizetype position) {
    m_view->setSelection(anchor, position);
    // What code selects (a found match, say) is brought into view, as Qt's editors do.
    m_view->ensureCaretVisible();
}

void ViewBackend::selectAll() {
    // The view's own Select All, which also offers the text as the primary selection.
    m_view->selectAll();
    m_view->ensureCaretVisible();
}

void ViewBackend::showSelection() {
    m_view->ensureCaretVisible();
}

}  // namespace framework
