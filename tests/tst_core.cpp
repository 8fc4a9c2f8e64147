#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocument>
#include <climits>

#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "core/rbc_edocCore.h"
#include "framework/MenuItem.h"
#include "framework/Window.h"
#include "support/AppFixture.h"
#include "support/CoreHost.h"

namespace {

using Kind = CoreHost::Kind;
constexpr Kind kKinds[] = {Kind::Document, Kind::SearchField};

QString fromUcs4(std::u32string_view text) {
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

// One letter an enabled Edit item, '-' a disabled one, in index order:
// Undo, cuT, Copy, Paste, cLear, select All, select None.
QString editItems() {
    static const char letters[] = "UTCPLAN";
    QString result;
    for (int i = 0; i < 7; ++i) {
        result += mi_edit(i)->isEnabled() ? QLatin1Char(letters[i]) : QLatin1Char('-');
    }
    return result;
}

QTestData& row(Kind kind, const char* name) {
    return QTest::addRow("%s: %s", qPrintable(CoreHost::kindName(kind)), name) << int(kind);
}

bool hasLoneSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.isHighSurrogate()) {
            if (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()) {
                return true;
            }
            ++i;
        } else if (ch.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

bool splitsPair(const QString& text, qsizetype position) {
    return position > 0 && position < text.size() && text.at(position).isLowSurrogate() &&
           text.at(position - 1).isHighSurrogate();
}

// What the document itself holds, past any cache of the field.
QString documentText(rbc_edocCore* core) {
    QString raw = core->plainTextEdit()->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

// `text` in the field and `buffer` in the undo buffer, the change flag unset: the state an
// edit after a cache leaves, with the flag cleared as after saving.
void load(rbc_edocCore* core, const QString& text, const QString& buffer) {
    if (buffer.isEmpty()) {
        core->signal(code::setDocument, text);
        return;
    }
    core->signal(code::setDocument, buffer);
    core->signal(code::cache);
    core->setText(text);
    core->signal(code::changed, false);
}

// The undo buffer as far as it can be seen: Undo is enabled exactly when it holds text,
// and an Undo brings it back. Changes the control, so it is the last check of a test.
void checkBuffer(AppFixture& fixture, rbc_edocCore* core, const QString& expected) {
    fixture.prepare();
    QCOMPARE(mi_edit(0)->isEnabled(), !expected.isEmpty());
    if (!expected.isEmpty()) {
        core->signal(code::undo);
        QCOMPARE(core->text(), expected);
    }
}

// A next layer that records the events the core layer raises for it.
class ProbeLayer : public rbc_edocCore {
public:
    using rbc_edocCore::rbc_edocCore;

    int inits = 0;
    int ends = 0;
    int menuEnables = 0;
    qsizetype argsAtInit = -1;
    QString itemsAtMenuEnable;
    QList<std::pair<QString, QVariant>> passedOn;

    QVariantMap& args() { return coreArgs(); }

protected:
    void coreInit() override {
        ++inits;
        argsAtInit = coreArgs().size();
        coreArgs().insert(QStringLiteral("mine"), 1);
    }
    void coreEnd() override { ++ends; }
    void coreMenuEnable() override {
        ++menuEnables;
        itemsAtMenuEnable = editItems();
    }
    void coreSignal(const QString& name, const QVariant& value) override {
        passedOn.append({name, value});
    }
};

}  // namespace

class CoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    void breaksBecomeNewlinesAtAnyOffset_data();
    void breaksBecomeNewlinesAtAnyOffset();
    void eventsOfTheNextLayer_data();
    void eventsOfTheNextLayer();
    void onlyOtherNamesPassOn_data();
    void onlyOtherNamesPassOn();
    void editHandler_data();
    void editHandler();
    void codes_data();
    void codes();

    void menuEnabling_data();
    void menuEnabling();
    void typingNeverEnablesUndo_data();
    void typingNeverEnablesUndo();
    void refusedClipboardLeavesPasteAsItWas_data();
    void refusedClipboardLeavesPasteAsItWas();
    void refusedClipboardDoesNothing_data();
    void refusedClipboardDoesNothing();
    void shortcuts_data();
    void shortcuts();
    void widgetsOwnUndoNeverActs_data();
    void widgetsOwnUndoNeverActs();

    void changeNotifications_data();
    void changeNotifications();

    void textAsSeen_data();
    void textAsSeen();
    void pasteStoresLineBreaksAsSeen_data();
    void pasteStoresLineBreaksAsSeen();
    void emojiSelection_data();
    void emojiSelection();
    void undoKeepsPairsWhole_data();
    void undoKeepsPairsWhole();

    void undoTwiceRestores_data();
    void undoTwiceRestores();
    void undoOnLargeDocumentIsSmallEdit();
};

// ---------------------------------------------------------------------------------------
// The Edit menu handler and the core codes

void CoreTest::eventsOfTheNextLayer_data() {
    QTest::addColumn<int>("kind");
    for (Kind kind : kKinds) {
        row(kind, "open, menus, close");
    }
}

void CoreTest::eventsOfTheNextLayer() {
    QFETCH(int, kind);
    AppFixture fixture;
    auto* window = new Window();
    auto* probe = new ProbeLayer(Kind(kind) == Kind::Document ? TextField::Mode::MultiLine
                                                              : TextField::Mode::SingleLine);
    QCOMPARE(probe->inits, 0);
    window->addControl(probe, QStringLiteral("probe"), -1, QRect(0, 0, 200, 100), Anchors{});
    // Raised once, on opening, after the dictionary was made.
    QCOMPARE(probe->inits, 1);
    QCOMPARE(probe->argsAtInit, qsizetype(0));
    QCOMPARE(probe->args().value(QStringLiteral("mine")), QVariant(1));
    probe->args().insert(QStringLiteral("more"), 2);
    QCOMPARE(probe->args().size(), qsizetype(2));  // the same dictionary on every call

    window->show();
    QApplication::setActiveWindow(window);
    probe->setFocus();
    // An empty document still reaches the next layer, after the Edit items are set.
    fixture.clipboard.setText(QStringLiteral("x"));
    fixture.prepare();
    QCOMPARE(probe->menuEnables, 1);
    QCOMPARE(probe->itemsAtMenuEnable, QStringLiteral("---P---"));
    probe->signal(code::setDocument, QStringLiteral("text"));
    fixture.prepare();
    QCOMPARE(probe->menuEnables, 2);
    QCOMPARE(probe->itemsAtMenuEnable, QStringLiteral("---PLA-"));

    QCOMPARE(probe->ends, 0);
    QVERIFY(window->close());
    QCOMPARE(probe->ends, 1);
    QCOMPARE(probe->inits, 1);
    delete window;
}

void CoreTest::onlyOtherNamesPassOn_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("passedOn");
    for (Kind kind : kKinds) {
        for (const QString* core :
             {&code::undo, &code::cut, &code::copy, &code::paste, &code::clear, &code::selectAll,
              &code::selectNone, &code::cache}) {
            row(kind, qPrintable(*core)) << *core << QVariant() << false;
        }
        row(kind, "chng") << code::changed << QVariant(true) << false;
        row(kind, "lock") << code::lock << QVariant(false) << false;
        row(kind, "setd") << code::setDocument << QVariant(QStringLiteral("x")) << false;
        row(kind, "find next") << code::find << QVariant(value::findNext) << true;
        row(kind, "save outp") << code::save << QVariant(value::output) << true;
        row(kind, "unknown name, number") << QStringLiteral("zzzz") << QVariant(42) << true;
        row(kind, "unknown name, no value") << QStringLiteral("abc") << QVariant() << true;
        row(kind, "empty name") << QString() << QVariant(QStringLiteral("v")) << true;
        row(kind, "core name in capitals") << QStringLiteral("UNDO") << QVariant() << true;
    }
}

