// SPDX-License-Identifier: GPL-3.0-or-later
// A real screen reader (orca, started once by tests/screenreader-run on this X server and
// accessibility bus, speaking to speech-dispatcher's dummy module) hears real key presses in
// a document window and in Qt's own widgets beside it: it must say the same for both.
#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "files/rbc_edocIO.h"
#include "framework/QtDialogService.h"
#include "framework/Services.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/SheetDriver.h"
#include "textview/TextView.h"

using textview::TextView;

namespace {

// Orca's debug log, read from where the last read ended.
class OrcaLog {
public:
    explicit OrcaLog(const QString& path) : m_file(path) {}

    bool open() { return m_file.open(QIODevice::ReadOnly | QIODevice::Text); }

    // The whole lines written since the last call.
    QStringList take() {
        m_partial += QString::fromUtf8(m_file.readAll());
        const qsizetype end = m_partial.lastIndexOf(u'\n');
        if (end < 0) {
            return {};
        }
        QStringList lines = m_partial.left(end).split(u'\n');
        m_partial.remove(0, end + 1);
        return lines;
    }

private:
    QFile m_file;
    QString m_partial;
};

// What a log line says orca would speak, or a null string.
QString utterance(const QString& line) {
    // "time - SPEECH OUTPUT: 'text'" then the voice's name and settings.
    static const QRegularExpression speech(
        QStringLiteral("SPEECH OUTPUT: '(.*?)'(?: voice=\\w+)? ?(?:\\{.*\\})?$"));
    const QRegularExpressionMatch match = speech.match(line);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The event loop for `ms`. QTest::qWait sleeps between its rounds, and every question orca
// asks over the accessibility bus would wait for the next one.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        spin(20);
    }
    return true;
}

bool isFocusChange(const QString& line) {
    return line.contains(QLatin1String("ORCA: Changing locusOfFocus"));
}

// xdotool while this event loop runs: the key events it makes must be answered here, and
// Qt hands each to the accessibility bus before it acts on it.
bool press(const QStringList& keys) {
    QProcess xdotool;
    xdotool.start(
        QStringLiteral("xdotool"),
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")} + keys);
    if (!xdotool.waitForStarted()) {
        return false;
    }
    return waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 10000) &&
           xdotool.exitCode() == 0;
}

// A long line of words each wider than half the row, so both widgets break it after each.
const QString kWrapped =
    QStringLiteral("wrappedlinebeginswiththisword secondrowholdsthisoneonly thirdrowendsitall");

}  // namespace

class WindowScreenReaderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void caretMoves_data();
    void caretMoves();
    void menuOpensWithAltF();
    void sheetAndItsFields();
    void discardQuestion();

private:
    // Orca's log lines until it has been quiet for a while, at most `ms`.
    QStringList settle(int ms = 4000);
    // Makes the widget's window active and the widget focused, and waits for orca to follow.
    bool focus(QWidget* window, QWidget* widget);
    // Presses the keys and returns what orca said for them.
    QStringList heard(const QStringList& keys);
    // What orca says while a modal window `open` shows is up: on its arrival, then for each
    // of `keys` in turn; `close` then closes it.
    QList<QStringList> whileModal(const std::function<void()>& open, const QList<QStringList>& keys,
                                  const QStringList& close);

    std::unique_ptr<OrcaLog> m_log;
    std::unique_ptr<AppFixture> m_fixture;
    wind_main* m_window = nullptr;
    TextView* m_view = nullptr;
    std::unique_ptr<QWidget> m_reference;
    QPlainTextEdit* m_plain = nullptr;
};

