#include "app/Startup.h"

#include <QApplication>

#include "app/appl_qolm.h"
#include "app/mbar_main.h"
#include "app/type_qolm.h"
#include "editor/MenuItems.h"

int runQolm(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qolm"));
    QApplication::setDesktopFileName(QStringLiteral("qolm"));

    type_qolm::init();
    int exitCode = 0;
    {
        appl_qolm application;
        application.setMenuBar(&mbar_main::instance());
        application.registerApplication();
        application.installMenuHandler(menu::fileItems, [&application](int index) {
            return application._mi_file_Action(index);
        });
        exitCode = application.run();
    }
    mbar_main::release();
    type_qolm::release();
    return exitCode;
}
