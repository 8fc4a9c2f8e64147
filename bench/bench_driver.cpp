// SPDX-License-Identifier: GPL-3.0-or-later
// Times the editing commands on one large document through the real application:
// a real appl_qolm with its menu bar, a real document window, menu dispatch as a menu or
// shortcut would do it, and events processed until the application is idle.
//
// A command's time runs from the moment it is chosen to the end of the last event it
// caused (layout, painting); the application counts as idle after `quiet` ms without any
// event. After each command it records the resident memory the process holds, and the
// peak of the whole run. Prints one JSON object on stdout. The benchmark never asks the field
// for its whole text as a string, which the field would keep.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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
#include "textsearch/TextSearch.h"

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

qint64 g_runPeakKb = 0;

// The peak of the whole run, which resetPeak() would otherwise lose.
qint64 runPeakKb() {
    g_runPeakKb = std::max(g_runPeakKb, statusKb("VmHWM"));
    return g_runPeakKb;
}

// Lets the peak resident size start again from the current one.
void resetPeak() {
    runPeakKb();
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}

struct Timing {
    double seconds = 0;
    qint64 events = 0;
    qint64 peakKb = 0;
    qint64 rssAfterKb = 0;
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
    timing.rssAfterKb = statusKb("VmRSS");
    return timing;
}

// Starts from an idle application; `fromIdle` says the caller has just settled it.
template <typename F>
Timing timed(F&& action, bool fromIdle = false) {
    if (!fromIdle) {
        settle(Clock::now(), Clock::now(), g_events);
    }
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
    o.insert(QStringLiteral("rss_after_kb"), double(t.rssAfterKb));
    if (!t.idle) {
        o.insert(QStringLiteral("never_idle"), true);
    }
    return o;
}

// What a key costs: per key as typed, and as the 50th and 99th percentile and maximum.
QJsonObject keyFigures(const std::vector<double>& perKey) {
    std::vector<double> sorted = perKey;
    std::sort(sorted.begin(), sorted.end());
    auto percentile = [&sorted](double p) {
        const size_t rank = size_t(std::ceil(p * double(sorted.size())));
        return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
    };
    QJsonObject o;
    QJsonArray all;
    for (double v : perKey) {
        all.append(v);
    }
    o.insert(QStringLiteral("keys"), int(perKey.size()));
    o.insert(QStringLiteral("per_key"), all);
    o.insert(QStringLiteral("seconds"), percentile(0.5));
    o.insert(QStringLiteral("p99"), percentile(0.99));
    o.insert(QStringLiteral("max"), sorted.back());
    return o;
}

// Occurrences of `word` read from the store a piece at a time: a whole-text string held by the
// benchmark itself (the field caches the one it gives) would be counted as the editor's.
qsizetype countIn(const store::Text& text, const QString& word, Qt::CaseSensitivity cs) {
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    qsizetype count = 0;
    for (qsizetype at = 0; at < text.length(); at += kPiece) {
        // Pieces overlap by the word's length less one, so no occurrence is missed or counted
        // twice.
        const QString piece = text.mid(at, kPiece + word.size() - 1);
        for (qsizetype p = piece.indexOf(word, 0, cs); p >= 0 && p < kPiece;
             p = piece.indexOf(word, p + word.size(), cs)) {
            ++count;
        }
    }
    return count;
}

// Where the caret goes for typing and for the Find that follows a key.
enum class Place { Start, Middle, End };

