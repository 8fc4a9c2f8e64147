// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Startup.h"

#include <QApplication>
#include <QIcon>
#include <csignal>

#include "app/appl_qolm.h"
#include "app/mbar_main.h"
#include "app/type_qolm.h"
#include "core/MenuItems.h"

std::unique_ptr<appl_qolm> startQolm() {
#ifdef SIGXFSZ
    // A save past the largest file the process may write must fail and be reported, not end
    // the process and every window's unsaved work with it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // The theme's qolm icon is the one the desktop shows for qolm.desktop too.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("qolm"), QIcon(QStringLiteral(":/icons/qolm.svg"))));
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
