// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Startup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <csignal>
#include <vector>

#include "app/appl_qolm.h"
#include "app/mbar_main.h"
#include "app/type_qolm.h"
#include "core/MenuItems.h"

namespace {

std::vector<std::unique_ptr<QTranslator>> g_translators;

void install(std::unique_ptr<QTranslator> translator) {
    QCoreApplication::installTranslator(translator.get());
    g_translators.push_back(std::move(translator));
}

// The first of the user's languages that qolm speaks decides, English being its own: Qt's
// dialogs then take that language too, so no dialog shows two.
void loadTranslations() {
    for (const QString& name : QLocale().uiLanguages()) {
        const QLocale language(name);
        if (language.language() == QLocale::English || language.language() == QLocale::C) {
            return;
        }
        auto own = std::make_unique<QTranslator>();
        if (own->load(language, QStringLiteral("qolm"), QStringLiteral("_"),
                      QStringLiteral(":/i18n"))) {
            auto qt = std::make_unique<QTranslator>();
            if (qt->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                install(std::move(qt));
            }
            install(std::move(own));
            return;
        }
    }
}

void unloadTranslations() {
    for (const std::unique_ptr<QTranslator>& translator : g_translators) {
        QCoreApplication::removeTranslator(translator.get());
    }
    g_translators.clear();
}

}  // namespace

std::unique_ptr<appl_qolm> startQolm() {
#ifdef SIGXFSZ
    // A save past the largest file the process may write must fail and be reported, not end
    // the process and every window's unsaved work with it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // The theme's qolm icon is the one the desktop shows for qolm.desktop too.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("qolm"), QIcon(QStringLiteral(":/icons/qolm.svg"))));
    // Before anything is built: captions are translated as they are made.
    loadTranslations();
    type_qolm::init();
    auto application = std::make_unique<appl_qolm>();
    application->setMenuBar(&mbar_main::instance());
    application->setDocumentType(&type_qolm::Text());
    application->registerApplication();
    appl_qolm* app = application.get();
    application->installMenuHandler(menu::fileItems,
                                    [app](int index) { return app->_mi_file_Action(index); });
    return application;
}

void finishQolm(std::unique_ptr<appl_qolm> application) {
    application.reset();
    // Whatever was left for the event loop to delete goes now, while Qt is still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mbar_main::release();
    type_qolm::release();
    unloadTranslations();
}

int runQolm(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qolm"));
    QApplication::setDesktopFileName(QStringLiteral("qolm"));
    std::unique_ptr<appl_qolm> application = startQolm();
    const int exitCode = application->run();
    finishQolm(std::move(application));
    return exitCode;
}
