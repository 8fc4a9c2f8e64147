// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/MenuItem.h"
#include "framework/Separator.h"
#include "search/btn_bar.h"
#include "search/fld_srch.h"
#include "search/lbl_srch.h"
#include "search/timr_updt.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/FieldUser.h"
#include "support/SheetDriver.h"

namespace {

// Builds the value that goes with Command::show. The window is stored as a plain QObject*, which
// lets guardedShow() pass an object that is not a window under the same key. Two calls with equal
// arguments give equal maps, and waysOut() relies on that to check that its request was left
// unchanged.
QVariantMap request(const QString& find, const QString& replace, QObject* window) {
    return {{RequestKey::find, find},
            {RequestKey::replace, replace},
            {RequestKey::window, QVariant::fromValue<QObject*>(window)}};
}

// Sends "show" to the sheet and runs `steps` inside its modal loop.
bool showAndDrive(wind_edocSrch& sheet, QWidget* owner, const QVariant& value,
                  const std::function<void(wind_edocSrch&)>& steps) {
    // The signal call does not return while the sheet is open, so the checks on an open sheet have
    // to be made in `steps`, and the steps have to close the sheet. The result is true when the
    // sheet was shown and false when the request was turned down, as guardedShow() expects.
    return SheetDriver::drive(
        owner, [&] { sheet.signal(Command::show, value); }, steps);
}

// Key events and focus checks use this widget instead of the TextField itself. Index 0 is the find
// field and index 1 the replace field.
QWidget* input(wind_edocSrch& sheet, int index) {
    return FieldUser::keyTarget(sheet.field(index));
}

// Focus may arrive only after the modal loop has started, so callers poll this with QTRY_VERIFY
// before they type.
bool findFieldHasFocus(wind_edocSrch& sheet) {
    return QApplication::focusWidget() == input(sheet, 0);
}

}  // namespace

// Drives a wind_edocSrch through its public signals, real key and mouse events and its timer, then
// reads the answer from arguments(). A confirmed search leaves the two strings there, and a
// cancelled one leaves it empty. Most checks run in a lambda inside the modal loop. A failing
// QVERIFY or QCOMPARE there returns from the lambda only, so the test function still goes on to
// the checks after it. Each test builds its own AppFixture before its windows, so no window state
// passes from one test to the next.
class SearchWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void createdHidden();
    // Qt Test pairs a slot with the slot of the same name plus _data and runs the test once per
    // row, so the two names have to be changed together.
    void layout_data();
    void layout();

    void showBlocksUntilClosed();
    void shownAsFixedSheet();
    void fieldsAreBlackOnWhiteUnderADarkTheme();
    void tabOrder();
    void waysOut_data();
    void waysOut();
    void returnDoesNothingWhileFindDisabled_data();
    void returnDoesNothingWhileFindDisabled();
    void guardedShow_data();
    void guardedShow();
    void unknownCodesIgnored();

    void suppliedFindStringEnablesAfterOnePeriod();
    void firstCharacterEnablesAfterTimer();
    void lastCharacterDeleted_data();
    void lastCharacterDeleted();
    void replaceFieldPlaysNoPart();
    void selectionChangeArmsTimer();

    void editMenuActsOnFocusedField_data();
    void editMenuActsOnFocusedField();
    void editShortcutActsOnField();
};

// Checks the sheet before it has received a signal. Find starts disabled because the find field is
// empty, while Cancel is usable from the start.
void SearchWindowTest::createdHidden() {
    AppFixture fixture;
    wind_edocSrch sheet;
    QVERIFY(!sheet.isVisible());
    QCOMPARE(sheet.windowTitle(), QStringLiteral("Search and Replace"));
    QCOMPARE(sheet.contentArea()->size(), QSize(360, 130));
    const Qt::WindowFlags flags = sheet.windowFlags();
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));  // holds the close box on some platforms
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!sheet.showsMenuBar());
    QVERIFY(sheet.arguments().isEmpty());
    QVERIFY(!sheet.button(0)->isEnabled());
    QVERIFY(sheet.button(1)->isEnabled());
    // Return belongs to Find and Escape to Cancel. The four checks together make sure that neither
    // button takes both roles.
    QVERIFY(sheet.button(0)->isDefaultButton());
    QVERIFY(!sheet.button(0)->isCancelButton());
    QVERIFY(sheet.button(1)->isCancelButton());
    QVERIFY(!sheet.button(1)->isDefaultButton());
    QVERIFY(!sheet.timer()->isArmed());
    QCOMPARE(sheet.timer()->period(), 100);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(sheet.field(i)->mode(), framework::TextField::Mode::SingleLine);
        QCOMPARE(sheet.field(i)->text(), QString());
        // The accessibility interface tells whether the input is read-only or masked without tying
        // the test to a concrete widget class.
        const QAccessible::State state =
            QAccessible::queryAccessibleInterface(input(sheet, i))->state();
        QVERIFY(!state.readOnly);
        QVERIFY(!state.passwordEdit);
        // The property is looked up by name. An input without such a property yields an invalid
        // QVariant, which converts to false and fails here too.
        QVERIFY(input(sheet, i)->property("frame").toBool());
        QCOMPARE(sheet.field(i)->font().pointSize(), 11);
    }
}

