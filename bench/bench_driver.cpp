// Times the editing commands on one large document through the real application:
// a real appl_qolm with its menu bar, a real document window, menu dispatch as a menu or
// shortcut would do it, and events processed until the application is idle.
//
// A command's time runs from the moment it is chosen to the end of the last event it
// caused (layout, painting); the application counts as idle after `quiet` ms without any
// event. Prints one JSON object on stdout.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>

#include "BenchDialogs.h"
#include "app/Startup.h"
#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/Control.h"
#include "framework/MenuItem.h"
#include "framework/Services.h"
#include "search/btn_bar.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_lastEvent;
qint64 g_events = 0;

class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        const bool result = QApplication::notify(receiver, event);
        g_lastEvent = Clock::now();
        ++g_events;
        return result;
    }
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Lets the peak resident size start again from the current one.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}

struct Timing {
    double seconds = 0;
    qint64 events = 0;
    qint64 peakKb = 0;
    bool idle = true;
};

int g_quietMs = 60;

// Runs the event loop until nothing has happened for g_quietMs; the time is taken at the
// end of the last event, or at `commandEnd` when the command caused none.
Timing settle(Clock::time_point start, Clock::time_point commandEnd, qint64 eventsBefore) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const auto quiet = std::chrono::milliseconds(g_quietMs);
    const auto deadline = start + std::chrono::seconds(600);
    Timing timing;
    for (;;) {
        QGuiApplication::sync();
        const bool any = dispatcher->processEvents(QEventLoop::AllEvents);
        const auto now = Clock::now();
        const auto last = std::max(commandEnd, g_lastEvent);
        if (!any && now - last > quiet) {
            timing.seconds = seconds(last - start);
            break;
        }
        if (now > deadline) {
            timing.seconds = seconds(now - start);
            timing.idle = false;
            break;
        }
        if (!any) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    timing.events = g_events - eventsBefore;
    timing.peakKb = statusKb("VmHWM");
    return timing;
}

template <typename F>
Timing timed(F&& action) {
    settle(Clock::now(), Clock::now(), g_events);  // start from an idle application
    resetPeak();
    const qint64 before = g_events;
    const auto start = Clock::now();
    action();
    const auto commandEnd = Clock::now();
    return settle(start, commandEnd, before);
}