void CoreTest::onlyOtherNamesPassOn() {
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(bool, passedOn);
    AppFixture fixture;
    ProbeLayer probe(Kind(kind) == Kind::Document ? TextField::Mode::MultiLine
                                                  : TextField::Mode::SingleLine);
    probe.signal(name, value);
    if (!passedOn) {
        QVERIFY(probe.passedOn.isEmpty());
        return;
    }
    QCOMPARE(probe.passedOn.size(), 1);
    QCOMPARE(probe.passedOn.at(0).first, name);
    QCOMPARE(probe.passedOn.at(0).second, value);
}

void CoreTest::editHandler_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("clipboard");
    // From "alpha beta" with "beta" selected, "old text" in the buffer, "CLIP" on the
    // clipboard.
    for (Kind kind : kKinds) {
        row(kind, "0 undo") << 0 << true << "old text" << -1 << -1 << "CLIP";
        row(kind, "1 cut") << 1 << true << "alpha " << 6 << 0 << "beta";
        row(kind, "2 copy") << 2 << true << "alpha beta" << 6 << 4 << "beta";
        row(kind, "3 paste") << 3 << true << "alpha CLIP" << 10 << 0 << "CLIP";
        row(kind, "4 clear") << 4 << true << "" << 0 << 0 << "CLIP";
        row(kind, "5 select all") << 5 << true << "alpha beta" << 0 << 10 << "CLIP";
        row(kind, "6 select none") << 6 << true << "alpha beta" << 0 << 0 << "CLIP";
        row(kind, "7 is not an Edit item") << 7 << false << "alpha beta" << 6 << 4 << "CLIP";
        row(kind, "-1 is not an Edit item") << -1 << false << "alpha beta" << 6 << 4 << "CLIP";
        row(kind, "INT_MIN is not an Edit item")
            << INT_MIN << false << "alpha beta" << 6 << 4 << "CLIP";
        row(kind, "INT_MAX is not an Edit item")
            << INT_MAX << false << "alpha beta" << 6 << 4 << "CLIP";
    }
}

void CoreTest::editHandler() {
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(bool, taken);
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, clipboard);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    rbc_edocCore* core = host.core();
    load(core, QStringLiteral("alpha beta"), QStringLiteral("old text"));
    core->setSelection(6, 4);
    fixture.clipboard.setText(QStringLiteral("CLIP"));

    QCOMPARE(core->_mi_edit_Action(index), taken);
    QCOMPARE(core->text(), text);
    if (selStart >= 0) {
        QCOMPARE(core->selectionStart(), qsizetype(selStart));
        QCOMPARE(core->selectionLength(), qsizetype(selLength));
    }
    QCOMPARE(fixture.clipboard.content, clipboard);
}

