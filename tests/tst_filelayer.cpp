// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer of a document window: Open, Save, Save As and Revert, the File menu they
// live in, and what the user is told when a file cannot be read or written. Dialogs are
// scripted; files are real, in a temporary folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <optional>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/appl_qolm.h"
#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "fileio/TextFile.h"
#include "files/rbc_edocIO.h"
#include "framework/MenuItem.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "store/ExternalSource.h"
#include "store/MemoryLimit.h"
#include "support/AppFixture.h"
#include "support/FieldUser.h"
#include "support/FileSizeLimit.h"
#include "support/Mounts.h"
#include "support/OnDiskReading.h"
#include "support/OpenFiles.h"
#include "support/ScopedValue.h"
#include "support/SheetDriver.h"
#include "support/TestFiles.h"

using fileio::TextFile;

namespace {
// Read by the fsync replacement below and switched on in one test, for the length of a block.
// While it is false, calls go straight through to the real function, so the other tests sync as
// usual.
bool g_failFolderSyncs = false;
}  // namespace

// Stands in for the C library's fsync in this program, so syncing a folder can fail.
extern "C" int fsync(int fd) {
    using Sync = int (*)(int);
    // RTLD_NEXT asks for the next fsync in the search order after this program's own, which is the
    // C library's. Calling fsync by name here would come back into this function without end. The
    // static keeps the address, so the lookup is done once.
    static const Sync realSync = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    // The flag is tested first, so ordinary calls cost no fstat. A file descriptor that is not a
    // folder still reaches the real sync, which lets a save write its file properly and fail just
    // at the folder. If fstat itself fails, the real fsync gets the descriptor and reports its own
    // error.
    if (g_failFolderSyncs && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        // A caller of fsync learns the reason from errno, so it has to be set together with the
        // -1.
        errno = EIO;
        return -1;
    }
    return realSync(fd);
}

namespace {

// Menu items by the short names the tables below use.
constexpr int New = int(FileItem::New);
constexpr int Open = int(FileItem::Open);
constexpr int Save = int(FileItem::Save);
constexpr int SaveAs = int(FileItem::SaveAs);
constexpr int Revert = int(FileItem::Revert);
constexpr int Close = int(FileItem::Close);
constexpr int Setup = int(FileItem::PageSetup);
constexpr int Print = int(FileItem::Print);
// These index the Edit menu and go to mi_edit(), while the ones above go to mi_file(). Both sets
// are plain ints, so the compiler does not notice when one is passed to the wrong menu.
constexpr int Undo = int(EditItem::Undo);
constexpr int Clear = int(EditItem::Clear);
constexpr int SelectAll = int(EditItem::SelectAll);

using Kind = ScriptedDialogs::Asked::Kind;

// This must match the window's wording to the letter, down to the two spaces between the
// sentences. failures() and discardQuestions() sort messages by comparing with it, so a wording
// that differs would turn the discard question into a failure in the tests that count them.
const QString kDiscardMessage =
    QStringLiteral("You have changes in your displayed document.  Do you want to discard them?");

// Builds the bytes of a UTF-16 file: the byte order mark, then two bytes for each code unit. The
// loop goes over code units and not characters, so U+1F600 is written as its two surrogates and
// takes four bytes.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        // The byte order is settled here. For U+00E9 high is 0x00 and low is 0xE9, which gives 00
        // E9 big-endian and E9 00 little-endian.
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

// Passes every dialog on to the script, noting the title of the window a message is shown in
// as it is shown: what the user sees behind the message.
class TitleWitness : public framework::DialogService {
public:
    // Keeps a reference to the script, so the script has to outlive the witness. Document sees to
    // that by declaring its AppFixture first.
    explicit TitleWitness(framework::DialogService& script) : m_script(script) {}
    // Gets one entry per message shown, questions included, in the order shown. A message without
    // a parent window adds an empty string, so the entries stay in step with the messages.
    QStringList titles;

    framework::MessageAnswer showMessage(QWidget* parent,
                                         const framework::MessageRequest& request) override {
        // The title is noted before the script answers, because the window may be given another
        // title once the caller goes on. Noted afterwards, it would not show what stood behind the
        // message.
        titles.append(parent ? parent->windowTitle() : QString());
        return m_script.showMessage(parent, request);
    }
    std::optional<QString> chooseFileToOpen(QWidget* parent,
                                            const framework::FileDialogRequest& request) override {
        return m_script.chooseFileToOpen(parent, request);
    }
    std::optional<QString> chooseFileToSave(QWidget* parent,
                                            const framework::FileDialogRequest& request) override {
        return m_script.chooseFileToSave(parent, request);
    }
    bool pageSetup(QWidget* parent, framework::PageSetup& record) override {
        return m_script.pageSetup(parent, record);
    }
    std::unique_ptr<QPrinter> print(QWidget* parent, const framework::PageSetup& record) override {
        return m_script.print(parent, record);
    }

private:
    framework::DialogService& m_script;
};

// A document window of a running application, with a temporary folder for its files.
struct Document {
    // The order of these members matters. The witness is built from app.dialogs and the override
    // from the witness, so they have to follow in that order. On destruction it runs backwards:
    // the folder goes first, then the override, then the witness it points to, and the application
    // last.
    AppFixture app;
    TitleWitness witness{app.dialogs};
    framework::Services::Override useWitness{&witness, nullptr};
    QTemporaryDir dir;
    wind_main* window = nullptr;
    rbc_edocIO* editor = nullptr;

    Document() {
        window = app.newWindow();
        // A window that could not be made leaves editor null instead of crashing here. The helpers
        // below use editor unchecked, so a test that cannot take a window for granted checks
        // editor first.
        editor = window ? window->efld_main() : nullptr;
    }

    // Just puts the name after the folder's path and creates nothing. Tests rely on that to name
    // files and folders that do not exist, such as "nowhere/new.txt".
    QString path(const QString& name) const { return dir.filePath(name); }

    // Types at the end of the text.
    void type(const QString& text) {
        // Opening or reverting leaves the insertion point at 0, so without this step the typed
        // text would land in front of what was loaded. Tests that want it there call
        // FieldUser::type() themselves.
        editor->setSelectionStart(editor->textLength());
        FieldUser::type(editor, text);
    }

    bool enabled(int fileItem) {
        // The item's state is read straight after, so prepare() has to come first to bring the
        // menus up to date with the document. Tests that read isEnabled() themselves call it in
        // the same way.
        app.prepare();
        return mi_file(fileItem)->isEnabled();
    }

    // Chooses the item with the given answer scripted for its file dialog.
    bool chooseWithFile(int fileItem, const std::optional<QString>& answer) {
        // Exactly one answer is laid out, and nullopt stands for a cancelled dialog. It goes in
        // before the item is chosen because the dialog is answered during choose().
        app.dialogs.fileAnswers = {answer};
        const bool chosen = app.choose(mi_file(fileItem));
        // The answer may be left over: when the discard question is answered with Cancel, the open
        // dialog is not reached. Clearing it keeps that file name from answering a dialog in a
        // later step.
        app.dialogs.fileAnswers.clear();
        return chosen;
    }
    // True means the item was chosen, not that the file was read. A failed open returns true as
    // well and shows up in failures(), and the same goes for saveAs() below.
    bool open(const QString& file) { return chooseWithFile(Open, file); }
    bool saveAs(const QString& file) { return chooseWithFile(SaveAs, file); }
    bool save() { return app.choose(mi_file(Save)); }
    bool revert() { return app.choose(mi_file(Revert)); }

    int asked(Kind kind) const { return app.dialogs.count(kind); }
    const framework::FileDialogRequest* lastFileRequest(Kind kind) const {
        const auto* found = app.dialogs.last(kind);
        // Null when no dialog of that kind was asked, which the caller has to check. Otherwise the
        // pointer leads into the entry that last() found and is not a copy, so read it before the
        // script's record changes.
        return found ? &found->file : nullptr;
    }
    // Messages other than the discard question.
    QList<ScriptedDialogs::Asked> failures() const {
        // Collects whatever Message entries are not the discard question, whether they report or
        // ask. The question before saving over a changed file counts here too, which is why
        // saveOverAChangeOnDiskAsks expects one "failure" even when the save succeeds.
        QList<ScriptedDialogs::Asked> result;
        for (const auto& a : app.dialogs.asked) {
            if (a.kind == Kind::Message && a.message.message != kDiscardMessage) {
                result.append(a);
            }
        }
        return result;
    }
    int discardQuestions() const {
        int n = 0;
        // The counterpart of failures(): the two split the Message entries between them. With one
        // discard question and one read error recorded, this gives 1 and failures() holds 1. Both
        // start from zero again once a test clears asked.
        for (const auto& a : app.dialogs.asked) {
            n += a.kind == Kind::Message && a.message.message == kDiscardMessage ? 1 : 0;
        }
        return n;
    }
};

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without it. Each test builds its own Document, so windows, scripted
// answers and files do not carry over from one row to the next.
class FileLayerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test. Test mode sends Qt's standard settings and data locations
    // to separate folders, so a run leaves the user's own settings for the application alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void fileMenuEnabling_data();
    void fileMenuEnabling();
    void fileItemsTakenByTheLayer_data();
    void fileItemsTakenByTheLayer();

    void fileDialogRequests_data();
    void fileDialogRequests();
    void cancelledDialogSendsNothing_data();
    void cancelledDialogSendsNothing();

    void openShowsTheFileAsAFreshDocument_data();
    void openShowsTheFileAsAFreshDocument();
    void openIntoChangedWindowAsksFirst_data();
    void openIntoChangedWindowAsksFirst();
    void revertRereadsWithoutAQuestion();
    void saveAsThenSave();
    void saveReplacesTheWholeFile();
    void saveOverAChangeOnDiskAsks_data();
    void saveOverAChangeOnDiskAsks();
    void saveThroughARetargetedLinkNamesItsFile();
    void saveAsksNothingAfterOurOwnReadOrWrite_data();
    void saveAsksNothingAfterOurOwnReadOrWrite();
    void titleShowsTheNameAsTyped();

    void failureIsShown_data();
    void failureIsShown();
    void failedSaveAsOfNewDocumentKeepsItUntitled();

    void unchangedDocumentSavesTheSameBytes_data();
    void unchangedDocumentSavesTheSameBytes();
    void typedTextKeepsTheFileForm_data();
    void typedTextKeepsTheFileForm();
    void lineEndsFollowEdits_data();
    void lineEndsFollowEdits();
    void undoBringsBackTheLineEnds_data();
    void undoBringsBackTheLineEnds();
    void saveBeyondTheFileSizeLimitIsTold();
    void folderNotSyncedAfterTheSave_data();
    void folderNotSyncedAfterTheSave();

