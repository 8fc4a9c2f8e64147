// SPDX-License-Identifier: GPL-3.0-or-later
// qolm in the language of its environment, as start-up loads it: the suite runs once with
// LANG=de_DE.UTF-8 and once with LANG=C (tests/CMakeLists.txt), and every row holds the
// English text and the German one. Qt's own dialogs must speak the same language as qolm.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/QtDialogService.h"
#include "search/btn_bar.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/SheetDriver.h"

namespace {

// Set once by initTestCase() and read by both forms of expected(), which must therefore not be
// called before it has run.
bool g_german = false;

// Both texts stand side by side at the call, and the language of the run picks the one to compare.
QString expected(const QString& english, const QString& german) {
    return g_german ? german : english;
}
QStringList expected(const QStringList& english, const QStringList& german) {
    return g_german ? german : english;
}

// A menu as the user reads it: its title, then each item's caption and shortcut, "-" for a
// separator.
QStringList shown(QMenu* menu) {
    // Captions keep their ampersands, so the comparison covers the mnemonics too: "&File" and
    // "File" differ.
    QStringList lines{menu->title()};
    for (const QAction* action : menu->actions()) {
        // NativeText gives the key names in the user's language, so one shortcut reads "Ctrl+N" or
        // "Strg+N". An action without a shortcut still gets the tab, as in "Revert...\t".
        lines.append(action->isSeparator()
                         ? QStringLiteral("-")
                         : action->text() + u'\t' +
                               action->shortcut().toString(QKeySequence::NativeText));
    }
    return lines;
}

// A missing label yields a text such as "(no lbl_srch_0)", so the comparison fails and names the
// label instead of following a null pointer.
QString labelText(const QWidget* parent, const QString& name) {
    const auto* label = parent->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("(no %1)").arg(name);
}

// Runs `read` on the first T shown while `open` runs, then rejects it so that `open`
// returns; any other dialog is rejected unread. False when no T came.
template <typename T>
bool readDialog(const std::function<void()>& open, const std::function<void(T*)>& read) {
    // The dialog runs its own event loop inside `open`, which does not return until the dialog
    // closes. A timer still fires in that loop, so the reading is done from there.
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            // The list of top-level widgets also holds dialogs that exist but are hidden; those
            // are passed over.
            if (!dialog || !dialog->isVisible()) {
                continue;
            }
            // `seen` limits the reading to one dialog. A later dialog of the same type is just
            // rejected, so it cannot overwrite what was read.
            if (auto* wanted = qobject_cast<T*>(dialog); wanted && !seen) {
                seen = true;
                read(wanted);
            }
            // Comes after the reading, while the dialog is still up, and ends its event loop.
            // Unwanted dialogs are rejected too, since one left standing would keep `open` from
            // returning.
            dialog->reject();
            // One dialog per tick: the list was taken before reject(), which may lead to widgets
            // in it being deleted.
            return;
        }
    });
    // Must start before `open`, which blocks as long as a dialog is up.
    poll.start();
    open();
    return seen;
}

// A document window with Qt's own dialogs in place of the scripted ones.
struct QtDialogsDocument {
    // The order of the members matters. The window is made last, with the override already in
    // place, and destruction runs backwards, so the override ends before the service it points to.
    AppFixture app;
    framework::QtDialogService qtDialogs;
    framework::Services::Override useQtDialogs{&qtDialogs, nullptr};
    wind_main* window = app.newWindow();
};

}  // namespace

// QtTest runs initTestCase() first, so the language is known before any row is compared. Tests of
// Qt's own dialogs go through QtDialogsDocument and readDialog(); the others use a plain
// AppFixture.
class WindowLanguageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void menus_data();
    void menus();
    void searchSheet();
    void discardQuestion();
    void fileDialogs_data();
    void fileDialogs();
    void replaceQuestion();
    void failureMessages_data();
    void failureMessages();
};

// Takes the language from the system locale, which follows the environment. The C locale counts as
// English. Any other language fails here, and QtTest then runs none of the tests, which have no
// texts to compare with.
void WindowLanguageTest::initTestCase() {
    const QLocale::Language language = QLocale::system().language();
    if (language != QLocale::German && language != QLocale::English && language != QLocale::C) {
        QFAIL("run with LANG=de_DE.UTF-8 or LANG=C");
    }
    g_german = language == QLocale::German;
}

