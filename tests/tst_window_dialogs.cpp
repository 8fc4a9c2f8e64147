// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own dialogs, shown by the file layer on a real window (Xvfb): what they show, and that
// the answer given in them reaches the document. Run once more with a platform theme that
// offers a file dialog of its own (tests/platformtheme), where they must stay the same.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/MenuItem.h"
#include "framework/QtDialogService.h"
#include "support/AppFixture.h"
#include "support/FieldUser.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

namespace {

// Plain ints, since RealDocument::choose() takes its item as an int and passes it to mi_file().
constexpr int Open = int(FileItem::Open);
constexpr int SaveAs = int(FileItem::SaveAs);
constexpr int Revert = int(FileItem::Revert);
constexpr int Save = int(FileItem::Save);

// Answers Qt's dialogs from inside their nested event loops: the expected ones, in order, each
// by its own step; any other is rejected and noted, so a test fails rather than hangs. A step
// that does not close its dialog (a check failed first) has it rejected too.
class DialogScript {
public:
    // The timer runs from construction on and fires inside whatever event loop is current, which
    // is how a dialog can be answered while the call that opened it is still blocked. The lambda
    // holds this object's address, and the connection ends when m_timer is destroyed with it.
    DialogScript() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    // Queues a step for a dialog of type T. The wrapper answers false without running the step if
    // another kind of dialog is up: with a QMessageBox expected and a QFileDialog shown, the cast
    // gives null, poll() notes the file dialog as unexpected, and the step stays queued for a
    // later message box.
    template <typename T>
    void expect(std::function<void(T*)> step) {
        m_steps.append([step](QDialog* dialog) {
            T* shown = qobject_cast<T*>(dialog);
            if (shown) {
                step(shown);
            }
            return shown != nullptr;
        });
    }
    // Every expected dialog came and was answered; nothing else was shown.
    bool done() const { return m_steps.isEmpty() && m_unexpected.isEmpty() && m_unanswered == 0; }
    QStringList unexpected() const { return m_unexpected; }
    // Why done() is false, for a failure's message.
    QString whyNotDone() const {
        // A dialog that never came reads "unexpected: [], still expected: 1, left open: 0".
        return QStringLiteral("unexpected: [%1], still expected: %2, left open: %3")
            .arg(m_unexpected.join(u','))
            .arg(m_steps.size())
            .arg(m_unanswered);
    }
    int pending() const { return int(m_steps.size()); }
    int unanswered() const { return m_unanswered; }

private:
    // Handles at most one visible dialog a tick: runs the first queued step on it, books the
    // result, and closes the dialog if it is still up, so that the blocked caller gets control
    // back.
    void poll() {
        // A step may run an event loop of its own, by waiting or by a click that raises another
        // box. The running step is still at the head of the list then, so a tick let through here
        // could start it a second time, or reject the replace question that ReplaceQuestion is
        // there to answer.
        if (m_busy) {
            return;  // a step waiting inside its dialog
        }
        // Hidden dialogs are passed over, since a dialog object can exist before it is shown and
        // after it is closed.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (!dialog || !dialog->isVisible()) {
                continue;
            }
            m_busy = true;
            // With no steps left, any dialog counts as unexpected. The step is removed only after
            // it returns, as removing it earlier would destroy the function while it runs.
            const bool expected = !m_steps.isEmpty() && m_steps.first()(dialog);
            m_busy = false;
            if (expected) {
                m_steps.removeFirst();
                // Counted before the rejection below hides the evidence: the step matched its
                // dialog but did not close it, for example because the button it looked for was
                // missing. done() is then false although no step is left.
                if (dialog->isVisible()) {
                    ++m_unanswered;
                }
            } else {
                // The queue is left as it is, so a stray dialog does not use up the step of the
                // one that was expected.
                m_unexpected.append(QString::fromLatin1(dialog->metaObject()->className()) +
                                    QStringLiteral(" ") + dialog->windowTitle());
            }
            if (dialog->isVisible()) {
                dialog->reject();
            }
            // Stops after one dialog, because answering it may have destroyed other widgets in the
            // list being walked. A further dialog waits for the next tick.
            return;
        }
    }

    QTimer m_timer;
    QList<std::function<bool(QDialog*)>> m_steps;
    QStringList m_unexpected;
    int m_unanswered = 0;
    bool m_busy = false;
};

