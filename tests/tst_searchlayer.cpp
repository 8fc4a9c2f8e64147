// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QTest>
#include <limits>

#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/MenuItem.h"
#include "framework/Window.h"
#include "search/btn_bar.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/FieldUser.h"
#include "support/SheetDriver.h"

namespace {

using Passed = QList<QPair<QString, QVariant>>;

// The search layer with a recording stand-in for the file layer below it.
class SearchProbe : public rbc_edocSrch {
public:
    // Pairs in the order they arrive. A signal the search layer handles or drops itself leaves
    // this list empty.
    Passed passedOn;
    int menuEnables = 0;
    int inits = 0;
    // A copy taken inside srchInit(), so later writes through arguments() do not change what the
    // file layer saw at its start.
    QVariantMap argumentsAtInit;

    // Returns a reference, so a test can write the find and replace strings straight into the
    // control's own map without opening the sheet.
    QVariantMap& arguments() { return coreArgs(); }

protected:
    // The inherited version is not called, so a passed-on name such as Command::open is recorded
    // here and goes no further.
    void srchSignal(const QString& name, const QVariant& value) override {
        passedOn.append({name, value});
    }
    void srchMenuEnable() override { ++menuEnables; }
    // Runs while the control is being opened. It copies the map at that moment because the order
    // matters: the search layer has to fill in its strings before it calls down.
    void srchInit() override {
        ++inits;
        argumentsAtInit = coreArgs();
    }
};

// A probe placed in a window of its own, so it is opened as the framework opens controls.
struct ProbeHost {
    framework::Window window;
    // The constructor body hands the pointer to the window, and ProbeHost never deletes it. Since
    // virtual calls made while a base class is constructed do not reach the probe's overrides,
    // srchInit() can only be recorded once the probe is complete, which is when addControl() opens
    // it.
    SearchProbe* probe = new SearchProbe;
    ProbeHost() {
        window.addControl(probe, QStringLiteral("efld_main"), -1, QRect(0, 0, 200, 100),
                          framework::Anchors{});
    }
};

// Find... confirmed with these strings, as the user would through the sheet. Confirming
// runs a Find Next, so callers set the selection they want afterwards.
bool confirmStrings(wind_main* window, const QString& find, const QString& replace) {
    rbc_edocIO* editor = window->efld_main();
    const bool shown = SheetDriver::drive(
        window, [&] { editor->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            sheet.field(0)->setText(find);
            sheet.field(1)->setText(replace);
            // Button 0 confirms; button 1, used in findDialogCancelled(), cancels.
            sheet.btn_bar_Action(0);
        });
    // activate() stands first so that it runs even when no sheet was shown.
    return AppFixture::activate(window) && shown;
}

// The strings the sheet opened from this window shows; the sheet is cancelled.
QStringList shownStrings(wind_main* window) {
    QStringList strings;
    SheetDriver::drive(
        window, [&] { window->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            strings << sheet.field(0)->text() << sheet.field(1)->text();
            sheet.signal(Command::cancel);
        });
    // An empty list is not equal to a list of two empty strings, so a failed activation cannot
    // pass for a window whose strings are empty.
    if (!AppFixture::activate(window)) {
        return {};
    }
    return strings;
}

// A fresh document with this text: unchanged, with an empty undo buffer.
void setDocument(rbc_edocIO* editor, const QString& text) {
    editor->signal(Command::setDocument, text);
}

// Builds one digit per Search item in menu order, so "11101" means that only item 3, Replace, is
// disabled. It reads the state left by the last menu preparation; callers prepare the menus first
// or they see stale values.
QString enabledSearchItems() {
    QString mask;
    for (int i = 0; i <= 4; ++i) {
        mask += mi_srch(i)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return mask;
}

}  // namespace

// Tests of the search layer at two levels. Those using ProbeHost watch what is handed down to the
// file layer; the others drive a real window through signals, menu items, shortcuts and the sheet.
// Each test builds its own window, so find and replace strings start empty and nothing carries
// over between rows. A slot ending in _data supplies the rows for the slot of the same name, and
// its column names must match the QFETCH names there.
class SearchLayerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsWithEmptyStrings();
    void namesOtherThanFindReachFileLayer_data();
    void namesOtherThanFindReachFileLayer();
    void unknownFindValueGoesNowhere_data();
    void unknownFindValueGoesNowhere();
    void menuEnableChainAlwaysReachesFileLayer();

    void menuRules_data();
    void menuRules();
    void menuHandler_data();
    void menuHandler();

    void commands_data();
    void commands();
    void caseIgnoredOverUnicode_data();
    void caseIgnoredOverUnicode();
    void replaceDoesNotMoveOn();
    void undoAfterReplacing_data();
    void undoAfterReplacing();
    void replaceAllWithoutOccurrence();