    void fileLeftOnDiskIsShownAsItIsRead_data();
    void fileLeftOnDiskIsShownAsItIsRead();
    void readErrorWhileTheFileIsReadIsTold();
    void fileTooLargeToHoldHeldOpenForWritingIsOpened();
    void fileThatCanNoLongerBeReadIsToldAndKept_data();
    void fileThatCanNoLongerBeReadIsToldAndKept();
    void fileLeftOnDiskIsLetGoOf_data();
    void fileLeftOnDiskIsLetGoOf();
};

// ---------------------------------------------------------------------------------------------
// The File menu

namespace {
// The steps that bring a window into the state a row describes. The table carries them as int,
// which needs no registration with Qt's meta-type system, and fileMenuEnabling() casts them back
// for its switch.
enum class State {
    NewEmpty,
    NewTyped,
    Loaded,
    LoadedEdited,
    LoadedEditedThenCleared,
    LoadedEmptyFile,
    Reverted,
    SavedAs,
    SavedAsThenEdited,
};
}  // namespace

void FileLayerTest::fileMenuEnabling_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QList<int>>("enabled");
    // These lists hold the menu's rules. Open and Page Setup need nothing, Print and Save As need
    // some text, and Save and Revert need text, a file and the changed flag together. Typed text
    // without a file therefore gives notEmpty, and so does an unchanged file.
    const QList<int> always{Open, Setup};
    const QList<int> notEmpty{Open, Setup, Print, SaveAs};
    const QList<int> all{Open, Save, SaveAs, Revert, Setup, Print};
    QTest::newRow("new window, empty") << int(State::NewEmpty) << always;
    QTest::newRow("new window with typed text: Save As, no Save")
        << int(State::NewTyped) << notEmpty;
    QTest::newRow("loaded file, unchanged") << int(State::Loaded) << notEmpty;
    QTest::newRow("loaded file, edited") << int(State::LoadedEdited) << all;
    QTest::newRow("edited then cleared: empty beats the flag")
        << int(State::LoadedEditedThenCleared) << always;
    QTest::newRow("loaded empty file") << int(State::LoadedEmptyFile) << always;
    QTest::newRow("reverted: still changed") << int(State::Reverted) << all;
    QTest::newRow("after Save As") << int(State::SavedAs) << notEmpty;
    QTest::newRow("after Save As and an edit") << int(State::SavedAsThenEdited) << all;
}

void FileLayerTest::fileMenuEnabling() {
    QFETCH(int, state);
    QFETCH(QList<int>, enabled);
    Document doc;
    QVERIFY(doc.editor);
    // Written for every row, including those that do not open it, so the cases below can simply
    // use it.
    const QString file = writeFile(doc.path(QStringLiteral("a.txt")), "alpha\n");
    switch (State(state)) {
        case State::NewEmpty:
            break;
        case State::NewTyped:
            doc.type(QStringLiteral("hi"));
            break;
        case State::Loaded:
            QVERIFY(doc.open(file));
            break;
        case State::LoadedEdited:
            QVERIFY(doc.open(file));
            doc.type(QStringLiteral("x"));
            break;
        case State::LoadedEditedThenCleared:
            QVERIFY(doc.open(file));
            doc.type(QStringLiteral("x"));
            QVERIFY(doc.app.choose(mi_edit(Clear)));
            // Clear empties the text but leaves the changed flag set. Checking that here makes
            // sure the row tests an empty text against a set flag. Without it, Save could be
            // disabled just because nothing counted as changed.
            QVERIFY(doc.editor->hasChanged());
            break;
        case State::LoadedEmptyFile:
            QVERIFY(doc.open(writeFile(doc.path(QStringLiteral("empty.txt")), "")));
            break;
        case State::Reverted:
            QVERIFY(doc.open(file));
            doc.type(QStringLiteral("x"));
            QVERIFY(doc.revert());
            break;
        case State::SavedAs:
            doc.type(QStringLiteral("hi"));
            QVERIFY(doc.saveAs(doc.path(QStringLiteral("b.txt"))));
            break;
        case State::SavedAsThenEdited:
            doc.type(QStringLiteral("hi"));
            QVERIFY(doc.saveAs(doc.path(QStringLiteral("b.txt"))));
            doc.type(QStringLiteral("!"));
            break;
    }
    doc.app.prepare();
    // Goes through the disabled items as well as the enabled ones, so an item that is on by
    // mistake fails the row just like one that is off. The caption in the failure message tells
    // which one it was. New and Close belong to the application and are left out.
    for (int item : {Open, Save, SaveAs, Revert, Setup, Print}) {
        QVERIFY2(mi_file(item)->isEnabled() == enabled.contains(item),
                 qPrintable(mi_file(item)->caption()));
    }
}

// Walks through the File menu by index. Each row says whether the editor's handler takes the item
// and which dialog, if any, that leads to. The last two rows lie just outside 0 to 7 and have to
// be refused without effect.
void FileLayerTest::fileItemsTakenByTheLayer_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("dialog");  // the dialog it leads to, or -1
    QTest::newRow("0 New... is the application's") << int(New) << false << -1;
    QTest::newRow("1 Open... asks for a file") << int(Open) << true << int(Kind::Open);
    QTest::newRow("2 Save asks first: the file changed on disk")
        << int(Save) << true << int(Kind::Message);
    QTest::newRow("3 Save As... asks for a file") << int(SaveAs) << true << int(Kind::Save);
    QTest::newRow("4 Revert... reads without a dialog") << int(Revert) << true << -1;
    QTest::newRow("5 Close Window is the application's") << int(Close) << false << -1;
    QTest::newRow("6 Page Setup...") << int(Setup) << true << int(Kind::PageSetup);
    QTest::newRow("7 Print...") << int(Print) << true << int(Kind::Print);
    QTest::newRow("8 is no item") << 8 << false << -1;
    QTest::newRow("-1 is no item") << -1 << false << -1;
}

void FileLayerTest::fileItemsTakenByTheLayer() {
    QFETCH(int, index);
    QFETCH(bool, taken);
    QFETCH(int, dialog);
    Document doc;
    const QString file = writeFile(doc.path(QStringLiteral("a.txt")), "as loaded");
    QVERIFY(doc.open(file));
    // Unchanged, so Open asks no question; the file differs, so a read or a write shows.
    writeFile(file, "changed on disk");
    const int before = int(doc.app.dialogs.asked.size());

    // Calls the handler itself and not app.choose(). The document is unchanged, and in that state
    // the menu has Save and Revert disabled, yet here their handlers have to be seen at work. The
    // result is whether the editor took the item, and false leaves it to the application.
    QCOMPARE(doc.editor->_mi_file_Action(index), taken);

    const auto& asked = doc.app.dialogs.asked;
    if (dialog < 0) {
        // Compared with the count taken beforehand, because opening the file has already put its
        // own dialog on record.
        QCOMPARE(int(asked.size()), before);
    } else {
        QCOMPARE(int(asked.size()), before + 1);
        QCOMPARE(int(asked.last().kind), dialog);
        QCOMPARE(asked.last().parent, doc.window);
    }
    // Save writes the editor's "as loaded" over the newer bytes, its question having no scripted
    // answer that would stop it. For the other items the disk has to stay as it was, so a stray
    // write shows at once.
    QCOMPARE(readFile(file),
             index == Save ? QByteArray("as loaded") : QByteArray("changed on disk"));
    QCOMPARE(doc.editor->text(),
             index == Revert ? QStringLiteral("changed on disk") : QStringLiteral("as loaded"));
    // Still one window: the editor neither opened another for New nor closed this one for Close
    // Window.
    QCOMPARE(doc.app.app().windows().size(), std::size_t(1));
}

// ---------------------------------------------------------------------------------------------
// What the open and save dialogs are asked

void FileLayerTest::fileDialogRequests_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("fileKnown");
    QTest::newRow("open, no file yet") << int(Open) << false;
    QTest::newRow("open, after a file was loaded") << int(Open) << true;
    QTest::newRow("save as, no file yet") << int(SaveAs) << false;
    QTest::newRow("save as, after a file was loaded") << int(SaveAs) << true;
}

// Checks the request handed to the dialog and nothing after it. The dialog is cancelled, so the
// document and its file play no further part.
void FileLayerTest::fileDialogRequests() {
    QFETCH(int, item);
    QFETCH(bool, fileKnown);
    Document doc;
    // In a folder of its own, so the folder offered cannot be the temporary folder by chance.
    const QString file = writeFile(doc.path(QStringLiteral("deeper/letter.text")), "Dear");
    if (fileKnown) {
        QVERIFY(doc.open(file));
    } else {
        doc.type(QStringLiteral("Dear"));
    }
    // With no file the text was typed, so Open first asks whether to discard it, and this answer
    // lets it go on to the dialog. In the rows that ask no question the answer is left unused.
    doc.app.dialogs.messageAnswers = {framework::MessageAnswer::Action};
    QVERIFY(doc.chooseWithFile(item, std::nullopt));

    const bool open = item == Open;
    const framework::FileDialogRequest* request =
        doc.lastFileRequest(open ? Kind::Open : Kind::Save);
    QVERIFY(request);
    QCOMPARE(doc.app.dialogs.last(open ? Kind::Open : Kind::Save)->parent, doc.window);
    QCOMPARE(request->actionCaption, open ? QStringLiteral("Load") : QStringLiteral("Save"));
    QCOMPARE(request->cancelCaption, QStringLiteral("Cancel"));
    QCOMPARE(request->prompt, open ? QStringLiteral("Which document do you want to edit?")
                                   : QStringLiteral("Where do you want to save the document?"));
    QCOMPARE(request->title, open ? QStringLiteral("Select a New Document")
                                  : QStringLiteral("Save a New Document"));
    QCOMPARE(request->filterName, QStringLiteral("text/plain"));
    // Lists compare by order too, so the extensions have to come in just this sequence.
    QCOMPARE(request->extensions, (QStringList{QStringLiteral("asc"), QStringLiteral("ascii"),
                                               QStringLiteral("text"), QStringLiteral("txt")}));
    // The dialog starts in the folder of the document's own file, or in the user's Documents
    // folder while there is none. Both sides are cleaned before they are compared, so a trailing
    // or doubled slash makes no difference.
    const QString folder =
        fileKnown ? QFileInfo(file).absolutePath()
                  : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(QDir::cleanPath(request->initialFolder), QDir::cleanPath(folder));
    if (open) {
        QVERIFY(request->suggestedName.isEmpty());
    } else {
        // The window's title: a name saved once is offered again, so Save As keeps it.
        QCOMPARE(request->suggestedName,
                 fileKnown ? QStringLiteral("letter.text") : QStringLiteral("Untitled"));
        // Without it, "Untitled" would be saved under a name the open dialog does not offer.
        QCOMPARE(request->defaultSuffix, QStringLiteral("txt"));
    }
}