// Texts come in the order the box returns its buttons, which follows the layout and not the order
// of adding; the tests of two-button boxes therefore check the count and the contents, not the
// sequence.
QStringList buttonTexts(const QMessageBox* box) {
    QStringList texts;
    for (const QAbstractButton* button : box->buttons()) {
        texts.append(button->text());
    }
    return texts;
}

// Matches the whole text, so a mnemonic's ampersand would count. Null if there is no such button;
// click() ignores null, and the box then stays open and is counted by DialogScript as left open.
QAbstractButton* buttonCalled(const QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// True only while the dialog is up, since a label in a hidden dialog is not visible either. The
// search goes through nested children too.
bool showsLabel(const QWidget* dialog, const QString& text) {
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisible()) {
            return true;
        }
    }
    return false;
}

// Sends a real mouse click, so the button's handlers run before this returns, including any dialog
// they open and wait for.
void click(QAbstractButton* button) {
    if (button) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

// What a file dialog showed, read while it was up.
struct FileDialogSeen {
    // Strings stay empty where the dialog has no matching widget, so a comparison fails instead of
    // the step crashing.
    QString title;
    QString accept;
    QString cancel;
    QStringList nameFilters;
    QString directory;
    QString fileName;
    bool promptShown = false;
    bool windowModal = false;
    // Only compared with the document window, to show that the dialog belongs to it.
    QWidget* parent = nullptr;
};

// Reads everything by value, because the dialog may be gone by the time the test compares it. The
// prompt is passed in since opening and saving ask different questions.
FileDialogSeen look(QFileDialog* dialog, const QString& prompt) {
    FileDialogSeen seen;
    seen.title = dialog->windowTitle();
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (buttons) {
        // The button is found by its standard role, not by its label: the Open button of these
        // dialogs reads "Load".
        QPushButton* accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen
                                                  ? QDialogButtonBox::Open
                                                  : QDialogButtonBox::Save);
        seen.accept = accept ? accept->text() : QString();
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        seen.cancel = cancel ? cancel->text() : QString();
    }
    seen.nameFilters = dialog->nameFilters();
    seen.directory = dialog->directory().absolutePath();
    // The object name is the one Qt's own widget dialog gives its name field; a dialog drawn by
    // the platform has no such child, and the name stays empty.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        seen.fileName = name->text();
    }
    seen.promptShown = showsLabel(dialog, prompt);
    seen.windowModal = dialog->windowModality() == Qt::WindowModal;
    seen.parent = dialog->parentWidget();
    return seen;
}

// Puts a name into the dialog's file name field and presses its action button. Set, not
// typed: typing opens the completer's popup, which would take the click.
void answer(QFileDialog* dialog, const QString& name) {
    // If either widget is missing nothing is pressed, and the dialog is reported as left open
    // rather than hanging the test.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (!edit || !buttons) {
        return;
    }
    edit->setText(name);
    // May not return at once: when the name is that of an existing file, the replace question runs
    // inside this click.
    click(buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen
                              ? QDialogButtonBox::Open
                              : QDialogButtonBox::Save));
}