// Each list has the form that shown() returns: the title, then one line per item with a tab
// between caption and shortcut. The order of the items is thus part of the check.
void WindowLanguageTest::menus_data() {
    QTest::addColumn<int>("menu");
    QTest::addColumn<QStringList>("english");
    QTest::addColumn<QStringList>("german");
    // The same text that shown() writes for a separator.
    const QString line = QStringLiteral("-");
    QTest::newRow("File") << 0
                          << QStringList{QStringLiteral("&File"),
                                         QStringLiteral("New...\tCtrl+N"),
                                         line,
                                         QStringLiteral("Open...\tCtrl+O"),
                                         QStringLiteral("Save\tCtrl+S"),
                                         QStringLiteral("Save As...\tCtrl+Shift+S"),
                                         QStringLiteral("Revert...\t"),
                                         line,
                                         QStringLiteral("Close Window\tCtrl+W"),
                                         line,
                                         QStringLiteral("Page Setup...\tCtrl+Shift+P"),
                                         QStringLiteral("Print...\tCtrl+P"),
                                         line,
                                         QStringLiteral("&Quit\tCtrl+Q")}
                          << QStringList{QStringLiteral("&Datei"),
                                         QStringLiteral("Neu...\tStrg+N"),
                                         line,
                                         QStringLiteral("Öffnen...\tStrg+O"),
                                         QStringLiteral("Speichern\tStrg+S"),
                                         QStringLiteral("Speichern unter...\tStrg+Umschalt+S"),
                                         QStringLiteral("Zurücksetzen...\t"),
                                         line,
                                         QStringLiteral("Fenster schließen\tStrg+W"),
                                         line,
                                         QStringLiteral("Seite einrichten...\tStrg+Umschalt+P"),
                                         QStringLiteral("Drucken...\tStrg+P"),
                                         line,
                                         QStringLiteral("&Beenden\tStrg+Q")};
    // The mnemonics belong to the translation: Paste has its ampersand before P, Einfügen before
    // E.
    QTest::newRow("Edit") << 1
                          << QStringList{QStringLiteral("&Edit"),
                                         QStringLiteral("&Undo\tCtrl+Z"),
                                         line,
                                         QStringLiteral("Cu&t\tCtrl+X"),
                                         QStringLiteral("&Copy\tCtrl+C"),
                                         QStringLiteral("&Paste\tCtrl+V"),
                                         QStringLiteral("Clear\t"),
                                         line,
                                         QStringLiteral("Select &All\tCtrl+A"),
                                         QStringLiteral("Select None\tCtrl+Shift+A")}
                          << QStringList{QStringLiteral("&Bearbeiten"),
                                         QStringLiteral("&Rückgängig\tStrg+Z"),
                                         line,
                                         QStringLiteral("Aus&schneiden\tStrg+X"),
                                         QStringLiteral("&Kopieren\tStrg+C"),
                                         QStringLiteral("&Einfügen\tStrg+V"),
                                         QStringLiteral("Leeren\t"),
                                         line,
                                         QStringLiteral("&Alles auswählen\tStrg+A"),
                                         QStringLiteral("Nichts auswählen\tStrg+Umschalt+A")};
    // The title has no ampersand in either language, so this menu has no Alt key; its items are
    // reached by mouse or shortcut.
    QTest::newRow("Search") << 2
                            << QStringList{QStringLiteral("Search"),
                                           QStringLiteral("Find...\tCtrl+F"),
                                           line,
                                           QStringLiteral("Find Next\tCtrl+G"),
                                           QStringLiteral("Find Previous\tCtrl+Shift+G"),
                                           line,
                                           QStringLiteral("Replace\tCtrl+="),
                                           QStringLiteral("Replace All\tCtrl+Shift+=")}
                            << QStringList{QStringLiteral("Suchen"),
                                           QStringLiteral("Suchen...\tStrg+F"),
                                           line,
                                           QStringLiteral("Weitersuchen\tStrg+G"),
                                           QStringLiteral("Rückwärts suchen\tStrg+Umschalt+G"),
                                           line,
                                           QStringLiteral("Ersetzen\tStrg+="),
                                           QStringLiteral("Alle ersetzen\tStrg+Umschalt+=")};
}

