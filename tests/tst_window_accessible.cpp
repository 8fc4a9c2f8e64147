// SPDX-License-Identifier: GPL-3.0-or-later
// The text view read from outside through AT-SPI, by the client library screen readers use,
// against a real X11 window on the session's accessibility bus.
#include <QAccessible>
#include <QApplication>
#include <QProcess>
#include <QTest>

#include "textview/TextView.h"

using textview::TextView;

class WindowAccessibleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void screenReaderReadsTextCaretAndSelection();
};

void WindowAccessibleTest::screenReaderReadsTextCaretAndSelection() {
    TextView view;
    view.setAccessibleName(QStringLiteral("document"));
    view.resize(400, 300);
    const QString text = QString::fromUtf8("first line\nsecond line, with ünïcode\nthird");
    view.setText(store::Text::fromString(text));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    view.setSelection(18, 22);
    // The bridge joins the accessibility bus once the event loop runs.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);

    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(QStringLiteral(QOLM_SYSTEM_PYTHON),
                 {QStringLiteral(QOLM_ACCESSIBLE_READER), QCoreApplication::applicationName(),
                  QStringLiteral("document")});
    QVERIFY(reader.waitForStarted());
    // The reader's questions are answered by this event loop, so it must keep running.
    QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 30000);
    const QString output = QString::fromUtf8(reader.readAllStandardOutput());
    QVERIFY2(reader.exitCode() == 0, qPrintable(output));
    const QString rest = output.section(QStringLiteral("count="), 1);
    QVERIFY2(output.startsWith(QStringLiteral("text=") + text + u'\n'), qPrintable(output));
    QVERIFY2(rest.startsWith(QString::number(text.size()) + u'\n'), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("caret=22\n")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("selection=18,22\n")), qPrintable(output));
}

QTEST_MAIN(WindowAccessibleTest)
#include "tst_window_accessible.moc"