// Answers the save dialog's own replace question, which comes up inside the click that
// accepts the dialog, with the given button; text() is the question, if one came.
class ReplaceQuestion {
public:
    // Must be constructed before answer() is called, because the click in there comes back only
    // once the question is closed. The timer fires in the question's own event loop and finds the
    // box among the file dialog's children. DialogScript leaves that box alone, as it is busy with
    // the file dialog's step.
    ReplaceQuestion(QFileDialog* dialog, QMessageBox::StandardButton button) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, dialog, button] {
            for (auto* box : dialog->findChildren<QMessageBox*>()) {
                if (box->isVisible()) {
                    // Read before the click, which closes the box.
                    m_text = box->text();
                    click(box->button(button));
                }
            }
        });
        m_timer.start(20);
    }
    // Empty if no question came, which is how the tests tell that a name was accepted without
    // asking.
    QString text() const { return m_text; }

private:
    QTimer m_timer;
    QString m_text;
};

// A document window with Qt's dialogs in place of the scripted ones.
struct RealDocument {
    // The order of the members matters: they are built from the top and destroyed from the bottom,
    // so the override that points to qtDialogs is made after it and gone before it.
    AppFixture app;
    framework::QtDialogService qtDialogs;
    framework::Services::Override useQtDialogs{&qtDialogs, nullptr};
    // Already polling while start() runs, with no steps queued: a dialog that came up then would
    // be rejected and make done() false later.
    DialogScript dialogs;
    QTemporaryDir dir;
    wind_main* window = nullptr;
    rbc_edocIO* editor = nullptr;

    // To be called first, as window and editor are null until it has succeeded. It reports failure
    // by its result, so that the test can check it with QVERIFY.
    bool start() {
        window = app.newWindow();
        if (!window || !QTest::qWaitForWindowExposed(window)) {
            return false;
        }
        editor = window->efld_main();
        return focused();
    }
    // Menu items follow the focused control; the window is activated again once a dialog
    // is gone, as one would with the mouse (bare Xvfb has no window manager to do it).
    bool focused() const { return AppFixture::activate(window); }
    // Activates the window first and chooses nothing if that fails. The dialogs come and go inside
    // this call, so steps are queued before it and done() can be checked right after it.
    bool choose(int fileItem) { return focused() && app.choose(mi_file(fileItem)); }
    // Appends, whatever was selected before: " and long" typed after a loaded "short" gives "short
    // and long".
    void type(const QString& text) {
        editor->setSelectionStart(editor->textLength());
        FieldUser::type(editor, text);
    }
};

// What a message box showed, read while it was up.
struct MessageSeen {
    QString text;
    QString explanation;
    QStringList buttons;
    QString defaultButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool windowModal = false;
    QWidget* parent = nullptr;
};

// A box without a default button leaves that text empty.
MessageSeen look(QMessageBox* box) {
    MessageSeen seen;
    seen.text = box->text();
    seen.explanation = box->informativeText();
    seen.buttons = buttonTexts(box);
    seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
    seen.icon = box->icon();
    seen.windowModal = box->windowModality() == Qt::WindowModal;
    seen.parent = box->parentWidget();
    return seen;
}

const QString kOpenPrompt = QStringLiteral("Which document do you want to edit?");
const QString kSavePrompt = QStringLiteral("Where do you want to save the document?");
// One filter with four suffixes, the same for opening and saving. A name ending in none of them,
// such as "e.md" or "f", must not be listed in the open dialog.
const QStringList kFilter{QStringLiteral("text/plain (*.asc *.ascii *.text *.txt)")};

// The step for tests in which the question about unsaved changes is only in the way of the file
// dialog.
void discard(QMessageBox* box) {
    click(buttonCalled(box, QStringLiteral("Discard")));
}

}  // namespace