void CoreTest::codes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("changedBefore");
    QTest::addColumn<int>("startBefore");
    QTest::addColumn<int>("lengthBefore");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("notified");
    // Every row starts from "alpha beta" loaded with "setd" (empty buffer), "CLIP" on the
    // clipboard; "notified" is whether coreChanged was raised.
    const QString ab = QStringLiteral("alpha beta");
    const QVariant none;
    for (Kind kind : kKinds) {
        row(kind, "undo swaps with the empty buffer") << code::undo << none << false << 6 << 4 << ""
                                                      << 0 << 0 << true << ab << "CLIP" << true;
        row(kind, "cut caches, puts the selection on the clipboard, deletes it")
            << code::cut << none << false << 6 << 4 << "alpha " << 6 << 0 << true << ab << "beta"
            << true;
        row(kind, "cut of nothing still caches and empties the clipboard")
            << code::cut << none << false << 3 << 0 << ab << 3 << 0 << false << ab << "" << false;
        row(kind, "copy touches neither text nor buffer nor flag")
            << code::copy << none << false << 6 << 4 << ab << 6 << 4 << false << ""
            << "beta" << false;
        row(kind, "paste caches and replaces the selection")
            << code::paste << none << false << 6 << 4 << "alpha CLIP" << 10 << 0 << true << ab
            << "CLIP" << true;
        row(kind, "paste at a caret inserts")
            << code::paste << none << false << 0 << 0 << "CLIPalpha beta" << 4 << 0 << true << ab
            << "CLIP" << true;
        row(kind, "clear empties the whole document whatever is selected")
            << code::clear << none << false << 1 << 2 << "" << 0 << 0 << true << ab << "CLIP"
            << true;
        row(kind, "select all") << code::selectAll << none << false << 6 << 4 << ab << 0 << 10
                                << false << ""
                                << "CLIP" << true;
        row(kind, "select none from a selection")
            << code::selectNone << none << false << 6 << 4 << ab << 0 << 0 << false << ""
            << "CLIP" << true;
        row(kind, "select none moves a caret in the middle to the start")
            << code::selectNone << none << false << 5 << 0 << ab << 0 << 0 << false << ""
            << "CLIP" << true;
        row(kind, "chng true sets the flag")
            << code::changed << QVariant(true) << false << 6 << 4 << ab << 6 << 4 << true << ""
            << "CLIP" << false;
        row(kind, "chng false clears the flag, text untouched")
            << code::changed << QVariant(false) << true << 6 << 4 << ab << 6 << 4 << false << ""
            << "CLIP" << false;
        row(kind, "cach copies the text into the buffer")
            << code::cache << none << false << 6 << 4 << ab << 6 << 4 << false << ab << "CLIP"
            << false;
        row(kind, "lock alone changes nothing")
            << code::lock << QVariant(true) << false << 6 << 4 << ab << 6 << 4 << false << ""
            << "CLIP" << false;
        row(kind, "setd loads a fresh document")
            << code::setDocument << QVariant(QStringLiteral("new\ttext")) << false << 6 << 4
            << "new\ttext" << 0 << 0 << false << ""
            << "CLIP" << false;
        row(kind, "setd keeps a set change flag")
            << code::setDocument << QVariant(QStringLiteral("new")) << true << 2 << 0 << "new" << 0
            << 0 << true << ""
            << "CLIP" << false;
        row(kind, "setd of the same text")
            << code::setDocument << QVariant(ab) << false << 6 << 4 << ab << 0 << 0 << false << ""
            << "CLIP" << false;
        row(kind, "unknown name does nothing")
            << QStringLiteral("zzzz") << none << false << 6 << 4 << ab << 6 << 4 << false << ""
            << "CLIP" << false;
        row(kind, "empty name does nothing") << QString() << QVariant(QStringLiteral("x")) << false
                                             << 6 << 4 << ab << 6 << 4 << false << ""
                                             << "CLIP" << false;
        row(kind, "find with an unknown value does nothing")
            << code::find << QVariant(QStringLiteral("bogus")) << false << 6 << 4 << ab << 6 << 4
            << false << ""
            << "CLIP" << false;
        row(kind, "save with an unknown value does nothing")
            << code::save << QVariant(QStringLiteral("bogus")) << false << 6 << 4 << ab << 6 << 4
            << false << ""
            << "CLIP" << false;
    }
}

void CoreTest::codes() {
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(bool, changedBefore);
    QFETCH(int, startBefore);
    QFETCH(int, lengthBefore);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(bool, changed);
    QFETCH(QString, buffer);
    QFETCH(QString, clipboard);
    QFETCH(bool, notified);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    rbc_edocCore* core = host.core();
    core->signal(code::setDocument, QStringLiteral("alpha beta"));
    core->signal(code::changed, changedBefore);
    core->setSelection(startBefore, lengthBefore);
    fixture.clipboard.setText(QStringLiteral("CLIP"));
    int raised = 0;
    core->setCoreChangedHandler([&raised] { ++raised; });

    core->signal(name, value);

    QCOMPARE(core->text(), text);
    QCOMPARE(core->selectionStart(), qsizetype(start));
    QCOMPARE(core->selectionLength(), qsizetype(length));
    QCOMPARE(core->selectedText(), text.mid(start, length));
    QCOMPARE(core->hasChanged(), changed);
    QCOMPARE(core->isEmpty(), text.isEmpty());
    QCOMPARE(fixture.clipboard.content, clipboard);
    QCOMPARE(raised > 0, notified);
    checkBuffer(fixture, core, buffer);
}