QJsonObject toJson(const Timing& t) {
    QJsonObject o;
    o.insert(QStringLiteral("seconds"), t.seconds);
    o.insert(QStringLiteral("events"), double(t.events));
    o.insert(QStringLiteral("peak_rss_kb"), double(t.peakKb));
    if (!t.idle) {
        o.insert(QStringLiteral("never_idle"), true);
    }
    return o;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class Driver {
public:
    Driver(const QString& file, const QString& outDir, const QString& json, int repeats)
        : m_file(file), m_outDir(outDir), m_json(json), m_repeats(repeats) {}
    ~Driver() {
        if (m_app) {
            finishQolm(std::move(m_app));
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    int run();
    void setKeys(int keys) { m_keys = std::max(1, keys); }

private:
    bool choose(framework::MenuItem* item) {
        m_app->prepareMenus();
        if (!item || !item->isEnabled()) {
            return false;
        }
        m_app->choose(item);
        return true;
    }
    // Times one menu command; records a disabled item as an error.
    Timing command(framework::MenuItem* item, const QString& name) {
        if (framework::Control::focused() != editor()) {
            m_errors.append(QStringLiteral("%1: the document had lost the focus").arg(name));
            activate();
        }
        bool ok = true;
        Timing t = timed([&] { ok = choose(item); });
        if (!ok) {
            m_errors.append(QStringLiteral("%1: menu item disabled").arg(name));
        }
        return t;
    }
    // Sets the find and replace strings through Find... and the Search and Replace window,
    // typed in as a user would and confirmed with its Find button.
    void setSearch(const QString& find, const QString& replace);
    // Gives the document window back the focus, as the window manager would once the
    // sheet has closed (there is none under Xvfb).
    void activate() {
        m_window->activateWindow();
        QApplication::setActiveWindow(m_window);
        editor()->setFocus();
        settle(Clock::now(), Clock::now(), g_events);
    }
    // Every result is written as soon as it is known, so a run stopped for taking too long
    // still tells how far it got.
    void add(const QString& name, const QJsonObject& value) {
        m_ops.insert(name, value);
        write();
    }
    void write() {
        m_result.insert(QStringLiteral("ops"), m_ops);
        m_result.insert(QStringLiteral("errors"),
                        QJsonArray::fromStringList(m_errors + m_dialogs.messages));
        m_result.insert(QStringLiteral("process_peak_rss_kb"), double(statusKb("VmHWM")));
        if (m_json.isEmpty()) {
            return;
        }
        QFile out(m_json + QStringLiteral(".part"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QJsonDocument(m_result).toJson(QJsonDocument::Indented));
            out.close();
            QFile::remove(m_json);
            out.rename(m_json);
        }
    }
    void repeated(const QString& name, const std::function<void()>& setup,
                  framework::MenuItem* item);

    rbc_edocIO* editor() const { return m_window->efld_main(); }
    QString fileName() const { return QFileInfo(m_file).fileName(); }

    QString m_file;
    QString m_outDir;
    QString m_json;
    int m_repeats;
    int m_keys = 100;
    QJsonObject m_result;
    BenchDialogs m_dialogs;
    std::unique_ptr<appl_qolm> m_app;
    wind_main* m_window = nullptr;
    QJsonObject m_ops;
    QStringList m_errors;
};

void Driver::setSearch(const QString& find, const QString& replace) {
    QTimer poll;
    poll.setInterval(5);
    bool filled = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* sheet = qobject_cast<wind_edocSrch*>(widget);
            if (!sheet || !sheet->isVisible()) {
                continue;
            }
            if (!filled) {
                // Typing over the strings the window was shown with.
                sheet->field(0)->selectAll();
                QTest::keyClicks(sheet->field(0)->focusProxy(), find);
                sheet->field(1)->selectAll();
                QTest::keyClicks(sheet->field(1)->focusProxy(), replace);
                filled = true;
            } else if (sheet->button(0)->isEnabled()) {
                poll.stop();
                sheet->button(0)->click();
            }
        }
    });
    poll.start();
    if (!choose(mi_srch(SearchItem::Find))) {
        m_errors.append(QStringLiteral("Find...: menu item disabled"));
    }
    poll.stop();
    if (!filled) {
        m_errors.append(QStringLiteral("Find...: the Search and Replace window never showed"));
    }
    activate();
}

void Driver::repeated(const QString& name, const std::function<void()>& setup,
                      framework::MenuItem* item) {
    std::vector<double> runs;
    QJsonArray all;
    Timing last;
    for (int i = 0; i < m_repeats; ++i) {
        setup();
        last = command(item, name);
        runs.push_back(last.seconds);
        all.append(last.seconds);
    }
    QJsonObject o = toJson(last);
    o.insert(QStringLiteral("seconds"), median(runs));
    o.insert(QStringLiteral("runs"), all);
    o.insert(QStringLiteral("selection_start"), double(editor()->selectionStart()));
    add(name, o);
}