    void findDialogConfirmed();
    void findDialogCancelled_data();
    void findDialogCancelled();
    void windowsKeepSeparateStrings();

    void searchingDoesNotCopyText();
    void shortcuts_data();
    void shortcuts();
    void findShortcutOpensSheet();
};

void SearchLayerTest::startsWithEmptyStrings() {
    ProbeHost host;
    QCOMPARE(host.probe->inits, 1);
    // The strings are in place before the file layer starts.
    const QVariantMap expected{{RequestKey::find, QString()}, {RequestKey::replace, QString()}};
    QCOMPARE(host.probe->argumentsAtInit, expected);
    QCOMPARE(host.probe->arguments(), expected);
}

void SearchLayerTest::namesOtherThanFindReachFileLayer_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    // The explicit QVariant is needed because Qt Test checks each streamed value against the type
    // declared for its column.
    QTest::newRow("open ndoc") << Command::open << QVariant(CommandValue::chooseDocument);
    QTest::newRow("save outp") << Command::save << QVariant(CommandValue::output);
    QTest::newRow("prnt setp") << Command::print << QVariant(CommandValue::setup);
    QTest::newRow("unknown name, Boolean") << QStringLiteral("zzzz") << QVariant(true);
    QTest::newRow("unknown name, nothing") << QStringLiteral("fnd") << QVariant();
}

void SearchLayerTest::namesOtherThanFindReachFileLayer() {
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    ProbeHost host;
    host.probe->signal(name, value);
    // Comparing the whole list shows that the signal was passed on exactly once, with name and
    // value unchanged. The extra parentheses keep the preprocessor from splitting the macro
    // argument at the comma inside the braces.
    QCOMPARE(host.probe->passedOn, (Passed{{name, value}}));
}

void SearchLayerTest::unknownFindValueGoesNowhere_data() {
    QTest::addColumn<QVariant>("value");
    QTest::newRow("nothing") << QVariant();
    QTest::newRow("a file layer value") << QVariant(CommandValue::chooseDocument);
    QTest::newRow("near miss") << QVariant(QStringLiteral("nex"));
    QTest::newRow("Boolean") << QVariant(true);
    QTest::newRow("empty string") << QVariant(QString());
}

// The starting state is chosen so that every real search command would leave a trace: with "abc"
// selected at 0, Find Next or Find Previous would select the occurrence at 4, Replace would give
// "x abc" and Replace All "x x". Unchanged text and selection therefore show that the value was
// ignored.
void SearchLayerTest::unknownFindValueGoesNowhere() {
    QFETCH(QVariant, value);
    ProbeHost host;
    SearchProbe* probe = host.probe;
    probe->setText(QStringLiteral("abc abc"));
    probe->arguments().insert(RequestKey::find, QStringLiteral("abc"));
    probe->arguments().insert(RequestKey::replace, QStringLiteral("x"));
    probe->setSelection(0, 3);
    const QVariantMap before = probe->arguments();
    const bool shown = SheetDriver::drive(
        &host.window, [&] { probe->signal(Command::find, value); }, [](wind_edocSrch&) {});
    // drive() reports whether a sheet appeared, which rules out the value being taken for Find...
    // as well.
    QVERIFY(!shown);
    QVERIFY(probe->passedOn.isEmpty());
    QCOMPARE(probe->text(), QStringLiteral("abc abc"));
    QCOMPARE(probe->selectionStart(), 0);
    QCOMPARE(probe->selectionLength(), 3);
    QCOMPARE(probe->arguments(), before);
}

void SearchLayerTest::menuEnableChainAlwaysReachesFileLayer() {
    AppFixture fixture;
    ProbeHost host;
    // As menu preparation does: every item starts disabled, then the control's chain runs.
    auto prepareProbe = [&host] {
        for (int i = 0; i <= 4; ++i) {
            mi_srch(i)->setEnabled(false);
        }
        static_cast<framework::Control*>(host.probe)->enableMenuItems();
    };
    prepareProbe();
    // Even with an empty document, where no search item is enabled, the call must go down, or the
    // file layer's own items would stay disabled.
    QCOMPARE(host.probe->menuEnables, 1);
    QCOMPARE(enabledSearchItems(), QStringLiteral("00000"));
    host.probe->setText(QStringLiteral("text"));
    prepareProbe();
    QCOMPARE(host.probe->menuEnables, 2);
    // Text alone enables Find...; the other four items wait for a find or replace string, and the
    // probe has neither.
    QCOMPARE(enabledSearchItems(), QStringLiteral("10000"));
}