void FileLayerTest::cancelledDialogSendsNothing_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("fileKnown");
    QTest::newRow("open in a new window") << int(Open) << false;
    QTest::newRow("open over an edited file") << int(Open) << true;
    QTest::newRow("save as of a new document") << int(SaveAs) << false;
    QTest::newRow("save as of an edited file") << int(SaveAs) << true;
}

void FileLayerTest::cancelledDialogSendsNothing() {
    QFETCH(int, item);
    QFETCH(bool, fileKnown);
    Document doc;
    const QString file = writeFile(doc.path(QStringLiteral("kept.txt")), "first");
    if (fileKnown) {
        QVERIFY(doc.open(file));
    }
    doc.type(QStringLiteral(" typed"));
    // A follow-up load would show this; a follow-up write would overwrite it.
    writeFile(file, "changed on disk");
    // The folder's listing is kept to compare later, so a file created in spite of the Cancel is
    // noticed even under an unexpected name.
    const QStringList entries =
        QDir(doc.dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    const QString text = doc.editor->text();
    const QString title = doc.window->windowTitle();
    // Opening kept.txt has already counted as one Open dialog. In the row that opens over an
    // edited file the count therefore goes from 1 to 2, and comparing with a fixed 1 would fail.
    const int dialogsBefore = doc.asked(item == Open ? Kind::Open : Kind::Save);

    doc.app.dialogs.messageAnswers = {
        framework::MessageAnswer::Action};  // discard, then cancel the dialog
    QVERIFY(doc.chooseWithFile(item, std::nullopt));

    QCOMPARE(doc.asked(item == Open ? Kind::Open : Kind::Save), dialogsBefore + 1);
    QCOMPARE(doc.editor->text(), text);
    QCOMPARE(doc.window->windowTitle(), title);
    // The user chose to discard but then cancelled the dialog, so nothing was discarded: the typed
    // text and its changed flag both have to survive that first answer.
    QVERIFY(doc.editor->hasChanged());
    QCOMPARE(readFile(file), QByteArray("changed on disk"));
    QCOMPARE(QDir(doc.dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), entries);
    QVERIFY(doc.failures().isEmpty());
    // The document's file is the one it had: the next dialog starts in the same folder.
    QVERIFY(doc.chooseWithFile(SaveAs, std::nullopt));
    // A cancelled open must not leave the rejected choice behind as the document's file. The
    // folder offered next gives that away without looking inside the editor.
    QCOMPARE(QDir::cleanPath(doc.lastFileRequest(Kind::Save)->initialFolder),
             fileKnown ? QDir::cleanPath(doc.dir.path())
                       : QDir::cleanPath(
                             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
}

// ---------------------------------------------------------------------------------------------
// Open, Revert, Save As, Save

void FileLayerTest::openShowsTheFileAsAFreshDocument_data() {
    QTest::addColumn<bool>("edited");
    QTest::newRow("into a fresh window") << false;
    QTest::newRow("over an edit that could be undone") << true;
}

void FileLayerTest::openShowsTheFileAsAFreshDocument() {
    QFETCH(bool, edited);
    Document doc;
    const QString file = writeFile(doc.path(QStringLiteral("notes.txt")), "line one\nline two\n");
    if (edited) {
        // Something to undo, and the insertion point away from the start.
        doc.type(QStringLiteral("scratch"));
        // Clear is the edit that Undo could take back, and the typing after it leaves four
        // characters with the insertion point behind them. The load has to reset both, which a
        // fresh window would not show.
        QVERIFY(doc.app.choose(mi_edit(Clear)));
        doc.type(QStringLiteral("more"));
        doc.app.prepare();
        QVERIFY(mi_edit(Undo)->isEnabled());
    }

    // The answer is laid out by hand and the handler called directly, without app.choose(). The
    // checks that follow then see the window exactly as the handler left it, with no later step to
    // finish a load that was still under way.
    doc.app.dialogs.fileAnswers = {file};
    QVERIFY(doc.editor->_mi_file_Action(Open));
    // The load it sent has finished, title and all, by the time Open returns.
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("notes.txt"));
    QCOMPARE(doc.editor->text(), QStringLiteral("line one\nline two\n"));
    QCOMPARE(doc.editor->selectionStart(), qsizetype(0));
    QCOMPARE(doc.editor->selectionLength(), qsizetype(0));
    doc.app.prepare();
    // The earlier edit belonged to the text that was replaced. If Undo could still reach it, it
    // would bring old text into a window that now stands for another file.
    QVERIFY(!mi_edit(Undo)->isEnabled());
    QCOMPARE(doc.discardQuestions(), edited ? 1 : 0);
    // Loading leaves the flag as it was.
    QCOMPARE(doc.editor->hasChanged(), edited);
    // An unedited window closes without a question, since loading did not mark it as changed. The
    // edited row is left out because its flag is still set and closing would rightly ask.
    if (!edited) {
        QVERIFY(doc.window->closeWindow());
        QCOMPARE(doc.discardQuestions(), 0);
    }
}

void FileLayerTest::openIntoChangedWindowAsksFirst_data() {
    QTest::addColumn<bool>("discard");
    QTest::newRow("Discard: the file replaces the text") << true;
    QTest::newRow("Cancel: everything stays") << false;
}

void FileLayerTest::openIntoChangedWindowAsksFirst() {
    QFETCH(bool, discard);
    Document doc;
    const QString first = writeFile(doc.path(QStringLiteral("first.txt")), "first");
    const QString second = writeFile(doc.path(QStringLiteral("second.txt")), "second");
    QVERIFY(doc.open(first));
    doc.type(QStringLiteral(" edited"));
    // Drops the record of the first open, so that first() below is the discard question and not
    // the dialog for first.txt.
    doc.app.dialogs.asked.clear();

    doc.app.dialogs.messageAnswers = {discard ? framework::MessageAnswer::Action
                                              : framework::MessageAnswer::Cancel};
    // True in both rows. After Cancel the open dialog is not reached, and chooseWithFile() throws
    // away the unused answer.
    QVERIFY(doc.open(second));

    // The very question closing the window asks, asked before the open dialog.
    QCOMPARE(doc.app.dialogs.asked.size(), discard ? 2 : 1);
    const ScriptedDialogs::Asked& question = doc.app.dialogs.asked.first();
    QCOMPARE(question.kind, Kind::Message);
    QCOMPARE(question.parent, doc.window);
    QCOMPARE(question.message.message, kDiscardMessage);
    QCOMPARE(question.message.explanation,
             QStringLiteral("All your changes will be lost if you continue."));
    QCOMPARE(question.message.actionCaption, QStringLiteral("Discard"));
    QCOMPARE(question.message.cancelCaption, QStringLiteral("Cancel"));
    QVERIFY(question.message.cancelVisible);
    QCOMPARE(question.message.icon, framework::MessageRequest::Icon::Question);
    if (discard) {
        QCOMPARE(doc.app.dialogs.asked.last().kind, Kind::Open);
    }

    QCOMPARE(doc.editor->text(),
             discard ? QStringLiteral("second") : QStringLiteral("first edited"));
    QCOMPARE(doc.window->windowTitle(),
             discard ? QStringLiteral("second.txt") : QStringLiteral("first.txt"));
    // Loading leaves the flag alone: still changed either way.
    QVERIFY(doc.editor->hasChanged());
    // The edited text was either discarded or kept in the window. Neither path may write it to
    // first.txt, nor write anything to the file being opened.
    QCOMPARE(readFile(first), QByteArray("first"));
    QCOMPARE(readFile(second), QByteArray("second"));
}

void FileLayerTest::revertRereadsWithoutAQuestion() {
    Document doc;
    const QString file = writeFile(doc.path(QStringLiteral("r.txt")), "version 1");
    QVERIFY(doc.open(file));
    doc.type(QStringLiteral(" and more"));
    // The new bytes on disk show that Revert really reads the file again. With the file unchanged,
    // bringing back a text remembered from the open would look the same.
    writeFile(file, "version 2");
    doc.app.dialogs.asked.clear();

    QVERIFY(doc.revert());

    QCOMPARE(doc.editor->text(), QStringLiteral("version 2"));
    QCOMPARE(doc.editor->selectionStart(), qsizetype(0));
    QVERIFY(doc.app.dialogs.asked.isEmpty());
    // The flag stays set although the text now equals the file. That is why Save and Revert are
    // both still enabled afterwards.
    QVERIFY(doc.editor->hasChanged());
    QVERIFY(doc.enabled(Save));
    QVERIFY(doc.enabled(Revert));
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("r.txt"));
    QCOMPARE(readFile(file), QByteArray("version 2"));
}

void FileLayerTest::saveAsThenSave() {
    Document doc;
    doc.type(QStringLiteral("hello"));
    const QString file = doc.path(QStringLiteral("notes.txt"));

    QVERIFY(doc.saveAs(file));
    QCOMPARE(readFile(file), QByteArray("hello"));
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("notes.txt"));
    // Save As clears the flag, and with it goes the reason for Save and Revert: the document has a
    // file now, but nothing in it differs from what was just written.
    QVERIFY(!doc.editor->hasChanged());
    QVERIFY(!doc.enabled(Save));
    QVERIFY(!doc.enabled(Revert));
    QVERIFY(doc.failures().isEmpty());

    doc.type(QStringLiteral(" world"));
    QVERIFY(doc.enabled(Save));
    QVERIFY(doc.save());
    QCOMPARE(readFile(file), QByteArray("hello world"));
    QVERIFY(!doc.editor->hasChanged());
    QCOMPARE(doc.asked(Kind::Save), 1);  // Save itself asks nothing
    // Closing asks nothing, which shows that Save cleared the flag the same way Save As did.
    QVERIFY(doc.window->closeWindow());
    QCOMPARE(doc.discardQuestions(), 0);
    QCOMPARE(QDir(doc.dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("notes.txt")});  // nothing left behind
}

void FileLayerTest::titleShowsTheNameAsTyped() {
    // Qt would take "[*]" in a title for its unsaved-changes mark and hide it.
    Document doc;
    const QString file = writeFile(doc.path(QStringLiteral("draft[*].txt")), "text");
    doc.app.dialogs.fileAnswers = {file};
    QVERIFY(doc.editor->_mi_file_Action(Open));
    QCOMPARE(doc.editor->text(), QStringLiteral("text"));
    // Qt replaces the "[*]" mark according to this flag and removes it while the flag is off. Off
    // is therefore the state in which an unprotected name would lose those three characters.
    doc.window->setWindowModified(false);
    QVERIFY(doc.window->windowHandle());
    // windowTitle() returns the string as it was set. The replacement happens on the way to the
    // platform window, so the title the user really sees has to be read from the window handle.
    QCOMPARE(doc.window->windowHandle()->title(), QStringLiteral("draft[*].txt"));
    doc.type(QStringLiteral("!"));
    QVERIFY(doc.saveAs(doc.path(QStringLiteral("copy.txt"))));
    // The suggested name is taken from the title, so whatever protects "[*]" from Qt must be
    // undone before the name reaches the dialog. Otherwise the user would be offered a name the
    // file does not have.
    QCOMPARE(doc.app.dialogs.last(Kind::Save)->file.suggestedName, QStringLiteral("draft[*].txt"));
}

