// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/CoreHost.h"

#include <QApplication>

#include "app/wind_main.h"
#include "files/rbc_edocIO.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/FieldUser.h"

framework::TextField::Mode CoreHost::Field::mode() const {
    return kind == Kind::Document ? framework::TextField::Mode::MultiLine
                                  : framework::TextField::Mode::SingleLine;
}

QString CoreHost::Field::name() const {
    const QString control =
        kind == Kind::Document ? QStringLiteral("document") : QStringLiteral("search field");
    return QStringLiteral("%1 on %2").arg(control, framework::TextField::backendName(backend));
}

std::vector<CoreHost::Field> CoreHost::fields() {
    std::vector<Field> result;
    for (Kind kind : {Kind::Document, Kind::SearchField}) {
        Field field;
        field.kind = kind;
        for (framework::TextField::Backend backend : framework::TextField::backends(field.mode())) {
            field.backend = backend;
            result.push_back(field);
        }
    }
    return result;
}

CoreHost::CoreHost(AppFixture& fixture, Field field) : m_field(field) {
    const framework::TextField::BackendChoice choice(field.mode(), field.backend);
    if (field.kind == Kind::Document) {
        m_document = fixture.newWindow();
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
    QCoreApplication::processEvents();
}