// The masks follow from these rules. An empty document disables everything. With text, Find... is
// enabled; Find Next and Find Previous also need a find string; Replace needs a replace string and
// a selection; Replace All needs only a replace string. The find string has no say in the last
// two, which is why "replace string alone" gives "10011".
void SearchLayerTest::menuRules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("enabled");  // Find..., Next, Previous, Replace, Replace All
    const QString none;
    const QString abc = QStringLiteral("abc");
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    QTest::newRow("empty document, new window")
        << none << none << none << 0 << 0 << QStringLiteral("00000");
    QTest::newRow("empty document with both strings")
        << none << a << b << 0 << 0 << QStringLiteral("00000");
    QTest::newRow("text in a new window: only Find...")
        << abc << none << none << 0 << 0 << QStringLiteral("10000");
    QTest::newRow("find string, empty replace string")
        << abc << a << none << 0 << 1 << QStringLiteral("11100");
    QTest::newRow("replace string, no selection")
        << abc << a << b << 1 << 0 << QStringLiteral("11101");
    QTest::newRow("replace string and a selection")
        << abc << a << b << 0 << 1 << QStringLiteral("11111");
    // Enabling does not compare the selection with the find string: "ab" is selected, the find
    // string is "z", and Replace is still enabled. The comparison happens when the command runs.
    QTest::newRow("selection that does not match")
        << abc << QStringLiteral("z") << b << 0 << 2 << QStringLiteral("11111");
    QTest::newRow("replace string alone") << abc << none << b << 0 << 1 << QStringLiteral("10011");
}

void SearchLayerTest::menuRules() {
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(QString, replace);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, enabled);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    // The strings go in through the sheet while a throwaway text is loaded, and the document under
    // test replaces it afterwards; the strings belong to the window and survive that. Rows without
    // strings skip the sheet, so they test a window that has never been searched.
    if (!find.isEmpty() || !replace.isEmpty()) {
        setDocument(editor, QStringLiteral("abc"));
        QVERIFY(confirmStrings(window, find, replace));
    }
    setDocument(editor, text);
    editor->setSelection(selStart, selLength);
    // Must follow the text and the selection, since the mask is worked out from both at this
    // moment.
    fixture.prepare();
    QCOMPARE(enabledSearchItems(), enabled);
    // The chain went on to the file layer, whatever the document holds.
    QVERIFY(mi_file(FileItem::Open)->isEnabled());
}

// The index counts the Search items in menu order. With the middle "foo" selected at 4 to 7, Find
// Next lands on 8 and Find Previous on 0. An index outside 0 to 4 returns false and leaves text
// and selection alone. A start of -1 means the selection is not checked.
void SearchLayerTest::menuHandler_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("opensSheet");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<int>("selStartAfter");
    QTest::addColumn<int>("selLengthAfter");
    // "foo foo foo" with the middle occurrence selected; find "foo", replace "bar".
    const QString same = QStringLiteral("foo foo foo");
    QTest::newRow("0 Find... opens the sheet") << 0 << true << true << same << 4 << 3;
    QTest::newRow("1 Find Next") << 1 << true << false << same << 8 << 3;
    QTest::newRow("2 Find Previous") << 2 << true << false << same << 0 << 3;
    QTest::newRow("3 Replace") << 3 << true << false << QStringLiteral("foo bar foo") << -1 << -1;
    QTest::newRow("4 Replace All")
        << 4 << true << false << QStringLiteral("bar bar bar") << -1 << -1;
    QTest::newRow("-1 declined") << -1 << false << false << same << 4 << 3;
    QTest::newRow("5 declined") << 5 << false << false << same << 4 << 3;
    QTest::newRow("most negative declined")
        << std::numeric_limits<int>::min() << false << false << same << 4 << 3;
}

void SearchLayerTest::menuHandler() {
    QFETCH(int, index);
    QFETCH(bool, taken);
    QFETCH(bool, opensSheet);
    QFETCH(QString, textAfter);
    QFETCH(int, selStartAfter);
    QFETCH(int, selLengthAfter);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    setDocument(editor, QStringLiteral("foo foo foo"));
    QVERIFY(confirmStrings(window, QStringLiteral("foo"), QStringLiteral("bar")));
    editor->setSelection(4, 3);
    // Starts as the opposite of the expected answer, so the comparison below fails if the handler
    // is never called.
    bool result = !taken;
    const bool shown = SheetDriver::drive(
        window, [&] { result = editor->_mi_srch_Action(index); },
        [](wind_edocSrch& sheet) { sheet.signal(Command::cancel); });
    QCOMPARE(result, taken);
    QCOMPARE(shown, opensSheet);
    QCOMPARE(editor->text(), textAfter);
    if (selStartAfter >= 0) {
        QCOMPARE(editor->selectionStart(), selStartAfter);
        QCOMPARE(editor->selectionLength(), selLengthAfter);
    }
}