void FileLayerTest::saveReplacesTheWholeFile() {
    Document doc;
    const QString file =
        writeFile(doc.path(QStringLiteral("long.txt")), "a rather long first line\nand a second\n");
    QVERIFY(doc.open(file));
    // Typing over the whole selection makes the text much shorter than the file: 5 bytes where 38
    // were. A save that wrote over the old bytes without cutting the file would leave 33 of them
    // behind.
    doc.editor->selectAll();
    FieldUser::type(doc.editor, QStringLiteral("short"));
    QVERIFY(doc.save());
    QCOMPARE(readFile(file), QByteArray("short"));
}

void FileLayerTest::saveOverAChangeOnDiskAsks_data() {
    QTest::addColumn<bool>("linkSwappedIn");  // else rewritten with other text
    QTest::addColumn<bool>("save");
    QTest::newRow("rewritten, Cancel: the other program's text stays") << false << false;
    QTest::newRow("rewritten, Save: written over") << false << true;
    QTest::newRow("a link swapped in, Cancel") << true << false;
    QTest::newRow("a link swapped in, Save: the link is replaced, its target kept") << true << true;
}

void FileLayerTest::saveOverAChangeOnDiskAsks() {
    QFETCH(bool, linkSwappedIn);
    QFETCH(bool, save);
    Document doc;
    const QString file = writeFile(doc.path(QStringLiteral("notes.txt")), "as read\n");
    const QString elsewhere = writeFile(doc.path(QStringLiteral("elsewhere.txt")), "not ours\n");
    QVERIFY(doc.open(file));
    doc.type(QStringLiteral("typed"));
    if (linkSwappedIn) {
        // The name stays the same but now leads to a different file. Going by the name alone, a
        // save could not tell this from the file it had read.
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::link(elsewhere, file));
    } else {
        writeFile(file, "written by another program\n");
    }
    // Read through the link when there is one, so in those rows this holds the text of
    // elsewhere.txt. After Cancel the same read has to give the same bytes.
    const QByteArray theirs = readFile(file);
    doc.app.dialogs.asked.clear();

    doc.app.dialogs.messageAnswers = {save ? framework::MessageAnswer::Action
                                           : framework::MessageAnswer::Cancel};
    QVERIFY(doc.save());

    QCOMPARE(doc.app.dialogs.asked.size(), 1);
    const ScriptedDialogs::Asked& question = doc.app.dialogs.asked.first();
    QCOMPARE(question.kind, Kind::Message);
    QCOMPARE(question.parent, doc.window);
    QCOMPARE(question.message.message,
             QStringLiteral("The file \u201Cnotes.txt\u201D has changed on disk since it was "
                            "opened. Save anyway?"));
    QCOMPARE(question.message.actionCaption, QStringLiteral("Save"));
    QCOMPARE(question.message.cancelCaption, QStringLiteral("Cancel"));
    QVERIFY(question.message.cancelVisible);
    // Cancel is the default button, so a Return pressed without reading does not write over
    // someone else's work.
    QVERIFY(question.message.cancelIsDefault);
    QCOMPARE(question.message.icon, framework::MessageRequest::Icon::Warning);

    QCOMPARE(readFile(elsewhere), QByteArray("not ours\n"));
    // A link remains in just one case, a swapped-in link with the save cancelled. After Save the
    // name is an ordinary file holding the document. The check above shows that the text did not
    // go through the link into elsewhere.txt.
    QCOMPARE(QFileInfo(file).isSymLink(), linkSwappedIn && !save);
    QCOMPARE(readFile(file), save ? QByteArray("as read\ntyped") : theirs);
    // Cancel leaves the flag set, so the user can still save the text elsewhere and is still
    // warned before losing it.
    QCOMPARE(doc.editor->hasChanged(), !save);
    QCOMPARE(doc.failures().size(), 1);  // the question, and nothing else
    if (save) {
        // What we wrote is what we know of the file now: the next Save asks nothing.
        doc.type(QStringLiteral(" again"));
        QVERIFY(doc.save());
        QCOMPARE(doc.app.dialogs.asked.size(), 1);
        QCOMPARE(readFile(file), QByteArray("as read\ntyped again"));
    }
}

// Opened through a link that then leads to another file: the question says which file the
// text would go to.
void FileLayerTest::saveThroughARetargetedLinkNamesItsFile() {
    Document doc;
    writeFile(doc.path(QStringLiteral("real.txt")), "as read\n");
    const QString other = writeFile(doc.path(QStringLiteral("other.txt")), "not ours\n");
    const QString link = doc.path(QStringLiteral("notes.txt"));
    // The target is relative, so it is looked up in the link's own folder. Here the name was a
    // link from the start, unlike in saveOverAChangeOnDiskAsks, where it replaced an ordinary
    // file. That is the case in which the question names the file it leads to.
    QVERIFY(QFile::link(QStringLiteral("real.txt"), link));
    QVERIFY(doc.open(link));
    doc.type(QStringLiteral("typed"));
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(QStringLiteral("other.txt"), link));
    doc.app.dialogs.asked.clear();

    doc.app.dialogs.messageAnswers = {framework::MessageAnswer::Cancel};
    QVERIFY(doc.save());

    QCOMPARE(doc.app.dialogs.asked.size(), 1);
    const ScriptedDialogs::Asked& question = doc.app.dialogs.asked.first();
    QCOMPARE(question.message.message,
             QStringLiteral("The file \u201Cnotes.txt\u201D has changed on disk since it was "
                            "opened: it is a link that now leads to \u201C%1\u201D. Save anyway?")
                 .arg(QFileInfo(other).canonicalFilePath()));
    // The canonical path is expected in the message because the question names the file at the end
    // of the link. A plain path could differ if the temporary folder itself is reached through a
    // link.
    QVERIFY(question.message.cancelIsDefault);
    QCOMPARE(readFile(other), QByteArray("not ours\n"));
    // With Cancel neither file may be touched: not the one the link leads to now, nor the one the
    // text was read from.
    QCOMPARE(readFile(doc.path(QStringLiteral("real.txt"))), QByteArray("as read\n"));
    QVERIFY(doc.editor->hasChanged());
}

void FileLayerTest::saveAsksNothingAfterOurOwnReadOrWrite_data() {
    QTest::addColumn<int>("item");
    QTest::newRow("Revert rereads the changed file") << int(Revert);
    QTest::newRow("Save As onto another existing file") << int(SaveAs);
}

void FileLayerTest::saveAsksNothingAfterOurOwnReadOrWrite() {
    QFETCH(int, item);
    Document doc;
    const QString file = writeFile(doc.path(QStringLiteral("notes.txt")), "as read\n");
    const QString other = writeFile(doc.path(QStringLiteral("other.txt")), "older text\n");
    QVERIFY(doc.open(file));
    doc.type(QStringLiteral("typed"));
    // Makes what the window knows of notes.txt out of date. Revert has to take note of the new
    // state by reading it, while Save As moves the document to a file of its own, so no warning is
    // due in either row.
    writeFile(file, "written by another program\n");
    doc.app.dialogs.asked.clear();

    // Save As asks in its dialog before replacing a file; the file it leaves is no concern.
    QVERIFY(item == Revert ? doc.revert() : doc.saveAs(other));
    // After Save As the document is unchanged and Save is disabled, so it needs another edit.
    // After Revert the flag is still set, and the edit just makes the saved bytes differ from the
    // file.
    doc.type(QStringLiteral(" more"));
    QVERIFY(doc.save());

    QCOMPARE(doc.asked(Kind::Message), 0);
    QVERIFY(!doc.editor->hasChanged());
    const QString saved = item == Revert ? file : other;
    // Compared with the editor, because the rows end in different texts: Revert gives "written by
    // another program\n more" and Save As gives "as read\ntyped more".
    QCOMPARE(QString::fromUtf8(readFile(saved)), doc.editor->text());
}

// ---------------------------------------------------------------------------------------------
// Failures are shown and change nothing

namespace {
// What stands in the way in each row of failureIsShown. The switch there sets it up on the real
// disk before the item is chosen. The same obstacle can serve more than one item: a folder is
// refused both for opening and for saving.
enum class Obstacle {
    Missing,
    Folder,
    Device,
    Fifo,
    TooLarge,
    InsideAFile,
    MissingFolder,
    DiskFull,
    FolderRemoved,
    FileRemoved,
};
}  // namespace

void FileLayerTest::failureIsShown_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("obstacle");
    QTest::addColumn<QString>("message");
    // %1 is the file's name without its folder and %2 the reason. Both are filled by one arg()
    // call, which replaces them in a single pass, so a percent sign inside a name could not be
    // taken for the second place.
    const QString opened =
        QStringLiteral("The document could not be opened from \u201C%1\u201D: %2.");
    const QString saved = QStringLiteral("The document could not be saved to \u201C%1\u201D: %2.");
    QTest::newRow("open a missing file")
        << int(Open) << int(Obstacle::Missing)
        << opened.arg(QStringLiteral("gone.txt"), QStringLiteral("the file does not exist"));
    QTest::newRow("open a folder") << int(Open) << int(Obstacle::Folder)
                                   << opened.arg(QStringLiteral("folder.txt"),
                                                 QStringLiteral("it is a folder, not a document"));
    // The name in the message is the last part of the path, so /dev/zero is reported as "zero".
    // Reading it would not come to an end, so it has to be turned away by its type.
    QTest::newRow("open /dev/zero")
        << int(Open) << int(Obstacle::Device)
        << opened.arg(QStringLiteral("zero"), QStringLiteral("it is not a regular file"));
    QTest::newRow("open a FIFO") << int(Open) << int(Obstacle::Fifo)
                                 << opened.arg(QStringLiteral("pipe.txt"),
                                               QStringLiteral("it is not a regular file"));
#if defined(QOLM_QT_ONLY_FILE_IO)
    // Qt's calls alone read every file whole (elsewhere such a file is left on disk).
    QTest::newRow("open a file too large to hold")
        << int(Open) << int(Obstacle::TooLarge)
        << opened.arg(QStringLiteral("huge.txt"),
                      QStringLiteral("at %1 it does not fit in memory")
                          .arg(QLocale().formattedDataSize(store::maxDocumentBytes() + 1, 1)));