// The menus of a document window, shortcuts included: their key names are Qt's own.
void WindowLanguageTest::menus() {
    QFETCH(int, menu);
    QFETCH(QStringList, english);
    QFETCH(QStringList, german);
    AppFixture app;
    wind_main* window = app.newWindow();
    QVERIFY(window);
    const auto* bar = window->findChild<QMenuBar*>();
    QVERIFY(bar);
    const QList<QAction*> menus = bar->actions();
    // Checked before use: the index must lie within the bar, and the action must own a menu,
    // because shown() dereferences it.
    QVERIFY(menu < menus.size() && menus[menu]->menu());
    QCOMPARE(shown(menus[menu]->menu()), expected(english, german));
    // A new window's title is translated as well, and it is compared again in each row.
    QCOMPARE(window->windowTitle(),
             expected(QStringLiteral("Untitled"), QStringLiteral("Unbenannt")));
}

// Opens the sheet with the field's own find command and collects its texts while it is up. The
// comparison comes after the drive, outside the callback.
void WindowLanguageTest::searchSheet() {
    AppFixture app;
    wind_main* window = app.newWindow();
    QVERIFY(window);
    QStringList seen;
    QVERIFY(SheetDriver::drive(
        window, [&] { window->efld_main()->signal(Command::find, CommandValue::findNew); },
        [&](wind_edocSrch& sheet) {
            // The order has to match the lists below: title, the two labels, the two buttons.
            // "Find" therefore appears twice, first as a label and then as a button.
            seen = QStringList{sheet.windowTitle(), labelText(&sheet, QStringLiteral("lbl_srch_0")),
                               labelText(&sheet, QStringLiteral("lbl_srch_1")),
                               sheet.button(0)->text(), sheet.button(1)->text()};
        }));
    QCOMPARE(seen, expected(QStringList{QStringLiteral("Search and Replace"),
                                        QStringLiteral("Find"), QStringLiteral("Replace"),
                                        QStringLiteral("Find"), QStringLiteral("Cancel")},
                            QStringList{QStringLiteral("Suchen und Ersetzen"),
                                        QStringLiteral("Suchen"), QStringLiteral("Ersetzen"),
                                        QStringLiteral("Suchen"), QStringLiteral("Abbrechen")}));
}

// The question before unsaved changes are lost, in Qt's message box.
void WindowLanguageTest::discardQuestion() {
    QtDialogsDocument doc;
    QVERIFY(doc.window);
    doc.window->efld_main()->setText(QStringLiteral("changed"));
    // Marks the document as changed, which is what makes Close ask its question.
    doc.window->efld_main()->signal(Command::changed, true);
    QStringList seen;
    // readDialog() rejects the box once its texts are copied, so the changes are not discarded and
    // the test goes on with the window.
    QVERIFY(readDialog<QMessageBox>([&] { doc.app.choose(mi_file(FileItem::Close)); },
                                    [&](QMessageBox* box) {
                                        seen = QStringList{box->text(), box->informativeText()};
                                        // The button captions are added in the order that
                                        // buttons() returns them, and the expected lists depend on
                                        // it: Discard, then Cancel.
                                        for (const QAbstractButton* button : box->buttons()) {
                                            seen.append(button->text());
                                        }
                                    }));
    QCOMPARE(seen,
             expected(QStringList{QStringLiteral("You have changes in your displayed document.  "
                                                 "Do you want to discard them?"),
                                  QStringLiteral("All your changes will be lost if you continue."),
                                  QStringLiteral("Discard"), QStringLiteral("Cancel")},
                      QStringList{QStringLiteral("Das angezeigte Dokument enthält Änderungen. "
                                                 "Möchten Sie sie verwerfen?"),
                                  QStringLiteral("Wenn Sie fortfahren, gehen alle Ihre "
                                                 "Änderungen verloren."),
                                  QStringLiteral("Verwerfen"), QStringLiteral("Abbrechen")}));
    // Takes the mark off again, so that the fixture is torn down without unsaved changes in the
    // document.
    doc.window->efld_main()->signal(Command::changed, false);
}