// One row per control. Rectangles are relative to the content area of 360 by 130. The columns line
// up: labels end at 20 + 75 = 95, fields start at 105 and end at 105 + 235 = 340, which leaves a
// margin of 20 on the right.
void SearchWindowTest::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::newRow("find field") << QStringLiteral("fld_srch") << 0 << QRect(105, 15, 235, 22)
                                << QString();
    QTest::newRow("replace field")
        << QStringLiteral("fld_srch") << 1 << QRect(105, 45, 235, 22) << QString();
    QTest::newRow("Find label") << QStringLiteral("lbl_srch") << 0 << QRect(20, 15, 75, 20)
                                << QStringLiteral("Find");
    QTest::newRow("Replace label")
        << QStringLiteral("lbl_srch") << 1 << QRect(20, 45, 75, 20) << QStringLiteral("Replace");
    // The separator is looked up with index -1, where the other controls use 0 or 1. Its right
    // edge, 10 + 340 = 350, matches that of the Find button, 270 + 80.
    QTest::newRow("separator") << QStringLiteral("sepr_srch") << -1 << QRect(10, 80, 340, 6)
                               << QString();
    // Button indexes do not follow the order on screen: Cancel is 1 but stands to the left. It
    // ends at 182 + 80 = 262, which leaves a gap of 8 before Find at 270.
    QTest::newRow("Cancel button, left of Find")
        << QStringLiteral("btn_bar") << 1 << QRect(182, 95, 80, 20) << QStringLiteral("Cancel");
    QTest::newRow("Find button") << QStringLiteral("btn_bar") << 0 << QRect(270, 95, 80, 20)
                                 << QStringLiteral("Find");
}

void SearchWindowTest::layout() {
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    AppFixture fixture;
    wind_edocSrch sheet;
    framework::Control* control = sheet.control(name, index);
    QVERIFY(control);
    // geometry() is relative to the parent widget, so the rectangle below means what the table
    // says only if the parent is the content area.
    QCOMPARE(control->widget()->parentWidget(), sheet.contentArea());
    QCOMPARE(control->widget()->geometry(), geometry);
    // The type of the control found decides which further checks apply. The last branch accepts
    // nothing but fld_srch, so a control of an unexpected class fails instead of passing with its
    // geometry alone.
    if (auto* label = dynamic_cast<lbl_srch*>(control)) {
        QCOMPARE(label->text(), caption);
        QVERIFY(label->font().bold());
        QCOMPARE(label->font().pointSize(), 11);
        // Tests the one flag, so a vertical alignment combined with it does not matter.
        QVERIFY(label->alignment() & Qt::AlignRight);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    } else if (auto* button = dynamic_cast<btn_bar*>(control)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->controlIndex(), index);
    } else if (auto* separator = dynamic_cast<framework::Separator*>(control)) {
        QCOMPARE(separator->frameShape(), QFrame::HLine);
    } else {
        QVERIFY(dynamic_cast<fld_srch*>(control));
    }
}