// ---------------------------------------------------------------------------------------
// Edit menu enabling

void CoreTest::menuEnabling_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("clipboardText");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("items");
    const QStringList none;
    for (Kind kind : kKinds) {
        row(kind, "fresh and empty") << "" << 0 << 0 << false << false << none << "-------";
        row(kind, "empty, clipboard holds text")
            << "" << 0 << 0 << true << false << none << "---P---";
        row(kind, "empty, buffer holds text")
            << "abc" << 1 << 1 << false << false << QStringList{code::clear} << "U------";
        row(kind, "empty, buffer and clipboard hold text")
            << "abc" << 1 << 1 << true << false << QStringList{code::clear} << "U--P---";
        row(kind, "empty, clipboard refuses")
            << "abc" << 1 << 1 << true << true << QStringList{code::clear} << "U------";
        row(kind, "caret in text") << "abc" << 1 << 0 << false << false << none << "----LA-";
        row(kind, "part of the text selected")
            << "abc" << 1 << 1 << true << false << none << "-TCPLAN";
        row(kind, "whole text selected") << "abc" << 0 << 3 << true << false << none << "-TCPL-N";
        row(kind, "whole text selected by select all")
            << "abc" << 1 << 0 << false << false << QStringList{code::selectAll} << "-TC-L-N";
        row(kind, "selection but no text on the clipboard")
            << "abc" << 0 << 2 << false << false << none << "-TC-LAN";
        row(kind, "clipboard refuses: paste disabled, the rest as usual")
            << "abc" << 0 << 2 << true << true << none << "-TC-LAN";
        row(kind, "after cut") << "abc" << 0 << 1 << false << false << QStringList{code::cut}
                               << "U--PLA-";
        row(kind, "after paste") << "abc" << 0 << 1 << true << false << QStringList{code::paste}
                                 << "U--PLA-";
        row(kind, "after clear") << "abc" << 0 << 1 << false << false << QStringList{code::clear}
                                 << "U------";
        row(kind, "copy does not fill the buffer")
            << "abc" << 0 << 1 << false << false << QStringList{code::copy} << "-TCPLAN";
        row(kind, "select none after select all")
            << "abc" << 0 << 0 << false << false << QStringList{code::selectAll, code::selectNone}
            << "----LA-";
        row(kind, "undo of a cut keeps the buffer filled")
            << "abc" << 0 << 1 << false << false << QStringList{code::cut, code::undo} << "U--PLA-";
        row(kind, "undo with an empty buffer empties the document and fills the buffer")
            << "abc" << 0 << 1 << false << false << QStringList{code::undo} << "U------";
        row(kind, "cach on an empty document leaves the buffer empty")
            << "" << 0 << 0 << false << false << QStringList{code::cache} << "-------";
    }
}

void CoreTest::menuEnabling() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(bool, clipboardText);
    QFETCH(bool, refuse);
    QFETCH(QStringList, steps);
    QFETCH(QString, items);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    rbc_edocCore* core = host.core();
    core->signal(code::setDocument, text);
    core->setSelection(start, length);
    if (clipboardText) {
        fixture.clipboard.setText(QStringLiteral("x"));
    }
    for (const QString& step : steps) {
        core->signal(step);
    }
    fixture.clipboard.refuseOpen = refuse;
    fixture.prepare();
    QCOMPARE(editItems(), items);
}

void CoreTest::typingNeverEnablesUndo_data() {
    QTest::addColumn<int>("kind");
    for (Kind kind : kKinds) {
        row(kind, "typing");
    }
}

void CoreTest::typingNeverEnablesUndo() {
    QFETCH(int, kind);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    fixture.prepare();
    QCOMPARE(editItems(), QStringLiteral("-------"));
    host.type(QStringLiteral("hello"));
    QCOMPARE(host.core()->text(), QStringLiteral("hello"));
    QVERIFY(host.core()->hasChanged());
    fixture.prepare();
    QCOMPARE(editItems(), QStringLiteral("----LA-"));
    // Typing after a paste leaves the buffer with the text from before the paste.
    fixture.clipboard.setText(QStringLiteral("!"));
    host.core()->signal(code::paste);
    host.type(QStringLiteral("xy"));
    QCOMPARE(host.core()->text(), QStringLiteral("hello!xy"));
    checkBuffer(fixture, host.core(), QStringLiteral("hello"));
    host.core()->signal(code::undo);
    QCOMPARE(host.core()->text(), QStringLiteral("hello!xy"));
}

void CoreTest::refusedClipboardLeavesPasteAsItWas_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("pasteBefore");
    for (Kind kind : kKinds) {
        row(kind, "enabled stays enabled") << true;
        row(kind, "disabled stays disabled") << false;
    }
}

void CoreTest::refusedClipboardLeavesPasteAsItWas() {
    QFETCH(int, kind);
    QFETCH(bool, pasteBefore);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    host.core()->signal(code::setDocument, QStringLiteral("abc"));
    // The clipboard's contents say the opposite of the item's state.
    fixture.clipboard.holdsText = !pasteBefore;
    fixture.clipboard.refuseOpen = true;
    mi_edit(3)->setEnabled(pasteBefore);
    static_cast<Control*>(host.core())->enableMenuItems();
    QCOMPARE(mi_edit(3)->isEnabled(), pasteBefore);
}