void SearchLayerTest::commands_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<int>("selStartAfter");  // -1: where the field puts it
    QTest::addColumn<int>("selLengthAfter");
    const QString next = CommandValue::findNext;
    const QString prev = CommandValue::findPrevious;
    const QString rplc = CommandValue::replace;
    const QString rpla = CommandValue::replaceAll;
    const QString x = QStringLiteral("x");
    // Lets the rows be written as plain literals; the lambda converts them to QString, the type
    // the columns were declared with.
    auto row = [](const char* name, const char* text, const char* find, const char* replace,
                  const QString& command, int start, int length, const char* textAfter,
                  int startAfter, int lengthAfter) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(find)
                            << QString::fromUtf8(replace) << command << start << length
                            << QString::fromUtf8(textAfter) << startAfter << lengthAfter;
    };
    // Find Next.
    row("next: insertion point just before an occurrence", "xxabc", "abc", "", next, 2, 0, "xxabc",
        2, 3);
    // 5 is the length of "abXab". An insertion point at the very end has nothing after it, so the
    // search starts again from 0 and finds the first "ab".
    row("next: insertion point at the end starts at the top", "abXab", "ab", "", next, 5, 0,
        "abXab", 0, 2);
    // The selection also ends at 5, but the restart from the top applies only to a bare insertion
    // point, so the last occurrence stays selected.
    row("next: selection ending at the end finds nothing", "abXab", "ab", "", next, 3, 2, "abXab",
        3, 2);
    // The search goes on from the end of the selection, at 2, where one letter is left. The "aa"
    // at 1 overlaps the selection and is not considered.
    row("next: overlapping occurrence passed over", "aaa", "aa", "", next, 0, 2, "aaa", 0, 2);
    row("next: one letter, next occurrence", "aXa", "a", "", next, 0, 1, "aXa", 2, 1);
    row("next: occurrence at the very start from offset 0", "abX", "ab", "", next, 0, 0, "abX", 0,
        2);
    // The only occurrence starts at 0, before the insertion point at 1. Since 1 is not the end of
    // the text, there is no restart and the insertion point stays put.
    row("next: no occurrence after the selection, no wrap", "abXY", "ab", "", next, 1, 0, "abXY", 1,
        0);
    row("next: find string longer than the text", "ab", "abc", "", next, 0, 0, "ab", 0, 0);
    row("next: letter case ignored", "x Foo FOO", "foo", "", next, 1, 0, "x Foo FOO", 2, 3);
    row("next: empty find string finds nothing", "abc", "", "x", next, 0, 0, "abc", 0, 0);
    // Find Previous.
    row("prev: one letter, adjacent occurrence", "aa", "a", "", prev, 1, 1, "aa", 0, 1);
    row("prev: insertion point just after an occurrence", "xabc", "abc", "", prev, 4, 0, "xabc", 1,
        3);
    // The occurrence spans 1 to 4 and the insertion point is at 3. It counts because it starts
    // before that point, even though it ends after it.
    row("prev: insertion point inside an occurrence", "xabc", "abc", "", prev, 3, 0, "xabc", 1, 3);
    // Nothing lies before offset 0, so the search continues from the end of the text and selects
    // the occurrence at 3.
    row("prev: selection at the top continues from the end", "abXab", "ab", "", prev, 0, 2, "abXab",
        3, 2);
    // Continuing from the end comes back to the same occurrence, so the result looks as if nothing
    // had moved.
    row("prev: only occurrence, selected at the top", "abX", "ab", "", prev, 0, 2, "abX", 0, 2);
    row("prev: occurrence at the very start", "abXXXXX", "ab", "", prev, 7, 0, "abXXXXX", 0, 2);
    // The occurrence starts at 1, exactly at the insertion point and so not before it. The search
    // goes back to the end only from offset 0, so nothing is found.
    row("prev: nothing before the selection", "Xab", "ab", "", prev, 1, 0, "Xab", 1, 0);
    // "aa" starts at 0 and at 1, both before the insertion point at 2. The expected answer is 0,
    // the one met first when reading from the left; a plain backward search would stop at 1.
    row("prev: stepping takes the first in the stretch", "aaa", "aa", "", prev, 2, 0, "aaa", 0, 2);
    row("prev: find string longer than the text", "ab", "abc", "", prev, 1, 0, "ab", 1, 0);
    row("prev: letter case ignored", "FOO x foo", "Foo", "", prev, 6, 3, "FOO x foo", 0, 3);
    row("prev: empty find string ends and finds nothing", "abc", "", "x", prev, 2, 0, "abc", 2, 0);
    // Replace.
    row("replace: selected occurrence, other case", "a FOO b", "foo", "Bar", rplc, 2, 3, "a Bar b",
        -1, -1);
    // Replace acts only when the selection itself equals the find string, ignoring case; otherwise
    // both text and selection stay as they are. It does not go looking for an occurrence.
    row("replace: selection that does not match", "a FOX b", "foo", "Bar", rplc, 2, 3, "a FOX b", 2,
        3);
    // The selection is " foo", with the leading space. Containing an occurrence is not enough: the
    // whole selection has to match.
    row("replace: selection longer than an occurrence", "a foo b", "foo", "Bar", rplc, 1, 4,
        "a foo b", 1, 4);
    row("replace: insertion point only", "foo", "foo", "Bar", rplc, 0, 0, "foo", 0, 0);
    row("replace: empty find string changes nothing", "abc", "", "x", rplc, 0, 1, "abc", 0, 1);
    // Replace All.
    row("replace all: replacement holds the find string", "aXa", "a", "aa", rpla, 0, 0, "aaXaa", -1,
        -1);
    // The first two letters become "b" and the third is left over, giving "ba". Working from the
    // right would give "ab" instead.
    row("replace all: left to right, no overlaps", "aaa", "aa", "b", rpla, 0, 0, "ba", -1, -1);
    row("replace all: any case, replacement as typed", "Foo fOO foo", "foo", "BaR", rpla, 0, 0,
        "BaR BaR BaR", -1, -1);
    // The selection is left unchecked here even though the text stays the same, because Replace
    // All makes no promise about where it ends up.
    row("replace all: no occurrence", "abc", "z", "y", rpla, 1, 1, "abc", -1, -1);
    row("replace all: empty find string changes nothing", "abc", "", "x", rpla, 1, 1, "abc", -1,
        -1);
}

