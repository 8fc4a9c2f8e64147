#include "support/CoreHost.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "app/wind_main.h"
#include "files/rbc_edocIO.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"

CoreHost::CoreHost(AppFixture& fixture, Kind kind) : m_kind(kind) {
    if (kind == Kind::Document) {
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

QWidget* CoreHost::input() const {
    return m_core ? m_core->editorWidget() : nullptr;
}

void CoreHost::type(const QString& text) {
    QTest::keyClicks(input(), text);
}

void CoreHost::focus() {
    QWidget* window =
        m_document ? static_cast<QWidget*>(m_document) : static_cast<QWidget*>(m_search.get());
    window->activateWindow();
    QApplication::setActiveWindow(window);
    m_core->setFocus();
    QCoreApplication::processEvents();
}

QString CoreHost::kindName(Kind kind) {
    return kind == Kind::Document ? QStringLiteral("document") : QStringLiteral("search field");
}