int Driver::run() {
    framework::Services::Override services(&m_dialogs, nullptr);
    m_app = startQolm();

    choose(mi_file(FileItem::New));  // New...
    if (m_app->windows().empty()) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    m_window = m_app->windows().back().get();
    activate();

    QJsonObject& result = m_result;
    result.insert(QStringLiteral("file"), m_file);
    result.insert(QStringLiteral("bytes"), double(QFileInfo(m_file).size()));
    result.insert(QStringLiteral("platform"), QGuiApplication::platformName());
    result.insert(QStringLiteral("qt"), QString::fromLatin1(qVersion()));
    result.insert(QStringLiteral("quiet_ms"), g_quietMs);
    result.insert(QStringLiteral("rss_before_open_kb"), double(statusKb("VmRSS")));

    // Open: File > Open... answered with the file.
    m_dialogs.files = {m_file};
    {
        Timing t = command(mi_file(FileItem::Open), QStringLiteral("open"));
        QJsonObject o = toJson(t);
        // The whole run so far, which is the peak of a process that has only opened the file.
        o.insert(QStringLiteral("rss_after_kb"), double(statusKb("VmRSS")));
        o.insert(QStringLiteral("chars"), double(editor()->textLength()));
        o.insert(QStringLiteral("lines"), double(editor()->text().count(u'\n') + 1));
        o.insert(QStringLiteral("title"), m_window->windowTitle());
        if (m_window->windowTitle() != fileName() || editor()->textLength() == 0) {
            m_errors.append(QStringLiteral("open: the document is not shown"));
        }
        add(QStringLiteral("open"), o);
    }
    // Open resets the peak before it starts, so read the process's peak of the whole run.
    const qint64 length = editor()->textLength();
    auto atStart = [this] { editor()->setSelection(0, 0); };
    auto atEnd = [this] { editor()->setSelection(editor()->textLength(), 0); };

    setSearch(QStringLiteral("zqxabsent"), QStringLiteral("x"));
    repeated(QStringLiteral("find_next_miss"), atStart, mi_srch(SearchItem::FindNext));

    setSearch(QStringLiteral("zqxlast"), QStringLiteral("x"));
    repeated(QStringLiteral("find_next_last_line"), atStart, mi_srch(SearchItem::FindNext));
    if (editor()->selectedText().compare(QStringLiteral("zqxlast"), Qt::CaseInsensitive) != 0) {
        m_errors.append(QStringLiteral("find_next_last_line: not found"));
    }

    setSearch(QStringLiteral("zqxfirst"), QStringLiteral("x"));
    repeated(QStringLiteral("find_previous_near_start"), atEnd, mi_srch(SearchItem::FindPrevious));
    if (editor()->selectedText().compare(QStringLiteral("zqxfirst"), Qt::CaseInsensitive) != 0) {
        m_errors.append(QStringLiteral("find_previous_near_start: not found"));
    }

    // Replace All of a common word, then Undo (back to the original), then Undo again.
    const QString word = QStringLiteral("the");
    const qsizetype occurrences = editor()->text().count(word, Qt::CaseInsensitive);
    setSearch(word, QStringLiteral("THE"));
    {
        QJsonObject o =
            toJson(command(mi_srch(SearchItem::ReplaceAll), QStringLiteral("replace_all")));
        o.insert(QStringLiteral("replacements"), double(occurrences));
        const qsizetype left = editor()->text().count(word, Qt::CaseSensitive);
        if (left != 0) {
            m_errors.append(QStringLiteral("replace_all: %1 left").arg(left));
        }
        add(QStringLiteral("replace_all"), o);
    }
    add(QStringLiteral("replace_all_undo"),
        toJson(command(mi_edit(EditItem::Undo), QStringLiteral("replace_all_undo"))));
    add(QStringLiteral("replace_all_undo_again"),
        toJson(command(mi_edit(EditItem::Undo), QStringLiteral("replace_all_undo_again"))));

    // Cut of one word in the middle, then Undo.
    {
        const QString text = editor()->text();
        qsizetype start = text.indexOf(u' ', length / 2) + 1;
        qsizetype end = start;
        while (end < text.size() && text.at(end).isLetter())
            ++end;
        editor()->setSelection(start, end - start);
        QJsonObject o = toJson(command(mi_edit(EditItem::Cut), QStringLiteral("cut")));
        o.insert(QStringLiteral("word"), text.mid(start, end - start));
        add(QStringLiteral("cut"), o);
        add(QStringLiteral("cut_undo"),
            toJson(command(mi_edit(EditItem::Undo), QStringLiteral("cut_undo"))));
        if (editor()->textLength() != length) {
            m_errors.append(QStringLiteral("cut_undo: length differs"));
        }
    }

    // Typing characters in the middle (100 unless told), one key at a time.
    {
        editor()->setSelection(editor()->text().indexOf(u' ', length / 3) + 1, 0);
        settle(Clock::now(), Clock::now(), g_events);
        const QString keys = QStringLiteral("the quick brown fox jumps over a lazy dog ");
        QWidget* target = editor()->focusProxy();
        std::vector<double> perKey;
        qint64 peak = 0;
        for (int i = 0; i < m_keys; ++i) {
            const char c = keys.at(i % keys.size()).toLatin1();
            const Timing t = timed([&] { QTest::keyClick(target, c); });
            perKey.push_back(t.seconds);
            peak = std::max(peak, t.peakKb);
        }
        std::vector<double> sorted = perKey;
        std::sort(sorted.begin(), sorted.end());
        QJsonObject o;
        o.insert(QStringLiteral("seconds"), median(perKey));
        o.insert(QStringLiteral("mean"),
                 std::accumulate(perKey.begin(), perKey.end(), 0.0) / double(perKey.size()));
        o.insert(QStringLiteral("p90"), sorted[sorted.size() * 9 / 10]);
        o.insert(QStringLiteral("keys"), m_keys);
        o.insert(QStringLiteral("max"), sorted.back());
        o.insert(QStringLiteral("first"), perKey.front());
        o.insert(QStringLiteral("peak_rss_kb"), double(peak));
        if (editor()->textLength() != length + m_keys) {
            m_errors.append(QStringLiteral("typing: %1 characters arrived")
                                .arg(editor()->textLength() - length));
        }
        add(QStringLiteral("typing_per_key"), o);
    }

    // Save As of the whole document.
    {
        const QString target = m_outDir + QStringLiteral("/saveas-") + fileName();
        QFile::remove(target);
        m_dialogs.files = {target};
        QJsonObject o = toJson(command(mi_file(FileItem::SaveAs), QStringLiteral("save_as")));
        const qint64 written = QFileInfo(target).size();
        o.insert(QStringLiteral("bytes_written"), double(written));
        if (written <= 0) {
            m_errors.append(QStringLiteral("save_as: nothing written"));
        }
        QFile::remove(target);
        add(QStringLiteral("save_as"), o);
    }

    result.insert(QStringLiteral("complete"), true);
    write();
    const QByteArray json = QJsonDocument(result).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fflush(stdout);
    // Tearing down a document of hundreds of megabytes measures nothing.
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    BenchApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qolm"));
    // A blinking caret would keep the application from ever being idle.
    QApplication::setCursorFlashTime(0);
    const QStringList args = QCoreApplication::arguments();
    QString file;
    QString outDir = QStringLiteral(".");
    QString json;
    int repeats = 3;
    int keys = 100;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--out") && i + 1 < args.size()) {
            outDir = args[++i];
        } else if (args[i] == QStringLiteral("--json") && i + 1 < args.size()) {
            json = args[++i];
        } else if (args[i] == QStringLiteral("--keys") && i + 1 < args.size()) {
            keys = args[++i].toInt();
        } else if (args[i] == QStringLiteral("--repeat") && i + 1 < args.size()) {
            repeats = args[++i].toInt();
        } else if (args[i] == QStringLiteral("--quiet-ms") && i + 1 < args.size()) {
            g_quietMs = args[++i].toInt();
        } else {
            file = args[i];
        }
    }
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        std::fprintf(stderr,
                     "usage: qolm-bench [--out DIR] [--json PATH] [--repeat N] [--keys N] "
                     "[--quiet-ms MS] FILE\n");
        return 2;
    }
    Driver driver(QFileInfo(file).absoluteFilePath(), outDir, json, std::max(1, repeats));
    driver.setKeys(keys);
    return driver.run();
}