void CoreTest::refusedClipboardDoesNothing_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("buffer");
    for (Kind kind : kKinds) {
        row(kind, "cut, empty buffer") << 1 << "";
        row(kind, "cut, buffer kept") << 1 << "earlier";
        row(kind, "copy, empty buffer") << 2 << "";
        row(kind, "copy, buffer kept") << 2 << "earlier";
        row(kind, "paste, empty buffer") << 3 << "";
        row(kind, "paste, buffer kept") << 3 << "earlier";
    }
}

void CoreTest::refusedClipboardDoesNothing() {
    QFETCH(int, kind);
    QFETCH(int, item);
    QFETCH(QString, buffer);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    rbc_edocCore* core = host.core();
    load(core, QStringLiteral("alpha beta"), buffer);
    core->setSelection(6, 4);
    fixture.clipboard.setText(QStringLiteral("CLIP"));
    fixture.clipboard.writes = 0;
    fixture.clipboard.refuseOpen = true;
    int raised = 0;
    core->setCoreChangedHandler([&raised] { ++raised; });

    QVERIFY(core->_mi_edit_Action(item));

    QCOMPARE(core->text(), QStringLiteral("alpha beta"));
    QCOMPARE(core->selectionStart(), qsizetype(6));
    QCOMPARE(core->selectionLength(), qsizetype(4));
    QVERIFY(!core->hasChanged());
    QCOMPARE(raised, 0);
    QCOMPARE(fixture.clipboard.writes, 0);
    QCOMPARE(fixture.clipboard.content, QStringLiteral("CLIP"));
    fixture.clipboard.refuseOpen = false;
    checkBuffer(fixture, core, buffer);
}

void CoreTest::shortcuts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("clipboard");
    // "abc def" with "def" selected, "Z" on the clipboard, an empty buffer.
    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    for (Kind kind : kKinds) {
        row(kind, "Ctrl+Z with an empty buffer does nothing")
            << int(Qt::Key_Z) << ctrl << "abc def" << 4 << 3 << "Z";
        row(kind, "Ctrl+X cuts") << int(Qt::Key_X) << ctrl << "abc " << 4 << 0 << "def";
        row(kind, "Ctrl+C copies") << int(Qt::Key_C) << ctrl << "abc def" << 4 << 3 << "def";
        row(kind, "Ctrl+V pastes") << int(Qt::Key_V) << ctrl << "abc Z" << 5 << 0 << "Z";
        row(kind, "Ctrl+A selects all") << int(Qt::Key_A) << ctrl << "abc def" << 0 << 7 << "Z";
        row(kind, "Ctrl+Shift+A selects none")
            << int(Qt::Key_A) << ctrlShift << "abc def" << 0 << 0 << "Z";
        row(kind, "Shift+Delete cuts")
            << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << "abc " << 4 << 0 << "def";
        row(kind, "Ctrl+Insert copies")
            << int(Qt::Key_Insert) << ctrl << "abc def" << 4 << 3 << "def";
        row(kind, "Shift+Insert pastes")
            << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "abc Z" << 5 << 0 << "Z";
    }
}