#endif
    QTest::newRow("revert after the file was deleted")
        << int(Revert) << int(Obstacle::FileRemoved)
        << opened.arg(QStringLiteral("doc.txt"), QStringLiteral("the file does not exist"));
    // The path treats an ordinary file as if it were a folder. The user is told that the folder
    // does not exist, the same reason as for a folder that is really missing.
    QTest::newRow("save as inside a regular file")
        << int(SaveAs) << int(Obstacle::InsideAFile)
        << saved.arg(QStringLiteral("inner.txt"), QStringLiteral("the folder does not exist"));
    QTest::newRow("save as into a missing folder")
        << int(SaveAs) << int(Obstacle::MissingFolder)
        << saved.arg(QStringLiteral("new.txt"), QStringLiteral("the folder does not exist"));
    QTest::newRow("save as onto a folder")
        << int(SaveAs) << int(Obstacle::Folder)
        << saved.arg(QStringLiteral("folder.txt"),
                     QStringLiteral("it is a folder, not a document"));
    QTest::newRow("save as on a full disk")
        << int(SaveAs) << int(Obstacle::DiskFull)
        << saved.arg(QStringLiteral("notes.txt"), QStringLiteral("the disk is full"));
    QTest::newRow("save on a full disk")
        << int(Save) << int(Obstacle::DiskFull)
        << saved.arg(QStringLiteral("doc.txt"), QStringLiteral("the disk is full"));
    QTest::newRow("save after the folder was removed")
        << int(Save) << int(Obstacle::FolderRemoved)
        << saved.arg(QStringLiteral("doc.txt"), QStringLiteral("the folder does not exist"));
}

void FileLayerTest::failureIsShown() {
    QFETCH(int, item);
    QFETCH(int, obstacle);
    QFETCH(QString, message);
    Document doc;
    // An edited document with a file, in a folder of its own that a row may take away.
    const QByteArray onDisk = "the saved text\n";
    const QString file = writeFile(doc.path(QStringLiteral("home/doc.txt")), onDisk);
    QVERIFY(doc.open(file));
    // The edit sets the changed flag, which the menu needs for Save and Revert. It also makes the
    // text long enough to hit the limit in the full-disk rows. For the Open rows it brings up the
    // discard question, which failures() leaves out.
    doc.type(QStringLiteral("and a long line typed since, longer than the limit"));
    const QString text = doc.editor->text();

    // Stays empty in the rows where the document's own folder or file is removed. Those choose
    // Save or Revert, which take no file name.
    QString target;
    // Declared outside the switch so that huge.txt is still held open while the document tries to
    // open it. Inside the case it would be closed at the break.
    std::optional<QFile> writer;
    switch (Obstacle(obstacle)) {
        case Obstacle::Missing:
            target = doc.path(QStringLiteral("gone.txt"));
            break;
        case Obstacle::Folder:
            target = doc.path(QStringLiteral("folder.txt"));
            QVERIFY(QDir().mkpath(target));
            break;
        case Obstacle::Device:
            target = QStringLiteral("/dev/zero");
            break;
        case Obstacle::Fifo:
            target = doc.path(QStringLiteral("pipe.txt"));
            // Opening a FIFO to read waits until someone opens it to write, and nobody does here.
            // If the type were not checked first, the row would hang instead of showing a message.
            QCOMPARE(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            break;
        case Obstacle::TooLarge: {
            target = doc.path(QStringLiteral("huge.txt"));
            writer.emplace(target);
            // Sparse: its size says too large without taking the space.
            QVERIFY(writer->open(QIODevice::WriteOnly) &&
                    writer->resize(store::maxDocumentBytes() + 1));
            break;
        }
        case Obstacle::InsideAFile:
            target =
                writeFile(doc.path(QStringLiteral("file.txt")), "x") + QStringLiteral("/inner.txt");
            break;
        case Obstacle::MissingFolder:
            target = doc.path(QStringLiteral("nowhere/new.txt"));
            break;
        case Obstacle::DiskFull:
            // Save As gets a new name, so that afterwards it can be checked that no half-written
            // file appeared under it. For Save the document's own file is what must come through.
            target = item == Save ? file : doc.path(QStringLiteral("notes.txt"));
            break;
        case Obstacle::FolderRemoved:
            QVERIFY(QDir(doc.path(QStringLiteral("home"))).removeRecursively());
            break;
        case Obstacle::FileRemoved:
            QVERIFY(QFile::remove(file));
            break;
    }

    std::optional<FileSizeLimit> limit;
    if (Obstacle(obstacle) == Obstacle::DiskFull) {
        // Stands in for a full disk. The text is far longer than 8 bytes, so writing it breaks off
        // partway. The limit goes on after the files above have been made, since their contents
        // would not fit either.
        limit.emplace(8);
        QVERIFY(limit->isSet());
    }
    if (item == Open || item == SaveAs) {
        QVERIFY(doc.chooseWithFile(item, target));
    } else {
        QVERIFY(doc.app.choose(mi_file(item)));
    }
    // Has to be lifted before the closing Save, which writes the whole text and is expected to
    // succeed.
    limit.reset();

    const auto failures = doc.failures();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().parent, doc.window);
    QCOMPARE(failures.first().message.message, message);
    QCOMPARE(failures.first().message.icon, framework::MessageRequest::Icon::Warning);
    // There is nothing to decide in a failure, so the message has no Cancel button. This tells it
    // apart from the questions that failures() also collects.
    QVERIFY(!failures.first().message.cancelVisible);
    // Not even while the message is up does the window carry the name that failed.
    QCOMPARE(doc.witness.titles.last(), QStringLiteral("doc.txt"));

    // The document is as it was, under its old name.
    QCOMPARE(doc.editor->text(), text);
    QVERIFY(doc.editor->hasChanged());
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("doc.txt"));
    QVERIFY(doc.enabled(Save));
    // In the two excluded rows the file is gone and cannot be read. In the others its old bytes
    // must be intact, even after a Save that broke off on a full disk. Writing straight over the
    // file would not achieve that.
    if (Obstacle(obstacle) != Obstacle::FolderRemoved &&
        Obstacle(obstacle) != Obstacle::FileRemoved) {
        QCOMPARE(readFile(file), onDisk);
    }
    if (Obstacle(obstacle) == Obstacle::DiskFull && item == SaveAs) {
        QVERIFY(!QFile::exists(target));
    }
    // Without its folder the document has nowhere to be saved to, so the closing Save is left out
    // for this row.
    if (Obstacle(obstacle) == Obstacle::FolderRemoved) {
        return;
    }
    // Its file is still the old one: Save writes there.
    QVERIFY(doc.save());
    // Still one message, so this Save succeeded without asking anything. That includes the row
    // where the file was deleted: a missing file is written anew and does not count as changed by
    // someone else.
    QCOMPARE(doc.failures().size(), 1);
    QCOMPARE(QString::fromUtf8(readFile(file)), text);
    QVERIFY(!doc.editor->hasChanged());
}

void FileLayerTest::failedSaveAsOfNewDocumentKeepsItUntitled() {
    Document doc;
    doc.type(QStringLiteral("draft"));
    QVERIFY(doc.saveAs(doc.path(QStringLiteral("nowhere/draft.txt"))));
    QCOMPARE(doc.failures().size(), 1);
    // A save that failed must not give the document the name it was refused. Title, Save and the
    // next suggestion all go by the file it has, and it has none.
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("Untitled"));
    QVERIFY(doc.editor->hasChanged());
    // Still no file: only Save As can save it, and it suggests the old name and folder.
    QVERIFY(!doc.enabled(Save));
    QVERIFY(!doc.enabled(Revert));
    QVERIFY(doc.chooseWithFile(SaveAs, std::nullopt));
    QCOMPARE(doc.lastFileRequest(Kind::Save)->suggestedName, QStringLiteral("Untitled"));
    QCOMPARE(QDir::cleanPath(doc.lastFileRequest(Kind::Save)->initialFolder),
             QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
}

// ---------------------------------------------------------------------------------------------
// The bytes a user opens are the bytes they get back

void FileLayerTest::unchangedDocumentSavesTheSameBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-16 LE with BOM, CRLF")
        << utf16(QStringLiteral("caf\u00E9\r\nna\u00EFve\r\n"), false);
    QTest::newRow("UTF-16 BE with BOM") << utf16(QStringLiteral("\u00FCber\n\U0001F600\n"), true);
    // The literal is split because "c" and "a" are hex digits. Joined together, the escape \xBF
    // would run on into "caf". The same holds for the \x80 before the "5" below.
    QTest::newRow("UTF-8 with BOM") << QByteArray(
        "\xEF\xBB\xBF"
        "caf\xC3\xA9\n");
    QTest::newRow("CRLF") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("CR") << QByteArray("one\rtwo\r");
    QTest::newRow("Windows-1252 quotes and euro") << QByteArray(
        "\x93quoted\x94 costs \x80"
        "5\r\n");
    QTest::newRow("bytes Windows-1252 lacks") << QByteArray("a\x81 b\x8D c\x90 \xFF");
    QTest::newRow("no final line end") << QByteArray("last line");
    // These are U+2029, U+FDD0 and U+FDD1, which Qt's text documents use as paragraph and frame
    // marks of their own. A file that contains them must get them back as characters and not as
    // line breaks.
    QTest::newRow("paragraph separator and frame characters") << QByteArray(
        "a\xE2\x80\xA9"
        "b\xEF\xB7\x90"
        "c\xEF\xB7\x91"
        "d\n");
    QTest::newRow("lone CR inside an LF file") << QByteArray("a\rb\nc\n");
    QTest::newRow("every line end mixed") << QByteArray("a\r\nb\nc\rd\r\ne");
    // The length has to be given because of the NUL. Measured as a C string, the row would end
    // after its first byte instead of after 8.
    QTest::newRow("NUL and control bytes") << QByteArray(
        "a\0b\x01\x1B\x7F"
        "c\n",
        8);
}

void FileLayerTest::unchangedDocumentSavesTheSameBytes() {
    QFETCH(QByteArray, bytes);
    Document doc;
    const QString original = writeFile(doc.path(QStringLiteral("original.txt")), bytes);
    const QString copy = doc.path(QStringLiteral("copy.txt"));
    QVERIFY(doc.open(original));
    // Save is disabled on an unchanged document, so Save As to a second file is the way to see
    // what would be written. It also shows that the original is not touched along the way.
    QVERIFY(doc.saveAs(copy));
    QVERIFY(doc.failures().isEmpty());
    QCOMPARE(readFile(copy), bytes);
    QCOMPARE(readFile(original), bytes);
}