// Each row runs one command in a fresh window. The command goes in as a signal, which does not
// depend on the menu item being enabled; that is how the rows with an empty find string can reach
// commands whose items would be disabled.
void SearchLayerTest::commands() {
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(QString, replace);
    QFETCH(QString, command);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, textAfter);
    QFETCH(int, selStartAfter);
    QFETCH(int, selLengthAfter);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    setDocument(editor, text);
    QVERIFY(confirmStrings(window, find, replace));
    // Has to come after confirmStrings(), whose Find Next may already have moved the selection.
    editor->setSelection(selStart, selLength);
    editor->signal(Command::find, command);
    QCOMPARE(editor->text(), textAfter);
    if (selStartAfter >= 0) {
        QCOMPARE(editor->selectionStart(), selStartAfter);
        QCOMPARE(editor->selectionLength(), selLengthAfter);
    }
}

// Positions count QString units, so "été" in "un été" is found at 3. Each row is used for Find
// Next, then for Replace if something was found, then for Replace All.
void SearchLayerTest::caseIgnoredOverUnicode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<int>("found");  // by Find Next from the top; -1: none
    QTest::addColumn<QString>("replacedAll");
    auto row = [](const char* name, const char* text, const char* find, const char* replace,
                  int found, const char* replacedAll) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(find)
                            << QString::fromUtf8(replace) << found
                            << QString::fromUtf8(replacedAll);
    };
    row("é finds É", "CAFÉ", "café", "Thé", 0, "Thé");
    row("É finds é", "un été", "ÉTÉ", "hiver", 3, "un hiver");
    row("Greek", "ΑΘΗΝΑ και αθηνα", "αθηνα", "Ρώμη", 0, "Ρώμη και Ρώμη");
    // The capital Σ and both small forms, σ and ς, fold to the same letter. Merely lowering Σ
    // gives σ, which would not equal the ς that ends the find string.
    row("Greek final sigma and capital sigma", "ΟΔΟΣ", "οδος", "x", 0, "x");
    row("Cyrillic", "Москва и МОСКВА", "москва", "Киев", 0, "Киев и Киев");
    row("Cyrillic ё and Ё", "ЁЖ", "ёж", "я", 0, "я");
    // Folding removes differences of case only; "e" and "é" remain different letters, so neither
    // command changes the text.
    row("accent is not case", "cafe", "café", "x", -1, "cafe");
    // Simple folding maps ẞ to the single letter ß, so the match keeps its length of four. Full
    // folding would turn it into "ss".
    row("capital sharp s, simple folding", "GROẞ", "groß", "x", 0, "x");
}

void SearchLayerTest::caseIgnoredOverUnicode() {
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(QString, replace);
    QFETCH(int, found);
    QFETCH(QString, replacedAll);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    setDocument(editor, text);
    QVERIFY(confirmStrings(window, find, replace));
    editor->setSelection(0, 0);
    editor->signal(Command::find, CommandValue::findNext);
    if (found < 0) {
        // With no occurrence, the insertion point set above must not have grown into a selection.
        QCOMPARE(editor->selectionLength(), 0);
    } else {
        QCOMPARE(editor->selectionStart(), found);
        // The match is as long as the find string because folding replaces one letter by one
        // letter.
        QCOMPARE(editor->selectionLength(), find.size());
        // Replace takes the selected occurrence, whatever its case, and inserts as typed.
        editor->signal(Command::find, CommandValue::replace);
        QCOMPARE(editor->text(), text.left(found) + replace + text.mid(found + find.size()));
        // Restores the text that Replace has just altered, so that Replace All below starts from
        // the original in both branches.
        setDocument(editor, text);
    }
    editor->signal(Command::find, CommandValue::replaceAll);
    QCOMPARE(editor->text(), replacedAll);
}

