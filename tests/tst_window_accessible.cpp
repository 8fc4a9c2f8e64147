// SPDX-License-Identifier: GPL-3.0-or-later
// The text view read from outside through AT-SPI, by the client library screen readers use,
// against a real X11 window on the session's accessibility bus.
#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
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
    void cleanupTestCase();

private:
    // One listener for every row: it takes the bus a while to tell the bridge of it.
    bool startWatcher(TextView& view);
    void listen();
    QProcess m_watcher;
    QStringList m_heard;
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
    // The last character lies in a run, so it is spoken; the caret's line is its row, without
    // the line break.
    QVERIFY2(output.contains(QStringLiteral("run-of-last=0,%1\n").arg(text.size())),
             qPrintable(output));
    QVERIFY2(output.contains(QString::fromUtf8("line-at-caret=11,36,second line, with ünïcode\n")),
             qPrintable(output));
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

bool WindowAccessibleTest::startWatcher(TextView& view) {
    if (m_watcher.state() == QProcess::Running) {
        return true;
    }
    m_watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_watcher.start(QStringLiteral(QOLM_SYSTEM_PYTHON),
                    {QStringLiteral(QOLM_CARET_WATCHER), QCoreApplication::applicationName(),
                     QStringLiteral("document")});
    if (!m_watcher.waitForStarted()) {
        return false;
    }
    QDeadlineTimer deadline(20000);
    while (!m_heard.contains(QStringLiteral("ready")) && !deadline.hasExpired()) {
        QTest::qWait(50);
        listen();
    }
    // The bridge sends an event only once it has heard of a listener for it: move the
    // caret until the watcher hears it.
    for (int i = 0; !deadline.hasExpired(); ++i) {
        view.setSelection(i % 2, i % 2);
        QTest::qWait(100);
        listen();
        if (m_heard.join(u' ').contains(QStringLiteral("caret="))) {
            return true;
        }
    }
    return false;
}

void WindowAccessibleTest::listen() {
    while (m_watcher.canReadLine()) {
        m_heard << QString::fromUtf8(m_watcher.readLine()).trimmed();
    }
}

void WindowAccessibleTest::cleanupTestCase() {
    if (m_watcher.state() != QProcess::NotRunning) {
        m_watcher.closeWriteChannel();
        if (!m_watcher.waitForFinished(5000)) {
            m_watcher.kill();
            m_watcher.waitForFinished();
        }
    }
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
    QVERIFY(startWatcher(view));

    view.setSelection(anchor, position);
    const QString moved = QStringLiteral("caret=%1").arg(position);
    QTRY_VERIFY_WITH_TIMEOUT((listen(), m_heard.last() == moved), 10000);
    // Whatever else is still on its way (from the view of the row before) arrives first.
    QTest::qWait(200);
    listen();
    const qsizetype before = m_heard.size();
    QTest::keySequence(&view, QKeySequence::fromString(key));
    QTRY_VERIFY_WITH_TIMEOUT((listen(), m_heard.size() > before), 10000);
    QCOMPARE(m_heard.at(before), QStringLiteral("caret=%1").arg(caret));
}

QTEST_MAIN(WindowAccessibleTest)
#include "tst_window_accessible.moc"
