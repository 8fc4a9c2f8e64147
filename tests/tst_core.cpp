// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <climits>

#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "core/rbc_edocCore.h"
#include "framework/MenuItem.h"
#include "framework/QtClipboard.h"
#include "framework/Services.h"
#include "framework/Window.h"
#include "support/AppFixture.h"
#include "support/BreakLike.h"
#include "support/CoreHost.h"
#include "support/FieldUser.h"
#include "support/Surrogates.h"

namespace {

using Kind = CoreHost::Kind;
using Field = CoreHost::Field;

// A view made from a literal ends at its first NUL, so a text with a NUL in it has to be put
// together from parts.
QString fromUcs4(std::u32string_view text) {
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

// Streams the field in as the first value and returns the row for the caller to go on with. The
// column "field" must therefore be the first one that a data function adds.
QTestData& row(const Field& field, const char* name) {
    return QTest::addRow("%s: %s", qPrintable(field.name()), name) << field;
}

// Steps over a low half that follows its high half, so only unpaired ones count: D83D DE00 passes,
// while D83D alone, DE00 alone or D83D followed by "x" does not.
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

// What the backend itself holds, past any cache of the field.
QString documentText(rbc_edocCore* core) {
    return FieldUser::held(core);
}

// `text` in the field and `buffer` in the undo buffer, the change flag unset: the state an
// edit after a cache leaves, with the flag cleared as after saving.
void load(rbc_edocCore* core, const QString& text, const QString& buffer) {
    // Loading a document with "setd" leaves the undo buffer empty, so nothing more is needed for
    // this case.
    if (buffer.isEmpty()) {
        core->signal(Command::setDocument, text);
        return;
    }
    // The order matters. The buffer's text is loaded and cached first, then setText replaces the
    // document without touching the buffer. That sets the change flag, so the flag is cleared
    // last.
    core->signal(Command::setDocument, buffer);
    core->signal(Command::cache);
    core->setText(text);
    core->signal(Command::changed, false);
}

// The undo buffer as far as it can be seen: Undo is enabled exactly when it holds text,
// and an Undo brings it back. Changes the control, so it is the last check of a test.
void checkBuffer(AppFixture& fixture, rbc_edocCore* core, const QString& expected) {
    // The menu items show the control's state only after prepare(), so it has to come before
    // isEnabled() is read.
    fixture.prepare();
    // A failed QCOMPARE returns from this helper only. The test is marked as failed, but its
    // caller carries on with the next line.
    QCOMPARE(mi_edit(EditItem::Undo)->isEnabled(), !expected.isEmpty());
    if (!expected.isEmpty()) {
        core->signal(Command::undo);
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
    // Starts at -1 so that "never initialised" differs from "initialised with an empty
    // dictionary", which gives 0.
    qsizetype argsAtInit = -1;
    QString itemsAtMenuEnable;
    QList<std::pair<QString, QVariant>> passedOn;

    // Hands out the protected dictionary by reference, so a test can insert into the one that the
    // layer itself uses.
    QVariantMap& args() { return coreArgs(); }

protected:
    // The size is taken before the insert; the other way round it would be 1 and could not show
    // that the dictionary starts out empty.
    void coreInit() override {
        ++inits;
        argsAtInit = coreArgs().size();
        coreArgs().insert(QStringLiteral("mine"), 1);
    }
    void coreEnd() override { ++ends; }
    // The items are copied at the moment of the call, which is what proves that the core had
    // already set them when it raised the event.
    void coreMenuEnable() override {
        ++menuEnables;
        itemsAtMenuEnable = AppFixture::editItems();
    }
    void coreSignal(const QString& name, const QVariant& value) override {
        passedOn.append({name, value});
    }
};

}  // namespace

// Every test is driven by a table whose data function crosses its cases with CoreHost::fields(),
// three of them with the Document kind only. A test typically builds an AppFixture and then a
// CoreHost, brings the core into a known state, does one thing through a signal, a menu index, a
// key or an event, and compares text, selection, change flag, clipboard and undo buffer. The
// buffer cannot be read directly, so checkBuffer() finds it out by undoing.
class CoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt calls this before each row. Test mode sends the standard paths to separate folders, so
    // the user's own settings are neither read nor changed.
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
    void pasteFollowsTheSystemClipboard_data();
    void pasteFollowsTheSystemClipboard();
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
    void dropFillsTheUndoBufferFirst_data();
    void dropFillsTheUndoBufferFirst();
    void emojiSelection_data();
    void emojiSelection();
    void undoKeepsPairsWhole_data();
    void undoKeepsPairsWhole();

    void undoTwiceRestores_data();
    void undoTwiceRestores();
    void undoOnLargeDocumentIsSmallEdit_data();
    void undoOnLargeDocumentIsSmallEdit();
    void largeChangeShowsWaitCursor_data();
    void largeChangeShowsWaitCursor();
};

// ---------------------------------------------------------------------------------------
// The Edit menu handler and the core codes

void CoreTest::eventsOfTheNextLayer_data() {
    QTest::addColumn<Field>("field");
    for (const Field& field : CoreHost::fields()) {
        row(field, "open, menus, close");
    }
}

// Builds the window by hand instead of using CoreHost, because the control in it has to be a
// ProbeLayer. The counters then show when each event is raised between construction and closing.
void CoreTest::eventsOfTheNextLayer() {
    QFETCH(Field, field);
    AppFixture fixture;
    auto* window = new framework::Window();
    auto* probe = new ProbeLayer(field.mode());
    // Making the control raises nothing yet; the event comes with its opening in the window.
    QCOMPARE(probe->inits, 0);
    window->addControl(probe, QStringLiteral("probe"), -1, QRect(0, 0, 200, 100),
                       framework::Anchors{});
    // Raised once, on opening, after the dictionary was made.
    QCOMPARE(probe->inits, 1);
    QCOMPARE(probe->argsAtInit, qsizetype(0));
    // The value inserted during coreInit is still there afterwards, so the dictionary outlives the
    // event.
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
    // editItems() has one place for each Edit item, in index order: U undo, T cut, C copy, P
    // paste, L clear, A select all, N select none. A dash is a disabled item, so here only Paste
    // is enabled.
    QCOMPARE(probe->itemsAtMenuEnable, QStringLiteral("---P---"));
    probe->signal(Command::setDocument, QStringLiteral("text"));
    fixture.prepare();
    QCOMPARE(probe->menuEnables, 2);
    // With text loaded and no selection, Clear and Select All join Paste. Undo stays off because
    // loading leaves the buffer empty.
    QCOMPARE(probe->itemsAtMenuEnable, QStringLiteral("---PLA-"));

    QCOMPARE(probe->ends, 0);
    QVERIFY(window->close());
    // The probe is read after close(), so the window may be deleted only once these checks are
    // done.
    QCOMPARE(probe->ends, 1);
    QCOMPARE(probe->inits, 1);
    delete window;
}

// Splits the names into those the core handles itself and those it hands to the next layer. A
// handled name must not show up there as well, or both layers would act on it.
void CoreTest::onlyOtherNamesPassOn_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("passedOn");
    for (const Field& field : CoreHost::fields()) {
        for (const QString* core :
             {&Command::undo, &Command::cut, &Command::copy, &Command::paste, &Command::clear,
              &Command::selectAll, &Command::selectNone, &Command::cache}) {
            row(field, qPrintable(*core)) << *core << QVariant() << false;
        }
        row(field, "chng") << Command::changed << QVariant(true) << false;
        row(field, "lock") << Command::lock << QVariant(false) << false;
        row(field, "setd") << Command::setDocument << QVariant(QStringLiteral("x")) << false;
        // Find and save are passed on together with their values, so the next layer can tell which
        // kind of find or save is meant.
        row(field, "find next") << Command::find << QVariant(CommandValue::findNext) << true;
        row(field, "save outp") << Command::save << QVariant(CommandValue::output) << true;
        row(field, "unknown name, number") << QStringLiteral("zzzz") << QVariant(42) << true;
        row(field, "unknown name, no value") << QStringLiteral("abc") << QVariant() << true;
        row(field, "empty name") << QString() << QVariant(QStringLiteral("v")) << true;
        // Names are compared with their case: "UNDO" is not Command::undo and counts as unknown.
        row(field, "core name in capitals") << QStringLiteral("UNDO") << QVariant() << true;
    }
}