// Calls SheetDriver::drive directly instead of showAndDrive(), because `returned` has to be set
// right after the signal call comes back.
void SearchWindowTest::showBlocksUntilClosed() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    bool returned = false;
    const bool shown = SheetDriver::drive(
        window,
        [&] {
            sheet.signal(Command::show,
                         request(QStringLiteral("abc"), QStringLiteral("xyz"), window));
            returned = true;
        },
        [&](wind_edocSrch& shownSheet) {
            QCOMPARE(&shownSheet, &sheet);
            // The signal call is still on the stack while these steps run. A show that did not
            // block would already have set the flag.
            QVERIFY(!returned);
            QVERIFY(sheet.isShowingModally());
            QCOMPARE(sheet.windowModality(), Qt::WindowModal);
            QCOMPARE(QApplication::activeModalWidget(), &sheet);
            QCOMPARE(sheet.field(0)->text(), QStringLiteral("abc"));
            QCOMPARE(sheet.field(1)->text(), QStringLiteral("xyz"));
            QTRY_VERIFY(findFieldHasFocus(sheet));
            QTest::mouseClick(sheet.button(1), Qt::LeftButton);
            QVERIFY(!returned);  // the loop ends once this handler is done
        });
    QVERIFY(shown);
    QVERIFY(returned);
    QVERIFY(!sheet.isVisible());
    QVERIFY(!sheet.isShowingModally());
    // Closing the sheet must not take the window it was attached to with it.
    QVERIFY(window->isVisible());
}

void SearchWindowTest::shownAsFixedSheet() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    const bool shown =
        showAndDrive(sheet, window, request(QString(), QString(), window), [&](wind_edocSrch&) {
            // The sheet is constructed without a parent and gets the window from the request as
            // its parent when shown. It has to stay a window of its own all the same, hence the
            // isWindow() check next.
            QCOMPARE(sheet.parentWidget(), window);
            QVERIFY(sheet.isWindow());
            QCOMPARE(sheet.windowTitle(), QStringLiteral("Search and Replace"));
            QVERIFY(!(sheet.windowFlags() & Qt::WindowCloseButtonHint));
            QCOMPARE(sheet.contentArea()->size(), QSize(360, 130));
            // Asks for a larger size and lets pending events run, so that a delayed layout pass
            // would show up before the sizes are compared. The content area and the controls in it
            // must keep their places.
            sheet.resize(600, 400);
            QCoreApplication::processEvents();
            QCOMPARE(sheet.contentArea()->size(), QSize(360, 130));
            QCOMPARE(sheet.field(0)->geometry(), QRect(105, 15, 235, 22));
            QCOMPARE(sheet.button(0)->geometry(), QRect(270, 95, 80, 20));
            sheet.signal(Command::cancel);
        });
    QVERIFY(shown);
}

// The application palette is made dark, yet text and background of the document field and both
// search fields have to stay black on white.
void SearchWindowTest::fieldsAreBlackOnWhiteUnderADarkTheme() {
    const QPalette previous = QApplication::palette();
    QPalette dark = previous;
    // Both groups are set and later checked because a widget is painted from the Inactive group
    // when its window is not the active one.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, QColor(0x30, 0x30, 0x30));
        dark.setColor(group, QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        dark.setColor(group, QPalette::Base, QColor(0x20, 0x20, 0x20));
        dark.setColor(group, QPalette::Text, QColor(0xee, 0xee, 0xee));
    }
    // Set before the fixture and the windows exist, so that they are built under the dark palette
    // as they would be on a dark desktop.
    QApplication::setPalette(dark);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    const QList<framework::TextField*> fields{window->efld_main(), sheet.field(0), sheet.field(1)};
    for (framework::TextField* field : fields) {
        QWidget* shown = FieldUser::keyTarget(field);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            QCOMPARE(shown->palette().color(group, QPalette::Text), QColor(Qt::black));
            QCOMPARE(shown->palette().color(group, QPalette::Base), QColor(Qt::white));
        }
    }
    // What is drawn: the middle of the empty find field.
    sheet.resize(sheet.sizeHint());
    // grab() renders the field without the sheet being shown. With no text in the field, the pixel
    // in the middle is pure background, which catches a style that paints something other than the
    // palette says.
    const QImage drawn = sheet.field(0)->grab().toImage();
    const QColor middle = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
    // The palette belongs to the whole application and would carry over into later tests. It is
    // put back ahead of the comparison, since a failing QCOMPARE leaves the function at once.
    QApplication::setPalette(previous);
    QCOMPARE(middle, QColor(Qt::white));
}

