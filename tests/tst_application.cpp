// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/MenuBar.h"
#include "framework/MenuItem.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/FieldUser.h"
#include "support/SheetDriver.h"

namespace {

// A document window that agrees to close but shows its partner again as it goes, as a window
// that stays up after agreeing would. It refuses in the end, so a quit that asks for ever stops.
class ReturningWindow : public framework::Window {
public:
    // Shown from inside this window's own close; null brings nothing back.
    ReturningWindow* partner = nullptr;
    // Counts the close questions and also decides when the refusal starts.
    int asked = 0;

protected:
    bool cancelCloseEvent(bool appQuitting) override {
        Q_UNUSED(appQuitting);
        ++asked;
        if (partner) {
            partner->show();
        }
        // True refuses the close. The count has already gone up, so the first three calls agree
        // and the fourth refuses.
        return asked > 3;
    }
};

}  // namespace

// Checks how the application object makes, activates, closes and quits its windows, and how menu
// commands and shortcuts reach them. Each test builds its own AppFixture, acts through menu items,
// keys or direct calls, then compares the window list with what is visible, since a hidden window
// may still have an entry. Questions are answered by the fixture's scripted dialogs, where an
// empty script means Discard. The harder cases use whileAsking or SheetDriver to act while another
// window's question or sheet is still waiting.
class ApplicationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test, so that standard locations lead to Qt's test folders rather than the
    // user's own.
    void init() { QStandardPaths::setTestModeEnabled(true); }
    void atLaunchOnlyNewAndQuit();
    void newWindows();
    void closeWindow_data();
    void closeWindow();
    void closeMiddleWindowKeepsOrder();
    void closeButtonKeepsEntry();
    void discardQuestionTexts();
    void quitAsksChangedWindowsOnly();
    void quitStopsAtFirstRefusal();
    void quitAsksWindowsMadeWhileAsking();
    void quitAsksEachWindowOnce();
    void dispatchGoesToFocusedControlFirst();
    void disabledShortcutDoesNothing();
    void widgetShortcutsNeverActAlone_data();
    void widgetShortcutsNeverActAlone();
    void closeAnotherWindowWhileAsked();
    void quitWhileAWindowIsAsking();
    void closeAWindowWhoseSheetIsWaiting();
    void resizeKeepsMargins();
    void isActiveFollowsActivation();
};

void ApplicationTest::atLaunchOnlyNewAndQuit() {
    AppFixture fixture;
    fixture.prepare();
    QVERIFY(mi_file(FileItem::New)->isEnabled());
    // New is index 0, so the loop over the other File items starts at 1.
    for (int i = 1; i <= 7; ++i) {
        QVERIFY2(!mi_file(i)->isEnabled(), qPrintable(mi_file(i)->caption()));
    }
    for (int i = 0; i <= 6; ++i) {
        QVERIFY(!mi_edit(i)->isEnabled());
    }
    for (int i = 0; i <= 4; ++i) {
        QVERIFY(!mi_srch(i)->isEnabled());
    }
    QVERIFY(fixture.app().menuBar()->quitItem()->isEnabled());
    QVERIFY(fixture.app().windows().empty());
}

void ApplicationTest::newWindows() {
    AppFixture fixture;
    wind_main* a = fixture.newWindow();
    wind_main* b = fixture.newWindow();
    wind_main* c = fixture.newWindow();
    QVERIFY(a && b && c);
    QCOMPARE(fixture.app().windows().size(), std::size_t(3));
    // The list keeps the order in which windows were made, whichever is active.
    QCOMPARE(fixture.app().windows()[0].get(), a);
    QCOMPARE(fixture.app().windows()[2].get(), c);
    for (wind_main* w : {a, b, c}) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Untitled"));
        QVERIFY(w->isVisible());
        QCOMPARE(w->contentArea()->size(), QSize(560, 420));
        // The field leaves margins of 20 left, 14 top, 20 right (560 - 20 - 520) and 20 bottom
        // (420 - 14 - 386). resizeKeepsMargins() relies on the same four.
        QCOMPARE(w->efld_main()->geometry(), QRect(20, 14, 520, 386));
    }
    QVERIFY(c->isActive());
}

void ApplicationTest::closeWindow_data() {
    QTest::addColumn<bool>("changed");
    // The answer travels as an int and is cast back to the enum in closeWindow().
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("questions");
    QTest::newRow("unchanged closes without a question")
        << false << int(framework::MessageAnswer::Action) << true << 0;
    QTest::newRow("changed, Discard closes")
        << true << int(framework::MessageAnswer::Action) << true << 1;
    QTest::newRow("changed, Cancel keeps it")
        << true << int(framework::MessageAnswer::Cancel) << false << 1;
}