void CoreTest::onlyOtherNamesPassOn() {
    QFETCH(Field, field);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(bool, passedOn);
    AppFixture fixture;
    // The layer is never put into a window, so passing names on does not depend on the control
    // having been opened.
    ProbeLayer probe(field.mode());
    probe.signal(name, value);
    if (!passedOn) {
        QVERIFY(probe.passedOn.isEmpty());
        return;
    }
    // Exactly one event is expected, with name and value unchanged. That holds for the empty name
    // and for a missing value too.
    QCOMPARE(probe.passedOn.size(), 1);
    QCOMPARE(probe.passedOn.at(0).first, name);
    QCOMPARE(probe.passedOn.at(0).second, value);
}

void CoreTest::editHandler_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("clipboard");
    // From "alpha beta" with "beta" selected, "old text" in the buffer, "CLIP" on the
    // clipboard.
    for (const Field& field : CoreHost::fields()) {
        // A start of -1 tells the test to leave the selection unchecked. Undo swaps "alpha beta"
        // for the buffer's "old text".
        row(field, "0 undo") << 0 << true << "old text" << -1 << -1 << "CLIP";
        row(field, "1 cut") << 1 << true << "alpha " << 6 << 0 << "beta";
        row(field, "2 copy") << 2 << true << "alpha beta" << 6 << 4 << "beta";
        // The four characters of "CLIP" replace "beta" at 6, so the caret ends up at 6 + 4 = 10.
        row(field, "3 paste") << 3 << true << "alpha CLIP" << 10 << 0 << "CLIP";
        row(field, "4 clear") << 4 << true << "" << 0 << 0 << "CLIP";
        row(field, "5 select all") << 5 << true << "alpha beta" << 0 << 10 << "CLIP";
        row(field, "6 select none") << 6 << true << "alpha beta" << 0 << 0 << "CLIP";
        // The valid indices are 0 to 6. For others the handler returns false and leaves text,
        // selection and clipboard alone, so another handler could still take the index.
        row(field, "7 is not an Edit item") << 7 << false << "alpha beta" << 6 << 4 << "CLIP";
        row(field, "-1 is not an Edit item") << -1 << false << "alpha beta" << 6 << 4 << "CLIP";
        // The two extreme values test the range check itself, in both directions.
        row(field, "INT_MIN is not an Edit item")
            << INT_MIN << false << "alpha beta" << 6 << 4 << "CLIP";
        row(field, "INT_MAX is not an Edit item")
            << INT_MAX << false << "alpha beta" << 6 << 4 << "CLIP";
    }
}

void CoreTest::editHandler() {
    QFETCH(Field, field);
    QFETCH(int, index);
    QFETCH(bool, taken);
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, clipboard);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    // The text has to be in place before the selection is set, because the positions 6 and 4 refer
    // to "alpha beta".
    load(core, QStringLiteral("alpha beta"), QStringLiteral("old text"));
    core->setSelection(6, 4);
    fixture.clipboard.setText(QStringLiteral("CLIP"));

    // The handler is called directly with the index, so whether the menu item is enabled plays no
    // part here.
    QCOMPARE(core->_mi_edit_Action(index), taken);
    QCOMPARE(core->text(), text);
    if (selStart >= 0) {
        QCOMPARE(core->selectionStart(), qsizetype(selStart));
        QCOMPARE(core->selectionLength(), qsizetype(selLength));
    }
    QCOMPARE(fixture.clipboard.content, clipboard);
}

void CoreTest::codes_data() {
    QTest::addColumn<Field>("field");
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
    // An invalid QVariant, for codes that take no value.
    const QVariant none;
    for (const Field& field : CoreHost::fields()) {
        // The signal does not ask whether Undo is enabled. With an empty buffer it empties the
        // document and puts "alpha beta" into the buffer, whereas Ctrl+Z does nothing in that
        // state, as shortcuts_data() shows.
        row(field, "undo swaps with the empty buffer")
            << Command::undo << none << false << 6 << 4 << "" << 0 << 0 << true << ab << "CLIP"
            << true;
        row(field, "cut caches, puts the selection on the clipboard, deletes it")
            << Command::cut << none << false << 6 << 4 << "alpha " << 6 << 0 << true << ab << "beta"
            << true;
        // With only a caret the text stays and so does the flag, and nobody is notified. Yet the
        // buffer is filled and the clipboard's "CLIP" is lost, so a cut without a selection is not
        // free of effects.
        row(field, "cut of nothing still caches and empties the clipboard")
            << Command::cut << none << false << 3 << 0 << ab << 3 << 0 << false << ab << ""
            << false;
        row(field, "copy touches neither text nor buffer nor flag")
            << Command::copy << none << false << 6 << 4 << ab << 6 << 4 << false << ""
            << "beta" << false;
        row(field, "paste caches and replaces the selection")
            << Command::paste << none << false << 6 << 4 << "alpha CLIP" << 10 << 0 << true << ab
            << "CLIP" << true;
        // Nothing is selected, so "CLIP" goes in at 0 and the caret lands behind it at 4.
        row(field, "paste at a caret inserts")
            << Command::paste << none << false << 0 << 0 << "CLIPalpha beta" << 4 << 0 << true << ab
            << "CLIP" << true;
        // The selection of two characters at 1 is ignored: clear takes the whole document and
        // saves it in the buffer first.
        row(field, "clear empties the whole document whatever is selected")
            << Command::clear << none << false << 1 << 2 << "" << 0 << 0 << true << ab << "CLIP"
            << true;
        // A new selection raises coreChanged although the text is the same and the flag stays off.
        // A handler must not take the event as proof of an edit.
        row(field, "select all") << Command::selectAll << none << false << 6 << 4 << ab << 0 << 10
                                 << false << ""
                                 << "CLIP" << true;
        row(field, "select none from a selection")
            << Command::selectNone << none << false << 6 << 4 << ab << 0 << 0 << false << ""
            << "CLIP" << true;
        // Nothing was selected before, but the caret moves from 5 to 0, and that alone is a change
        // worth reporting.
        row(field, "select none moves a caret in the middle to the start")
            << Command::selectNone << none << false << 5 << 0 << ab << 0 << 0 << false << ""
            << "CLIP" << true;
        row(field, "chng true sets the flag")
            << Command::changed << QVariant(true) << false << 6 << 4 << ab << 6 << 4 << true << ""
            << "CLIP" << false;
        row(field, "chng false clears the flag, text untouched")
            << Command::changed << QVariant(false) << true << 6 << 4 << ab << 6 << 4 << false << ""
            << "CLIP" << false;
        // The cache fills the buffer silently: no flag, no event and no move of the selection.
        row(field, "cach copies the text into the buffer")
            << Command::cache << none << false << 6 << 4 << ab << 6 << 4 << false << ab << "CLIP"
            << false;
        row(field, "lock alone changes nothing")
            << Command::lock << QVariant(true) << false << 6 << 4 << ab << 6 << 4 << false << ""
            << "CLIP" << false;
        // Loading puts the caret at 0 and empties the buffer without an event, so listeners learn
        // nothing of a new document from coreChanged.
        row(field, "setd loads a fresh document")
            << Command::setDocument << QVariant(QStringLiteral("new\ttext")) << false << 6 << 4
            << "new\ttext" << 0 << 0 << false << ""
            << "CLIP" << false;
        // Loading does not clear the flag. A caller that wants a clean document must send "chng"
        // with false as well.
        row(field, "setd keeps a set change flag")
            << Command::setDocument << QVariant(QStringLiteral("new")) << true << 2 << 0 << "new"
            << 0 << 0 << true << ""
            << "CLIP" << false;
        // Even when the text is the same, the selection 6, 4 is dropped for a caret at 0, so
        // loading is not skipped for equal text.
        row(field, "setd of the same text") << Command::setDocument << QVariant(ab) << false << 6
                                            << 4 << ab << 0 << 0 << false << ""
                                            << "CLIP" << false;
        row(field, "unknown name does nothing")
            << QStringLiteral("zzzz") << none << false << 6 << 4 << ab << 6 << 4 << false << ""
            << "CLIP" << false;
        row(field, "empty name does nothing") << QString() << QVariant(QStringLiteral("x")) << false
                                              << 6 << 4 << ab << 6 << 4 << false << ""
                                              << "CLIP" << false;
        row(field, "find with an unknown value does nothing")
            << Command::find << QVariant(QStringLiteral("bogus")) << false << 6 << 4 << ab << 6 << 4
            << false << ""
            << "CLIP" << false;
        row(field, "save with an unknown value does nothing")
            << Command::save << QVariant(QStringLiteral("bogus")) << false << 6 << 4 << ab << 6 << 4
            << false << ""
            << "CLIP" << false;
    }
}