void SearchWindowTest::tabOrder() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    // Find must be enabled to take the focus, so the request carries a find string.
    showAndDrive(sheet, window, request(QStringLiteral("a"), QString(), window),
                 [&](wind_edocSrch&) {
                     QTRY_VERIFY(findFieldHasFocus(sheet));
                     QTRY_VERIFY(sheet.button(0)->isEnabled());
                     // The walk starts in the find field, so the list begins with the next stop
                     // and ends where it started, which proves that the order wraps round.
                     const QList<QWidget*> order = {input(sheet, 1), sheet.button(0),
                                                    sheet.button(1), input(sheet, 0)};
                     for (QWidget* expected : order) {
                         // Tab goes to whatever has the focus now, so each step builds on the one
                         // before it.
                         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                         QCOMPARE(QApplication::focusWidget(), expected);
                     }
                     QVERIFY(sheet.isVisible());  // Tab is never typed into a field
                     QCOMPARE(sheet.field(0)->text(), QStringLiteral("a"));
                     sheet.signal(Command::cancel);
                 });
}

// Rows with a key use -1 as the button, since that column is read only when the key is 0.
void SearchWindowTest::waysOut_data() {
    QTest::addColumn<int>("key");  // 0: a mouse click on `button`
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("confirms");
    QTest::newRow("Find button") << 0 << 0 << 0 << true;
    QTest::newRow("Return") << int(Qt::Key_Return) << 0 << -1 << true;
    // Qt reports the keypad key as Key_Enter with KeypadModifier, apart from Key_Return, so both
    // need a row.
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << -1 << true;
    QTest::newRow("Cancel button") << 0 << 0 << 1 << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << -1 << false;
}

void SearchWindowTest::waysOut() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, button);
    QFETCH(bool, confirms);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    // Kept in a variable so that the end of the test can compare it with a freshly built request.
    const QVariantMap sent = request(QStringLiteral("Abc"), QString(), window);
    const bool shown = showAndDrive(sheet, window, sent, [&](wind_edocSrch&) {
        QTRY_VERIFY(findFieldHasFocus(sheet));
        QTRY_VERIFY(sheet.button(0)->isEnabled());
        // The answer holds the texts at the moment of the click, not those sent.
        QTest::keyClicks(input(sheet, 0), QStringLiteral("d"));
        // Focus moves to the replace field, so the key rows also show that Return, Enter and
        // Escape work from there and not just from the find field.
        sheet.field(1)->setFocus();
        QTest::keyClicks(input(sheet, 1), QStringLiteral("xyz"));
        if (key == 0) {
            QTest::mouseClick(sheet.button(button), Qt::LeftButton);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                            Qt::KeyboardModifiers(modifiers));
        }
        // The sheet is hidden as soon as the event has been handled, even though the modal loop
        // ends only after these steps return.
        QVERIFY(!sheet.isVisible());
    });
    QVERIFY(shown);
    QVERIFY(!sheet.isVisible());
    if (confirms) {
        // "Abc" was sent and "d" typed after it, which gives "Abcd". The answer holds just the two
        // strings; the window from the request is not part of it.
        const QVariantMap expected{{RequestKey::find, QStringLiteral("Abcd")},
                                   {RequestKey::replace, QStringLiteral("xyz")}};
        QCOMPARE(sheet.arguments(), expected);
    } else {
        QVERIFY(sheet.arguments().isEmpty());
    }
    QCOMPARE(sent, request(QStringLiteral("Abc"), QString(), window));  // only read
}

void SearchWindowTest::returnDoesNothingWhileFindDisabled_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");
    QTest::newRow("Return, empty find field") << int(Qt::Key_Return) << 0 << QString();
    QTest::newRow("Enter, empty find field")
        << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QString();
    QTest::newRow("Return, typed but the timer has not fired")
        << int(Qt::Key_Return) << 0 << QStringLiteral("a");
}

void SearchWindowTest::returnDoesNothingWhileFindDisabled() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, typed);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    showAndDrive(
        sheet, window, request(QString(), QStringLiteral("r"), window), [&](wind_edocSrch&) {
            QTRY_VERIFY(findFieldHasFocus(sheet));
            // Setting the fields on show arms the timer even for an empty find string. Waiting for
            // that run to end makes sure it cannot enable Find in the middle of the checks below.
            QTRY_VERIFY(!sheet.timer()->isArmed());
            // An empty string sends no key events, so the first two rows go on with an empty find
            // field.
            QTest::keyClicks(input(sheet, 0), typed);
            // In the row that types "a" the text is already there, but Find changes only when the
            // timer fires, and nothing here waits for that.
            QVERIFY(!sheet.button(0)->isEnabled());
            QTest::keyClick(input(sheet, 0), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QVERIFY(sheet.isVisible());
            QVERIFY(sheet.arguments().isEmpty());
            // Escape still works.
            QTest::keyClick(input(sheet, 0), Qt::Key_Escape);
            QVERIFY(!sheet.isVisible());
        });
    QVERIFY(!sheet.isVisible());
    QVERIFY(sheet.arguments().isEmpty());
}