void CoreTest::shortcuts() {
    QFETCH(int, kind);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, clipboard);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    rbc_edocCore* core = host.core();
    core->signal(code::setDocument, QStringLiteral("abc def"));
    core->setSelection(4, 3);
    fixture.clipboard.setText(QStringLiteral("Z"));
    QTest::keyClick(host.input(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(core->text(), text);
    QCOMPARE(core->selectionStart(), qsizetype(start));
    QCOMPARE(core->selectionLength(), qsizetype(length));
    QCOMPARE(fixture.clipboard.content, clipboard);
}

void CoreTest::widgetsOwnUndoNeverActs_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("undoItem");
    const int ctrl = int(Qt::ControlModifier);
    const int altShift = int(Qt::AltModifier | Qt::ShiftModifier);
    for (Kind kind : kKinds) {
        row(kind, "Ctrl+Z") << int(Qt::Key_Z) << ctrl << true;
        row(kind, "Alt+Backspace") << int(Qt::Key_Backspace) << int(Qt::AltModifier) << true;
        row(kind, "Ctrl+Y") << int(Qt::Key_Y) << ctrl << false;
        row(kind, "Ctrl+Shift+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                  << false;
        row(kind, "Alt+Shift+Backspace") << int(Qt::Key_Backspace) << altShift << false;
    }
}

void CoreTest::widgetsOwnUndoNeverActs() {
    QFETCH(int, kind);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, undoItem);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    rbc_edocCore* core = host.core();
    // Typed edits fill Qt's own undo history; only the core's buffer may be undone.
    host.type(QStringLiteral("ab"));
    host.type(QStringLiteral("cd"));
    QTest::keyClick(host.input(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(core->text(), QStringLiteral("abcd"));  // the buffer is empty: Undo is disabled

    core->signal(code::setDocument, QStringLiteral("ab"));
    core->signal(code::cache);
    core->setSelection(2, 0);
    host.type(QStringLiteral("cd"));
    QTest::keyClick(host.input(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(core->text(), undoItem ? QStringLiteral("ab") : QStringLiteral("abcd"));
}

// ---------------------------------------------------------------------------------------
// Text and selection changes

void CoreTest::changeNotifications_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("notified");
    for (Kind kind : kKinds) {
        row(kind, "typing sets the flag") << "type" << false << true << true;
        row(kind, "replacing the selection sets the flag") << "replace" << false << true << true;
        row(kind, "setting the whole text sets the flag") << "setText" << false << true << true;
        row(kind, "moving the selection leaves the flag") << "select" << false << false << true;
        row(kind, "composing then committing input sets the flag")
            << "commit" << false << true << true;
        row(kind, "composing then cancelling changes nothing")
            << "compose" << false << false << false;
        row(kind, "composing over a selection deletes it")
            << "composeOver" << false << true << true;
        row(kind, "locked typing") << "type" << true << false << false;
        row(kind, "locked replacing") << "replace" << true << false << false;
        row(kind, "locked setting the text") << "setText" << true << false << false;
        row(kind, "locked selection change") << "select" << true << false << false;
    }
}

void CoreTest::changeNotifications() {
    QFETCH(int, kind);
    QFETCH(QString, action);
    QFETCH(bool, locked);
    QFETCH(bool, changed);
    QFETCH(bool, notified);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    rbc_edocCore* core = host.core();
    core->signal(code::setDocument, QStringLiteral("some text"));
    QVERIFY(!core->hasChanged());
    int raised = 0;
    core->setCoreChangedHandler([&raised] { ++raised; });
    core->signal(code::lock, locked);
    if (action == QLatin1String("type")) {
        host.type(QStringLiteral("ab"));
    } else if (action == QLatin1String("replace")) {
        core->replaceSelection(QStringLiteral("ab"));
    } else if (action == QLatin1String("setText")) {
        core->setText(QStringLiteral("other"));
    } else if (action == QLatin1String("composeOver")) {
        core->setSelection(0, 5);
        QInputMethodEvent preedit(QStringLiteral("ab"), {});
        QCoreApplication::sendEvent(host.input(), &preedit);
        QCOMPARE(core->text(), QStringLiteral("text"));
    } else if (action == QLatin1String("compose") || action == QLatin1String("commit")) {
        QInputMethodEvent preedit(QStringLiteral("ab"), {});
        QCoreApplication::sendEvent(host.input(), &preedit);
        QInputMethodEvent end;
        if (action == QLatin1String("commit")) {
            end.setCommitString(QStringLiteral("ab"));
        }
        QCoreApplication::sendEvent(host.input(), &end);
        QCOMPARE(core->text(), action == QLatin1String("commit") ? QStringLiteral("absome text")
                                                                 : QStringLiteral("some text"));
    } else {
        core->setSelection(2, 3);
    }
    QCOMPARE(core->hasChanged(), changed);
    QCOMPARE(raised > 0, notified);
    // Unlocking afterwards reports nothing by itself.
    raised = 0;
    core->signal(code::lock, false);
    QCOMPARE(raised, 0);
    QCOMPARE(core->hasChanged(), changed);
}

// ---------------------------------------------------------------------------------------
// Text exactly as seen, positions in UTF-16 units

void CoreTest::textAsSeen_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("seen");
    const QString nul(QChar(0));
    const QString mixed = fromUcs4(U"a\u00a0b\u2028c\td") + nul + fromUcs4(U"e\U0001F600f\ng");
    for (Kind kind : kKinds) {
        row(kind, "non-breaking spaces") << fromUcs4(U"1\u00a0000\u00a0km") << QString();
        row(kind, "line separator") << fromUcs4(U"one\u2028two") << QString();
        row(kind, "tabs") << QStringLiteral("\tx\t\ty") << QString();
        row(kind, "NUL") << QString(QStringLiteral("ab") + nul + QStringLiteral("cd")) << QString();
        row(kind, "emoji") << fromUcs4(U"\U0001F600x\U0001F64Ay") << QString();
        row(kind, "all of them") << mixed << QString();
        row(kind, "CR LF and CR become LF")
            << QStringLiteral("a\r\nb\rc") << QStringLiteral("a\nb\nc");
        row(kind, "paragraph separator becomes LF")
            << fromUcs4(U"a\u2029b") << QStringLiteral("a\nb");
    }
}

void CoreTest::textAsSeen() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, seen);
    if (seen.isNull()) {
        seen = text;
    }
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    rbc_edocCore* core = host.core();

    core->signal(code::setDocument, text);
    QCOMPARE(core->text(), seen);
    QCOMPARE(core->selectionStart(), qsizetype(0));
    core->signal(code::setDocument, QString());
    core->setText(text);
    QCOMPARE(core->text(), seen);
    QCOMPARE(core->isEmpty(), seen.isEmpty());
    if (host.kind() == Kind::Document) {
        QCOMPARE(documentText(core), seen);
    }

    core->signal(code::selectAll);
    QCOMPARE(core->selectionLength(), seen.size());
    QCOMPARE(core->selectedText(), seen);

    // Everything but the first and last character, by UTF-16 positions.
    const qsizetype first = seen.at(0).isHighSurrogate() ? 2 : 1;
    const qsizetype last = seen.back().isLowSurrogate() ? 2 : 1;
    const QString inner = seen.mid(first, seen.size() - first - last);
    core->setSelection(first, inner.size());
    QCOMPARE(core->selectionStart(), first);
    QCOMPARE(core->selectedText(), inner);
    core->signal(code::cut);
    QCOMPARE(fixture.clipboard.content, inner);
    QCOMPARE(core->text(), seen.left(first) + seen.right(last));
    core->signal(code::paste);
    QCOMPARE(core->text(), seen);
    core->signal(code::undo);
    QCOMPARE(core->text(), seen.left(first) + seen.right(last));
    core->signal(code::undo);
    QCOMPARE(core->text(), seen);
    if (host.kind() == Kind::Document) {
        QCOMPARE(documentText(core), seen);
    }
}