// The preparation goes from text to flag to selection to clipboard, and the handler is set last,
// so that only the code under test is counted.
void CoreTest::codes() {
    QFETCH(Field, field);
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
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    core->signal(Command::setDocument, QStringLiteral("alpha beta"));
    core->signal(Command::changed, changedBefore);
    core->setSelection(startBefore, lengthBefore);
    fixture.clipboard.setText(QStringLiteral("CLIP"));
    int raised = 0;
    core->setCoreChangedHandler([&raised] { ++raised; });

    core->signal(name, value);

    QCOMPARE(core->text(), text);
    QCOMPARE(core->selectionStart(), qsizetype(start));
    QCOMPARE(core->selectionLength(), qsizetype(length));
    // Expected from the text and the two positions, which ties selectedText() to the same UTF-16
    // units that selectionStart() uses.
    QCOMPARE(core->selectedText(), text.mid(start, length));
    QCOMPARE(core->hasChanged(), changed);
    QCOMPARE(core->isEmpty(), text.isEmpty());
    QCOMPARE(fixture.clipboard.content, clipboard);
    // Only whether the event came is compared, not how often; the number of events is left open.
    QCOMPARE(raised > 0, notified);
    // This has to stay last, since finding out the buffer undoes the text that the checks above
    // compare.
    checkBuffer(fixture, core, buffer);
}

// ---------------------------------------------------------------------------------------
// Edit menu enabling

void CoreTest::menuEnabling_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("clipboardText");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("items");
    const QStringList none;
    for (const Field& field : CoreHost::fields()) {
        // The items are written as in eventsOfTheNextLayer(): U undo, T cut, C copy, P paste, L
        // clear, A select all, N select none. Here all seven are off.
        row(field, "fresh and empty") << "" << 0 << 0 << false << false << none << "-------";
        row(field, "empty, clipboard holds text")
            << "" << 0 << 0 << true << false << none << "---P---";
        // The clear among the steps is what fills the buffer with "abc"; the document is then
        // empty, and only Undo has anything to do.
        row(field, "empty, buffer holds text")
            << "abc" << 1 << 1 << false << false << QStringList{Command::clear} << "U------";
        row(field, "empty, buffer and clipboard hold text")
            << "abc" << 1 << 1 << true << false << QStringList{Command::clear} << "U--P---";
        row(field, "empty, clipboard refuses")
            << "abc" << 1 << 1 << true << true << QStringList{Command::clear} << "U------";
        row(field, "caret in text") << "abc" << 1 << 0 << false << false << none << "----LA-";
        row(field, "part of the text selected")
            << "abc" << 1 << 1 << true << false << none << "-TCPLAN";
        // Select All goes off once everything is selected, while Select None comes on with any
        // selection.
        row(field, "whole text selected") << "abc" << 0 << 3 << true << false << none << "-TCPL-N";
        row(field, "whole text selected by select all")
            << "abc" << 1 << 0 << false << false << QStringList{Command::selectAll} << "-TC-L-N";
        row(field, "selection but no text on the clipboard")
            << "abc" << 0 << 2 << false << false << none << "-TC-LAN";
        row(field, "clipboard refuses: paste disabled, the rest as usual")
            << "abc" << 0 << 2 << true << true << none << "-TC-LAN";
        // Three things come together: the cut filled the buffer, its "a" on the clipboard enables
        // Paste, and the "bc" left behind has no selection.
        row(field, "after cut") << "abc" << 0 << 1 << false << false << QStringList{Command::cut}
                                << "U--PLA-";
        row(field, "after paste") << "abc" << 0 << 1 << true << false << QStringList{Command::paste}
                                  << "U--PLA-";
        // The clipboard started empty and clear put nothing on it, so Paste stays off, unlike
        // after a cut.
        row(field, "after clear") << "abc" << 0 << 1 << false << false
                                  << QStringList{Command::clear} << "U------";
        // Paste comes on because the copy itself put text on the clipboard. Undo stays off because
        // a copy does not cache.
        row(field, "copy does not fill the buffer")
            << "abc" << 0 << 1 << false << false << QStringList{Command::copy} << "-TCPLAN";
        row(field, "select none after select all")
            << "abc" << 0 << 0 << false << false
            << QStringList{Command::selectAll, Command::selectNone} << "----LA-";
        // After the swap the buffer holds the shorter text "bc", so Undo stays enabled and would
        // now take the "a" away again. Paste is on because the cut left "a" on the clipboard.
        row(field, "undo of a cut keeps the buffer filled")
            << "abc" << 0 << 1 << false << false << QStringList{Command::cut, Command::undo}
            << "U--PLA-";
        row(field, "undo with an empty buffer empties the document and fills the buffer")
            << "abc" << 0 << 1 << false << false << QStringList{Command::undo} << "U------";
        // Caching an empty document gives an empty buffer, which counts as nothing to undo.
        row(field, "cach on an empty document leaves the buffer empty")
            << "" << 0 << 0 << false << false << QStringList{Command::cache} << "-------";
    }
}