void ApplicationTest::closeWindow() {
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(int, questions);
    AppFixture fixture;
    // Made first, so that the window under test is the active one when Close is chosen. It must
    // survive in every row.
    wind_main* other = fixture.newWindow();
    wind_main* window = fixture.newWindow();
    if (changed) {
        FieldUser::type(window->efld_main(), QStringLiteral("hello"));
        QVERIFY(window->efld_main()->hasChanged());
    }
    // In the unchanged row this answer stays unused, which the count of 0 questions confirms.
    fixture.dialogs.messageAnswers = {framework::MessageAnswer(answer)};
    QVERIFY(fixture.choose(mi_file(FileItem::Close)));
    QCOMPARE(fixture.dialogs.count(ScriptedDialogs::Asked::Kind::Message), questions);
    QCOMPARE(window->isVisible(), !closes);
    QVERIFY(other->isVisible());
    QCOMPARE(fixture.app().windows().size(), std::size_t(closes ? 1 : 2));
    if (!closes) {
        QCOMPARE(window->efld_main()->text(), QStringLiteral("hello"));
    }
}

void ApplicationTest::closeMiddleWindowKeepsOrder() {
    AppFixture fixture;
    wind_main* a = fixture.newWindow();
    wind_main* b = fixture.newWindow();
    wind_main* c = fixture.newWindow();
    // The window made last is active, so the middle one has to be activated before windowClose()
    // can act on it.
    QVERIFY(AppFixture::activate(b));
    QVERIFY(b->isActive());
    fixture.app().windowClose();
    QCOMPARE(fixture.app().windows().size(), std::size_t(2));
    QCOMPARE(fixture.app().windows()[0].get(), a);
    QCOMPARE(fixture.app().windows()[1].get(), c);
}

void ApplicationTest::closeButtonKeepsEntry() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    // Closing the window itself only hides it; its entry in the list stays, unlike after
    // windowClose().
    QVERIFY(window->close());
    QCOMPARE(fixture.app().windows().size(), std::size_t(1));
    fixture.prepare();
    QVERIFY(mi_file(FileItem::Close)->isEnabled());
    fixture.app().windowClose();  // nothing visible is active: nothing happens
    QCOMPARE(fixture.app().windows().size(), std::size_t(1));
    // Without a global menu bar, the menu bar has a window of its own again.
    if (!fixture.app().hasGlobalMenuBar()) {
        QVERIFY(fixture.app().menuBarWindow()->isVisible());
    }
}

void ApplicationTest::discardQuestionTexts() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    FieldUser::type(window->efld_main(), QStringLiteral("x"));
    // Cancel keeps the window open, so the recorded parent can still be compared with it.
    fixture.dialogs.messageAnswers = {framework::MessageAnswer::Cancel};
    QVERIFY(!window->closeWindow());
    const auto* asked = fixture.dialogs.last(ScriptedDialogs::Asked::Kind::Message);
    // last() returns null when no message was shown, so this must come before the fields are read.
    QVERIFY(asked);
    QCOMPARE(asked->parent, window);
    QCOMPARE(asked->message.message,
             QStringLiteral(
                 "You have changes in your displayed document.  Do you want to discard them?"));
    QCOMPARE(asked->message.explanation,
             QStringLiteral("All your changes will be lost if you continue."));
    QCOMPARE(asked->message.actionCaption, QStringLiteral("Discard"));
    QCOMPARE(asked->message.cancelCaption, QStringLiteral("Cancel"));
    QVERIFY(asked->message.cancelVisible);
    QCOMPARE(asked->message.icon, framework::MessageRequest::Icon::Question);
}

void ApplicationTest::quitAsksChangedWindowsOnly() {
    AppFixture fixture;
    wind_main* changed = fixture.newWindow();
    FieldUser::type(changed->efld_main(), QStringLiteral("x"));
    wind_main* unchanged = fixture.newWindow();
    // No answer is scripted, so the one question gets Discard and the quit goes through.
    QVERIFY(fixture.app().quit());
    QCOMPARE(fixture.dialogs.count(ScriptedDialogs::Asked::Kind::Message), 1);
    QVERIFY(!changed->isVisible());
    QVERIFY(!unchanged->isVisible());
}