void SearchLayerTest::replaceDoesNotMoveOn() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    setDocument(editor, QStringLiteral("foo foo"));
    QVERIFY(confirmStrings(window, QStringLiteral("foo"), QStringLiteral("x")));
    editor->setSelection(0, 3);
    QVERIFY(fixture.choose(mi_srch(SearchItem::Replace)));
    QCOMPARE(editor->text(), QStringLiteral("x foo"));
    // Where the selection goes after Replace is left open; it only must not be the next "foo", or
    // a second Replace would change text the user had not yet moved to.
    QVERIFY(editor->selectedText().compare(QStringLiteral("foo"), Qt::CaseInsensitive) != 0);
    QVERIFY(fixture.choose(mi_srch(SearchItem::FindNext)));  // Find Next moves on
    QCOMPARE(editor->selectionStart(), 2);
    QCOMPARE(editor->selectionLength(), 3);
    QVERIFY(fixture.choose(mi_srch(SearchItem::Replace)));
    QCOMPARE(editor->text(), QStringLiteral("x x"));
}

// The numbers are indexes in the Search menu. Replace changes only the selected "ONE" in the
// middle; Replace All changes all three words, whatever their case.
void SearchLayerTest::undoAfterReplacing_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("replaced");
    QTest::newRow("Replace") << 3 << QStringLiteral("one 2 one");
    QTest::newRow("Replace All") << 4 << QStringLiteral("2 2 2");
}

void SearchLayerTest::undoAfterReplacing() {
    QFETCH(int, item);
    QFETCH(QString, replaced);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    const QString original = QStringLiteral("one ONE one");
    // The strings are confirmed before the document is loaded, so the text under test arrives
    // unchanged and with nothing to undo.
    QVERIFY(confirmStrings(window, QStringLiteral("one"), QStringLiteral("2")));
    setDocument(editor, original);
    editor->setSelection(4, 3);
    // Makes sure that the change reported below comes from the replacement and not from the setup.
    QVERIFY(!editor->hasChanged());
    QVERIFY(fixture.choose(mi_srch(item)));
    QCOMPARE(editor->text(), replaced);
    QVERIFY(editor->hasChanged());
    QVERIFY(fixture.choose(mi_edit(EditItem::Undo)));
    QCOMPARE(editor->text(), original);
    // There is a single level of undo that swaps the two texts, so a second Undo brings the
    // replacement back.
    QVERIFY(fixture.choose(mi_edit(EditItem::Undo)));
    QCOMPARE(editor->text(), replaced);
}

// Replace All fills the undo buffer even when it finds nothing. Undo is disabled for the fresh
// document, enabled afterwards, and choosing it leaves the text as it was.
void SearchLayerTest::replaceAllWithoutOccurrence() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    QVERIFY(confirmStrings(window, QStringLiteral("zzz"), QStringLiteral("y")));
    setDocument(editor, QStringLiteral("abc"));
    fixture.prepare();
    QVERIFY(!mi_edit(EditItem::Undo)->isEnabled());
    QVERIFY(fixture.choose(mi_srch(SearchItem::ReplaceAll)));
    QCOMPARE(editor->text(), QStringLiteral("abc"));
    fixture.prepare();
    QVERIFY(mi_edit(EditItem::Undo)->isEnabled());  // the buffer holds the same text
    QVERIFY(fixture.choose(mi_edit(EditItem::Undo)));
    QCOMPARE(editor->text(), QStringLiteral("abc"));
}

void SearchLayerTest::findDialogConfirmed() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    setDocument(editor, QStringLiteral("one two one two"));
    editor->setSelection(4, 3);
    const bool shown = SheetDriver::drive(
        window, [&] { QVERIFY(fixture.choose(mi_srch(SearchItem::Find))); },
        [&](wind_edocSrch& sheet) {
            QCOMPARE(sheet.parentWidget(), window);
            QCOMPARE(sheet.field(0)->text(), QString());  // a new window's strings
            QCOMPARE(sheet.field(1)->text(), QString());
            // Focus arrives through the event loop, so the check retries instead of looking once.
            // The wait for the button further down works the same way.
            QTRY_VERIFY(sheet.field(0)->hasFocus());
            FieldUser::type(sheet.field(0), QStringLiteral("ONE"));
            FieldUser::key(sheet.field(0), Qt::Key_Tab);
            FieldUser::type(sheet.field(1), QStringLiteral("1"));
            QTRY_VERIFY(sheet.button(0)->isEnabled());
            QTest::mouseClick(sheet.button(0), Qt::LeftButton);
        });
    QVERIFY(shown);
    // Find Next ran at once, from the end of the selection the document had.
    QCOMPARE(editor->selectionStart(), 8);
    QCOMPARE(editor->selectionLength(), 3);
    QCOMPARE(editor->text(), QStringLiteral("one two one two"));
    // Menu preparation looks at the active window, so the document window must be active again
    // after the sheet has closed.
    QVERIFY(AppFixture::activate(window));
    fixture.prepare();
    QCOMPARE(enabledSearchItems(), QStringLiteral("11111"));
    QCOMPARE(shownStrings(window), (QStringList{QStringLiteral("ONE"), QStringLiteral("1")}));
}