void WindowScreenReaderTest::initTestCase() {
    const QByteArray missing = qgetenv("QOLM_SCREEN_READER_MISSING");
    if (!missing.isEmpty()) {
        QSKIP(missing.constData());
    }
    const QString path = qEnvironmentVariable("QOLM_SCREEN_READER_LOG");
    if (path.isEmpty() || QGuiApplication::platformName() != u"xcb") {
        QSKIP("needs orca on X11: run it through tests/screenreader-run");
    }
    m_log = std::make_unique<OrcaLog>(path);
    QVERIFY(m_log->open());
    QApplication::setCursorFlashTime(0);
    m_fixture = std::make_unique<AppFixture>();
    m_window = m_fixture->newWindow();
    QVERIFY(m_window);
    m_view = m_window->findChild<TextView*>();
    QVERIFY(m_view);
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    m_window->setGeometry(20, 40, 420, 300);
    // In a frame of its own, as qolm's text is in its window.
    m_reference = std::make_unique<QWidget>();
    m_reference->setWindowTitle(QStringLiteral("Reference"));
    auto* layout = new QVBoxLayout(m_reference.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_plain = new QPlainTextEdit;
    m_plain->setFont(m_view->font());
    layout->addWidget(m_plain);
    m_reference->setGeometry(480, 40, 420, 300);
    m_reference->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_reference.get()));
    settle();
}

void WindowScreenReaderTest::cleanupTestCase() {
    m_reference.reset();
    m_fixture.reset();
}

QStringList WindowScreenReaderTest::settle(int ms) {
    QStringList lines;
    QDeadlineTimer deadline(ms);
    QDeadlineTimer quiet(300);
    while (!deadline.hasExpired() && !quiet.hasExpired()) {
        spin(50);
        const QStringList more = m_log->take();
        if (!more.isEmpty()) {
            lines += more;
            quiet.setRemainingTime(300);
        }
    }
    return lines;
}

bool WindowScreenReaderTest::focus(QWidget* window, QWidget* widget) {
    QStringList lines;
    for (int attempt = 0; attempt < 10; ++attempt) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        widget->setFocus();
        if (waitUntil([&] { return widget->hasFocus() && window->isActiveWindow(); }, 500)) {
            break;
        }
    }
    if (!widget->hasFocus()) {
        return false;
    }
    // Orca moves its focus to the widget and reads it; then it has nothing more to say.
    QDeadlineTimer deadline(5000);
    bool moved = false;
    while (!moved && !deadline.hasExpired()) {
        spin(50);
        for (const QString& line : m_log->take()) {
            moved = moved || (isFocusChange(line) && line.contains(QLatin1String(" to [text |")));
        }
    }
    settle();
    return moved;
}

QStringList WindowScreenReaderTest::heard(const QStringList& keys) {
    settle();
    if (!press(keys)) {
        return {QStringLiteral("xdotool failed")};
    }
    QStringList said;
    // Orca speaks within milliseconds of the event; a step it says nothing for waits this.
    QDeadlineTimer deadline(2500);
    while (said.isEmpty() && !deadline.hasExpired()) {
        spin(50);
        for (const QString& line : m_log->take()) {
            const QString u = utterance(line);
            if (!u.isNull()) {
                said << u;
            }
        }
    }
    for (const QString& line : settle()) {
        const QString u = utterance(line);
        if (!u.isNull()) {
            said << u;
        }
    }
    return said;
}

void WindowScreenReaderTest::caretMoves_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("anchor");  // where the selection starts, or -1 for none
    QTest::addColumn<QStringList>("keys");
    // Orca 43 says the word that ends at the caret after Ctrl+Right, where Qt's editors put
    // the caret at the next word's start: it says nothing for either.
    QTest::addColumn<bool>("spoken");
    const QString lines = QStringLiteral("first line\nsecond line ends in a letter\nthird line");
    QTest::newRow("down to a line that ends in a letter")
        << lines << 0 << -1 << QStringList{QStringLiteral("Down")} << true;
    QTest::newRow("left onto a line's last letter") << lines << int(lines.indexOf(u'\n', 11)) << -1
                                                    << QStringList{QStringLiteral("Left")} << true;
    QTest::newRow("right onto a line's end") << lines << int(lines.indexOf(u'\n', 11) - 1) << -1
                                             << QStringList{QStringLiteral("Right")} << true;
    QTest::newRow("down to a wrapped line's second row")
        << kWrapped << 0 << -1 << QStringList{QStringLiteral("Down")} << true;
    QTest::newRow("down from the last row of a wrapped line")
        << kWrapped + QStringLiteral("\nshort line") << int(kWrapped.size() - 2) << -1
        << QStringList{QStringLiteral("Down")} << true;
    QTest::newRow("a word to the right") << QStringLiteral("one two three") << 0 << -1
                                         << QStringList{QStringLiteral("ctrl+Right")} << false;
    QTest::newRow("a word to the left") << QStringLiteral("one two three") << 13 << -1
                                        << QStringList{QStringLiteral("ctrl+Left")} << true;
    QTest::newRow("a selection grows by a letter")
        << QStringLiteral("select these words") << 0 << -1
        << QStringList{QStringLiteral("shift+Right")} << true;
    QTest::newRow("a selection to the line's end")
        << QStringLiteral("select these words") << 7 << -1
        << QStringList{QStringLiteral("shift+End")} << true;
    QTest::newRow("a selection undone") << QStringLiteral("select these words") << 12 << 7
                                        << QStringList{QStringLiteral("Left")} << true;
}