// The tests that show dialogs share one pattern: build a RealDocument, queue steps, choose a menu
// item, check done(), then compare. Steps copy what they see into locals and leave the comparing
// to the test body, because a failed QVERIFY or QCOMPARE inside a lambda would only return from
// the lambda. Each of these tests has a document and a folder of its own; what they share is the
// process's home directory.
class WindowDialogsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the tests and moves the configuration folder to Qt's test location, beneath the
    // home directory that main() has set.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void openOverChangesAsksInAMessageBox();
    void openDialogLoadsTheChosenFile();
    void saveDialogAddsTheSuffix();
    void dotLessNameOfAFileThereIsKept();
    void saveDialogNameRule_data();
    void saveDialogNameRule();
    void failureIsShownInAMessageBox();
    void saveOverAChangeOnDiskIsCancelledByReturn();
    void fileDialogsKeepNothingBetweenRuns();
    void openDialogKind_data();
    void openDialogKind();
    void openInASandbox();
};

// Only a message box is queued, so a file dialog coming after Cancel would be noted as unexpected
// and fail the test.
void WindowDialogsTest::openOverChangesAsksInAMessageBox() {
    RealDocument doc;
    QVERIFY(doc.start());
    doc.type(QStringLiteral("unsaved"));

    MessageSeen seen;
    doc.dialogs.expect<QMessageBox>([&](QMessageBox* box) {
        seen = look(box);
        click(buttonCalled(box, QStringLiteral("Cancel")));
    });
    QVERIFY(doc.choose(Open));

    // Cancel ends Open there: no file dialog follows.
    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    QCOMPARE(seen.text,
             QStringLiteral(
                 "You have changes in your displayed document.  Do you want to discard them?"));
    QCOMPARE(seen.explanation, QStringLiteral("All your changes will be lost if you continue."));
    QCOMPARE(seen.buttons.size(), 2);
    QVERIFY(seen.buttons.contains(QStringLiteral("Discard")));
    QVERIFY(seen.buttons.contains(QStringLiteral("Cancel")));
    // Return would go on here, unlike in the question about a file changed on disk, where the
    // default is Cancel.
    QCOMPARE(seen.defaultButton, QStringLiteral("Discard"));
    QCOMPARE(seen.icon, QMessageBox::Question);
    QVERIFY(seen.windowModal);
    QCOMPARE(seen.parent, doc.window);
    QCOMPARE(doc.editor->text(), QStringLiteral("unsaved"));
    QVERIFY(doc.editor->hasChanged());
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("Untitled"));
}

void WindowDialogsTest::openDialogLoadsTheChosenFile() {
    RealDocument doc;
    QVERIFY(doc.start());
    const QString file =
        writeFile(doc.dir.filePath(QStringLiteral("chosen.txt")), "from the disk\n");
    // Without a change Open would go straight to the file dialog, and the message box step queued
    // first would not match it.
    doc.type(QStringLiteral("unsaved"));

    FileDialogSeen seen;
    // The order of these two steps is part of the test: the question about the changes has to come
    // before a file is chosen.
    doc.dialogs.expect<QMessageBox>(discard);
    doc.dialogs.expect<QFileDialog>([&](QFileDialog* shown) {
        seen = look(shown, kOpenPrompt);
        // No file known yet, so the dialog is not in the file's folder: give the whole path.
        answer(shown, file);
    });
    QVERIFY(doc.choose(Open));

    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    QCOMPARE(seen.title, QStringLiteral("Select a New Document"));
    QCOMPARE(seen.accept, QStringLiteral("Load"));
    QCOMPARE(seen.cancel, QStringLiteral("Cancel"));
    QCOMPARE(seen.nameFilters, kFilter);
    QVERIFY(seen.promptShown);
    QVERIFY(seen.windowModal);
    QCOMPARE(seen.parent, doc.window);
    QCOMPARE(doc.editor->text(), QStringLiteral("from the disk\n"));
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("chosen.txt"));

    // The next one starts in the folder of that file, and offers only the document type.
    for (const char* name : {"a.asc", "b.ascii", "c.text", "d.txt", "e.md", "f"}) {
        // Together with chosen.txt the folder now holds seven files, of which the filter should
        // let five through.
        writeFile(doc.dir.filePath(QString::fromLatin1(name)), "x");
    }
    QStringList listed;
    doc.dialogs.expect<QMessageBox>(discard);  // loading left the document changed
    doc.dialogs.expect<QFileDialog>([&](QFileDialog* shown) {
        seen = look(shown, kOpenPrompt);
        // The rows are read from the dialog's own list view, so they are what the user would see
        // after filtering, not what the folder contains.
        auto* view = shown->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        if (view && view->model()) {
            // The folder is read in the background.
            [[maybe_unused]] const bool read =
                QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= 5; });
            // Goes through the rows that are there, not just the five waited for, so a file
            // wrongly let through shows up. If the wait timed out, the short list fails the
            // comparison below.
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                listed.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
            }
        }
        // A bare name is enough this time, because the dialog starts in the folder of the file
        // loaded before.
        answer(shown, QStringLiteral("c.text"));
    });
    QVERIFY(doc.choose(Open));

    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    // Both sides are cleaned so that a difference in spelling, such as a doubled separator, does
    // not count.
    QCOMPARE(QDir::cleanPath(seen.directory), QDir::cleanPath(doc.dir.path()));
    // The order in the view is not under test.
    listed.sort();
    QCOMPARE(listed, (QStringList{QStringLiteral("a.asc"), QStringLiteral("b.ascii"),
                                  QStringLiteral("c.text"), QStringLiteral("chosen.txt"),
                                  QStringLiteral("d.txt")}));
    QCOMPARE(doc.editor->text(), QStringLiteral("x"));
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("c.text"));
}

