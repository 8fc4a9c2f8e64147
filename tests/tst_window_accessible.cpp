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
    void screenReaderHearsTheCaretAfterDeleting_data();
    void screenReaderHearsTheCaretAfterDeleting();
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

void WindowAccessibleTest::screenReaderHearsTheCaretAfterDeleting_data() {
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("caret");
    QTest::newRow("Backspace") << 3 << 3 << "Backspace" << 2;
    QTest::newRow("Delete, the caret staying") << 3 << 3 << "Del" << 3;
    QTest::newRow("Ctrl+Backspace") << 7 << 7 << "Ctrl+Backspace" << 4;
    QTest::newRow("Delete of a selection") << 1 << 5 << "Del" << 1;
    QTest::newRow("Backspace of a selection, the caret at its start") << 5 << 1 << "Backspace" << 1;
}

void WindowAccessibleTest::screenReaderHearsTheCaretAfterDeleting() {
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, key);
    QFETCH(int, caret);
    TextView view;
    view.setAccessibleName(QStringLiteral("document"));
    view.resize(400, 300);
    view.setText(store::Text::fromString(QStringLiteral("abc defgh")));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);

    QProcess watcher;
    watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher.start(QStringLiteral(QOLM_SYSTEM_PYTHON),
                  {QStringLiteral(QOLM_CARET_WATCHER), QCoreApplication::applicationName(),
                   QStringLiteral("document")});
    QVERIFY(watcher.waitForStarted());
    auto stop = qScopeGuard([&] {
        watcher.closeWriteChannel();
        if (!watcher.waitForFinished(5000)) {
            watcher.kill();
            watcher.waitForFinished();
        }
    });
    QStringList heard;
    auto listen = [&] {
        while (watcher.canReadLine()) {
            heard << QString::fromUtf8(watcher.readLine()).trimmed();
        }
    };
    QTRY_VERIFY_WITH_TIMEOUT((listen(), heard.contains(QStringLiteral("ready"))), 20000);
    // The bridge sends an event only once it has heard of a listener for it: move the
    // caret until the watcher hears it.
    for (int i = 0; i < 100 && !heard.join(u' ').contains(QStringLiteral("caret=")); ++i) {
        view.setSelection(i % 2, i % 2);
        QTest::qWait(100);
        listen();
    }
    view.setSelection(anchor, position);
    const QString moved = QStringLiteral("caret=%1").arg(position);
    QTRY_VERIFY_WITH_TIMEOUT((listen(), heard.last() == moved), 10000);

    const qsizetype before = heard.size();
    QTest::keySequence(&view, QKeySequence::fromString(key));
    QTRY_VERIFY_WITH_TIMEOUT((listen(), heard.size() > before), 10000);
    QCOMPARE(heard.at(before), QStringLiteral("caret=%1").arg(caret));
}

QTEST_MAIN(WindowAccessibleTest)
#include "tst_window_accessible.moc"