void ApplicationTest::quitStopsAtFirstRefusal() {
    AppFixture fixture;
    wind_main* first = fixture.newWindow();
    FieldUser::type(first->efld_main(), QStringLiteral("x"));
    wind_main* second = fixture.newWindow();
    FieldUser::type(second->efld_main(), QStringLiteral("y"));
    // Only one answer is scripted. If the quit went on to the second window, that question would
    // be answered Discard and the count would be 2.
    fixture.dialogs.messageAnswers = {framework::MessageAnswer::Cancel};
    QVERIFY(!fixture.app().quit());
    // A refused quit must also leave the quitting state, or the application would go on as if it
    // were closing.
    QVERIFY(!fixture.app().isQuitting());
    QCOMPARE(fixture.dialogs.count(ScriptedDialogs::Asked::Kind::Message), 1);
    QVERIFY(first->isVisible());
    QVERIFY(second->isVisible());
}

void ApplicationTest::quitAsksWindowsMadeWhileAsking() {
    // While A's question is up the user makes C in B and types in it, then discards A and
    // cancels C: the quit must stop at C, and Quit must work again afterwards.
    AppFixture fixture;
    wind_main* a = fixture.newWindow();
    wind_main* b = fixture.newWindow();
    FieldUser::type(a->efld_main(), QStringLiteral("x"));
    QVERIFY(AppFixture::activate(a));
    wind_main* c = nullptr;
    // Used in the order of the questions: Discard for A, then Cancel for C.
    fixture.dialogs.messageAnswers = {framework::MessageAnswer::Action,
                                      framework::MessageAnswer::Cancel};
    fixture.dialogs.whileAsking = [&] {
        QVERIFY(AppFixture::activate(b));
        c = fixture.newWindow();
        QVERIFY(c);
        FieldUser::type(c->efld_main(), QStringLiteral("y"));
    };
    QVERIFY(!fixture.app().quit());
    // A failed QVERIFY inside the lambda leaves only the lambda, so the test checks here that C
    // was really made.
    QVERIFY(c);
    // A and C were asked. B has no changes and closes without a question.
    QCOMPARE(fixture.dialogs.count(ScriptedDialogs::Asked::Kind::Message), 2);
    QCOMPARE(fixture.dialogs.last(ScriptedDialogs::Asked::Kind::Message)->parent, c);
    QVERIFY(!fixture.app().isQuitting());
    QVERIFY(!a->isVisible());
    QVERIFY(!b->isVisible());
    QVERIFY(c->isVisible());
    QCOMPARE(c->efld_main()->text(), QStringLiteral("y"));

    fixture.dialogs.messageAnswers = {framework::MessageAnswer::Cancel};
    QVERIFY(!fixture.app().quit());
    // The count runs over the whole test: two questions from the first quit and one from this one.
    QCOMPARE(fixture.dialogs.count(ScriptedDialogs::Asked::Kind::Message), 3);
    QVERIFY(c->isVisible());
    // With the last window closed the menu bar must come back in a window of its own.
    QVERIFY(AppFixture::activate(c));
    fixture.dialogs.messageAnswers = {framework::MessageAnswer::Action};
    QVERIFY(fixture.choose(mi_file(5)));
    QVERIFY(!c->isVisible());
    if (!fixture.app().hasGlobalMenuBar()) {
        QTRY_VERIFY(fixture.app().menuBarWindow()->isVisible());
    }
}

void ApplicationTest::quitAsksEachWindowOnce() {
    AppFixture fixture;
    ReturningWindow a;
    ReturningWindow b;
    a.partner = &b;
    b.partner = &a;
    a.setMenuBar(fixture.app().menuBar());
    b.setMenuBar(fixture.app().menuBar());
    // Only A is shown at first. Its close shows B, and B's close shows A again, so a quit that
    // asked every visible window afresh would go round until one refuses.
    a.show();
    QVERIFY(fixture.app().quit());
    QCOMPARE(a.asked, 1);
    QCOMPARE(b.asked, 1);
}

