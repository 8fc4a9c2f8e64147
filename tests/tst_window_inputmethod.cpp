// SPDX-License-Identifier: GPL-3.0-or-later
// A real input method (ibus and Debian's engines, started by tests/inputmethod-run on this
// X server and session bus) driven by key presses on the X server, in a document window
// and in a QPlainTextEdit beside it: both must be given, show and commit the same.
#include <QApplication>
#include <QDeadlineTimer>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>
#include <memory>

#include "app/wind_main.h"
#include "files/rbc_edocIO.h"
#include "support/AppFixture.h"
#include "textview/TextView.h"

using textview::TextView;

namespace {

// The last composition a widget was sent, as the input method sent it.
class Composition : public QObject {
public:
    QString preedit;
    QStringList formats;  // "start+length underline|background" per TextFormat attribute

    QObject* widget = nullptr;
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::InputMethod && receiver == widget) {
            auto* e = static_cast<QInputMethodEvent*>(event);
            preedit = e->preeditString();
            formats.clear();
            for (const QInputMethodEvent::Attribute& a : e->attributes()) {
                if (a.type != QInputMethodEvent::TextFormat) {
                    continue;
                }
                const QTextCharFormat f = a.value.value<QTextFormat>().toCharFormat();
                formats << QStringLiteral("%1+%2%3%4")
                               .arg(a.start)
                               .arg(a.length)
                               .arg(f.underlineStyle() != QTextCharFormat::NoUnderline
                                        ? QStringLiteral(" underline")
                                        : QString())
                               .arg(f.hasProperty(QTextFormat::BackgroundBrush)
                                        ? QStringLiteral(" background")
                                        : QString());
            }
        }
        return false;
    }
};

bool pressOnServer(const QStringList& keys) {
    return QProcess::execute(
               QStringLiteral("xdotool"),
               QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} +
                   keys) == 0;
}

// The candidate window ibus's panel shows, in global coordinates; null when none shows.
QRect candidateWindow() {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--classname"), QStringLiteral("ibus-ui-gtk3")});
    search.waitForFinished();
    const QStringList ids =
        QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"),
                       {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        geometry.waitForFinished();
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& line :
             QString::fromLatin1(geometry.readAllStandardOutput()).split(u'\n')) {
            const int value = line.section(u'=', 1).toInt();
            if (line.startsWith(QLatin1String("X=")))
                x = value;
            if (line.startsWith(QLatin1String("Y=")))
                y = value;
            if (line.startsWith(QLatin1String("WIDTH=")))
                w = value;
            if (line.startsWith(QLatin1String("HEIGHT=")))
                h = value;
        }
        // The panel's tray and language bar are small; the lookup table holds candidates.
        if (w > 30 && h > 10) {
            return QRect(x, y, w, h);
        }
    }
    return QRect();
}

// What a composition changed on screen, from a grab before it and one during it, against
// the caret's rectangle before it: the columns changed left of the caret on its row (where
// nothing should change), and the columns changed from the caret on, on its row and the rows
// below, as a share of the composition's advance in the widget's font (1: all of it shows).
// A column changes when the ink in it does: a fallback font may make the row taller and
// move its text down a pixel.
struct Painted {
    int strayColumns = 0;
    double shown = 0;
};

Painted painted(const QImage& before, const QImage& during, const QRect& caret, const QFont& font,
                const QString& preedit) {
    const QRgb paper = before.pixel(before.width() - 1, before.height() - 1);
    const int rowHeight = caret.height() + 2;
    const auto ink = [&](const QImage& image, int x, int top) {
        int sum = 0;
        for (int y = qMax(0, top - 1); y < top + rowHeight && y < image.height(); ++y) {
            sum += 255 - qGray(image.pixel(x, y)) + (image.pixel(x, y) != paper ? 1 : 0);
        }
        return sum;
    };
    Painted result;
    int changed = 0;
    for (int top = caret.top(); top < before.height(); top += rowHeight) {
        for (int x = 0; x < before.width(); ++x) {
            if (ink(before, x, top) == ink(during, x, top)) {
                continue;
            }
            // A glyph may reach a pixel left of its pen.
            if (top == caret.top() && x < caret.left() - 1) {
                ++result.strayColumns;
            } else {
                ++changed;
            }
        }
    }
    result.shown = qMin(1.0, changed / QFontMetricsF(font).horizontalAdvance(preedit));
    return result;
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// The longest line of letters whose end stays on the first row, the caret at its end.
QString fillRow(QWidget* widget, const std::function<void(const QString&)>& set) {
    QString line = QStringLiteral("ab ");
    set(line);
    const int top = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().top();
    for (int i = 0; i < 500; ++i) {
        set(line + u'x');
        if (widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().top() != top) {
            break;
        }
        line += u'x';
    }
    return line;
}

struct Seen {
    QString preedit;
    QStringList formats;
    Painted painted;
    QPoint cursorMoved;  // the input method's cursor rectangle during it, from the caret's
    QPoint candidate;    // the candidate window's corner from the caret's, where it showed
    bool candidateShown = false;
    QString committed;
};

}  // namespace

class WindowInputMethodTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void composeAndCommit_data();
    void composeAndCommit();

private:
    bool setEngine(const QString& engine);
    Seen run(QWidget* widget, QWidget* window, const QString& line, const QStringList& compose,
             const QStringList& commit, const std::function<QString()>& text);
    std::unique_ptr<AppFixture> m_fixture;
    wind_main* m_window = nullptr;
    TextView* m_view = nullptr;
    std::unique_ptr<QPlainTextEdit> m_plain;
};

void WindowInputMethodTest::initTestCase() {
    const QByteArray missing = qgetenv("QOLM_INPUT_METHOD_MISSING");
    if (!missing.isEmpty()) {
        QSKIP(missing.constData());
    }
    if (qgetenv("QOLM_INPUT_METHOD") != "ibus" || QGuiApplication::platformName() != u"xcb") {
        QSKIP("needs ibus on X11: run it through tests/inputmethod-run");
    }
    // A caret that does not blink, so two grabs differ only by what was typed.
    QApplication::setCursorFlashTime(0);
    m_fixture = std::make_unique<AppFixture>();
    m_window = m_fixture->newWindow();
    QVERIFY(m_window);
    m_view = m_window->findChild<TextView*>();
    QVERIFY(m_view);
    m_window->setGeometry(20, 40, 400, 300);
    m_plain = std::make_unique<QPlainTextEdit>();
    m_plain->setFont(m_view->font());
    m_plain->setGeometry(460, 40, 400, 300);
    m_plain->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_plain.get()));
}

void WindowInputMethodTest::cleanupTestCase() {
    m_plain.reset();
    m_fixture.reset();
}

bool WindowInputMethodTest::setEngine(const QString& engine) {
    // `ibus engine NAME` switches but may exit with 1 all the same (a keyboard layout it
    // could not set up): what counts is the engine it names afterwards.
    const auto ibus = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("ibus"), arguments);
        // The call is answered while this event loop runs.
        waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    ibus({QStringLiteral("engine"), engine});
    return ibus({QStringLiteral("engine")}) == engine;
}

void WindowInputMethodTest::composeAndCommit_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("line");  // before the caret; none for a row filled to its end
    QTest::addColumn<QStringList>("compose");
    QTest::addColumn<QStringList>("commit");
    const auto keys = [](const char* list) { return QString::fromLatin1(list).split(u' '); };
    QTest::newRow("pinyin, a word and its candidates")
        << QStringLiteral("libpinyin") << QStringLiteral("ab ") << keys("n i h a o")
        << keys("space");
    QTest::newRow("pinyin at a row's end")
        << QStringLiteral("libpinyin") << QString() << keys("n i h a o") << keys("space");
    QTest::newRow("anthy, converted segments")
        << QStringLiteral("anthy") << QStringLiteral("ab ") << keys("ctrl+j k a n j i space")
        << keys("Return ctrl+j");
    QTest::newRow("hangul, a syllable") << QStringLiteral("hangul") << QStringLiteral("ab ")
                                        << keys("Hangul g k s") << keys("space");
}

Seen WindowInputMethodTest::run(QWidget* widget, QWidget* window, const QString& line,
                                const QStringList& compose, const QStringList& commit,
                                const std::function<QString()>& text) {
    Seen seen;
    window->activateWindow();
    widget->setFocus();
    if (!QTest::qWaitForWindowActive(window) || !widget->hasFocus()) {
        return seen;
    }
    QWidget* paper = static_cast<QAbstractScrollArea*>(widget)->viewport();
    QTest::qWait(200);
    const QImage before = paper->grab().toImage();
    const QRect caret = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    Composition composition;
    composition.widget = widget;
    qApp->installEventFilter(&composition);
    pressOnServer(compose);
    if (!waitFor([&] { return !composition.preedit.isEmpty(); }, 5000)) {
        qApp->removeEventFilter(&composition);
        qInfo().noquote() << "no composition; the text is now" << text();
        return seen;
    }
    QTest::qWait(300);
    seen.preedit = composition.preedit;
    seen.formats = composition.formats;
    const QRect during = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    seen.cursorMoved = during.topLeft() - caret.topLeft();
    const QImage now = paper->grab().toImage();
    seen.painted = painted(before, now, caret.translated(-paper->pos()),
                           widget->inputMethodQuery(Qt::ImFont).value<QFont>(), seen.preedit);
    // The panel moves its window some time after the input method is told of the caret: read
    // it once it stands still.
    QRect candidate = candidateWindow();
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(200);
        const QRect again = candidateWindow();
        if (again == candidate) {
            break;
        }
        candidate = again;
    }
    if (!candidate.isNull()) {
        seen.candidateShown = true;
        seen.candidate = candidate.topLeft() - widget->mapToGlobal(caret.topLeft());
    }
    pressOnServer(commit);
    waitFor([&] { return composition.preedit.isEmpty(); }, 5000);
    QTest::qWait(100);
    qApp->removeEventFilter(&composition);
    seen.committed = text().mid(line.size());
    return seen;
}