// Typed text has to take on the form of the file around it. A Return typed into a CRLF file is
// written as two bytes, and nothing is added after the last typed character.
void FileLayerTest::typedTextKeepsTheFileForm_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("typed");  // at the end; "\n" is the Return key
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("CRLF file, typed lines")
        << QByteArray("a\r\nb\r\n") << QStringLiteral("c\nd") << QByteArray("a\r\nb\r\nc\r\nd");
    QTest::newRow("CR file, typed line")
        << QByteArray("a\rb") << QStringLiteral("\nc") << QByteArray("a\rb\rc");
    QTest::newRow("UTF-16 LE CRLF file, typed line")
        << utf16(QStringLiteral("a\r\n"), false) << QStringLiteral("b\n")
        << utf16(QStringLiteral("a\r\nb\r\n"), false);
    // Windows-1252 has both characters, as the single bytes E9 and 80, so the file stays in its
    // encoding. In UTF-8 they would take two and three bytes.
    QTest::newRow("Windows-1252 file, typed character it has")
        << QByteArray("\x93q\x94\n") << QStringLiteral("\u00E9\u20AC")
        << QByteArray("\x93q\x94\n\xE9\x80");
    // Rather than lose the character, the whole file becomes UTF-8.
    QTest::newRow("Windows-1252 file, typed character it lacks")
        << QByteArray("\x93q\x94\n") << QStringLiteral("\u03A9")
        << QByteArray("\xE2\x80\x9Cq\xE2\x80\x9D\n\xCE\xA9");
}

void FileLayerTest::typedTextKeepsTheFileForm() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    Document doc;
    const QString file = writeFile(doc.path(QStringLiteral("typed.txt")), bytes);
    QVERIFY(doc.open(file));
    doc.type(typed);
    QVERIFY(doc.save());
    QVERIFY(doc.failures().isEmpty());
    QCOMPARE(readFile(file), expected);
    // Saved again unchanged: the form written is the form kept.
    const QString copy = doc.path(QStringLiteral("copy.txt"));
    // Save As works although Save has just left the document unchanged. In the row that turned
    // into UTF-8, the copy shows that the document stays UTF-8 and does not go back to the
    // encoding it was opened in.
    QVERIFY(doc.saveAs(copy));
    QCOMPARE(readFile(copy), expected);
}

void FileLayerTest::lineEndsFollowEdits_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Positions count the text as the editor holds it, with a line end as one character. The file
    // "a\nb\r\nc\n" is held as "a\nb\nc\n", so start 2 with length 2 is "b" and its line end,
    // although that takes three bytes on disk.
    QTest::addColumn<int>("start");  // the selection the user types over, in the text
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("typed");  // "\b" is Backspace, U+007F Delete, "\n" Return
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("CRLF line in an LF file, edit on a line before it")
        << QByteArray("a\nb\r\nc\n") << 1 << 0 << QStringLiteral("x") << QByteArray("ax\nb\r\nc\n");
    // Two Returns at position 1 push "b" from the second line to the fourth, and its CRLF has to
    // move with it. Line ends remembered by line number alone would now put the CRLF after an
    // empty line.
    QTest::newRow("new lines before a CRLF line move it along")
        << QByteArray("a\nb\r\nc\n") << 1 << 0 << QStringLiteral("\n\n")
        << QByteArray("a\n\n\nb\r\nc\n");
    QTest::newRow("a deleted line's end goes with it")
        << QByteArray("a\nb\r\nc\nd\n") << 2 << 2 << QStringLiteral("\b")
        << QByteArray("a\nc\nd\n");
    // LF is the main form here, with three line ends against one. The Return after "a" puts an LF
    // between "a" and "z", and the CRLF that used to follow "a" now stands behind "z".
    QTest::newRow("a new line takes the main form")
        << QByteArray("a\r\nb\nc\nd\n") << 1 << 0 << QStringLiteral("\nz")
        << QByteArray("a\nz\r\nb\nc\nd\n");
    QTest::newRow("lone CR kept after an edit before it")
        << QByteArray("a\rb\nc\n") << 0 << 0 << QStringLiteral("x") << QByteArray("xa\rb\nc\n");
    // Delete at position 1 removes the LF after "a". What is left at the end of the joined line is
    // the CRLF that followed "b".
    QTest::newRow("joining two lines keeps the second one's end")
        << QByteArray("a\nb\r\nc\n") << 1 << 0 << QStringLiteral("\x7F") << QByteArray("ab\r\nc\n");
}

void FileLayerTest::lineEndsFollowEdits() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    Document doc;
    const QString file = writeFile(doc.path(QStringLiteral("mixed.txt")), bytes);
    QVERIFY(doc.open(file));
    doc.editor->setSelection(start, length);
    // Sent one by one because the deletions are keys and not text. Backspace and Delete go in as
    // key presses, so they take the editor's own path for removing a selection or a single
    // character.
    for (const QChar c : typed) {
        if (c == u'\b') {
            FieldUser::key(doc.editor, Qt::Key_Backspace);
        } else if (c == QChar(0x7F)) {
            FieldUser::key(doc.editor, Qt::Key_Delete);
        } else {
            FieldUser::type(doc.editor, QString(c));
        }
    }
    QVERIFY(doc.save());
    QVERIFY(doc.failures().isEmpty());
    QCOMPARE(readFile(file), expected);
}

void FileLayerTest::undoBringsBackTheLineEnds_data() {
    QTest::addColumn<QByteArray>("bytes");
    // "all" selects all, "b" selects "b\n", "type" types "z\n" at the end; the rest are
    // the Edit items and Replace All of "b" by "x".
    QTest::addColumn<QString>("steps");  // separated by commas
    QTest::addColumn<QByteArray>("expected");
    // Has three CRLF line ends, one LF and one CR, so the main form is CRLF. An undo that put back
    // just the characters would write "b" with CRLF, and that difference is what the rows look
    // for.
    const QByteArray mixed("a\r\nb\nc\r\nd\re\r\n");
    QTest::newRow("Select All, Cut, Undo") << mixed << QStringLiteral("all,cut,undo") << mixed;
    QTest::newRow("Cut of a line, Undo") << mixed << QStringLiteral("b,cut,undo") << mixed;
    QTest::newRow("Clear, Undo") << mixed << QStringLiteral("clear,undo") << mixed;
    QTest::newRow("Replace All, Undo") << mixed << QStringLiteral("replace all,undo") << mixed;
    // The second Undo takes back the first, so the line is cut again. It has to disappear together
    // with its LF, while the CR after "d" stays in its place.
    QTest::newRow("Cut of a line, Undo twice")
        << mixed << QStringLiteral("b,cut,undo,undo") << QByteArray("a\r\nc\r\nd\re\r\n");
    // One Undo goes back over the typing and the Clear together, right to the text that was
    // cleared.
    QTest::newRow("Clear, typing, Undo") << mixed << QStringLiteral("clear,type,undo") << mixed;
    // Taking that back leaves the typed "z" with its line end, written as CRLF because that was
    // the file's main form.
    QTest::newRow("Clear, typing, Undo twice")
        << mixed << QStringLiteral("clear,type,undo,undo") << QByteArray("z\r\n");
    // The text is the same before and after the Paste; only the line's end differs.
    QTest::newRow("Paste of a line over itself, Undo")
        << mixed << QStringLiteral("b,cut,undo,b,paste,undo") << mixed;
}

void FileLayerTest::undoBringsBackTheLineEnds() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, steps);
    QFETCH(QByteArray, expected);
    Document doc;
    if (steps.contains(QStringLiteral("replace all"))) {
        rbc_edocIO* editor = doc.editor;
        // Sets what Replace All will use by filling in the find sheet as a user would: the text to
        // find, the replacement, then its first button. This happens before the file is opened, so
        // it leaves no trace in the text or the undo copy under test.
        QVERIFY(SheetDriver::drive(
            doc.window, [&] { editor->signal(Command::find, CommandValue::findNew); },
            [](wind_edocSrch& sheet) {
                sheet.field(0)->setText(QStringLiteral("b"));
                sheet.field(1)->setText(QStringLiteral("x"));
                sheet.btn_bar_Action(0);
            }));
        // The sheet had the focus, so the document window is brought to the front again before
        // menu items are chosen for it.
        QVERIFY(AppFixture::activate(doc.window));
    }
    const QString file = writeFile(doc.path(QStringLiteral("mixed.txt")), bytes);
    QVERIFY(doc.open(file));
    for (const QString& step : steps.split(u',')) {
        if (step == QLatin1String("all")) {
            QVERIFY(doc.app.choose(mi_edit(int(EditItem::SelectAll))));
        } else if (step == QLatin1String("b")) {
            // In the text as held, "a" and its line end are positions 0 and 1, so "b" and its line
            // end are 2 and 3.
            doc.editor->setSelection(2, 2);
        } else if (step == QLatin1String("type")) {
            doc.type(QStringLiteral("z\n"));
        } else if (step == QLatin1String("cut")) {
            QVERIFY(doc.app.choose(mi_edit(int(EditItem::Cut))));
        } else if (step == QLatin1String("paste")) {
            QVERIFY(doc.app.choose(mi_edit(int(EditItem::Paste))));
        } else if (step == QLatin1String("clear")) {
            QVERIFY(doc.app.choose(mi_edit(Clear)));
        } else if (step == QLatin1String("replace all")) {
            QVERIFY(doc.app.choose(mi_srch(int(SearchItem::ReplaceAll))));
        } else {
            // A step that none of the names above match runs Undo. A misspelt step in a row would
            // therefore act as an undo and not be reported.
            QVERIFY(doc.app.choose(mi_edit(Undo)));
        }
    }
    // Saving is what makes the line ends visible, because the editor's text shows them all alike.
    QVERIFY(doc.save());
    QVERIFY(doc.failures().isEmpty());
    QCOMPARE(readFile(file), expected);
}