void CoreTest::menuEnabling() {
    QFETCH(Field, field);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(bool, clipboardText);
    QFETCH(bool, refuse);
    QFETCH(QStringList, steps);
    QFETCH(QString, items);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    core->signal(Command::setDocument, text);
    core->setSelection(start, length);
    if (clipboardText) {
        fixture.clipboard.setText(QStringLiteral("x"));
    }
    for (const QString& step : steps) {
        core->signal(step);
    }
    // Set only after the steps, so that they run with a working clipboard and the refusal meets
    // nothing but the enabling of the items.
    fixture.clipboard.refuseOpen = refuse;
    fixture.prepare();
    QCOMPARE(AppFixture::editItems(), items);
}

void CoreTest::typingNeverEnablesUndo_data() {
    QTest::addColumn<Field>("field");
    for (const Field& field : CoreHost::fields()) {
        row(field, "typing");
    }
}

// Typing alone changes the text and the flag but never fills the buffer; only commands such as
// paste do. What is typed after a command therefore goes together with it in a single Undo.
void CoreTest::typingNeverEnablesUndo() {
    QFETCH(Field, field);
    AppFixture fixture;
    CoreHost host(fixture, field);
    fixture.prepare();
    QCOMPARE(AppFixture::editItems(), QStringLiteral("-------"));
    host.type(QStringLiteral("hello"));
    QCOMPARE(host.core()->text(), QStringLiteral("hello"));
    QVERIFY(host.core()->hasChanged());
    fixture.prepare();
    QCOMPARE(AppFixture::editItems(), QStringLiteral("----LA-"));
    // Typing after a paste leaves the buffer with the text from before the paste.
    fixture.clipboard.setText(QStringLiteral("!"));
    // The paste caches "hello" before it inserts "!", and the typed "xy" leaves that buffer as it
    // is.
    host.core()->signal(Command::paste);
    host.type(QStringLiteral("xy"));
    QCOMPARE(host.core()->text(), QStringLiteral("hello!xy"));
    checkBuffer(fixture, host.core(), QStringLiteral("hello"));
    // checkBuffer() has already undone once, to "hello". This second Undo swaps back to the text
    // with both the paste and the typing in it.
    host.core()->signal(Command::undo);
    QCOMPARE(host.core()->text(), QStringLiteral("hello!xy"));
}

void CoreTest::pasteFollowsTheSystemClipboard_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("enabled");
    for (const Field& field : CoreHost::fields()) {
        row(field, "text") << u"text/plain"_qs << QByteArray("x") << true;
        // The text format is present but has no data. Its presence alone must not enable Paste,
        // since there would be nothing to insert.
        row(field, "empty text is no text") << u"text/plain"_qs << QByteArray() << false;
        row(field, "only an image") << u"image/png"_qs << QByteArray("\x89PNG") << false;
    }
}

void CoreTest::pasteFollowsTheSystemClipboard() {
    QFETCH(Field, field);
    QFETCH(QString, mimeType);
    QFETCH(QByteArray, data);
    QFETCH(bool, enabled);
    AppFixture fixture;
    framework::QtClipboard system;
    // Must come before the host is made and live as long as it does, so that the control works
    // with this clipboard throughout.
    framework::Services::Override services(&fixture.dialogs, &system);
    CoreHost host(fixture, field);
    auto* mime = new QMimeData;
    mime->setData(mimeType, data);
    // The clipboard takes ownership of the MIME data here, which is why it is not deleted in this
    // test.
    QGuiApplication::clipboard()->setMimeData(mime);
    fixture.prepare();
    QCOMPARE(mi_edit(3)->isEnabled(), enabled);
    // The system clipboard outlives the test, so it is emptied to keep this row's data out of the
    // next one.
    QGuiApplication::clipboard()->clear();
}

void CoreTest::refusedClipboardLeavesPasteAsItWas_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<bool>("pasteBefore");
    for (const Field& field : CoreHost::fields()) {
        row(field, "enabled stays enabled") << true;
        row(field, "disabled stays disabled") << false;
    }
}

// A clipboard that cannot be opened says nothing about its contents, so the item has to keep its
// state, whichever that was.
void CoreTest::refusedClipboardLeavesPasteAsItWas() {
    QFETCH(Field, field);
    QFETCH(bool, pasteBefore);
    AppFixture fixture;
    CoreHost host(fixture, field);
    host.core()->signal(Command::setDocument, QStringLiteral("abc"));
    // The clipboard's contents say the opposite of the item's state.
    fixture.clipboard.holdsText = !pasteBefore;
    fixture.clipboard.refuseOpen = true;
    // The state is set by hand and the control is then asked directly, without prepare(), so that
    // nothing else comes between the two.
    mi_edit(EditItem::Paste)->setEnabled(pasteBefore);
    static_cast<framework::Control*>(host.core())->enableMenuItems();
    QCOMPARE(mi_edit(EditItem::Paste)->isEnabled(), pasteBefore);
}

void CoreTest::refusedClipboardDoesNothing_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("buffer");
    for (const Field& field : CoreHost::fields()) {
        // The items are given by index: 1 is cut, 2 is copy and 3 is paste. Each is tried with an
        // empty buffer and with a filled one, which must survive.
        row(field, "cut, empty buffer") << 1 << "";
        row(field, "cut, buffer kept") << 1 << "earlier";
        row(field, "copy, empty buffer") << 2 << "";
        row(field, "copy, buffer kept") << 2 << "earlier";
        row(field, "paste, empty buffer") << 3 << "";
        row(field, "paste, buffer kept") << 3 << "earlier";
    }
}

// If the clipboard will not open, the whole command is dropped. Cut and paste normally cache the
// text first, so a cache made before the clipboard is known to open would lose "earlier" and show
// up in the last check.
void CoreTest::refusedClipboardDoesNothing() {
    QFETCH(Field, field);
    QFETCH(int, item);
    QFETCH(QString, buffer);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    load(core, QStringLiteral("alpha beta"), buffer);
    core->setSelection(6, 4);
    fixture.clipboard.setText(QStringLiteral("CLIP"));
    // Filling the clipboard counts as a write too, so the counter is reset after it and before the
    // refusal is switched on.
    fixture.clipboard.writes = 0;
    fixture.clipboard.refuseOpen = true;
    int raised = 0;
    core->setCoreChangedHandler([&raised] { ++raised; });

    // The handler still returns true: the index was an Edit item and has been dealt with, even
    // though nothing happened.
    QVERIFY(core->_mi_edit_Action(item));

    QCOMPARE(core->text(), QStringLiteral("alpha beta"));
    QCOMPARE(core->selectionStart(), qsizetype(6));
    QCOMPARE(core->selectionLength(), qsizetype(4));
    QVERIFY(!core->hasChanged());
    QCOMPARE(raised, 0);
    QCOMPARE(fixture.clipboard.writes, 0);
    QCOMPARE(fixture.clipboard.content, QStringLiteral("CLIP"));
    // The clipboard has to open again before the buffer is checked, so that the refusal has no
    // part in what prepare() and Undo do.
    fixture.clipboard.refuseOpen = false;
    checkBuffer(fixture, core, buffer);
}