void CoreTest::pasteStoresLineBreaksAsSeen_data() {
    QTest::addColumn<int>("kind");
    for (Kind kind : kKinds) {
        row(kind, "CR LF, CR and U+2029 pasted");
    }
}

void CoreTest::pasteStoresLineBreaksAsSeen() {
    QFETCH(int, kind);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    rbc_edocCore* core = host.core();
    core->signal(code::setDocument, QStringLiteral("[]"));
    core->setSelection(1, 0);
    fixture.clipboard.setText(fromUcs4(U"a\r\nb\rc\u2029d"));
    core->signal(code::paste);
    QCOMPARE(core->text(), QStringLiteral("[a\nb\nc\nd]"));
    QCOMPARE(core->selectionStart(), qsizetype(8));
    core->replaceSelection(QStringLiteral("\r\n"));
    QCOMPARE(core->text(), QStringLiteral("[a\nb\nc\nd\n]"));
}

void CoreTest::emojiSelection_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    // "a😀b😀c": a 0, 😀 1-2, b 3, 😀 4-5, c 6.
    for (Kind kind : kKinds) {
        row(kind, "whole pair") << 1 << 2 << 1 << 2;
        row(kind, "start inside a pair moves back") << 2 << 1 << 1 << 2;
        row(kind, "end inside a pair moves on") << 3 << 2 << 3 << 3;
        // The length counts from the corrected start, as with the two single setters.
        row(kind, "both ends inside pairs") << 2 << 3 << 1 << 3;
        row(kind, "start inside, end past the next pair") << 2 << 4 << 1 << 5;
        row(kind, "caret inside a pair moves before it") << 5 << 0 << 4 << 0;
        row(kind, "negative start, end inside a pair") << -3 << 2 << 0 << 3;
        row(kind, "past the end, start inside a pair") << 5 << 10 << 4 << 3;
        row(kind, "negative length is a caret") << 3 << -2 << 3 << 0;
    }
}

void CoreTest::emojiSelection() {
    QFETCH(int, kind);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    rbc_edocCore* core = host.core();
    const QString text = fromUcs4(U"a\U0001F600b\U0001F600c");
    core->signal(code::setDocument, text);

    core->setSelection(start, length);
    QCOMPARE(core->selectionStart(), qsizetype(selStart));
    QCOMPARE(core->selectionLength(), qsizetype(selLength));
    QCOMPARE(core->selectedText(), text.mid(selStart, selLength));

    // The same through the two single setters.
    core->signal(code::selectNone);
    core->setSelectionStart(start);
    core->setSelectionLength(length);
    QCOMPARE(core->selectionStart(), qsizetype(selStart));
    QCOMPARE(core->selectionLength(), qsizetype(selLength));

    core->signal(code::cut);
    QVERIFY(!hasLoneSurrogate(core->text()));
    QVERIFY(!hasLoneSurrogate(fixture.clipboard.content));
    QCOMPARE(core->text(), text.left(selStart) + text.mid(selStart + selLength));
    core->signal(code::undo);
    QCOMPARE(core->text(), text);
}

void CoreTest::undoKeepsPairsWhole_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // U+1F600 is D83D DE00, U+1F601 is D83D DE01, U+1FA00 is D83E DE00.
    QTest::newRow("pairs differing in the low half")
        << fromUcs4(U"x\U0001F600y") << fromUcs4(U"x\U0001F601y");
    QTest::newRow("pairs differing in the high half")
        << fromUcs4(U"x\U0001F600y") << fromUcs4(U"x\U0001FA00y");
    QTest::newRow("low halves differ at the end")
        << fromUcs4(U"ab\U0001F600") << fromUcs4(U"ab\U0001F601");
    QTest::newRow("high halves differ at the start")
        << fromUcs4(U"\U0001F600ab") << fromUcs4(U"\U0001FA00ab");
    QTest::newRow("a pair inserted into a run of pairs")
        << fromUcs4(U"\U0001F600\U0001F600") << fromUcs4(U"\U0001F600\U0001F601\U0001F600");
    QTest::newRow("a pair removed from a run of pairs")
        << fromUcs4(U"a\U0001F600\U0001F601\U0001F600b") << fromUcs4(U"a\U0001F600\U0001F600b");
    QTest::newRow("a pair inserted before one sharing its low half")
        << fromUcs4(U"\U0001F600") << fromUcs4(U"\U0001FA00\U0001F600");
    QTest::newRow("only pairs, nothing in common")
        << fromUcs4(U"\U0001F600") << fromUcs4(U"\U0001F64A\U0001F64B");
    QTest::newRow("from nothing") << QString() << fromUcs4(U"\U0001F600");
}