// In a process started as the product starts, from the signal's default: past the limit the
// signal would end the process and every window's unsaved work.
void FileLayerTest::saveBeyondTheFileSizeLimitIsTold() {
    // The test runs in a child process because it lowers a limit for the whole process and may be
    // ended by a signal. The parent just waits and reads how the child ended.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A signal's handling is inherited across fork, so whatever earlier tests set up is taken
        // back here. With the default in place, the application has to deal with the signal by
        // itself.
        std::signal(SIGXFSZ, SIG_DFL);
        // The exit code carries the result to the parent: 2 when the window or the limit could not
        // be set up, 3 when the message was missing or different, and 0 when the user was told.
        int code = 2;
        {
            // Has a block of its own because _exit() runs no destructors. Leaving the block
            // removes the temporary folder, and _exit() then keeps the child out of the parent's
            // test framework and exit handlers.
            Document doc;
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Lowers the soft limit and keeps the hard one that was read. It is set after the
            // Document is built, so nothing the application writes while starting is cut off at
            // four bytes.
            limit.rlim_cur = 4;
            if (doc.editor && ::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
                doc.type(QStringLiteral("more than four bytes"));
                doc.saveAs(doc.path(QStringLiteral("big.txt")));
                const QList<ScriptedDialogs::Asked> failures = doc.failures();
                code = failures.size() == 1 &&
                               failures.at(0).message.message.contains(QStringLiteral("saved"))
                           ? 0
                           : 3;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Comes before the exit code is read, since WEXITSTATUS has a meaning only for a process that
    // ended by itself.
    QVERIFY2(!WIFSIGNALED(status), "ended by a signal");
    QCOMPARE(WEXITSTATUS(status), 0);
}

void FileLayerTest::folderNotSyncedAfterTheSave_data() {
    QTest::addColumn<bool>("saveAs");
    QTest::newRow("Save") << false;
    QTest::newRow("Save As") << true;
}

// The new file is in place when the folder's sync fails: the document is saved, the user is
// told what is at risk, and the next Save takes the file for the one just written.
void FileLayerTest::folderNotSyncedAfterTheSave() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls do not sync a folder");
#endif
    QFETCH(bool, saveAs);
    Document doc;
    // Not const, because the Save As row points it at the new file. The checks after the block
    // then follow the document to whichever file it has.
    QString file = writeFile(doc.path(QStringLiteral("notes.txt")), QByteArray("old\n"));
    QVERIFY(doc.open(file));
    doc.type(QStringLiteral("new"));
    {
        // The block confines the failure to this one save. The Save further down has to run with
        // working syncs, or its own warning would hide whether it asked anything else.
        const ScopedValue failing(g_failFolderSyncs, true);
        if (saveAs) {
            file = doc.path(QStringLiteral("other.txt"));
            QVERIFY(doc.saveAs(file));
        } else {
            QVERIFY(doc.save());
        }
    }
    QCOMPARE(readFile(file), QByteArray("old\nnew"));
    QCOMPARE(doc.failures().size(), 1);
    // Just the start is compared: it has to say that the document was saved, which sets this apart
    // from the messages about a save that failed.
    QVERIFY(doc.failures().at(0).message.message.startsWith(
        QStringLiteral("The document was saved to \u201C%1\u201D")
            .arg(QFileInfo(file).fileName())));
    QVERIFY(!doc.editor->hasChanged());
    doc.type(QStringLiteral("!"));
    QVERIFY(doc.save());
    // The count has not grown. The second save neither warned again nor took the file written by
    // the first for another program's change.
    QCOMPARE(doc.failures().size(), 1);
    QCOMPARE(readFile(file), QByteArray("old\nnew!"));
}

// ---------------------------------------------------------------------------------------------
// A file left on disk, read in the background

namespace {

// Every file is left on disk and read a few bytes at a time, so it is seen on its way.
class SlowReading : public ScopedOnDiskReading {
public:
    // Hands the base class a function that changes the reading settings. With the size threshold
    // at 1, even tiny test files are left on disk, and the small blocks make the reading slow
    // enough to be caught midway.
    SlowReading()
        : ScopedOnDiskReading([](TextFile::OnDiskReading& slow) {
              slow.fromBytes = 1;
              slow.rangeBytes = 4096;
              slow.blockBytes = 16;
          }) {}
};

}  // namespace

void FileLayerTest::fileLeftOnDiskIsShownAsItIsRead_data() {
    // The action's text is both the row's name and what the test branches on, by whole string,
    // start or end. "nothing" matches no branch and goes straight to the final checks.
    QTest::addColumn<QString>("action");
    for (const char* action :
         {"nothing", "a key typed", "Ctrl+End", "Ctrl+End, a key typed", "Ctrl+End, Ctrl+Home",
          "Ctrl+Shift+End", "Select All", "Save As", "another file opened", "the window closed"})
        QTest::newRow(action) << QString::fromLatin1(action);
}

// The start shows at once; whatever needs the whole document waits for it, and nothing of
// the reading counts as a change.
void FileLayerTest::fileLeftOnDiskIsShownAsItIsRead() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, action);
    // Has to be in place before the file is opened. Declared ahead of the Document, it also
    // outlasts it, so the settings hold until the window is gone.
    const SlowReading slow;
    Document doc;
    QByteArray bytes;
    // 8 MiB read in small blocks keeps the reading going long after open() returns. The numbered
    // lines make a misplaced part show up in the comparison, and the two-byte "é" keeps byte and
    // character positions from being the same.
    for (int i = 0; bytes.size() < (8 << 20); ++i)
        bytes += "line " + QByteArray::number(i) + " of the file, caf\xC3\xA9\r\n";
    bytes += "the last line";
    QString whole = QString::fromUtf8(bytes);
    // The editor holds line ends as single characters, so the expected text needs the same form.
    // The bytes are kept as they are for comparing the saved copy.
    whole.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString file = writeFile(doc.path(QStringLiteral("large.txt")), bytes);

    QVERIFY(doc.open(file));
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("large.txt"));
    QVERIFY2(!doc.editor->isDocumentWhole(), "read whole before it could be seen");
    QVERIFY(doc.editor->textLength() > 0);
    QVERIFY(!doc.editor->hasChanged());

    // The branches that type adjust these two, and the checks at the end compare against them. A
    // branch that leaves them alone claims that its action changed nothing.
    QString expected = whole;
    bool changed = false;
    if (action == u"a key typed") {
        // Typed at the insertion point, which is still at 0, so the "x" goes in front. doc.type()
        // would first move to the end of what is held so far. The edit has to wait for the rest,
        // so the document is whole as soon as the key returns.
        FieldUser::type(doc.editor, QStringLiteral("x"));
        QVERIFY(doc.editor->isDocumentWhole());
        expected.prepend(u'x');
        changed = true;
    } else if (action.startsWith(u"Ctrl+End")) {
        // The end shows at once, read from the end, with the insertion point there.
        FieldUser::key(doc.editor, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(!doc.editor->isDocumentWhole());
        // What is held at this moment is one piece of the file, so it is checked as an ending of
        // the whole text. After Ctrl+Home further down it has to be a beginning instead.
        const QString end = FieldUser::held(doc.editor);
        QVERIFY(!end.isEmpty() && whole.endsWith(end));
        QCOMPARE(doc.editor->selectionStart(), doc.editor->textLength());
        if (action.endsWith(u"a key typed")) {
            FieldUser::type(doc.editor, QStringLiteral("x"));
            QVERIFY(doc.editor->isDocumentWhole());
            expected.append(u'x');
            changed = true;
        } else if (action.endsWith(u"Ctrl+Home")) {
            FieldUser::key(doc.editor, Qt::Key_Home, Qt::ControlModifier);
            QVERIFY(!doc.editor->isDocumentWhole());
            QVERIFY(whole.startsWith(FieldUser::held(doc.editor)));
            QCOMPARE(doc.editor->selectionStart(), qsizetype(0));
        }
        QTRY_VERIFY(doc.editor->isDocumentWhole());
        // While a piece is held, positions count within that piece. Once the document is whole
        // they count from its start, so the insertion point has to move to the full length to stay
        // at the end, typed "x" included. After Ctrl+Home it stays at 0.
        const qsizetype caret = action.endsWith(u"Ctrl+Home") ? 0 : expected.size();
        QCOMPARE(doc.editor->selectionStart(), caret);
    } else if (action == u"Ctrl+Shift+End") {
        // A selection to the end holds everything between: the whole document first.
        FieldUser::key(doc.editor, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(doc.editor->isDocumentWhole());
        QCOMPARE(doc.editor->selectionStart(), qsizetype(0));
        QCOMPARE(doc.editor->selectionLength(), qsizetype(whole.size()));
    } else if (action == u"Select All") {
        QVERIFY(doc.app.choose(mi_edit(SelectAll)));
        QCOMPARE(doc.editor->selectionLength(), qsizetype(whole.size()));
    } else if (action == u"Save As") {
        QVERIFY(doc.saveAs(doc.path(QStringLiteral("copy.txt"))));
        // The copy equals the file byte for byte, with its CRLFs and without a final line end. A
        // save that did not wait for the reading would write just the part held so far.
        QCOMPARE(readFile(doc.path(QStringLiteral("copy.txt"))), bytes);
    } else if (action == u"another file opened") {
        QVERIFY(doc.open(writeFile(doc.path(QStringLiteral("small.txt")), "small")));
        // Gives the abandoned reading time to deliver something late. If it still could, parts of
        // large.txt would turn up in the small document.
        QTest::qWait(200);
        expected = QStringLiteral("small");
    } else if (action == u"the window closed") {
        // Closes in the middle of the reading. The window is gone afterwards, so the checks below
        // have nothing left to look at.
        QVERIFY(doc.window->closeWindow());
        return;
    }
    QTRY_VERIFY(doc.editor->isDocumentWhole());
    QCOMPARE(doc.editor->text(), expected);
    QCOMPARE(doc.editor->hasChanged(), changed);
    doc.app.prepare();
    // Expected in the rows that typed a character too: neither putting the parts of the file
    // together nor that one key may leave something for Undo.
    QVERIFY(!mi_edit(Undo)->isEnabled());
    QCOMPARE(doc.asked(Kind::Message), 0);
}

// The disk goes while the file is read: the user is told, the start read stays to be seen,
// and no save writes it.
void FileLayerTest::readErrorWhileTheFileIsReadIsTold() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QString whyNot;
    // A real file system on a loop device, because the read error has to come from the disk. When
    // it cannot be made, whyNot says why and the test is skipped, since that says nothing about
    // the editor.
    const std::unique_ptr<LoopMount> mount = LoopMount::make(QStringLiteral("ext4"), whyNot);
    if (!mount)
        QSKIP(qPrintable(QStringLiteral("ext4: ") + whyNot));
    const SlowReading slow;
    Document doc;
    const QString file = mount->path() + QStringLiteral("/large.txt");
    QByteArray bytes;
    while (bytes.size() < (8 << 20))
        bytes += "a line of the file on a disk about to go\n";
    writeFile(file, bytes);
    // These helpers return an error text, so comparing with an empty string both checks that it
    // worked and prints the reason if it did not.
    QCOMPARE(mount->remount(), QString());

    QVERIFY(doc.open(file));
    QVERIFY2(!doc.editor->isDocumentWhole(), "read whole before the disk could go");
    // Done once the start is on screen and the rest is still to come. Any earlier the open itself
    // would fail, and that is a different message.
    QCOMPARE(mount->cutShort(), QString());
    // What was read ahead goes too, so the next read comes from the device.
    QCOMPARE(dropCachedPages(file), QString());
    // Becoming whole means here that the reading has ended, not that it got everything. Without
    // that end the window would wait for the rest for good.
    QTRY_VERIFY(doc.editor->isDocumentWhole());
    QTRY_COMPARE(doc.failures().size(), 1);
    QVERIFY2(doc.failures().first().message.message.startsWith(
                 QStringLiteral("The document could not be read whole from “large.txt”: ")),
             qPrintable(doc.failures().first().message.message));
    // Units the disk could no longer give are shown as replacement characters (their line
    // breaks kept), never others.
    const QString start = doc.editor->text();
    QVERIFY(start.size() < bytes.size());
    // The file is plain ASCII with LF line ends, so character i of the text stands for byte i of
    // the file and the two can be compared by index. Replacement characters take the place of what
    // was lost without shifting the rest.
    for (qsizetype i = 0; i < start.size(); ++i) {
        if (start[i] != QChar::ReplacementCharacter && start[i] != u'\n' &&
            start[i] != QLatin1Char(bytes[i]))
            QFAIL(qPrintable(QStringLiteral("unit %1 is not the file's").arg(i)));
    }

    // Without an edit Save would be disabled. With one, it has to refuse, because writing this
    // text would put a fragment in place of the user's file.
    FieldUser::type(doc.editor, QStringLiteral("x"));
    QVERIFY(doc.save());
    QCOMPARE(doc.failures().size(), 2);
    QVERIFY(doc.failures().last().message.message.startsWith(
        QStringLiteral("The document could not be saved to “large.txt”: ")));
    QVERIFY(doc.editor->hasChanged());
    // Asks for the size alone, which needs no reading of the lost contents. It is still the full
    // length, so the refused save did not cut the file short.
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
    QCOMPARE(qint64(info.st_size), qint64(bytes.size()));
}