void CoreTest::shortcuts_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("clipboard");
    // "abc def" with "def" selected, "Z" on the clipboard, an empty buffer.
    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    for (const Field& field : CoreHost::fields()) {
        // The shortcut goes by the state of the Undo item, which is disabled with an empty buffer.
        // The bare undo signal would have emptied the document here.
        row(field, "Ctrl+Z with an empty buffer does nothing")
            << int(Qt::Key_Z) << ctrl << "abc def" << 4 << 3 << "Z";
        row(field, "Ctrl+X cuts") << int(Qt::Key_X) << ctrl << "abc " << 4 << 0 << "def";
        row(field, "Ctrl+C copies") << int(Qt::Key_C) << ctrl << "abc def" << 4 << 3 << "def";
        row(field, "Ctrl+V pastes") << int(Qt::Key_V) << ctrl << "abc Z" << 5 << 0 << "Z";
        row(field, "Ctrl+A selects all") << int(Qt::Key_A) << ctrl << "abc def" << 0 << 7 << "Z";
        // Shift turns Ctrl+A into its opposite, so the two must be told apart by the full set of
        // modifiers.
        row(field, "Ctrl+Shift+A selects none")
            << int(Qt::Key_A) << ctrlShift << "abc def" << 0 << 0 << "Z";
        // This key and the two with Insert are second shortcuts for cut, copy and paste, and must
        // give the same results as Ctrl+X, Ctrl+C and Ctrl+V.
        row(field, "Shift+Delete cuts")
            << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << "abc " << 4 << 0 << "def";
        row(field, "Ctrl+Insert copies")
            << int(Qt::Key_Insert) << ctrl << "abc def" << 4 << 3 << "def";
        row(field, "Shift+Insert pastes")
            << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "abc Z" << 5 << 0 << "Z";
    }
}

void CoreTest::shortcuts() {
    QFETCH(Field, field);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, clipboard);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    core->signal(Command::setDocument, QStringLiteral("abc def"));
    core->setSelection(4, 3);
    fixture.clipboard.setText(QStringLiteral("Z"));
    // The key goes to the widget that receives the field's input, not to a menu. This test does
    // not call prepare() first, so the shortcut has to work without that.
    QTest::keyClick(FieldUser::keyTarget(core), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(core->text(), text);
    QCOMPARE(core->selectionStart(), qsizetype(start));
    QCOMPARE(core->selectionLength(), qsizetype(length));
    QCOMPARE(fixture.clipboard.content, clipboard);
}

void CoreTest::widgetsOwnUndoNeverActs_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("undoItem");
    const int ctrl = int(Qt::ControlModifier);
    const int altShift = int(Qt::AltModifier | Qt::ShiftModifier);
    for (const Field& field : CoreHost::fields()) {
        // True marks the keys of the core's own Undo. The keys marked false are redo keys of Qt's
        // text widgets and must do nothing at all.
        row(field, "Ctrl+Z") << int(Qt::Key_Z) << ctrl << true;
        row(field, "Alt+Backspace") << int(Qt::Key_Backspace) << int(Qt::AltModifier) << true;
        row(field, "Ctrl+Y") << int(Qt::Key_Y) << ctrl << false;
        row(field, "Ctrl+Shift+Z")
            << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        row(field, "Alt+Shift+Backspace") << int(Qt::Key_Backspace) << altShift << false;
    }
}

// Checked in two halves, because either alone could mislead. With an empty buffer no key may
// change anything. With a filled one only the Undo keys may act, and they must bring back the
// buffer.
void CoreTest::widgetsOwnUndoNeverActs() {
    QFETCH(Field, field);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, undoItem);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    // Typed edits fill Qt's own undo history; only the core's buffer may be undone.
    host.type(QStringLiteral("ab"));
    // Had the widget's own undo acted, part or all of "abcd" would be gone after the key.
    host.type(QStringLiteral("cd"));
    QTest::keyClick(FieldUser::keyTarget(core), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(core->text(), QStringLiteral("abcd"));  // the buffer is empty: Undo is disabled

    core->signal(Command::setDocument, QStringLiteral("ab"));
    core->signal(Command::cache);
    // Loading left the caret at 0; without this move the typed "cd" would go in front of "ab".
    core->setSelection(2, 0);
    host.type(QStringLiteral("cd"));
    QTest::keyClick(FieldUser::keyTarget(core), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Undoing the typed "cd" in the widget's history would also give "ab", so this check alone
    // cannot tell the two kinds of undo apart; the one with the empty buffer does.
    QCOMPARE(core->text(), undoItem ? QStringLiteral("ab") : QStringLiteral("abcd"));
}

// ---------------------------------------------------------------------------------------
// Text and selection changes

void CoreTest::changeNotifications_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("notified");
    for (const Field& field : CoreHost::fields()) {
        row(field, "typing sets the flag") << "type" << false << true << true;
        row(field, "replacing the selection sets the flag") << "replace" << false << true << true;
        row(field, "setting the whole text sets the flag") << "setText" << false << true << true;
        // A moved selection is reported but is no edit, so the flag stays off.
        row(field, "moving the selection leaves the flag") << "select" << false << false << true;
        row(field, "composing then committing input sets the flag")
            << "commit" << false << true << true;
        // Text still being composed is not part of the document. A cancelled composition therefore
        // leaves neither a flag nor an event.
        row(field, "composing then cancelling changes nothing")
            << "compose" << false << false << false;
        // The selection goes as soon as composing starts, before anything is committed, and that
        // is a real edit.
        row(field, "composing over a selection deletes it")
            << "composeOver" << false << true << true;
        // Under the lock neither the flag nor the event follows, whether the change comes from
        // typing, from code or from a selection.
        row(field, "locked typing") << "type" << true << false << false;
        row(field, "locked replacing") << "replace" << true << false << false;
        row(field, "locked setting the text") << "setText" << true << false << false;
        row(field, "locked selection change") << "select" << true << false << false;
    }
}

void CoreTest::changeNotifications() {
    QFETCH(Field, field);
    QFETCH(QString, action);
    QFETCH(bool, locked);
    QFETCH(bool, changed);
    QFETCH(bool, notified);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    core->signal(Command::setDocument, QStringLiteral("some text"));
    QVERIFY(!core->hasChanged());
    int raised = 0;
    // Set after the document is loaded and before the lock, so that it counts only what happens
    // from the lock onwards.
    core->setCoreChangedHandler([&raised] { ++raised; });
    core->signal(Command::lock, locked);
    if (action == QLatin1String("type")) {
        host.type(QStringLiteral("ab"));
    } else if (action == QLatin1String("replace")) {
        core->replaceSelection(QStringLiteral("ab"));
    } else if (action == QLatin1String("setText")) {
        core->setText(QStringLiteral("other"));
    } else if (action == QLatin1String("composeOver")) {
        // Selects "some " with its space. Once composing starts, the document is "text": the
        // selection is gone and the "ab" being composed is not in it.
        core->setSelection(0, 5);
        QInputMethodEvent preedit(QStringLiteral("ab"), {});
        FieldUser::send(core, &preedit);
        QCOMPARE(core->text(), QStringLiteral("text"));
    } else if (action == QLatin1String("compose") || action == QLatin1String("commit")) {
        QInputMethodEvent preedit(QStringLiteral("ab"), {});
        FieldUser::send(core, &preedit);
        // An event without composed text ends the composition. With a commit string it puts "ab"
        // in at the caret, which gives "absome text"; without one it cancels.
        QInputMethodEvent end;
        if (action == QLatin1String("commit")) {
            end.setCommitString(QStringLiteral("ab"));
        }
        FieldUser::send(core, &end);
        QCOMPARE(core->text(), action == QLatin1String("commit") ? QStringLiteral("absome text")
                                                                 : QStringLiteral("some text"));
    } else {
        core->setSelection(2, 3);
    }
    QCOMPARE(core->hasChanged(), changed);
    QCOMPARE(raised > 0, notified);
    // Unlocking afterwards reports nothing by itself.
    raised = 0;
    // Changes made under the lock are not saved up: releasing it raises nothing and does not set
    // the flag afterwards.
    core->signal(Command::lock, false);
    QCOMPARE(raised, 0);
    QCOMPARE(core->hasChanged(), changed);
}