void SearchLayerTest::findDialogCancelled_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Escape") << true;
}

// The fields are edited before cancelling so that any leak would show: had "one" been kept,
// shownStrings() would return it, and had a search run, the selection would have moved from 0 to
// 8.
void SearchLayerTest::findDialogCancelled() {
    QFETCH(bool, escape);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    setDocument(editor, QStringLiteral("one two one two"));
    QVERIFY(confirmStrings(window, QStringLiteral("two"), QStringLiteral("2")));
    editor->setSelection(0, 3);
    const bool shown = SheetDriver::drive(
        window, [&] { QVERIFY(fixture.choose(mi_srch(SearchItem::Find))); },
        [&](wind_edocSrch& sheet) {
            QCOMPARE(sheet.field(0)->text(), QStringLiteral("two"));
            QCOMPARE(sheet.field(1)->text(), QStringLiteral("2"));
            QTRY_VERIFY(sheet.field(0)->hasFocus());
            sheet.field(0)->setText(QStringLiteral("one"));
            sheet.field(1)->setText(QString());
            // An empty replace field does not stop the button from becoming enabled; a find string
            // is enough to confirm.
            QTRY_VERIFY(sheet.button(0)->isEnabled());
            if (escape) {
                FieldUser::key(sheet.field(0), Qt::Key_Escape);
            } else {
                QTest::mouseClick(sheet.button(1), Qt::LeftButton);
            }
        });
    QVERIFY(shown);
    QCOMPARE(editor->text(), QStringLiteral("one two one two"));
    QCOMPARE(editor->selectionStart(), 0);  // nothing searched
    QCOMPARE(editor->selectionLength(), 3);
    QCOMPARE(shownStrings(window), (QStringList{QStringLiteral("two"), QStringLiteral("2")}));
}

void SearchLayerTest::windowsKeepSeparateStrings() {
    AppFixture fixture;
    wind_main* first = fixture.newWindow();
    wind_main* second = fixture.newWindow();
    setDocument(first->efld_main(), QStringLiteral("alpha beta"));
    setDocument(second->efld_main(), QStringLiteral("alpha beta"));
    QVERIFY(confirmStrings(first, QStringLiteral("alpha"), QStringLiteral("beta")));
    // The second window still shows empty strings after the first was confirmed. Each window is
    // then read again after the other has changed, so shared storage would be noticed in either
    // direction.
    QCOMPARE(shownStrings(second), (QStringList{QString(), QString()}));
    QVERIFY(confirmStrings(second, QStringLiteral("beta"), QString()));
    QCOMPARE(shownStrings(first), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    QCOMPARE(shownStrings(second), (QStringList{QStringLiteral("beta"), QString()}));
    QVERIFY(AppFixture::activate(first));
    fixture.prepare();
    QCOMPARE(enabledSearchItems(), QStringLiteral("11111"));  // "alpha" is selected
    QVERIFY(AppFixture::activate(second));
    fixture.prepare();
    // The same menu items now describe the second window, whose empty replace string disables
    // Replace and Replace All although "beta" is selected.
    QCOMPARE(enabledSearchItems(), QStringLiteral("11100"));
}

void SearchLayerTest::searchingDoesNotCopyText() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    QString text;
    for (int i = 0; i < 20000; ++i) {
        text += QStringLiteral("line %1 of the haystack, with a needle here\n").arg(i);
    }
    setDocument(editor, text);
    // The find string is in capitals while the text is not, so the case-ignoring comparison is the
    // one exercised here.
    QVERIFY(confirmStrings(window, QStringLiteral("NEEDLE"), QString()));
    // Searching reads the field's value as it is: no copy, no new tree, even after typing.
    editor->setSelection(0, 0);
    FieldUser::key(editor, Qt::Key_Z);
    editor->signal(Command::find, CommandValue::findNext);
    // Taken after the key press and one search, so the comparison at the end covers nothing but
    // searching. The typed "z" accounts for the one extra character in the length check.
    const store::Text first = editor->textValue();
    QCOMPARE(first.length(), text.size() + 1);
    for (int i = 0; i < 5; ++i) {
        editor->signal(Command::find, CommandValue::findNext);
        editor->signal(Command::find, CommandValue::findPrevious);
        editor->signal(Command::find, CommandValue::findNext);
    }
    // Shows that the searches really found something; commands that did nothing would also leave
    // the tree shared.
    QCOMPARE(editor->selectedText(), QStringLiteral("needle"));
    QVERIFY(editor->textValue().sharesRootWith(first));
}

