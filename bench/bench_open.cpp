// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the file named on the command line in a document window, as a user would with
// New... and Open..., and then runs like the product until it is killed.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "BenchDialogs.h"
#include "app/Startup.h"
#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/MenuItem.h"
#include "framework/Services.h"

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qolm"));
    // The editors it is compared with have no focus under a bare X server, so their carets do
    // not blink; ours has, and a blinking caret never lets the process go idle.
    QApplication::setCursorFlashTime(0);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qolm-bench-open FILE\n");
        return 2;
    }
    BenchDialogs dialogs;
    dialogs.files.append(QString::fromLocal8Bit(argv[1]));
    framework::Services::Override services(&dialogs, nullptr);

    std::unique_ptr<appl_qolm> owner = startQolm();
    appl_qolm& application = *owner;
    // New... before the loop starts, so the small menu-bar window never shows.
    application.prepareMenus();
    application.choose(mi_file(FileItem::New));
    if (application.windows().empty()) {
        return 1;
    }
    wind_main* window = application.windows().back().get();
    QApplication::setActiveWindow(window);
    window->efld_main()->setFocus();
    QTimer::singleShot(0, &application, [&application] {
        application.prepareMenus();
        application.choose(mi_file(FileItem::Open));
    });
    const int exitCode = application.run();
    finishQolm(std::move(owner));
    return exitCode;
}