// The name is typed without a dot and no file is there under it, so ".txt" is added: "kept" ends
// up as "kept.txt", and the window takes its title from the name written.
void WindowDialogsTest::saveDialogAddsTheSuffix() {
    RealDocument doc;
    QVERIFY(doc.start());
    doc.type(QStringLiteral("to be kept"));

    FileDialogSeen seen;
    const QString typed = doc.dir.filePath(QStringLiteral("kept"));
    doc.dialogs.expect<QFileDialog>([&](QFileDialog* shown) {
        seen = look(shown, kSavePrompt);
        answer(shown, typed);
    });
    QVERIFY(doc.choose(SaveAs));

    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    QCOMPARE(seen.title, QStringLiteral("Save a New Document"));
    QCOMPARE(seen.accept, QStringLiteral("Save"));
    QCOMPARE(seen.cancel, QStringLiteral("Cancel"));
    QCOMPARE(seen.nameFilters, kFilter);
    // The name proposed for a new document is its window title, still without a suffix.
    QCOMPARE(seen.fileName, QStringLiteral("Untitled"));
    QVERIFY(seen.promptShown);
    QVERIFY(seen.windowModal);
    QCOMPARE(seen.parent, doc.window);
    // Saved under a name the open dialog offers.
    QVERIFY(!QFile::exists(typed));
    QCOMPARE(readFile(typed + QStringLiteral(".txt")), QByteArray("to be kept"));
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("kept.txt"));
    QVERIFY(!doc.editor->hasChanged());
}

// The exception to adding the suffix: a typed name that exactly matches an existing file means
// that file. It is replaced after the question, and no README.txt appears beside it.
void WindowDialogsTest::dotLessNameOfAFileThereIsKept() {
    RealDocument doc;
    QVERIFY(doc.start());
    const QString existing = writeFile(doc.dir.filePath(QStringLiteral("README")), "old");
    doc.type(QStringLiteral("new"));

    QString question;
    doc.dialogs.expect<QFileDialog>([&](QFileDialog* shown) {
        const ReplaceQuestion replace(shown, QMessageBox::Yes);
        answer(shown, existing);
        // Copied out here, since the ReplaceQuestion ends with the step.
        question = replace.text();
    });
    QVERIFY(doc.choose(SaveAs));

    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    QVERIFY2(question.contains(QStringLiteral("README")), qPrintable(question));
    QCOMPARE(readFile(existing), QByteArray("new"));
    QVERIFY(!QFile::exists(existing + QStringLiteral(".txt")));
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("README"));
}