// ---------------------------------------------------------------------------------------
// Text exactly as seen, positions in UTF-16 units

void CoreTest::textAsSeen_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("seen");
    const QString nul(QChar(0));
    // The NUL is added as a string of its own, since fromUcs4() would stop at one inside the
    // literal.
    const QString mixed = fromUcs4(U"a\u00a0b\u2028c\td") + nul + fromUcs4(U"e\U0001F600f\ng");
    for (const Field& field : CoreHost::fields()) {
        // The escape takes exactly four digits, so this reads 1, a non-breaking space, 000,
        // another such space and km. The null string in the last column means that the text is
        // seen as it was given.
        row(field, "non-breaking spaces") << fromUcs4(U"1\u00a0000\u00a0km") << QString();
        row(field, "line separator") << fromUcs4(U"one\u2028two") << QString();
        row(field, "tabs") << QStringLiteral("\tx\t\ty") << QString();
        row(field, "NUL") << QString(QStringLiteral("ab") + nul + QStringLiteral("cd"))
                          << QString();
        row(field, "emoji") << fromUcs4(U"\U0001F600x\U0001F64Ay") << QString();
        row(field, "all of them") << mixed << QString();
        for (const BreakLike& brk : BreakLike::all()) {
            row(field, qPrintable(QStringLiteral("break: ") + QLatin1String(brk.name)))
                << QStringLiteral("a") + brk.character + QStringLiteral("b")
                << QStringLiteral("a") + brk.character + QStringLiteral("b");
        }
    }
}

// Puts a text in by both ways, "setd" and setText, and then takes it through selecting, cutting,
// pasting and undoing. At no point may a character be converted or a position be off.
void CoreTest::textAsSeen() {
    QFETCH(Field, field);
    QFETCH(QString, text);
    QFETCH(QString, seen);
    // Asks for null and not for empty, so that a row could still expect an empty text.
    if (seen.isNull()) {
        seen = text;
    }
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();

    core->signal(Command::setDocument, text);
    QCOMPARE(core->text(), seen);
    QCOMPARE(core->selectionStart(), qsizetype(0));
    // Empties the field in between; otherwise setText would meet the same text, and the check
    // after it would prove nothing.
    core->signal(Command::setDocument, QString());
    core->setText(text);
    QCOMPARE(core->text(), seen);
    QCOMPARE(core->isEmpty(), seen.isEmpty());
    // The field and the backend behind it are compared separately, so a conversion in either one
    // shows.
    QCOMPARE(documentText(core), seen);

    core->signal(Command::selectAll);
    QCOMPARE(core->selectionLength(), seen.size());
    QCOMPARE(core->selectedText(), seen);

    // Everything but the first and last character, by UTF-16 positions.
    const qsizetype first = seen.at(0).isHighSurrogate() ? 2 : 1;
    // A pair at either end counts as two units. In the emoji row the text has 6 units, first is 2
    // and last is 1, so the inner part is 3 units long: "x" and the second emoji.
    const qsizetype last = seen.back().isLowSurrogate() ? 2 : 1;
    const QString inner = seen.mid(first, seen.size() - first - last);
    core->setSelection(first, inner.size());
    QCOMPARE(core->selectionStart(), first);
    QCOMPARE(core->selectedText(), inner);
    // Cut saves the whole text in the buffer and leaves the caret between the two remaining
    // characters, where the paste below puts the inner part back.
    core->signal(Command::cut);
    QCOMPARE(fixture.clipboard.content, inner);
    QCOMPARE(core->text(), seen.left(first) + seen.right(last));
    core->signal(Command::paste);
    QCOMPARE(core->text(), seen);
    // The paste cached the short text, so the first Undo returns to that and the second swaps the
    // full text back in. For "ab", NUL, "cd" the short text is "ad".
    core->signal(Command::undo);
    QCOMPARE(core->text(), seen.left(first) + seen.right(last));
    core->signal(Command::undo);
    QCOMPARE(core->text(), seen);
    QCOMPARE(documentText(core), seen);
}

void CoreTest::pasteStoresLineBreaksAsSeen_data() {
    QTest::addColumn<Field>("field");
    for (const Field& field : CoreHost::fields()) {
        row(field, "CR LF, CR and U+2029 pasted");
    }
}

// Checks that breaks are stored exactly as they came, both by a paste and by replaceSelection.
// Turning CR LF into one character would shift every position after it.
void CoreTest::pasteStoresLineBreaksAsSeen() {
    QFETCH(Field, field);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    core->signal(Command::setDocument, QStringLiteral("[]"));
    // Puts the caret between the brackets, so that they frame what is inserted and show anything
    // lost at either end.
    core->setSelection(1, 0);
    const QString pasted = fromUcs4(U"a\r\nb\rc\u2029d");
    const QString held = pasted;
    fixture.clipboard.setText(pasted);
    core->signal(Command::paste);
    QCOMPARE(core->text(), QLatin1Char('[') + held + QLatin1Char(']'));
    // The pasted text has 8 units, with CR LF counting as two, so the caret stands at 9.
    QCOMPARE(core->selectionStart(), 1 + held.size());
    core->replaceSelection(QStringLiteral("\r\n"));
    const QString crlf = QStringLiteral("\r\n");
    QCOMPARE(core->text(), QLatin1Char('[') + held + crlf + QLatin1Char(']'));
}

void CoreTest::dropFillsTheUndoBufferFirst_data() {
    QTest::addColumn<Field>("field");
    for (const Field& field : CoreHost::fields()) {
        // Fields of other kinds get no row, since the test needs a scroll area to drop on.
        if (field.kind == Kind::Document) {
            row(field, "text dropped in");
        }
    }
}

// A drop changes the text with no menu command; Undo still brings back what was there.
void CoreTest::dropFillsTheUndoBufferFirst() {
    QFETCH(Field, field);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    core->signal(Command::setDocument, QStringLiteral("some text"));
    // Drag and drop events of a scroll area go to its viewport, so the area itself is needed and
    // not only a widget that takes keys.
    auto* area = qobject_cast<QAbstractScrollArea*>(FieldUser::keyTarget(core));
    QVERIFY(area);
    QMimeData data;
    data.setText(QStringLiteral("XY"));
    // Qt delivers a drop to where the drag entered.
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area->viewport(), &enter);
    // The point lies in the top left corner, at the very start of the text, so "XY" has to end up
    // in front of it.
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area->viewport(), &drop);
    QCOMPARE(core->text(), QStringLiteral("XYsome text"));
    QVERIFY(core->hasChanged());
    // Loading left the buffer empty, so the old text can come back only if the drop cached it
    // before inserting.
    core->signal(Command::undo);
    QCOMPARE(core->text(), QStringLiteral("some text"));
}