// The rows pin down the order in which a request is read: find string, replace string, window.
// Reading stops at the first missing part, and what was read before it has already reached its
// field. Without the replace string, for example, the find field becomes "new find" while the
// other keeps "kept replace".
void SearchWindowTest::guardedShow_data() {
    QTest::addColumn<QStringList>("keys");  // of a request otherwise complete
    QTest::addColumn<QString>("valueKind");
    QTest::addColumn<QString>("findAfter");
    QTest::addColumn<QString>("replaceAfter");
    const QStringList all{RequestKey::find, RequestKey::replace, RequestKey::window};
    const QString kept0 = QStringLiteral("kept find");
    const QString kept1 = QStringLiteral("kept replace");
    const QString new0 = QStringLiteral("new find");
    const QString new1 = QStringLiteral("new replace");
    QTest::newRow("no find: neither field changes")
        << QStringList{RequestKey::replace, RequestKey::window} << QStringLiteral("document")
        << kept0 << kept1;
    QTest::newRow("no rplc: only the find field is set")
        << QStringList{RequestKey::find, RequestKey::window} << QStringLiteral("document") << new0
        << kept1;
    QTest::newRow("no wind: both fields set") << QStringList{RequestKey::find, RequestKey::replace}
                                              << QStringLiteral("document") << new0 << new1;
    // The key is present but holds a plain QObject, so both fields are set and the sheet still
    // does not open.
    QTest::newRow("wind holds no window") << all << QStringLiteral("object") << new0 << new1;
    QTest::newRow("null value") << QStringList() << QStringLiteral("null value") << kept0 << kept1;
    QTest::newRow("value holds a null object")
        << QStringList() << QStringLiteral("null object") << kept0 << kept1;
}

void SearchWindowTest::guardedShow() {
    QFETCH(QStringList, keys);
    QFETCH(QString, valueKind);
    QFETCH(QString, findAfter);
    QFETCH(QString, replaceAfter);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    QObject notAWindow;
    QVariant value;
    // Two kinds of nothing are told apart: a QVariant that holds a null QObject pointer, and, when
    // neither branch runs, a default-constructed QVariant that holds no value at all.
    if (valueKind == QLatin1String("null object")) {
        value = QVariant::fromValue<QObject*>(nullptr);
    } else if (valueKind != QLatin1String("null value")) {
        QObject* owner = valueKind == QLatin1String("object") ? &notAWindow : window;
        const QVariantMap full =
            request(QStringLiteral("new find"), QStringLiteral("new replace"), owner);
        QVariantMap partial;
        for (const QString& k : keys) {
            // Copies only the listed keys, so a left-out key is truly absent from the map and not
            // present with an empty value.
            partial.insert(k, full.value(k));
        }
        value = partial;
    }
    wind_edocSrch sheet;
    // Texts set beforehand make an untouched field distinguishable from one that was set or
    // cleared.
    sheet.field(0)->setText(QStringLiteral("kept find"));
    sheet.field(1)->setText(QStringLiteral("kept replace"));
    // The steps are empty because the sheet is not expected to open. The result must therefore be
    // false, with no answer stored.
    const bool shown = showAndDrive(sheet, window, value, [](wind_edocSrch&) {});
    QVERIFY(!shown);
    QVERIFY(!sheet.isVisible());
    QVERIFY(!sheet.isShowingModally());
    QCOMPARE(sheet.field(0)->text(), findAfter);
    QCOMPARE(sheet.field(1)->text(), replaceAfter);
    QVERIFY(sheet.arguments().isEmpty());
}