// The rows cover the choice of the name written: one with an extension is taken as typed, a
// dot-less one naming an existing file means that file, and any other dot-less one gets ".txt".
// The replace question is about the name that results: with only notes.txt there, typing "notes"
// asks about "notes.txt".
void WindowDialogsTest::saveDialogNameRule_data() {
    QTest::addColumn<QStringList>("there");  // files in the folder, each holding "old"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("replace");  // the button pressed in the replace question
    QTest::addColumn<QString>("asked");    // the name the question is about, or none
    QTest::addColumn<QString>("written");  // the file that gets the text, or none

    const QString notes = QStringLiteral("notes");
    const QString notesTxt = QStringLiteral("notes.txt");
    QTest::newRow("the dot-less file beside its .txt is the one meant")
        << QStringList{notes, notesTxt} << notes << QStringLiteral("Yes") << notes << notes;
    QTest::newRow("the .txt of a typed name is asked about")
        << QStringList{notesTxt} << notes << QStringLiteral("Yes") << notesTxt << notesTxt;
    QTest::newRow("No goes back to the dialog")
        << QStringList{notesTxt} << notes << QStringLiteral("No") << notesTxt << QString();
    // No file has this name, so no question is expected and the empty button text is never used.
    QTest::newRow("a typed extension is kept")
        << QStringList{notesTxt} << QStringLiteral("notes.md") << QString() << QString()
        << QStringLiteral("notes.md");
}

void WindowDialogsTest::saveDialogNameRule() {
    QFETCH(QStringList, there);
    QFETCH(QString, typed);
    QFETCH(QString, replace);
    QFETCH(QString, asked);
    QFETCH(QString, written);

    RealDocument doc;
    QVERIFY(doc.start());
    for (const QString& name : there) {
        writeFile(doc.dir.filePath(name), "old");
    }
    doc.type(QStringLiteral("new"));

    QString askedAbout;
    bool stayedUp = false;
    doc.dialogs.expect<QFileDialog>([&](QFileDialog* shown) {
        // An empty button text also selects No, which does not matter in the row that has it, as
        // no question should come.
        const ReplaceQuestion question(
            shown, replace == QStringLiteral("Yes") ? QMessageBox::Yes : QMessageBox::No);
        answer(shown, doc.dir.filePath(typed));
        askedAbout = question.text();
        // Answering No returns to the file dialog, still open. The step then closes it itself, or
        // DialogScript would count it as left open and done() would be false.
        stayedUp = shown->isVisible();
        if (stayedUp) {
            shown->reject();
        }
    });
    QVERIFY(doc.choose(SaveAs));

    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    // The question opens with the name it is about.
    QCOMPARE(askedAbout.section(u' ', 0, 0), asked);
    // The dialog stays up exactly in the row where nothing is to be written.
    QCOMPARE(stayedUp, written.isEmpty());
    for (const QString& name : there) {
        // Also catches a write to the wrong neighbour: with both notes and notes.txt there, notes
        // must hold "new" and notes.txt still "old".
        QCOMPARE(readFile(doc.dir.filePath(name)), QByteArray(name == written ? "new" : "old"));
    }
    if (!written.isEmpty()) {
        // Checked apart from the loop, because the file written may be a new one, as notes.md is.
        QCOMPARE(readFile(doc.dir.filePath(written)), QByteArray("new"));
        QCOMPARE(doc.window->windowTitle(), written);
    } else {
        QCOMPARE(doc.window->windowTitle(), QStringLiteral("Untitled"));
    }
}

