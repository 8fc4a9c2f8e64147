// SPDX-License-Identifier: GPL-3.0-or-later
// The Search and Replace sheet on a real window under a window manager: what the window
// manager offers on its title bar, and that whatever it still offers only cancels.
#include <QApplication>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "files/rbc_edocIO.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/SheetDriver.h"

namespace {

// The Motif hints of a window as the window manager reads them: flags, functions,
// decorations; empty when the window has none.
QList<quint32> motifHints(const QWidget& window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("_MOTIF_WM_HINTS")});
    QList<quint32> values;
    if (!xprop.waitForFinished(5000) || xprop.exitCode() != 0) {
        return values;
    }
    const QString output = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    const qsizetype equals = output.indexOf(u'=');
    if (equals < 0) {
        return values;
    }
    for (const QString& field : output.mid(equals + 1).split(u',')) {
        bool ok = false;
        const quint32 value = field.trimmed().toUInt(&ok, 16);
        if (ok) {
            values.append(value);
        }
    }
    return values;
}

// Where the sheet shows each of its controls, in its own coordinates, and where it sits over
// its document window.
struct SheetPlacement {
    QMap<QString, QRect> controls;
    int width = 0;
    int leftGap = 0;
    int rightGap = 0;
};

SheetPlacement placementOfSheet(wind_main* window) {
    SheetPlacement placement;
    SheetDriver::drive(
        window, [&] { window->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            placement.width = sheet.contentArea()->width();
            for (framework::Control* control : sheet.controls()) {
                QWidget* widget = control->widget();
                placement.controls.insert(
                    widget->objectName(),
                    QRect(widget->mapTo(&sheet, QPoint(0, 0)), widget->size()));
            }
            const QRect owner = window->geometry();
            placement.leftGap = sheet.geometry().left() - owner.left();
            placement.rightGap = owner.right() - sheet.geometry().right();
            sheet.signal(Command::cancel);
        });
    return placement;
}

enum : quint32 { FunctionsGiven = 1u << 0, DecorationsGiven = 1u << 1 };
enum : quint32 { MinimizeFunction = 1u << 3, MaximizeFunction = 1u << 4, CloseFunction = 1u << 5 };
enum : quint32 { MenuDecoration = 1u << 4, MinimizeButton = 1u << 5, MaximizeButton = 1u << 6 };

}  // namespace

class WindowSheetTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titleBarHasNoWindowButtons();
    void minimizingCancels();
    void rightToLeftMirrorsThePlacement();
};

void WindowSheetTest::titleBarHasNoWindowButtons() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    QList<quint32> hints;
    const bool shown = SheetDriver::drive(
        window, [&] { window->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            hints = motifHints(sheet);
            sheet.signal(Command::cancel);
        });
    QVERIFY(shown);
    QCOMPARE(hints.size(), 5);
    // Without the decorations given, a window manager draws every button it has.
    QCOMPARE(hints[0] & (FunctionsGiven | DecorationsGiven), FunctionsGiven | DecorationsGiven);
    QCOMPARE(hints[1] & (MinimizeFunction | MaximizeFunction | CloseFunction), 0u);
    QCOMPARE(hints[2] & (MenuDecoration | MinimizeButton | MaximizeButton), 0u);
}

void WindowSheetTest::minimizingCancels() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    window->efld_main()->setText(QStringLiteral("text"));
    QVariantMap answer{{QStringLiteral("unset"), true}};
    const bool shown = SheetDriver::drive(
        window, [&] { window->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            sheet.field(0)->setText(QStringLiteral("x"));
            // Asked of the window manager as its minimize button would.
            sheet.windowHandle()->showMinimized();
            QTRY_VERIFY(!sheet.isVisible());
            answer = sheet.arguments();
        });
    QVERIFY(shown);
    QVERIFY(answer.isEmpty());
    QTRY_VERIFY(AppFixture::activate(window));
}

// Under a right-to-left direction (a Hebrew or Arabic translation, Qt's -reverse) every
// control sits where the mirror of the left-to-right sheet puts it, and so does the sheet
// over its window.
void WindowSheetTest::rightToLeftMirrorsThePlacement() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVERIFY(window);
    // Placed by the window manager first, so the sheet goes over where it stays.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const SheetPlacement ltr = placementOfSheet(window);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    const SheetPlacement rtl = placementOfSheet(window);
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QVERIFY(ltr.controls.size() >= 7);
    QCOMPARE(rtl.width, ltr.width);
    QCOMPARE(rtl.controls.keys(), ltr.controls.keys());
    for (auto it = ltr.controls.cbegin(); it != ltr.controls.cend(); ++it) {
        const QRect mirrored(ltr.width - it->x() - it->width(), it->y(), it->width(), it->height());
        QVERIFY2(rtl.controls.value(it.key()) == mirrored,
                 qPrintable(QStringLiteral("%1: left to right at %2,%3, right to left at %4,%5, "
                                           "the mirror at %6,%7")
                                .arg(it.key())
                                .arg(it->x())
                                .arg(it->y())
                                .arg(rtl.controls.value(it.key()).x())
                                .arg(rtl.controls.value(it.key()).y())
                                .arg(mirrored.x())
                                .arg(mirrored.y())));
    }
    // Centred over the window, the sheet is its own mirror, give or take the border the
    // window manager draws on one side of the point it is moved to.
    QCOMPARE(rtl.leftGap, ltr.leftGap);
    QVERIFY2(qAbs(rtl.leftGap - ltr.rightGap) <= 2,
             qPrintable(QStringLiteral("%1 px from the left, %2 from the right")
                            .arg(rtl.leftGap)
                            .arg(ltr.rightGap)));
}

QTEST_MAIN(WindowSheetTest)
#include "tst_window_sheet.moc"