// Sends the codes twice, first to the hidden sheet and then to the open one, since either state
// could react to them in its own way.
void SearchWindowTest::unknownCodesIgnored() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    const QStringList codes{Command::find, QStringLiteral("shw"), QStringLiteral("SAVE"),
                            QString()};
    for (const QString& name : codes) {
        sheet.signal(name, QStringLiteral("x"));
    }
    QVERIFY(!sheet.isVisible());
    QVERIFY(sheet.arguments().isEmpty());
    const bool shown = showAndDrive(
        sheet, window, request(QStringLiteral("a"), QStringLiteral("b"), window),
        [&](wind_edocSrch&) {
            for (const QString& name : codes) {
                // The value is a complete request with other strings, so a code mistaken for show
                // would be noticed through "c" and "d" in the fields.
                sheet.signal(name, request(QStringLiteral("c"), QStringLiteral("d"), window));
            }
            QVERIFY(sheet.isVisible());
            QCOMPARE(sheet.field(0)->text(), QStringLiteral("a"));
            QCOMPARE(sheet.field(1)->text(), QStringLiteral("b"));
            QVERIFY(sheet.arguments().isEmpty());
            // Save is sent as a signal, without a button click and without waiting for Find to be
            // enabled. It closes the sheet and stores the texts just as the Find button does.
            sheet.signal(Command::save);
        });
    QVERIFY(shown);
    const QVariantMap expected{{RequestKey::find, QStringLiteral("a")},
                               {RequestKey::replace, QStringLiteral("b")}};
    QCOMPARE(sheet.arguments(), expected);
}

void SearchWindowTest::suppliedFindStringEnablesAfterOnePeriod() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    const bool shown = showAndDrive(sheet, window, request(QStringLiteral("a"), QString(), window),
                                    [&](wind_edocSrch&) {
                                        // Setting the fields armed the timer; nothing typed.
                                        QVERIFY(!sheet.button(0)->isEnabled());
                                        QVERIFY(sheet.timer()->isArmed());
                                        // The spy is created while the timer is armed and before
                                        // the wait below runs the event loop, so it counts the one
                                        // firing that enables Find.
                                        QSignalSpy fired(sheet.timer(), &framework::Timer::action);
                                        QTRY_VERIFY(sheet.button(0)->isEnabled());
                                        QCOMPARE(fired.count(), 1);
                                        QVERIFY(!sheet.timer()->isArmed());  // single shot
                                        sheet.signal(Command::cancel);
                                    });
    QVERIFY(shown);
}

void SearchWindowTest::firstCharacterEnablesAfterTimer() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    showAndDrive(sheet, window, request(QString(), QString(), window), [&](wind_edocSrch&) {
        QTRY_VERIFY(findFieldHasFocus(sheet));
        // Lets the run started by show finish first. Otherwise the timer could be armed already,
        // and the check after the key press would prove nothing.
        QTRY_VERIFY(!sheet.timer()->isArmed());
        QVERIFY(!sheet.button(0)->isEnabled());
        QTest::keyClick(input(sheet, 0), Qt::Key_F);
        QVERIFY(!sheet.button(0)->isEnabled());  // not at once
        QVERIFY(sheet.timer()->isArmed());
        QTRY_VERIFY(sheet.button(0)->isEnabled());
        QTest::keyClick(input(sheet, 0), Qt::Key_Return);
    });
    // Key_F without Shift types a lower-case "f". Finding it in the answer also proves that Return
    // confirmed once Find was enabled.
    QCOMPARE(sheet.arguments().value(RequestKey::find), QVariant(QStringLiteral("f")));
}

void SearchWindowTest::lastCharacterDeleted_data() {
    QTest::addColumn<bool>("waitForTimer");
    QTest::newRow("Find disabled once the timer fires") << true;
    QTest::newRow("Find within the period returns an empty find string") << false;
}