// The text has 7 units, and no selection may end between the halves of a pair. A start inside a
// pair moves back and an end inside one moves on, so a selection grows and never cuts a character
// in two.
void CoreTest::emojiSelection_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    // "a😀b😀c": a 0, 😀 1-2, b 3, 😀 4-5, c 6.
    for (const Field& field : CoreHost::fields()) {
        row(field, "whole pair") << 1 << 2 << 1 << 2;
        // Start 2 moves back to 1. The length 1 then ends at 2, inside the same pair, and moves on
        // to 3, which gives 2 units.
        row(field, "start inside a pair moves back") << 2 << 1 << 1 << 2;
        row(field, "end inside a pair moves on") << 3 << 2 << 3 << 3;
        // The length counts from the corrected start, as with the two single setters.
        row(field, "both ends inside pairs") << 2 << 3 << 1 << 3;
        // Start 2 becomes 1, and 1 + 4 = 5 lies inside the second pair, so the end moves to 6 and
        // the length is 5.
        row(field, "start inside, end past the next pair") << 2 << 4 << 1 << 5;
        row(field, "caret inside a pair moves before it") << 5 << 0 << 4 << 0;
        // The negative start becomes 0 and the length still counts in full from there: 0 + 2 lies
        // inside a pair, so the end moves to 3.
        row(field, "negative start, end inside a pair") << -3 << 2 << 0 << 3;
        // Start 5 moves back to 4 and the end is cut off at the text's 7 units, leaving 3.
        row(field, "past the end, start inside a pair") << 5 << 10 << 4 << 3;
        row(field, "negative length is a caret") << 3 << -2 << 3 << 0;
    }
}

void CoreTest::emojiSelection() {
    QFETCH(Field, field);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    const QString text = fromUcs4(U"a\U0001F600b\U0001F600c");
    core->signal(Command::setDocument, text);

    core->setSelection(start, length);
    QCOMPARE(core->selectionStart(), qsizetype(selStart));
    QCOMPARE(core->selectionLength(), qsizetype(selLength));
    QCOMPARE(core->selectedText(), text.mid(selStart, selLength));

    // The same through the two single setters.
    core->signal(Command::selectNone);
    // The start has to be set first, because the length counts from the start as corrected.
    core->setSelectionStart(start);
    core->setSelectionLength(length);
    QCOMPARE(core->selectionStart(), qsizetype(selStart));
    QCOMPARE(core->selectionLength(), qsizetype(selLength));

    core->signal(Command::cut);
    // Both parts of the cut are looked at, since a split pair would leave one half in the document
    // and the other on the clipboard.
    QVERIFY(!hasLoneSurrogate(core->text()));
    QVERIFY(!hasLoneSurrogate(fixture.clipboard.content));
    QCOMPARE(core->text(), text.left(selStart) + text.mid(selStart + selLength));
    // This also holds for the rows with only a caret, because a cut caches the text even when
    // nothing is selected.
    core->signal(Command::undo);
    QCOMPARE(core->text(), text);
}

// Undo reports what differs between two texts. Compared unit by unit, the common start or end can
// reach into a pair, and these rows bring that about at both ends.
void CoreTest::undoKeepsPairsWhole_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    for (const Field& field : CoreHost::fields()) {
        // U+1F600 is D83D DE00, U+1F601 is D83D DE01, U+1FA00 is D83E DE00.
        row(field, "pairs differing in the low half")
            << fromUcs4(U"x\U0001F600y") << fromUcs4(U"x\U0001F601y");
        // The common end is DE00 and "y", which would leave only the high half as the difference.
        // The edit has to cover the whole pair, from 1 to 3.
        row(field, "pairs differing in the high half")
            << fromUcs4(U"x\U0001F600y") << fromUcs4(U"x\U0001FA00y");
        row(field, "low halves differ at the end")
            << fromUcs4(U"ab\U0001F600") << fromUcs4(U"ab\U0001F601");
        row(field, "high halves differ at the start")
            << fromUcs4(U"\U0001F600ab") << fromUcs4(U"\U0001FA00ab");
        // Unit by unit the common start is D83D DE00 D83D, three units long, which ends in the
        // middle of the second pair. The edit has to start no later than 2.
        row(field, "a pair inserted into a run of pairs")
            << fromUcs4(U"\U0001F600\U0001F600") << fromUcs4(U"\U0001F600\U0001F601\U0001F600");
        row(field, "a pair removed from a run of pairs")
            << fromUcs4(U"a\U0001F600\U0001F601\U0001F600b") << fromUcs4(U"a\U0001F600\U0001F600b");
        row(field, "a pair inserted before one sharing its low half")
            << fromUcs4(U"\U0001F600") << fromUcs4(U"\U0001FA00\U0001F600");
        // As characters they share nothing, yet all three begin with D83D, so a comparison by
        // units would find a common start of 1.
        row(field, "only pairs, nothing in common")
            << fromUcs4(U"\U0001F600") << fromUcs4(U"\U0001F64A\U0001F64B");
        row(field, "from nothing") << QString() << fromUcs4(U"\U0001F600");
    }
}

// Goes from one text to the other and back by Undo, and checks each reported edit against the text
// it applies to.
void CoreTest::undoKeepsPairsWhole() {
    QFETCH(Field, field);
    QFETCH(QString, before);
    QFETCH(QString, after);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    // The field starts with `after` and the buffer with `before`, so the first Undo leads to
    // `before` and the second one back.
    load(core, after, before);
    QCOMPARE(documentText(core), after);

    QSignalSpy changes(core, &framework::TextField::edited);
    for (const QString* target : {&before, &after}) {
        // Has to be read before the Undo: an edit's offset and removed length refer to the old
        // text, its inserted length to the new one.
        const QString current = core->text();
        changes.clear();
        core->signal(Command::undo);
        QCOMPARE(core->text(), *target);
        QCOMPARE(documentText(core), *target);
        for (const QList<QVariant>& change : changes) {
            const store::Edit edit = change.at(0).value<store::Edit>();
            const int from = int(edit.offset);
            QVERIFY2(!splitsPair(current, from) && !splitsPair(*target, from),
                     qPrintable(QStringLiteral("edit starts at %1").arg(from)));
            // The two ends are checked in different texts, the removed end in the old one and the
            // inserted end in the new one. For x, U+1F600, y turning into x, U+1F601, y, an edit
            // of whole pairs starts at 1 and both ends are at 3.
            const int removedEnd = from + int(edit.removed);
            const int addedEnd = from + int(edit.inserted);
            QVERIFY(!splitsPair(current, removedEnd));
            QVERIFY(!splitsPair(*target, addedEnd));
        }
        // The selection that Undo leaves behind must not split a pair either, or the next cut
        // would.
        QVERIFY(!splitsPair(core->text(), core->selectionStart()));
        QVERIFY(!splitsPair(core->text(), core->selectionStart() + core->selectionLength()));
    }
}