void CoreTest::undoKeepsPairsWhole() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    AppFixture fixture;
    CoreHost host(fixture, Kind::Document);
    rbc_edocCore* core = host.core();
    load(core, after, before);
    QCOMPARE(documentText(core), after);

    QTextDocument* document = core->plainTextEdit()->document();
    QSignalSpy changes(document, &QTextDocument::contentsChange);
    for (const QString* target : {&before, &after}) {
        const QString current = core->text();
        changes.clear();
        core->signal(code::undo);
        QCOMPARE(core->text(), *target);
        QCOMPARE(documentText(core), *target);
        for (const QList<QVariant>& change : changes) {
            const int from = change.at(0).toInt();
            QVERIFY2(!splitsPair(current, from) && !splitsPair(*target, from),
                     qPrintable(QStringLiteral("edit starts at %1").arg(from)));
            const int removedEnd = from + change.at(1).toInt();
            const int addedEnd = from + change.at(2).toInt();
            QVERIFY(!splitsPair(current, removedEnd));
            QVERIFY(!splitsPair(*target, addedEnd));
        }
        QVERIFY(!splitsPair(core->text(), core->selectionStart()));
        QVERIFY(!splitsPair(core->text(), core->selectionStart() + core->selectionLength()));
    }
}

// ---------------------------------------------------------------------------------------
// Undo

void CoreTest::undoTwiceRestores_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QString>("text");
    for (Kind kind : kKinds) {
        row(kind, "after an edit") << "before the edit"
                                   << "after the edit";
        row(kind, "empty buffer") << ""
                                  << "some text";
        row(kind, "empty text") << "some text"
                                << "";
        row(kind, "text and buffer equal") << "same"
                                           << "same";
    }
}

void CoreTest::undoTwiceRestores() {
    QFETCH(int, kind);
    QFETCH(QString, buffer);
    QFETCH(QString, text);
    AppFixture fixture;
    CoreHost host(fixture, Kind(kind));
    rbc_edocCore* core = host.core();
    load(core, text, buffer);
    core->signal(code::undo);
    QCOMPARE(core->text(), buffer);
    QVERIFY(core->hasChanged());  // every Undo is a text change
    core->signal(code::undo);
    QCOMPARE(core->text(), text);
    checkBuffer(fixture, core, buffer);
}

void CoreTest::undoOnLargeDocumentIsSmallEdit() {
    AppFixture fixture;
    CoreHost host(fixture, Kind::Document);
    rbc_edocCore* core = host.core();
    const QString line =
        QStringLiteral("The quick brown fox jumps over the lazy dog, 0123456789.\n");
    const qsizetype lines = 20 * 1024 * 1024 / line.size();
    QString large;
    large.reserve(lines * line.size());
    for (qsizetype i = 0; i < lines; ++i) {
        large += line;
    }
    core->signal(code::setDocument, large);
    QCOMPARE(core->textLength(), large.size());
    // The text is passed around, not copied.
    QCOMPARE(core->text().constData(), large.constData());

    // "brown" in the middle line.
    const qsizetype word = (lines / 2) * line.size() + 10;
    core->setSelection(word, 5);
    QCOMPARE(core->selectedText(), QStringLiteral("brown"));
    core->signal(code::cut);
    QCOMPARE(core->textLength(), large.size() - 5);

    QSignalSpy changes(core->plainTextEdit()->document(), &QTextDocument::contentsChange);
    core->signal(code::undo);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toInt(), int(word));
    QCOMPARE(changes.at(0).at(1).toInt(), 0);
    QCOMPARE(changes.at(0).at(2).toInt(), 5);
    QVERIFY(core->text() == large);
    QVERIFY(documentText(core) == large);
    QVERIFY(core->hasChanged());

    // And back: the buffer now holds the text without the word.
    changes.clear();
    core->signal(code::undo);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(1).toInt(), 5);
    QCOMPARE(changes.at(0).at(2).toInt(), 0);
    QCOMPARE(core->textLength(), large.size() - 5);
}

void CoreTest::breaksBecomeNewlinesAtAnyOffset_data() {
    QTest::addColumn<QString>("brk");
    QTest::addColumn<QString>("expected");
    QTest::newRow("CR") << QStringLiteral("\r") << QStringLiteral("\n");
    QTest::newRow("CRLF") << QStringLiteral("\r\n") << QStringLiteral("\n");
    QTest::newRow("paragraph separator") << QString(QChar(0x2029)) << QStringLiteral("\n");
    QTest::newRow("frame start") << QString(QChar(0xFDD0)) << QStringLiteral("\n");
    QTest::newRow("frame end") << QString(QChar(0xFDD1)) << QStringLiteral("\n");
    QTest::newRow("line separator stays") << QString(QChar(0x2028)) << QString(QChar(0x2028));
    QTest::newRow("LF stays") << QStringLiteral("\n") << QStringLiteral("\n");
    QTest::newRow("U+FDD2 stays") << QString(QChar(0xFDD2)) << QString(QChar(0xFDD2));
}

void CoreTest::breaksBecomeNewlinesAtAnyOffset() {
    // The scan for characters to convert goes several at a time: try every place in and
    // around a block, and what the multi-line field then holds.
    QFETCH(QString, brk);
    QFETCH(QString, expected);
    for (int offset = 0; offset < 20; ++offset) {
        const QString before(offset, QChar(u'a'));
        const QString after = QStringLiteral("bcdefghijklmnopq");
        const QString normal = TextField::normalized(before + brk + after);
        QCOMPARE(normal, before + expected + after);
        TextField field(TextField::Mode::MultiLine);
        field.setText(before + brk + after);
        QCOMPARE(field.text(), normal);
    }
}

QTEST_MAIN(CoreTest)
#include "tst_core.moc"