// Enabling and disabling both wait for the timer, so for up to one period Find can be enabled over
// an empty field. The two rows cover both sides of that moment.
void SearchWindowTest::lastCharacterDeleted() {
    QFETCH(bool, waitForTimer);
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    const bool shown =
        showAndDrive(sheet, window, request(QStringLiteral("q"), QStringLiteral("r"), window),
                     [&](wind_edocSrch&) {
                         QTRY_VERIFY(findFieldHasFocus(sheet));
                         QTRY_VERIFY(sheet.button(0)->isEnabled());
                         // Puts the caret behind "q" and drops a selection if there is one, so
                         // Backspace removes exactly that character.
                         QTest::keyClick(input(sheet, 0), Qt::Key_End);
                         QTest::keyClick(input(sheet, 0), Qt::Key_Backspace);
                         QCOMPARE(sheet.field(0)->text(), QString());
                         QVERIFY(sheet.button(0)->isEnabled());  // not at once
                         QVERIFY(sheet.timer()->isArmed());
                         if (waitForTimer) {
                             QTRY_VERIFY(!sheet.button(0)->isEnabled());
                             QTest::keyClick(input(sheet, 0), Qt::Key_Return);
                             QVERIFY(sheet.isVisible());
                             sheet.signal(Command::cancel);
                         } else {
                             // Clicked before the timer has fired. Find is still enabled and the
                             // texts are read at the click, so the answer carries an empty find
                             // string and "r".
                             QTest::mouseClick(sheet.button(0), Qt::LeftButton);
                         }
                     });
    QVERIFY(shown);
    if (waitForTimer) {
        QVERIFY(sheet.arguments().isEmpty());
    } else {
        const QVariantMap expected{{RequestKey::find, QString()},
                                   {RequestKey::replace, QStringLiteral("r")}};
        QCOMPARE(sheet.arguments(), expected);
    }
}

void SearchWindowTest::replaceFieldPlaysNoPart() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    showAndDrive(sheet, window, request(QString(), QString(), window), [&](wind_edocSrch&) {
        QTRY_VERIFY(!sheet.timer()->isArmed());
        sheet.field(1)->setFocus();
        QTest::keyClicks(input(sheet, 1), QStringLiteral("xyz"));
        QVERIFY(sheet.timer()->isArmed());  // either field arms it
        // Counting a firing shows that the timer did run and left Find disabled. Checking the
        // button straight after typing would pass even if the replace text mattered.
        QSignalSpy fired(sheet.timer(), &framework::Timer::action);
        QTRY_COMPARE(fired.count(), 1);
        QVERIFY(!sheet.button(0)->isEnabled());
        QTest::keyClick(input(sheet, 1), Qt::Key_Escape);
    });
    QVERIFY(sheet.arguments().isEmpty());
}

void SearchWindowTest::selectionChangeArmsTimer() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    wind_edocSrch sheet;
    showAndDrive(sheet, window, request(QStringLiteral("abc"), QString(), window),
                 [&](wind_edocSrch&) {
                     QTRY_VERIFY(findFieldHasFocus(sheet));
                     QTRY_VERIFY(sheet.button(0)->isEnabled());
                     QVERIFY(!sheet.timer()->isArmed());
                     // Moving the caret changes no text, so the timer can only have been armed by
                     // the change of selection.
                     QTest::keyClick(input(sheet, 0), Qt::Key_Home);
                     QVERIFY(sheet.timer()->isArmed());
                     QTRY_VERIFY(!sheet.timer()->isArmed());
                     QVERIFY(sheet.button(0)->isEnabled());  // the text decides
                     sheet.signal(Command::cancel);
                 });
}

// The item column is the index passed to mi_edit(). Empty strings are written as "" literals, and
// QString compares them equal to a null string.
void SearchWindowTest::editMenuActsOnFocusedField_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<QString>("selectedAfter");
    QTest::addColumn<QString>("clipboardAfter");
    // The focused field holds "abc" with "b" selected; the clipboard holds "Z".
    QTest::newRow("Select All, find field")
        << 0 << 5 << QStringLiteral("abc") << QStringLiteral("abc") << QStringLiteral("Z");
    QTest::newRow("Select All, replace field")
        << 1 << 5 << QStringLiteral("abc") << QStringLiteral("abc") << QStringLiteral("Z");
    // Cut takes "b" out of "abc", which leaves "ac" and puts "b" on the clipboard in place of "Z".
    QTest::newRow("Cut, replace field")
        << 1 << 1 << QStringLiteral("ac") << QStringLiteral("") << QStringLiteral("b");
    QTest::newRow("Copy, find field")
        << 0 << 2 << QStringLiteral("abc") << QStringLiteral("b") << QStringLiteral("b");
    // Paste replaces the selected "b" with "Z", giving "aZc", and leaves the clipboard as it was.
    QTest::newRow("Paste, find field")
        << 0 << 3 << QStringLiteral("aZc") << QStringLiteral("") << QStringLiteral("Z");
    // Clear empties the whole field and not just the selected "b", and it does not touch the
    // clipboard.
    QTest::newRow("Clear, replace field")
        << 1 << 4 << QStringLiteral("") << QStringLiteral("") << QStringLiteral("Z");
    QTest::newRow("Select None, find field")
        << 0 << 6 << QStringLiteral("abc") << QStringLiteral("") << QStringLiteral("Z");
}