void WindowDialogsTest::failureIsShownInAMessageBox() {
    RealDocument doc;
    QVERIFY(doc.start());
    const QString file = writeFile(doc.dir.filePath(QStringLiteral("brief.txt")), "short");
    // The document is new and unchanged, so Open shows its file dialog without asking about
    // changes first.
    doc.dialogs.expect<QFileDialog>([&](QFileDialog* shown) { answer(shown, file); });
    QVERIFY(doc.choose(Open));
    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    QVERIFY(doc.focused());
    doc.type(QStringLiteral(" and long"));
    // Removed only after loading, so that it is Revert's reading that fails.
    QVERIFY(QFile::remove(file));

    MessageSeen seen;
    doc.dialogs.expect<QMessageBox>([&](QMessageBox* box) {
        seen = look(box);
        click(buttonCalled(box, QStringLiteral("OK")));
    });
    QVERIFY(doc.choose(Revert));

    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    QCOMPARE(seen.text, QStringLiteral("The document could not be opened from "
                                       "\u201Cbrief.txt\u201D: the file does not exist."));
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QVERIFY(seen.windowModal);
    QCOMPARE(seen.parent, doc.window);
    // A failed Revert has to leave the edits as they were, and still marked as unsaved.
    QCOMPARE(doc.editor->text(), QStringLiteral("short and long"));
    QVERIFY(doc.editor->hasChanged());
}