// A log its writer keeps open takes no lease: it is opened all the same, and the user is told
// once what that means.
void FileLayerTest::fileTooLargeToHoldHeldOpenForWritingIsOpened() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    Document doc;
    const QString file = doc.path(QStringLiteral("huge.txt"));
    // Stays open until the test returns, and that is the condition being tested: another holder
    // with write access for as long as the document is open.
    QFile writer(file);
    // Sparse: its size says too large without taking the space.
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(writer.write("the start of a log\n"), qint64(19));
    // One byte more than may be held in memory, which is enough to have the file left on disk.
    QVERIFY(writer.resize(store::maxDocumentBytes() + 1));
    // Sends what QFile still buffers to the file, so the 19 bytes are there to be read when the
    // document opens it.
    QVERIFY(writer.flush());

    QVERIFY(doc.open(file));
    QCOMPARE(doc.window->windowTitle(), QStringLiteral("huge.txt"));
    QTRY_COMPARE(doc.failures().size(), 1);
    QCOMPARE(doc.failures().first().message.message,
             QStringLiteral("Nothing keeps \u201Chuge.txt\u201D as it was opened while it is open "
                            "here: another program has it open for writing. It is too large to "
                            "hold in memory, so it is read from the disk as it is needed. Another "
                            "program may still add to its end, which changes nothing here; "
                            "should one change what it held, you are told."));
    QVERIFY(doc.editor->textLength() >= 19);
    QVERIFY(!doc.editor->hasChanged());
    // Lets events run a little longer, so that a second copy of the message would have had time to
    // appear.
    QTest::qWait(50);
    QCOMPARE(doc.failures().size(), 1);
}

void FileLayerTest::fileThatCanNoLongerBeReadIsToldAndKept_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("Cancel: nothing is written") << false;
    QTest::newRow("Save: written with what was lost marked") << true;
}

// Another program writes to the file while no copy of it can be kept: the window says so at
// once, and what the user typed can still be saved once they have been told what is missing.
void FileLayerTest::fileThatCanNoLongerBeReadIsToldAndKept() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(bool, save);
    if (::geteuid() != 0)
        QSKIP("mounting a tmpfs needs root");
    Document doc;  // in the usual temporary folder, with room
    // No room for the copy, in the file's folder or the temporary one.
    const NoRoomForCopies noRoom;
    QVERIFY(noRoom.mounted());
    // Leaves even this file on disk, with the threshold at 1, so that it takes the path meant for
    // very large documents without needing their size.
    const ScopedOnDiskReading onDisk([](TextFile::OnDiskReading& reading) {
        reading.fromBytes = 1;
        reading.rangeBytes = 64 * 1024;
    });
    QByteArray bytes;
    for (int i = 0; bytes.size() < (3 << 20); ++i)
        bytes += "line " + QByteArray::number(i) + " of a file another program writes to\n";
    const QString file = writeFile(noRoom.folder() + QStringLiteral("/large.txt"), bytes);
    QVERIFY(doc.open(file));
    QTRY_VERIFY(doc.editor->isDocumentWhole());
    // Goes in at the end, after the reading has finished. This is the part that exists nowhere on
    // disk and has to survive whatever happens to the file.
    doc.type(QStringLiteral("typed "));
    QVERIFY(doc.failures().isEmpty());

    // A separate process, so the write really comes from another program. It is started without
    // waiting, and the QTRY checks keep events running so that the window can respond while the
    // writer is at work.
    QProcess writer;
    writer.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("printf more >> ") + file});
    QTRY_COMPARE(doc.failures().size(), 1);
    QTRY_COMPARE(writer.state(), QProcess::NotRunning);
    // The other program has to finish normally. Being opened here must neither block it for good
    // nor make its write fail.
    QCOMPARE(writer.exitCode(), 0);
    const QString why =
        QStringLiteral("another program changed it, and the disk had no room to keep it as it was");
    QCOMPARE(doc.failures().first().message.message,
             QStringLiteral("The document can no longer be read from \u201Clarge.txt\u201D as it "
                            "was opened: %1. The parts of it not read recently now show as "
                            "\u201C\uFFFD\u201D, and Find does not see what was there. What you "
                            "typed is kept: Save and Save As... can still save the document, "
                            "with \u201C\uFFFD\u201D for what was lost.")
                 .arg(why));
    // Parts read recently could still be shown from memory. Emptying the cache makes text() go
    // back to the file, so the lost parts really appear as replacement characters.
    store::clearDecodedCache();
    const QString shown = doc.editor->text();
    QVERIFY(shown.contains(QStringLiteral("typed ")));
    QVERIFY(shown.contains(QChar::ReplacementCharacter));
    QCOMPARE(doc.failures().size(), 1);  // told once

    // Starts the count again, so that failures() below holds just what Save As brings up. A
    // question counts there too, as long as it is not the discard question.
    doc.app.dialogs.asked.clear();
    doc.app.dialogs.messageAnswers = {save ? framework::MessageAnswer::Action
                                           : framework::MessageAnswer::Cancel};
    // In the Document's own folder, which was made before the room was taken away. Saving there
    // can succeed, so the outcome depends on the user's answer alone.
    const QString kept = doc.path(QStringLiteral("kept.txt"));
    QVERIFY(doc.saveAs(kept));
    const QList<ScriptedDialogs::Asked> messages = doc.failures();
    QCOMPARE(messages.size(), 1);
    const framework::MessageRequest& question = messages.first().message;
    QCOMPARE(question.message,
             QStringLiteral("Parts of the document could not be read from the disk: the file it "
                            "was opened from can no longer be read, so the document is not whole "
                            "(%1). Save it to \u201Ckept.txt\u201D anyway, with "
                            "\u201C\uFFFD\u201D in place of every character that could not be "
                            "read?")
                 .arg(why));
    QCOMPARE(question.actionCaption, QStringLiteral("Save"));
    QVERIFY(question.cancelIsDefault);
    QCOMPARE(QFileInfo::exists(kept), save);
    // After Save the document counts as saved even with its marks, since the user agreed to them.
    // After Cancel it is still changed and can be tried again.
    QCOMPARE(doc.editor->hasChanged(), !save);
    if (save)
        QCOMPARE(QString::fromUtf8(readFile(kept)), shown);
}

void FileLayerTest::fileLeftOnDiskIsLetGoOf_data() {
    QTest::addColumn<QString>("action");
    // What openFilesIn() should find at the end. Reverting leaves 1, because the same file is read
    // again and is again left on disk. The other rows let go of it altogether.
    QTest::addColumn<int>("filesLeft");  // of the folder it was in
    QTest::newRow("another file opened") << QStringLiteral("another file opened") << 0;
    QTest::newRow("reverted") << QStringLiteral("reverted") << 1;
    QTest::newRow("saved, another file opened")
        << QStringLiteral("saved, another file opened") << 0;
    QTest::newRow("the window closed") << QStringLiteral("the window closed") << 0;
}

// Once the document and its undo copy no longer hold a file left on disk, nothing of it stays
// open: not the file, its lease, its clone nor a copy. Reverted, only the file read again is.
void FileLayerTest::fileLeftOnDiskIsLetGoOf() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, action);
    QFETCH(int, filesLeft);
    const ScopedOnDiskReading onDisk([](TextFile::OnDiskReading& reading) {
        reading.fromBytes = 1;
        reading.rangeBytes = 64 * 1024;
    });
    Document doc;
    // The large file gets a folder to itself, so counting the open files there covers it and
    // whatever was made beside it. small.txt goes into the folder above and does not enter the
    // count.
    QVERIFY(QDir(doc.dir.path()).mkdir(QStringLiteral("large")));
    const QString folder = doc.path(QStringLiteral("large"));
    QByteArray bytes;
    for (int i = 0; bytes.size() < (4 << 20); ++i)
        bytes += "line " + QByteArray::number(i) + " of the file\n";
    const QString file = writeFile(folder + QStringLiteral("/large.txt"), bytes);
    QVERIFY(doc.open(file));
    QTRY_VERIFY(doc.editor->isDocumentWhole());
    // Shows that the file is held open at this point and that the helper can see it. Without this,
    // a count of 0 at the end would prove nothing.
    QVERIFY(!openFilesIn(folder).isEmpty());
    // The row that closes the window stays unedited, so that closing brings up no discard
    // question.
    if (action != u"the window closed") {
        // The undo copy holds the whole text as it was.
        doc.editor->setSelection(100, doc.editor->textLength() - 200);
        // The selection runs from 100 to 100 short of the end. The document keeps both ends of the
        // file while the undo copy needs its middle as well, so both have to let go before the
        // file can be closed.
        FieldUser::type(doc.editor, QStringLiteral("x"));
        QVERIFY(doc.editor->hasChanged());
    }

    if (action == u"reverted") {
        QVERIFY(doc.revert());
        QTRY_VERIFY(doc.editor->isDocumentWhole());
    } else if (action == u"the window closed") {
        QVERIFY(doc.app.choose(mi_file(Close)));
        // Checks that the application has dropped the window, so what is counted next is not
        // simply still in use by it.
        QVERIFY(doc.app.app().windows().empty());
    } else {
        if (action.startsWith(u"saved"))
            QVERIFY(doc.save());
        QVERIFY(doc.open(writeFile(doc.path(QStringLiteral("small.txt")), "small")));
    }
    // Waits for the count, because the files may be let go of a little after the action returns.
    QTRY_COMPARE(openFilesIn(folder).size(), filesLeft);
}

// Supplies a main() that sets up the application object and runs the slots. The .moc include after
// it is needed because the Q_OBJECT class is defined in this .cpp, and without it the program
// would not link.
QTEST_MAIN(FileLayerTest)
#include "tst_filelayer.moc"
