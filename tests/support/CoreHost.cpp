// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/CoreHost.h"

#include <QApplication>

#include "app/wind_main.h"
#include "files/rbc_edocIO.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/FieldUser.h"

// Places an editing control in one of two windows and hands it out as a core control, whichever
// window it sits in. A document window comes from the fixture, which has already activated it,
// while the search window is owned here, shown and then focused by the constructor. Typing goes
// through FieldUser.
framework::TextField::Mode CoreHost::Field::mode() const {
    return kind == Kind::Document ? framework::TextField::Mode::MultiLine
                                  : framework::TextField::Mode::SingleLine;
}

QString CoreHost::Field::name() const {
    return kind == Kind::Document ? QStringLiteral("document") : QStringLiteral("search field");
}

std::vector<CoreHost::Field> CoreHost::fields() {
    return {Field{Kind::Document}, Field{Kind::SearchField}};
}

CoreHost::CoreHost(AppFixture& fixture, Field field) : m_field(field) {
    if (field.kind == Kind::Document) {
        m_document = fixture.newWindow();
        // When no window came up, core() is null; type() and focus() need it non-null, so check it
        // first.
        m_core = m_document ? m_document->efld_main() : nullptr;
        return;
    }
    m_search = std::make_unique<wind_edocSrch>();
    m_core = m_search->field(0);
    m_search->show();
    focus();
}

CoreHost::~CoreHost() = default;

void CoreHost::type(const QString& text) {
    FieldUser::type(m_core, text);
}

void CoreHost::focus() {
    QWidget* window =
        m_document ? static_cast<QWidget*>(m_document) : static_cast<QWidget*>(m_search.get());
    window->activateWindow();
    QApplication::setActiveWindow(window);
    m_core->setFocus();
    // Lets pending activation and focus events be handled before the caller goes on.
    QCoreApplication::processEvents();
}