void WindowDialogsTest::saveOverAChangeOnDiskIsCancelledByReturn() {
    RealDocument doc;
    QVERIFY(doc.start());
    const QString file = writeFile(doc.dir.filePath(QStringLiteral("shared.txt")), "as read");
    doc.dialogs.expect<QFileDialog>([&](QFileDialog* shown) { answer(shown, file); });
    QVERIFY(doc.choose(Open));
    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    QVERIFY(doc.focused());
    doc.type(QStringLiteral(" and typed"));
    // Happens after the file was loaded and before Save, which makes the copy on disk differ from
    // the one the document was read from.
    writeFile(file, "written by another program");

    MessageSeen seen;
    doc.dialogs.expect<QMessageBox>([&](QMessageBox* box) {
        seen = look(box);
        // Sent to the box and not to a button, so that the default button is really exercised and
        // not just compared by name.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QVERIFY(doc.choose(Save));

    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    QCOMPARE(seen.text, QStringLiteral("The file \u201Cshared.txt\u201D has changed on disk since "
                                       "it was opened. Save anyway?"));
    QCOMPARE(seen.buttons.size(), 2);
    QVERIFY(seen.buttons.contains(QStringLiteral("Save")));
    QVERIFY(seen.buttons.contains(QStringLiteral("Cancel")));
    QCOMPARE(seen.defaultButton, QStringLiteral("Cancel"));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QVERIFY(seen.windowModal);
    QCOMPARE(seen.parent, doc.window);
    // Return took the default: nothing was written.
    QCOMPARE(readFile(file), QByteArray("written by another program"));
    QVERIFY(doc.editor->hasChanged());
}

void WindowDialogsTest::fileDialogsKeepNothingBetweenRuns() {
    // Where Qt's file dialogs would keep their history, folder and view mode.
    const QString settings =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/QtProject.conf");
    // Earlier tests in this process show file dialogs under the same home, and a file left from
    // before would make the last check fail for the wrong reason.
    QFile::remove(settings);
    RealDocument doc;
    QVERIFY(doc.start());
    doc.dialogs.expect<QFileDialog>([](QFileDialog* shown) { shown->reject(); });
    QVERIFY(doc.choose(Open));
    // Typed only after Open, which would otherwise put its question about unsaved changes before
    // the file dialog.
    doc.type(QStringLiteral("text"));
    doc.dialogs.expect<QFileDialog>([](QFileDialog* shown) { shown->reject(); });
    QVERIFY(doc.choose(SaveAs));
    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    QVERIFY2(!QFile::exists(settings), qPrintable(settings));
}

// All four combinations of the two inputs: the platform's dialog is used only if it is offered and
// the program is confined.
void WindowDialogsTest::openDialogKind_data() {
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("confined");
    QTest::addColumn<bool>("platform");
    QTest::newRow("no platform dialog") << false << false << false;
    // Qt's reaches the same files and shows the prompt.
    QTest::newRow("the desktop's dialog") << true << false << false;
    QTest::newRow("the portal in a sandbox") << true << true << true;
    QTest::newRow("a sandbox with no portal") << false << true << false;
}

void WindowDialogsTest::openDialogKind() {
    QFETCH(bool, offered);
    QFETCH(bool, confined);
    QFETCH(bool, platform);
    // Tests the decision alone, with no window or dialog; openInASandbox() runs the confined cases
    // through a real one.
    QCOMPARE(framework::QtDialogService::openInPlatformDialog({offered, confined}), platform);
}

void WindowDialogsTest::openInASandbox() {
    // Run once as this machine is, with no platform dialog, and once with the test theme's.
    const bool offered = QFileDialog().layout() == nullptr;  // Qt made none of its widgets
    // Ties what was found to how the test was started: a theme that was asked for but not loaded
    // fails here, not further down in a confusing way.
    QCOMPARE(offered, qgetenv("QT_QPA_PLATFORMTHEME") == "qolmfiledialog");
    // SNAP is the variable a snap package finds set when it runs. It is set before the document is
    // built, and after the probe above.
    const ScopedEnvironment sandbox("SNAP", "/snap/qolm/1");
    RealDocument doc;
    QVERIFY(doc.start());
    const QString file = writeFile(doc.dir.filePath(QStringLiteral("chosen.txt")), "chosen");

    FileDialogSeen seen;
    bool platformShown = false;
    doc.dialogs.expect<QFileDialog>([&](QFileDialog* shown) {
        // The test theme leaves its dialog in a property of the application; without that theme
        // the property is unset and the pointer is null. The QFileDialog is there in both cases,
        // which is why one step serves both.
        auto* platform = qApp->property("platformFileDialog").value<QObject*>();
        if (!platform) {
            seen = look(shown, kOpenPrompt);
            answer(shown, file);
            return;
        }
        platformShown = true;
        // The platform's dialog is read and driven by property and method names, since the
        // QFileDialog has no widgets then for look() and answer() to find.
        seen.title = platform->property("title").toString();
        seen.accept = platform->property("accept").toString();
        seen.nameFilters = platform->property("filters").toStringList();
        seen.directory = platform->property("folder").toString();
        platform->setProperty("chosen", file);
        // On the same thread this calls the method directly, so the dialog can be closed before
        // the step returns and is not counted as left open.
        QMetaObject::invokeMethod(platform, "accept");
    });
    QVERIFY(doc.choose(Open));

    QVERIFY2(doc.dialogs.done(), qPrintable(doc.dialogs.whyNotDone()));
    // Only the portal reaches the user's files there; it has no place for the prompt.
    QCOMPARE(platformShown, offered);
    // In the platform branch promptShown is never set and keeps its initial false.
    QCOMPARE(seen.promptShown, !offered);
    QCOMPARE(seen.title, QStringLiteral("Select a New Document"));
    QCOMPARE(seen.accept, QStringLiteral("Load"));
    QCOMPARE(seen.nameFilters, kFilter);
    if (offered) {
        // No file is known yet, so the portal is started in the user's documents folder. The other
        // case leaves the folder unchecked.
        QCOMPARE(seen.directory,
                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    }
    QCOMPARE(doc.editor->text(), QStringLiteral("chosen"));
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("chosen.txt"));
}

int main(int argc, char** argv) {
    // A home of its own, so that what Qt keeps for the user lands where only this run looks
    // (others on the machine share the usual test folder).
    QTemporaryDir home;
    // Has to come before QApplication is created, so that nothing in Qt sees the real home first;
    // this is why the file has its own main instead of QTEST_MAIN. The directory is declared
    // before the application and so is removed after it.
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    // Fixes the resolution, so that font and widget sizes do not depend on the display.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    WindowDialogsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window_dialogs.moc"