void ApplicationTest::dispatchGoesToFocusedControlFirst() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QVector<QString> seen;
    // A handler on the focused control that declines "New..." and takes "Open...".
    window->efld_main()->installMenuHandler(menu::fileItems, [&seen](int index) {
        seen.append(QStringLiteral("control %1").arg(index));
        // True means the control has taken the command; false passes it on.
        return index == 1;
    });
    fixture.choose(mi_file(FileItem::Open));
    // Open was taken by the control, so the application did nothing and no window was added.
    QCOMPARE(fixture.app().windows().size(), std::size_t(1));
    fixture.choose(mi_file(FileItem::New));
    // Open was chosen first, hence index 1 before index 0. New reached the control too, although
    // it declined.
    QCOMPARE(seen, (QVector<QString>{QStringLiteral("control 1"), QStringLiteral("control 0")}));
    QCOMPARE(fixture.app().windows().size(), std::size_t(2));  // declined, so the application's
}

void ApplicationTest::disabledShortcutDoesNothing() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QWidget* edit = FieldUser::keyTarget(window->efld_main());
    // Empty document: Select All is disabled, so Ctrl+A must not select (or type) anything.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Still empty, so the key didn't end up as typed text either.
    QCOMPARE(window->efld_main()->text(), QString());
    // Close Window through its shortcut works (enabled by the application object).
    QTest::keyClick(edit, Qt::Key_W, Qt::ControlModifier);
    // The field was never changed, so the close needs no answer.
    QVERIFY(!window->isVisible());
    QVERIFY(fixture.app().windows().empty());
}

void ApplicationTest::widgetShortcutsNeverActAlone_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected");
    // Text "abc" with "b" selected; the clipboard (ours) holds "Z".
    QTest::newRow("Ctrl+Y redo has no item")
        << int(Qt::Key_Y) << int(Qt::ControlModifier) << QStringLiteral("abc");
    QTest::newRow("Ctrl+Shift+Z redo has no item")
        << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier) << QStringLiteral("abc");
    QTest::newRow("Ctrl+V pastes through the menu")
        << int(Qt::Key_V) << int(Qt::ControlModifier) << QStringLiteral("aZc");
    QTest::newRow("Shift+Insert pastes through the menu")
        << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << QStringLiteral("aZc");
    QTest::newRow("Ctrl+X cuts through the menu")
        << int(Qt::Key_X) << int(Qt::ControlModifier) << QStringLiteral("ac");
}

void ApplicationTest::widgetShortcutsNeverActAlone() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);
    AppFixture fixture;
    fixture.clipboard.setText(QStringLiteral("Z"));
    wind_main* window = fixture.newWindow();
    rbc_edocIO* editor = window->efld_main();
    editor->setText(QStringLiteral("abc"));
    // Start and length: one character from position 1, the "b". Pasting over it gives "aZc",
    // cutting it gives "ac".
    editor->setSelection(1, 1);
    FieldUser::key(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(editor->text(), expected);
}

void ApplicationTest::closeAnotherWindowWhileAsked() {
    // Close Window on A asks; meanwhile the user closes B. A's entry, not the one that
    // moved into its place, must go, and no window with changes is lost unasked.
    AppFixture fixture;
    // The order matters. A starts at index 1; once B is gone A is at 0 and C at 1, so a close that
    // kept the old index would remove C.
    wind_main* b = fixture.newWindow();
    wind_main* a = fixture.newWindow();
    wind_main* c = fixture.newWindow();
    a->efld_main()->setText(QStringLiteral("work in A"));
    c->efld_main()->setText(QStringLiteral("work in C"));
    QVERIFY(AppFixture::activate(a));
    fixture.dialogs.whileAsking = [&] {
        QVERIFY(AppFixture::activate(b));
        // B is unchanged and closes without a question of its own, while A's question is still
        // open.
        fixture.app().windowClose();
        QVERIFY(AppFixture::activate(a));
    };
    // Tells whether C still exists without following a pointer that may dangle.
    const QPointer<wind_main> cAlive(c);
    fixture.app().windowClose();  // answered Discard
    QCoreApplication::processEvents();
    QCOMPARE(fixture.app().windows().size(), std::size_t(1));
    QCOMPARE(fixture.app().windows().front().get(), c);
    QVERIFY(cAlive);
    QVERIFY(c->isVisible());
    QCOMPARE(c->efld_main()->text(), QStringLiteral("work in C"));
}