void WindowScreenReaderTest::caretMoves() {
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, anchor);
    QFETCH(QStringList, keys);
    QFETCH(bool, spoken);

    m_plain->setPlainText(text);
    QTextCursor cursor(m_plain->document());
    cursor.setPosition(anchor < 0 ? caret : anchor);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    m_plain->setTextCursor(cursor);
    QVERIFY(focus(m_reference.get(), m_plain));
    const QStringList qt = heard(keys);

    rbc_edocIO* field = m_window->efld_main();
    field->setText(text);
    if (anchor < 0) {
        field->setSelection(caret, 0);
    } else {
        field->setSelection(anchor, caret - anchor);
    }
    QVERIFY(focus(m_window, m_view));
    const QStringList ours = heard(keys);
    qInfo().noquote() << "QPlainTextEdit:" << qt.join(u'|') << " qolm:" << ours.join(u'|');
    QVERIFY2(qt.isEmpty() != spoken, "orca did not speak for QPlainTextEdit as expected");
    QCOMPARE(ours, qt);
}

void WindowScreenReaderTest::menuOpensWithAltF() {
    auto* bar = m_window->findChild<QMenuBar*>();
    QVERIFY(bar);
    QMenu* file = bar->actions().at(0)->menu();
    QVERIFY(file);
    // The same File items in Qt's own menu bar.
    QMainWindow reference;
    reference.setWindowTitle(QStringLiteral("Reference menus"));
    QMenu* copy = reference.menuBar()->addMenu(file->title());
    m_fixture->prepare();
    for (const QAction* action : file->actions()) {
        if (action->isSeparator()) {
            copy->addSeparator();
            continue;
        }
        QAction* item = copy->addAction(action->text());
        item->setShortcut(action->shortcut());
        item->setEnabled(action->isEnabled());
    }
    auto* text = new QPlainTextEdit;
    reference.setCentralWidget(text);
    reference.setGeometry(480, 40, 420, 300);
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    QVERIFY(focus(&reference, text));
    const QStringList qt = heard({QStringLiteral("alt+f")});
    const QStringList qtNext = heard({QStringLiteral("Down")});
    press({QStringLiteral("Escape"), QStringLiteral("Escape")});
    QTRY_VERIFY(!QApplication::activePopupWidget());
    reference.hide();

    m_window->efld_main()->setText(QString());
    QVERIFY(focus(m_window, m_view));
    const QStringList ours = heard({QStringLiteral("alt+f")});
    const QStringList oursNext = heard({QStringLiteral("Down")});
    press({QStringLiteral("Escape"), QStringLiteral("Escape")});
    QTRY_VERIFY(!QApplication::activePopupWidget());
    qInfo().noquote() << "QMenuBar:" << qt.join(u'|') << "then" << qtNext.join(u'|')
                      << " qolm:" << ours.join(u'|') << "then" << oursNext.join(u'|');
    QVERIFY2(!qt.isEmpty(), "orca said nothing for Qt's menu");
    QCOMPARE(ours, qt);
    QCOMPARE(oursNext, qtNext);
}