void SearchWindowTest::editMenuActsOnFocusedField() {
    QFETCH(int, field);
    QFETCH(int, item);
    QFETCH(QString, textAfter);
    QFETCH(QString, selectedAfter);
    QFETCH(QString, clipboardAfter);
    AppFixture fixture;
    fixture.clipboard.setText(QStringLiteral("Z"));
    wind_main* window = fixture.newWindow();
    rbc_edocIO* document = window->efld_main();
    // The document gets a text and a selection of its own, "doc", so an item that acted on it
    // instead of the field would change something checked at the end.
    document->setText(QStringLiteral("document"));
    document->setSelection(0, 3);
    wind_edocSrch sheet;
    // Maps 0 to 1 and 1 to 0.
    const int other = 1 - field;
    const bool shown =
        showAndDrive(sheet, window, request(QStringLiteral("abc"), QStringLiteral("abc"), window),
                     [&](wind_edocSrch&) {
                         QTRY_VERIFY(findFieldHasFocus(sheet));
                         sheet.field(field)->setFocus();
                         QCOMPARE(QApplication::focusWidget(), input(sheet, field));
                         // Start 1 and length 1 select the "b" in "abc". The other field gets an
                         // empty selection, so a change there can be told apart as well.
                         sheet.field(field)->setSelection(1, 1);
                         sheet.field(other)->setSelection(0, 0);
                         fixture.prepare();
                         for (int i = 0; i <= 4; ++i) {
                             QVERIFY2(!mi_srch(i)->isEnabled(), "the field has no Search items");
                         }
                         QVERIFY(fixture.choose(mi_edit(item)));
                         QCOMPARE(sheet.field(field)->text(), textAfter);
                         QCOMPARE(sheet.field(field)->selectedText(), selectedAfter);
                         QCOMPARE(sheet.field(other)->text(), QStringLiteral("abc"));
                         QCOMPARE(sheet.field(other)->selectedText(), QString());
                         QCOMPARE(fixture.clipboard.content, clipboardAfter);
                         // Only Cut, Paste and Clear change the text. For the other rows there is
                         // nothing to undo, so the step is skipped.
                         if (textAfter != QLatin1String("abc")) {
                             // Undo belongs to the field too.
                             QVERIFY(fixture.choose(mi_edit(EditItem::Undo)));
                             QCOMPARE(sheet.field(field)->text(), QStringLiteral("abc"));
                         }
                         sheet.signal(Command::cancel);
                     });
    QVERIFY(shown);
    QCOMPARE(document->text(), QStringLiteral("document"));
    QCOMPARE(document->selectedText(), QStringLiteral("doc"));
}

void SearchWindowTest::editShortcutActsOnField() {
    AppFixture fixture;
    wind_main* window = fixture.newWindow();
    window->efld_main()->setText(QStringLiteral("document"));
    wind_edocSrch sheet;
    showAndDrive(sheet, window, request(QStringLiteral("abc"), QString(), window),
                 [&](wind_edocSrch&) {
                     QTRY_VERIFY(findFieldHasFocus(sheet));
                     // Puts the caret at the end with nothing selected, so a selection of "abc"
                     // afterwards can only come from the shortcut.
                     sheet.field(0)->setSelection(3, 0);
                     QTest::keyClick(input(sheet, 0), Qt::Key_A, Qt::ControlModifier);
                     QCOMPARE(sheet.field(0)->selectedText(), QStringLiteral("abc"));
                     QCOMPARE(sheet.field(0)->text(), QStringLiteral("abc"));
                     sheet.signal(Command::cancel);
                 });
    // The document has text that could have been selected, so an empty selection shows that the
    // shortcut did not reach the window behind the sheet.
    QCOMPARE(window->efld_main()->selectedText(), QString());
}

// Expands to a main() that creates the QApplication these widgets need and runs the test slots.
// The moc output is included after it because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(SearchWindowTest)
#include "tst_searchwindow.moc"