void ApplicationTest::quitWhileAWindowIsAsking() {
    AppFixture fixture;
    wind_main* a = fixture.newWindow();
    wind_main* b = fixture.newWindow();
    a->efld_main()->setText(QStringLiteral("unsaved"));
    QVERIFY(AppFixture::activate(a));
    // Starts as true, so the check below fails unless the hook ran and the quit was refused.
    bool quitting = true;
    // Meant for A's own question. A question raised by the nested quit would take it first, and A
    // would then be answered Discard and close.
    fixture.dialogs.messageAnswers = {framework::MessageAnswer::Cancel};
    fixture.dialogs.whileAsking = [&] {
        QVERIFY(AppFixture::activate(b));
        quitting = fixture.app().quit();
        QVERIFY(AppFixture::activate(a));
    };
    fixture.app().windowClose();
    QVERIFY(!quitting);
    QVERIFY(!fixture.app().isQuitting());
    QVERIFY(a->isVisible());
    QVERIFY(b->isVisible());
    QCOMPARE(a->efld_main()->text(), QStringLiteral("unsaved"));
}

void ApplicationTest::closeAWindowWhoseSheetIsWaiting() {
    // A's Find... sheet is up; the user opens B's sheet from B, cancels A's, and closes A.
    // A's command is still waiting below B's sheet, so A must outlive it.
    AppFixture fixture;
    wind_main* a = fixture.newWindow();
    a->efld_main()->setText(QStringLiteral("text of A"));
    // setText() alone is enough to make a close ask, so the changed state is reset here.
    a->efld_main()->signal(Command::changed, false);
    wind_main* b = fixture.newWindow();
    b->efld_main()->setText(QStringLiteral("text of B"));
    const QPointer<wind_main> aAlive(a);
    // Set in the innermost steps. A failed check there leaves only its lambda, so the end of the
    // test uses this to see that both sheets were up together.
    bool bothShown = false;
    QVERIFY(AppFixture::activate(a));
    // Two modal loops are nested: the steps for A's sheet run in its loop and open B's sheet,
    // whose loop runs the inner steps. A's find command can't return before B's has.
    const bool shown = SheetDriver::drive(
        a, [&] { a->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            // The window manager activates the sheet in its own time; b goes after it.
            QVERIFY(QTest::qWaitForWindowActive(&sheet));
            QVERIFY(AppFixture::activate(b));
            SheetDriver::drive(
                b, [&] { b->efld_main()->signal(Command::find, CommandValue::findNew); },
                [&](wind_edocSrch& sheetOfB) {
                    QVERIFY(QTest::qWaitForWindowActive(&sheetOfB));
                    wind_edocSrch* sheetOfA = SheetDriver::shownWithin(a);
                    bothShown = sheetOfA != nullptr;
                    QVERIFY(sheetOfA);
                    // Closes A's sheet, but the call that opened it remains on the stack below B's
                    // loop.
                    sheetOfA->signal(Command::cancel);
                    QVERIFY(AppFixture::activate(a));
                    fixture.app().windowClose();
                    QCoreApplication::processEvents();
                    QVERIFY(aAlive);  // still waiting in its own command
                });
        });
    QVERIFY(shown);
    QVERIFY(bothShown);
    // A's entry goes at once, while the window object itself lasts until its command has returned.
    QCOMPARE(fixture.app().windows().size(), std::size_t(1));
    QTRY_VERIFY(!aAlive);  // deleted once nothing of it is running any more
}

void ApplicationTest::resizeKeepsMargins() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    // The height the window needs beyond its content area. Adding it to 600 makes the content area
    // itself 600 high.
    const int bar = window->height() - window->contentArea()->height();
    // Under a window manager the new size comes back from it later.
    window->resize(800, 600 + bar);
    QTRY_COMPARE(window->contentArea()->size(), QSize(800, 600));
    // The margins stay and the field takes the rest: 800 - 20 - 20 = 760 wide and 600 - 14 - 20 =
    // 566 high.
    QCOMPARE(window->efld_main()->geometry(), QRect(20, 14, 760, 566));
    window->resize(10, 10);
    // Waits until the shrink has arrived; the old 800 by 600 would pass the two minimum checks
    // below without testing them.
    QTRY_VERIFY(window->contentArea()->width() < 800);
    QVERIFY(window->contentArea()->width() >= 64);
    QVERIFY(window->contentArea()->height() >= 64);
}

void ApplicationTest::isActiveFollowsActivation() {
    AppFixture fixture;
    // A window that was never shown must not count as active.
    wind_main unshown;
    QVERIFY(!unshown.isActive());
    wind_main* a = fixture.newWindow();
    QVERIFY(a->isActive());
    wind_main* b = fixture.newWindow();
    QVERIFY(b->isActive());
    // Activation moves rather than adds up: making B takes it away from A.
    QVERIFY(!a->isActive());
}

// Supplies main() with an application object and runs the test slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