// Keys and modifiers are stored as plain int columns and turned back into Qt types when the key is
// sent. In "ab ab ab" the occurrences start at 0, 3 and 6, so Ctrl+G from the first selects 3, and
// Ctrl+Shift+G from 3 selects 0.
void SearchLayerTest::shortcuts_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<int>("selStartAfter");  // -1: not checked
    QTest::addColumn<int>("selLengthAfter");
    const int ctrl = Qt::ControlModifier;
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const QString ab = QStringLiteral("ab");
    const QString x = QStringLiteral("x");
    const QString same = QStringLiteral("ab ab ab");
    QTest::newRow("Ctrl+G finds next")
        << int(Qt::Key_G) << ctrl << ab << x << 0 << 2 << same << 3 << 2;
    QTest::newRow("Ctrl+Shift+G finds previous")
        << int(Qt::Key_G) << ctrlShift << ab << x << 3 << 2 << same << 0 << 2;
    QTest::newRow("Ctrl+= replaces")
        << int(Qt::Key_Equal) << ctrl << ab << x << 3 << 2 << QStringLiteral("ab x ab") << -1 << -1;
    // On many keyboards Shift and = produce a plus sign, so the event carries Key_Plus instead of
    // Key_Equal. Both forms must trigger Replace All.
    QTest::newRow("Ctrl+Shift+= arriving as Plus replaces all")
        << int(Qt::Key_Plus) << ctrlShift << ab << x << 3 << 2 << QStringLiteral("x x x") << -1
        << -1;
    QTest::newRow("Ctrl+Shift+= as written replaces all")
        << int(Qt::Key_Equal) << ctrlShift << ab << x << 0 << 0 << QStringLiteral("x x x") << -1
        << -1;
    QTest::newRow("Ctrl+G disabled by an empty find string")
        << int(Qt::Key_G) << ctrl << QString() << x << 0 << 2 << same << 0 << 2;
    // The insertion point stands right before an occurrence, but Replace needs a selection, so its
    // item is disabled and the key does nothing.
    QTest::newRow("Ctrl+= disabled without a selection")
        << int(Qt::Key_Equal) << ctrl << ab << x << 3 << 0 << same << 3 << 0;
    QTest::newRow("Ctrl+Shift+= disabled by an empty replace string")
        << int(Qt::Key_Plus) << ctrlShift << ab << QString() << 3 << 2 << same << 3 << 2;
}

void SearchLayerTest::shortcuts() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, find);
    QFETCH(QString, replace);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, textAfter);
    QFETCH(int, selStartAfter);
    QFETCH(int, selLengthAfter);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    setDocument(editor, QStringLiteral("ab ab ab"));
    QVERIFY(confirmStrings(window, find, replace));
    editor->setSelection(selStart, selLength);
    // The key goes to the editor, not to the menu, so the row covers the whole path from key press
    // to command, including the check whether the item is enabled.
    FieldUser::key(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(editor->text(), textAfter);  // a disabled item's key types nothing either
    if (selStartAfter >= 0) {
        QCOMPARE(editor->selectionStart(), selStartAfter);
        QCOMPARE(editor->selectionLength(), selLengthAfter);
    }
}

void SearchLayerTest::findShortcutOpensSheet() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    auto pressCtrlF = [&] { FieldUser::key(editor, Qt::Key_F, Qt::ControlModifier); };
    // An empty document: Find... is disabled.
    QVERIFY(!SheetDriver::drive(window, pressCtrlF, [](wind_edocSrch&) {}));
    // The refused shortcut must not end up as a typed "f" either.
    QCOMPARE(editor->text(), QString());
    setDocument(editor, QStringLiteral("abc"));
    QStringList seen;
    const bool shown = SheetDriver::drive(window, pressCtrlF, [&](wind_edocSrch& sheet) {
        seen << sheet.field(0)->text() << sheet.field(1)->text();
        sheet.signal(Command::cancel);
    });
    QVERIFY(shown);
    // Opening the sheet with the shortcut shows the window's own strings, which are still empty
    // because nothing has been confirmed here.
    QCOMPARE(seen, (QStringList{QString(), QString()}));
    QCOMPARE(editor->text(), QStringLiteral("abc"));
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SearchLayerTest)
#include "tst_searchlayer.moc"