QList<QStringList> WindowScreenReaderTest::whileModal(const std::function<void()>& open,
                                                      const QList<QStringList>& keys,
                                                      const QStringList& close) {
    QList<QStringList> said;
    QTimer turn;
    turn.setSingleShot(true);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        QPointer<QWidget> modal;
        if (!waitUntil(
                [&] {
                    modal = QApplication::activeModalWidget();
                    return modal && modal->isActiveWindow();
                },
                5000)) {
            return;
        }
        QStringList arrival;
        for (const QString& line : settle()) {
            const QString u = utterance(line);
            if (!u.isNull()) {
                arrival << u;
            }
        }
        said << arrival;
        for (const QStringList& step : keys) {
            said << heard(step);
        }
        press(close);
        if (modal && !waitUntil([&] { return !modal || !modal->isVisible(); }, 5000)) {
            modal->close();
        }
    });
    turn.start(0);
    open();
    settle();
    return said;
}

void WindowScreenReaderTest::sheetAndItsFields() {
    QDialog reference(m_reference.get());
    reference.setWindowTitle(QStringLiteral("Search and Replace"));
    reference.setWindowModality(Qt::WindowModal);
    auto* form = new QFormLayout(&reference);
    form->addRow(QStringLiteral("Find"), new QLineEdit);
    form->addRow(QStringLiteral("Replace"), new QLineEdit);
    QVERIFY(focus(m_reference.get(), m_plain));
    const QList<QStringList> qt = whileModal([&] { reference.exec(); }, {{QStringLiteral("Tab")}},
                                             {QStringLiteral("Escape")});

    QVERIFY(focus(m_window, m_view));
    const QList<QStringList> ours =
        whileModal([&] { m_window->efld_main()->signal(Command::find, CommandValue::findNew); },
                   {{QStringLiteral("Tab")}}, {QStringLiteral("Escape")});
    qInfo() << "QDialog:" << qt << " qolm:" << ours;
    QCOMPARE(qt.size(), 2);
    QCOMPARE(ours.size(), 2);
    QCOMPARE(ours.at(0), qt.at(0));
    // Qt's line edit selects its text as Tab brings the focus in, and tells of the caret in
    // the new field before its focus: orca moves there without a word. The sheet's field
    // tells of the focus first, and orca says its name.
    if (qt.at(1).isEmpty()) {
        qInfo("orca said nothing as Tab reached QLineEdit");
        QCOMPARE(ours.at(1), QStringList{QStringLiteral("Replace text.")});
    } else {
        QCOMPARE(ours.at(1), qt.at(1));
    }
}

void WindowScreenReaderTest::discardQuestion() {
    QMessageBox reference(m_reference.get());
    reference.setIcon(QMessageBox::Question);
    reference.setText(QStringLiteral(
        "You have changes in your displayed document.  Do you want to discard them?"));
    reference.setInformativeText(QStringLiteral("All your changes will be lost if you continue."));
    reference.addButton(QStringLiteral("Discard"), QMessageBox::AcceptRole);
    reference.setEscapeButton(
        reference.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    reference.setWindowModality(Qt::WindowModal);
    QVERIFY(focus(m_reference.get(), m_plain));
    const QList<QStringList> qt = whileModal([&] { reference.exec(); }, {{QStringLiteral("Tab")}},
                                             {QStringLiteral("Escape")});

    // The question as the product asks it, in Qt's message box.
    framework::QtDialogService real;
    const framework::Services::Override shown(&real, &m_fixture->clipboard);
    m_window->efld_main()->setText(QString());
    QVERIFY(focus(m_window, m_view));
    press({QStringLiteral("x")});
    QTRY_VERIFY(m_window->efld_main()->hasChanged());
    settle();
    const QList<QStringList> ours = whileModal(
        [&] { m_window->close(); }, {{QStringLiteral("Tab")}}, {QStringLiteral("Escape")});
    QVERIFY(m_window->isVisible());
    qInfo() << "QMessageBox:" << qt << " qolm:" << ours;
    QCOMPARE(qt.size(), 2);
    QCOMPARE(ours, qt);
}

QTEST_MAIN(WindowScreenReaderTest)
#include "tst_window_screenreader.moc"