// ---------------------------------------------------------------------------------------
// Undo

void CoreTest::undoTwiceRestores_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QString>("text");
    for (const Field& field : CoreHost::fields()) {
        row(field, "after an edit") << "before the edit"
                                    << "after the edit";
        row(field, "empty buffer") << ""
                                   << "some text";
        row(field, "empty text") << "some text"
                                 << "";
        // Here Undo changes nothing that can be seen, but it still has to set the change flag.
        row(field, "text and buffer equal") << "same"
                                            << "same";
    }
}

// Undo is a swap, so two in a row have to restore the text and the buffer alike. No text may get
// lost when one of the two is empty.
void CoreTest::undoTwiceRestores() {
    QFETCH(Field, field);
    QFETCH(QString, buffer);
    QFETCH(QString, text);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    load(core, text, buffer);
    core->signal(Command::undo);
    QCOMPARE(core->text(), buffer);
    QVERIFY(core->hasChanged());  // every Undo is a text change
    core->signal(Command::undo);
    QCOMPARE(core->text(), text);
    // After the second swap the buffer must hold what it held at the start, and one more Undo
    // shows it.
    checkBuffer(fixture, core, buffer);
}

void CoreTest::largeChangeShowsWaitCursor_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<int>("units");
    QTest::addColumn<bool>("shown");
    for (const Field& field : CoreHost::fields()) {
        if (field.kind == Kind::Document) {
            row(field, "a few lines") << 4000 << false;
            // 16 << 20 is 16777216 characters. The two rows fix only that the cursor appears
            // somewhere between 4000 and that size, not where.
            row(field, "16 MB at once") << (16 << 20) << true;
        }
    }
}

void CoreTest::largeChangeShowsWaitCursor() {
    QFETCH(Field, field);
    QFETCH(int, units);
    QFETCH(bool, shown);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    // An override cursor left over from earlier would make the checks below meaningless, so there
    // must be none at the start.
    QVERIFY(!QGuiApplication::overrideCursor());
    // What the cursor is while the field takes the change in, and once the change is done.
    QList<bool> waiting;
    // Looks at the cursor from within the edited signal, while the change is still going on; after
    // signal() returns it would be too late.
    connect(core, &framework::TextField::edited, core, [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        waiting.append(cursor && cursor->shape() == Qt::WaitCursor);
    });
    // Loading and clearing each raise edited once, which gives the two entries compared below.
    // Both are of full size, one putting the text in and one taking it out.
    core->signal(Command::setDocument, QString(units, u'x'));
    core->signal(Command::clear);
    QCOMPARE(waiting, QList<bool>({shown, shown}));
    // Override cursors are stacked in Qt, so each one set has to be taken back. One forgotten here
    // would leave the whole program with a wait cursor.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void CoreTest::undoOnLargeDocumentIsSmallEdit_data() {
    QTest::addColumn<Field>("field");
    for (const Field& field : CoreHost::fields()) {
        if (field.kind == Kind::Document) {
            row(field, "20 MB");
        }
    }
}

// Undoing a small cut in a large text has to report just that small change and reuse the kept
// value, so its cost does not grow with the document.
void CoreTest::undoOnLargeDocumentIsSmallEdit() {
    QFETCH(Field, field);
    AppFixture fixture;
    CoreHost host(fixture, field);
    rbc_edocCore* core = host.core();
    const QString line =
        QStringLiteral("The quick brown fox jumps over the lazy dog, 0123456789.\n");
    // A line has 57 characters, so this gives 367921 whole lines, or 20971497 characters.
    const qsizetype lines = 20 * 1024 * 1024 / line.size();
    QString large;
    large.reserve(lines * line.size());
    for (qsizetype i = 0; i < lines; ++i) {
        large += line;
    }
    core->signal(Command::setDocument, large);
    QCOMPARE(core->textLength(), large.size());
    // The text is passed around, not copied.
    QCOMPARE(core->text().constData(), large.constData());

    // "brown" in the middle line.
    const qsizetype word = (lines / 2) * line.size() + 10;
    core->setSelection(word, 5);
    QCOMPARE(core->selectedText(), QStringLiteral("brown"));
    // Kept to compare with later: it shares its root with what the cut puts into the buffer.
    const store::Text before = core->textValue();
    core->signal(Command::cut);
    QCOMPARE(core->textLength(), large.size() - 5);
    const store::Text cut = core->textValue();

    // Set up after the cut, so that it holds only what Undo reports.
    QSignalSpy changes(core, &framework::TextField::edited);
    core->signal(Command::undo);
    // The buffer handed back the very value it kept, not a copy of it.
    QVERIFY(core->textValue().sharesRootWith(before));
    // One edit that puts 5 characters in and removes none. Replacing the whole document would give
    // the same text but fail here.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(int(changes.at(0).at(0).value<store::Edit>().offset), int(word));
    QCOMPARE(int(changes.at(0).at(0).value<store::Edit>().removed), 0);
    QCOMPARE(int(changes.at(0).at(0).value<store::Edit>().inserted), 5);
    QVERIFY(core->text() == large);
    QVERIFY(documentText(core) == large);
    QVERIFY(core->hasChanged());

    // And back: the buffer now holds the text without the word.
    changes.clear();
    // The same word goes out again in one edit, this time with 5 removed and none put in.
    core->signal(Command::undo);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(int(changes.at(0).at(0).value<store::Edit>().removed), 5);
    QCOMPARE(int(changes.at(0).at(0).value<store::Edit>().inserted), 0);
    QCOMPARE(core->textLength(), large.size() - 5);
    // The swap works the same way in this direction: the value from after the cut comes back
    // itself, not an equal text built anew.
    QVERIFY(core->textValue().sharesRootWith(cut));
}

void CoreTest::breaksBecomeNewlinesAtAnyOffset_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("brk");
    QTest::addColumn<QString>("expected");
    for (const Field& field : CoreHost::fields()) {
        for (const BreakLike& brk : BreakLike::all()) {
            // The expected text is the break itself, so each character has to stay as it is and
            // not turn into another kind of break.
            row(field, brk.name) << brk.character << brk.character;
        }
    }
}

void CoreTest::breaksBecomeNewlinesAtAnyOffset() {
    // The scan for characters to convert goes several at a time: try every place in and
    // around a block.
    QFETCH(Field, field);
    QFETCH(QString, brk);
    QFETCH(QString, expected);
    // The break moves from the very start to behind 19 letters. The 16 letters that follow it make
    // sure that there is more to scan after it.
    for (int offset = 0; offset < 20; ++offset) {
        const QString before(offset, QChar(u'a'));
        const QString after = QStringLiteral("bcdefghijklmnopq");
        // A new field without fixture or window each time, so nothing from the previous offset can
        // hide a mistake.
        framework::TextField text(field.mode());
        text.setText(before + brk + after);
        QCOMPARE(text.text(), before + expected + after);
        // The text the field returns and the one its backend holds are both checked, since either
        // could convert on its own.
        QCOMPARE(FieldUser::held(&text), before + expected + after);
    }
}

// The fields are widgets and need a QApplication, which this macro creates in a build with
// QtWidgets before it runs the tests.
QTEST_MAIN(CoreTest)
#include "tst_core.moc"