// Every list has seven texts, in the order in which fileDialogs() collects them.
void WindowLanguageTest::fileDialogs_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<QStringList>("english");
    QTest::addColumn<QStringList>("german");
    // Title, action and cancel buttons, prompt, then Qt's own labels.
    QTest::newRow("Open...") << int(FileItem::Open)
                             << QStringList{QStringLiteral("Select a New Document"),
                                            QStringLiteral("Load"),
                                            QStringLiteral("Cancel"),
                                            QStringLiteral("Which document do you want to edit?"),
                                            QStringLiteral("Look in:"),
                                            QStringLiteral("File &name:"),
                                            QStringLiteral("Files of type:")}
                             << QStringList{
                                    QStringLiteral("Neues Dokument auswählen"),
                                    QStringLiteral("Laden"),
                                    QStringLiteral("Abbrechen"),
                                    QStringLiteral("Welches Dokument möchten Sie bearbeiten?"),
                                    QStringLiteral("Suchen in:"),
                                    QStringLiteral("Datei&name:"),
                                    QStringLiteral("Dateien des Typs:")};
    // Differs from the Open row in title, action button and prompt; the three labels of Qt's own
    // are the same in both.
    QTest::newRow("Save As...")
        << int(FileItem::SaveAs)
        << QStringList{QStringLiteral("Save a New Document"),
                       QStringLiteral("Save"),
                       QStringLiteral("Cancel"),
                       QStringLiteral("Where do you want to save the document?"),
                       QStringLiteral("Look in:"),
                       QStringLiteral("File &name:"),
                       QStringLiteral("Files of type:")}
        << QStringList{QStringLiteral("Neues Dokument speichern"),
                       QStringLiteral("Speichern"),
                       QStringLiteral("Abbrechen"),
                       QStringLiteral("Wo möchten Sie das Dokument speichern?"),
                       QStringLiteral("Suchen in:"),
                       QStringLiteral("Datei&name:"),
                       QStringLiteral("Dateien des Typs:")};
}

// Qt's file dialog with qolm's captions: one language throughout.
void WindowLanguageTest::fileDialogs() {
    QFETCH(int, item);
    QFETCH(QStringList, english);
    QFETCH(QStringList, german);
    QtDialogsDocument doc;
    QVERIFY(doc.window);
    doc.window->efld_main()->setText(QStringLiteral("text"));  // Save As needs some
    // With the changed mark set, Open could first ask about discarding, and readDialog() would
    // reject that question before a file dialog came.
    doc.window->efld_main()->signal(Command::changed, false);
    QStringList seen;
    // Looks the texts up among the dialog's child widgets, which works with the dialog that Qt
    // draws itself; a native one has no such children.
    const auto read = [&](QFileDialog* dialog) {
        const auto* buttons = dialog->findChild<QDialogButtonBox*>();
        // The action button is a different standard button in each mode, Open or Save. It is found
        // by that role, since its caption is the thing under test: "Load" still sits on the Open
        // button.
        const QPushButton* accept =
            buttons ? buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen
                                          ? QDialogButtonBox::Open
                                          : QDialogButtonBox::Save)
                    : nullptr;
        const QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
        QString prompt;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            // Qt's own labels have object names, such as lookInLabel, so the label without one is
            // taken for the prompt. If there were several, the last would win.
            if (label->objectName().isEmpty()) {
                prompt = label->text();
            }
        }
        // Missing buttons give empty strings and missing labels the "(no ...)" text, so a lookup
        // that fails shows up as a mismatch below.
        seen = QStringList{dialog->windowTitle(),
                           accept ? accept->text() : QString(),
                           cancel ? cancel->text() : QString(),
                           prompt,
                           labelText(dialog, QStringLiteral("lookInLabel")),
                           labelText(dialog, QStringLiteral("fileNameLabel")),
                           labelText(dialog, QStringLiteral("fileTypeLabel"))};
    };
    QVERIFY(readDialog<QFileDialog>([&] { doc.app.choose(mi_file(item)); }, read));
    QCOMPARE(seen, expected(english, german));
}

