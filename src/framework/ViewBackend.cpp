#include "framework/ViewBackend.h"

#include "textview/TextView.h"

namespace framework {

ViewBackend::ViewBackend(QWidget* parent) : m_view(new textview::TextView(parent)) {
    m_view->setTabChangesFocus(true);
    connect(m_view, &textview::TextView::edited, this,
            [this](qsizetype position, qsizetype removed, qsizetype added) {
                reportEdit(position, removed, added);
            });
    connect(m_view, &textview::TextView::selectionChanged, this, [this] { reportSelection(); });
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

}  // namespace framework