class Driver {
public:
    Driver(const QString& file, const QString& outDir, const QString& json)
        : m_file(file), m_outDir(outDir), m_json(json) {}
    ~Driver() {
        if (m_app) {
            finishQolm(std::move(m_app));
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    int run();
    void setKeys(int keys) { m_keys = std::max(1, keys); }
    // Which place is typed at first, straight after Open; the others follow in turn.
    void setFirstPlace(int first) { m_firstPlace = ((first % 3) + 3) % 3; }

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
    void placeCaret(Place place) {
        const qsizetype length = editor()->textLength();
        switch (place) {
            case Place::Start:
                editor()->setSelection(0, 0);
                break;
            case Place::Middle:
                // Not found from the text: reading it would fill the field's cache, which a
                // user's click does not.
                editor()->setSelection(length / 2, 0);
                break;
            case Place::End:
                editor()->setSelection(length, 0);
                break;
        }
    }
    // Keys go where a user's would: to the widget that takes the field's focus.
    static QWidget* keyTarget(QWidget* field) {
        return field->focusProxy() ? field->focusProxy() : field;
    }
    QJsonObject typeAt(Place place, int keys);
    // Replace All with the strings set, Undo, Undo again; `suffix` ends their names.
    void replaceAllAndUndo(const QString& suffix);
    QJsonObject pageDownFrom(Place place, int presses);
    void findPair(const QString& name, const QString& find, Place from, framework::MenuItem* item);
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
        m_result.insert(QStringLiteral("process_peak_rss_kb"), double(runPeakKb()));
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

    rbc_edocIO* editor() const { return m_window->efld_main(); }
    QString fileName() const { return QFileInfo(m_file).fileName(); }

    QString m_file;
    QString m_outDir;
    QString m_json;
    int m_keys = 100;
    int m_firstPlace = 0;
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
                QTest::keyClicks(keyTarget(sheet->field(0)), find);
                sheet->field(1)->selectAll();
                QTest::keyClicks(keyTarget(sheet->field(1)), replace);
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

QJsonObject Driver::typeAt(Place place, int keys) {
    placeCaret(place);
    settle(Clock::now(), Clock::now(), g_events);
    const QString text = QStringLiteral("the quick brown fox jumps over a lazy dog ");
    const qsizetype before = editor()->textLength();
    QWidget* target = keyTarget(editor());
    std::vector<double> perKey;
    qint64 peak = 0;
    for (int i = 0; i < keys; ++i) {
        const char c = text.at(i % text.size()).toLatin1();
        // Each key's timing ends idle, so the next starts from there.
        const Timing t = timed([&] { QTest::keyClick(target, c); }, true);
        perKey.push_back(t.seconds);
        peak = std::max(peak, t.peakKb);
    }
    QJsonObject o = keyFigures(perKey);
    o.insert(QStringLiteral("peak_rss_kb"), double(peak));
    o.insert(QStringLiteral("rss_after_kb"), double(statusKb("VmRSS")));
    if (editor()->textLength() != before + keys) {
        m_errors.append(QStringLiteral("typing: %1 of %2 characters arrived")
                            .arg(editor()->textLength() - before)
                            .arg(keys));
    }
    return o;
}

// Page Down, each press timed to idle: the rows of a page wrapped and painted.
QJsonObject Driver::pageDownFrom(Place place, int presses) {
    placeCaret(place);
    settle(Clock::now(), Clock::now(), g_events);
    QWidget* target = keyTarget(editor());
    std::vector<double> perPage;
    for (int i = 0; i < presses; ++i) {
        const Timing t = timed([&] { QTest::keyClick(target, Qt::Key_PageDown); }, true);
        perPage.push_back(t.seconds);
    }
    return keyFigures(perPage);
}

// The same Find twice: first after one typed key, which leaves nothing cached from an earlier
// read of the text, then again at once with the text unchanged.
void Driver::findPair(const QString& name, const QString& find, Place from,
                      framework::MenuItem* item) {
    setSearch(find, QStringLiteral("x"));
    placeCaret(from);
    QTest::keyClick(keyTarget(editor()), 'x');
    settle(Clock::now(), Clock::now(), g_events);
    for (const QString& when : {QStringLiteral("after_key"), QStringLiteral("unchanged")}) {
        placeCaret(from);
        QJsonObject o = toJson(command(item, name + u'_' + when));
        o.insert(QStringLiteral("selected"), editor()->selectedText());
        add(name + u'_' + when, o);
    }
}

void Driver::replaceAllAndUndo(const QString& suffix) {
    const QString word = QStringLiteral("the");
    const qsizetype occurrences = countIn(editor()->textValue(), word, Qt::CaseInsensitive);
    const QString name = QStringLiteral("replace_all") + suffix;
    QJsonObject o = toJson(command(mi_srch(SearchItem::ReplaceAll), name));
    o.insert(QStringLiteral("replacements"), double(occurrences));
    const qsizetype left = countIn(editor()->textValue(), word, Qt::CaseSensitive);
    if (left != 0) {
        m_errors.append(QStringLiteral("%1: %2 left").arg(name).arg(left));
    }
    add(name, o);
    add(QStringLiteral("replace_all_undo") + suffix,
        toJson(command(mi_edit(EditItem::Undo), QStringLiteral("replace_all_undo") + suffix)));
    add(QStringLiteral("replace_all_undo_again") + suffix,
        toJson(
            command(mi_edit(EditItem::Undo), QStringLiteral("replace_all_undo_again") + suffix)));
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
    result.insert(QStringLiteral("window_width"), m_window->width());
    result.insert(QStringLiteral("window_height"), m_window->height());

    // Open: File > Open... answered with the file.
    m_dialogs.files = {m_file};
    {
        QJsonObject o = toJson(command(mi_file(FileItem::Open), QStringLiteral("open")));
        o.insert(QStringLiteral("chars"), double(editor()->textLength()));
        o.insert(QStringLiteral("title"), m_window->windowTitle());
        if (m_window->windowTitle() != fileName() || editor()->textLength() == 0) {
            m_errors.append(QStringLiteral("open: the document is not shown"));
        }
        add(QStringLiteral("open"), o);
    }

    // Typing into the freshly opened document, at its start, middle and end; the place typed
    // at first turns with --first, so over three runs each one meets the fresh document once.
    {
        const Place places[] = {Place::Start, Place::Middle, Place::End};
        const char* const names[] = {"start", "middle", "end"};
        QJsonObject typing;
        for (int i = 0; i < 3; ++i) {
            const int at = (m_firstPlace + i) % 3;
            QJsonObject o = typeAt(places[at], m_keys);
            o.insert(QStringLiteral("order"), i);
            typing.insert(QString::fromLatin1(names[at]), o);
        }
        add(QStringLiteral("typing"), typing);
    }
    {
        QJsonObject pages;
        pages.insert(QStringLiteral("start"), pageDownFrom(Place::Start, 20));
        pages.insert(QStringLiteral("middle"), pageDownFrom(Place::Middle, 20));
        add(QStringLiteral("page_down"), pages);
    }

    findPair(QStringLiteral("find_next_miss"), QStringLiteral("zqxabsent"), Place::Start,
             mi_srch(SearchItem::FindNext));
    findPair(QStringLiteral("find_next_last_line"), QStringLiteral("zqxlast"), Place::Start,
             mi_srch(SearchItem::FindNext));
    findPair(QStringLiteral("find_previous_near_start"), QStringLiteral("zqxfirst"), Place::End,
             mi_srch(SearchItem::FindPrevious));
    for (const char* name : {"find_next_last_line", "find_previous_near_start"}) {
        for (const char* when : {"_after_key", "_unchanged"}) {
            const QString key = QString::fromLatin1(name) + QString::fromLatin1(when);
            if (m_ops.value(key)
                    .toObject()
                    .value(QStringLiteral("selected"))
                    .toString()
                    .isEmpty()) {
                m_errors.append(QStringLiteral("%1: not found").arg(key));
            }
        }
    }

    // Replace All of a common word, then Undo (back to the original), then Undo again.
    setSearch(QStringLiteral("the"), QStringLiteral("THE"));
    replaceAllAndUndo(QString());

    // Cut of a few characters in the middle, then Undo; chosen by position alone, as a
    // selection made with the mouse, so that nothing fills the field's cache beforehand.
    {
        const qsizetype length = editor()->textLength();
        editor()->setSelection(length / 2, 5);
        const QString cutText = editor()->selectedText();
        QJsonObject o = toJson(command(mi_edit(EditItem::Cut), QStringLiteral("cut")));
        o.insert(QStringLiteral("word"), cutText);
        add(QStringLiteral("cut"), o);
        add(QStringLiteral("cut_undo"),
            toJson(command(mi_edit(EditItem::Undo), QStringLiteral("cut_undo"))));
        if (editor()->textLength() != length) {
            m_errors.append(QStringLiteral("cut_undo: length differs"));
        }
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

    // The whole document through the clipboard: Select All and Copy, Cut of everything, Paste
    // of it back; then Replace All and its Undos again, with the whole text on the clipboard.
    {
        const qsizetype length = editor()->textLength();
        choose(mi_edit(EditItem::SelectAll));
        add(QStringLiteral("copy_all"),
            toJson(command(mi_edit(EditItem::Copy), QStringLiteral("copy_all"))));
        choose(mi_edit(EditItem::SelectAll));
        add(QStringLiteral("cut_all"),
            toJson(command(mi_edit(EditItem::Cut), QStringLiteral("cut_all"))));
        if (editor()->textLength() != 0) {
            m_errors.append(QStringLiteral("cut_all: text left"));
        }
        add(QStringLiteral("paste_all"),
            toJson(command(mi_edit(EditItem::Paste), QStringLiteral("paste_all"))));
        if (editor()->textLength() != length) {
            m_errors.append(QStringLiteral("paste_all: length differs"));
        }
        replaceAllAndUndo(QStringLiteral("_clipboard_full"));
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
    int keys = 100;
    int first = 0;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--out") && i + 1 < args.size()) {
            outDir = args[++i];
        } else if (args[i] == QStringLiteral("--json") && i + 1 < args.size()) {
            json = args[++i];
        } else if (args[i] == QStringLiteral("--keys") && i + 1 < args.size()) {
            keys = args[++i].toInt();
        } else if (args[i] == QStringLiteral("--first") && i + 1 < args.size()) {
            first = args[++i].toInt();
        } else if (args[i] == QStringLiteral("--quiet-ms") && i + 1 < args.size()) {
            g_quietMs = args[++i].toInt();
        } else {
            file = args[i];
        }
    }
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        std::fprintf(stderr,
                     "usage: qolm-bench [--out DIR] [--json PATH] [--keys N] [--first 0|1|2] "
                     "[--quiet-ms MS] FILE\n"
                     "  --keys: keys typed at each of start, middle and end\n"
                     "  --first: which of them is typed at first, straight after Open\n");
        return 2;
    }
    Driver driver(QFileInfo(file).absoluteFilePath(), outDir, json);
    driver.setKeys(keys);
    driver.setFirstPlace(first);
    return driver.run();
}