// Qt's own question before the save dialog replaces a file.
void WindowLanguageTest::replaceQuestion() {
    QtDialogsDocument doc;
    QVERIFY(doc.window);
    doc.window->efld_main()->setText(QStringLiteral("text"));
    doc.window->efld_main()->signal(Command::changed, false);
    QTemporaryDir dir;
    QFile existing(dir.filePath(QStringLiteral("notes.txt")));
    // Opening for writing creates the file, empty. It has to exist before Save is pressed, or
    // there would be nothing to ask about.
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    QStringList seen;
    const auto answer = [&](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        // Leaves `seen` empty, so the comparison at the end fails; readDialog() still rejects the
        // dialog and the test does not hang.
        if (!name || !buttons) {
            return;
        }
        // The folder is set first, so that the bare file name refers to the file made above.
        dialog->setDirectory(dir.path());
        name->setText(QStringLiteral("notes.txt"));
        // The question comes inside the click: read it there and answer No.
        QTimer poll;
        // A second timer is needed because the one in readDialog() is still busy running this
        // callback.
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Until the question appears the active modal widget is the file dialog itself; the
            // cast then gives null and the tick does nothing.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                return;
            }
            // Stopped before the answer, so that no later tick handles the same box again.
            poll.stop();
            seen = QStringList{box->text()};
            for (const QAbstractButton* button : box->buttons()) {
                seen.append(button->text());
            }
            // The box has to be closed one way or another, because the click on Save does not
            // return while it is open. Rejecting is the way out if it has no No button.
            if (QAbstractButton* no = box->button(QMessageBox::No)) {
                no->click();
            } else {
                box->reject();
            }
        });
        poll.start();
        // Blocks until the timer above has answered. After No the file dialog is still up, and
        // readDialog() then rejects it, which lets the Save As command return.
        buttons->button(QDialogButtonBox::Save)->click();
    };
    QVERIFY(readDialog<QFileDialog>([&] { doc.app.choose(mi_file(FileItem::SaveAs)); }, answer));
    QCOMPARE(seen, expected(QStringList{QStringLiteral("notes.txt already exists.\nDo you want "
                                                       "to replace it?"),
                                        QStringLiteral("&Yes"), QStringLiteral("&No")},
                            QStringList{QStringLiteral("Die Datei notes.txt existiert bereits.\n"
                                                       "Soll sie überschrieben werden?"),
                                        QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
    QCOMPARE(existing.size(), 0);  // No kept it
}

// "answer" is a path relative to the test's temporary folder and stands for the user's choice in
// the file dialog.
void WindowLanguageTest::failureMessages_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    // The quotation marks are part of the translation. U+201C opens the English quotation but
    // closes the German one, which opens with U+201E.
    QTest::newRow("open a file that is not there")
        << int(FileItem::Open) << QStringLiteral("notes.txt")
        << QStringLiteral(
               "The document could not be opened from \u201Cnotes.txt\u201D: the file "
               "does not exist.")
        << QStringLiteral(
               "Das Dokument konnte nicht aus \u201Enotes.txt\u201C geöffnet werden: "
               "die Datei existiert nicht.");
    // The message names just the file: the choice is missing/notes.txt, the text says notes.txt.
    QTest::newRow("save into a folder that is not there")
        << int(FileItem::SaveAs) << QStringLiteral("missing/notes.txt")
        << QStringLiteral(
               "The document could not be saved to \u201Cnotes.txt\u201D: the folder "
               "does not exist.")
        << QStringLiteral(
               "Das Dokument konnte nicht unter \u201Enotes.txt\u201C gespeichert "
               "werden: der Ordner existiert nicht.");
}

// A message naming the file and the reason, the reason from the file layer below.
void WindowLanguageTest::failureMessages() {
    // Uses the scripted dialogs of AppFixture, not Qt's own: the file choice is supplied
    // beforehand, and the message is recorded instead of shown.
    QFETCH(int, item);
    QFETCH(QString, answer);
    QFETCH(QString, english);
    QFETCH(QString, german);
    // The folder starts out empty, so neither notes.txt nor the subfolder "missing" exists in it.
    QTemporaryDir dir;
    AppFixture app;
    wind_main* window = app.newWindow();
    QVERIFY(window);
    window->efld_main()->setText(QStringLiteral("text"));
    // Leaves no unsaved changes, so the Open row is not held up by the discard question; the one
    // scripted answer is meant for the file dialog.
    window->efld_main()->signal(Command::changed, false);
    app.dialogs.fileAnswers = {dir.filePath(answer)};
    QVERIFY(app.choose(mi_file(item)));
    const ScriptedDialogs::Asked* message = app.dialogs.last(ScriptedDialogs::Asked::Kind::Message);
    // Null here means that no message was recorded, so this is checked before the text is read.
    QVERIFY(message);
    QCOMPARE(message->message.message, expected(english, german));
    // The caption is "OK" in both languages, hence no expected() here.
    QCOMPARE(message->message.actionCaption, QStringLiteral("OK"));
}

QTEST_MAIN(WindowLanguageTest)
#include "tst_window_language.moc"