void WindowInputMethodTest::composeAndCommit() {
    QFETCH(QString, engine);
    QFETCH(QString, line);
    QFETCH(QStringList, compose);
    QFETCH(QStringList, commit);
    // A new engine for each widget, so neither inherits the other's mode.
    const auto freshEngine = [&] {
        return setEngine(QStringLiteral("xkb:us::eng")) && setEngine(engine);
    };
    QVERIFY(freshEngine());
    const QString qtLine = line.isNull() ? fillRow(m_plain.get(),
                                                   [this](const QString& text) {
                                                       m_plain->setPlainText(text);
                                                       m_plain->moveCursor(QTextCursor::End);
                                                   })
                                         : line;
    m_plain->setPlainText(qtLine);
    m_plain->moveCursor(QTextCursor::End);
    const Seen qt = run(m_plain.get(), m_plain.get(), qtLine, compose, commit,
                        [this] { return m_plain->toPlainText(); });
    QVERIFY2(!qt.preedit.isEmpty(), "QPlainTextEdit was sent no composition");

    QVERIFY(freshEngine());
    rbc_edocIO* field = m_window->efld_main();
    const auto set = [field](const QString& text) {
        field->setText(text);
        field->setSelection(text.size(), 0);
    };
    const QString ourLine = line.isNull() ? fillRow(m_view, set) : line;
    set(ourLine);
    const Seen ours =
        run(m_view, m_window, ourLine, compose, commit, [field] { return field->text(); });
    qInfo().noquote() << "QPlainTextEdit / qolm: preedit" << qt.preedit << ours.preedit << "formats"
                      << qt.formats.join(u',') << "/" << ours.formats.join(u',') << "stray columns"
                      << qt.painted.strayColumns << ours.painted.strayColumns << "shown"
                      << qt.painted.shown << ours.painted.shown << "cursor moved" << qt.cursorMoved
                      << ours.cursorMoved << "candidate" << qt.candidateShown << qt.candidate
                      << ours.candidateShown << ours.candidate << "committed" << qt.committed
                      << ours.committed;

    QCOMPARE(ours.preedit, qt.preedit);
    QCOMPARE(ours.formats, qt.formats);
    QVERIFY2(ours.painted.strayColumns <= qt.painted.strayColumns + 2,
             qPrintable(QStringLiteral("%1 columns changed before the caret, QPlainTextEdit %2")
                            .arg(ours.painted.strayColumns)
                            .arg(qt.painted.strayColumns)));
    QVERIFY2(ours.painted.shown > 0.8 * qt.painted.shown,
             qPrintable(QStringLiteral("%1 of the composition on screen, QPlainTextEdit %2")
                            .arg(ours.painted.shown)
                            .arg(qt.painted.shown)));
    // Qt's cursor rectangle follows the preedit's cursor, and the candidate window with it; a
    // pixel apart is the rounding of a glyph's advance.
    const auto near = [](const QPoint& a, const QPoint& b) {
        return qAbs(a.x() - b.x()) <= 2 && qAbs(a.y() - b.y()) <= 2;
    };
    const char* const wrapsElsewhere =
        "ime: at a row's end the preedit wraps at another place than in Qt's editor";
    QEXPECT_FAIL("pinyin at a row's end", wrapsElsewhere, Continue);
    QVERIFY2(near(ours.cursorMoved, qt.cursorMoved),
             qPrintable(QStringLiteral("the cursor rectangle moved %1,%2, QPlainTextEdit's %3,%4")
                            .arg(ours.cursorMoved.x())
                            .arg(ours.cursorMoved.y())
                            .arg(qt.cursorMoved.x())
                            .arg(qt.cursorMoved.y())));
    QCOMPARE(ours.candidateShown, qt.candidateShown);
    // Where ibus's panel then puts its window races with the engine's own updates (for qolm
    // once in five runs 15 px short of the 30 it moved for both): the rectangle the widget
    // reports is what is asserted above; the window's place is logged beside Qt's.
    if (!near(ours.candidate, qt.candidate))
        qInfo("the candidate window at %d,%d, QPlainTextEdit's %d,%d", ours.candidate.x(),
              ours.candidate.y(), qt.candidate.x(), qt.candidate.y());
    QCOMPARE(ours.committed, qt.committed);
}

QTEST_MAIN(WindowInputMethodTest)
#include "tst_window_inputmethod.moc"
