// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "store/Document.h"
#include "store/ExternalSource.h"
#include "store/MemoryLimit.h"
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"
#include "support/Mounts.h"
#include "support/OnDiskFiles.h"
#include "support/OnDiskReading.h"
#include "support/ScopedValue.h"

using codec::TextFormat;
using fileio::TextFile;
using Encoding = TextFormat::Encoding;
using store::LineEnd;

namespace {

// The folders synced while a FolderSyncs is alive, each with what the watched file held then.
struct SyncedFolder {
    QString folder;
    QByteArray fileHeld;
    bool operator==(const SyncedFolder& other) const {
        return folder == other.folder && fileHeld == other.fileHeld;
    }
};
QList<SyncedFolder>* g_syncedFolders = nullptr;
QString g_watchedFile;
int g_folderSyncError = 0;  // when set, a folder's sync fails with it
bool g_holdAtFileSync = false;

}  // namespace

// Stands in for the C library's fsync in this program, to see which folders a save syncs.
extern "C" int fsync(int fd) {
    using Sync = int (*)(int);
    static const Sync realSync = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    if (g_syncedFolders && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        const QString link = QStringLiteral("/proc/self/fd/%1").arg(fd);
        QFile file(g_watchedFile);
        g_syncedFolders->append({QFile::symLinkTarget(link), file.open(QIODevice::ReadOnly)
                                                                 ? file.readAll()
                                                                 : QByteArray("<missing>")});
    }
    if (g_folderSyncError != 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = g_folderSyncError;
        return -1;
    }
    // The last moment before the new file is put in place, held for as long as it takes to
    // be killed there.
    if (g_holdAtFileSync && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        for (;;)
            ::pause();
    }
    return realSync(fd);
}

namespace {

// The kernel's copies a save asked for, and how they are to fail when set: an errno to refuse
// with, or -1 for copies cut short.
std::atomic<int> g_kernelCopies{0};
int g_kernelCopyFault = 0;
// When set, called once just before the kernel copy of this number (from 1): another program
// fills the disk in the middle of a save.
int g_beforeCopy = 0;
std::function<void()> g_atCopy;

}  // namespace

// Stands in for the C library's copy_file_range, to see that a save copies and to make the
// kernel refuse.
extern "C" ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset,
                                   size_t length, unsigned int flags) {
    using Copy = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int);
    static const Copy realCopy = reinterpret_cast<Copy>(::dlsym(RTLD_NEXT, "copy_file_range"));
    if (++g_kernelCopies == g_beforeCopy && g_atCopy)
        g_atCopy();
    if (g_kernelCopyFault > 0) {
        errno = g_kernelCopyFault;
        return -1;
    }
    return realCopy(in, inOffset, out, outOffset, g_kernelCopyFault < 0 ? length / 2 : length,
                    flags);
}

namespace {

// Modes the new file had when a save handed it to its owner, by then holding the whole text.
QList<mode_t>* g_modesWhenGiven = nullptr;

}  // namespace

// Stands in for the C library's fchown, to see who may read the new file before it is in place.
extern "C" int fchown(int fd, uid_t owner, gid_t group) {
    using Chown = int (*)(int, uid_t, gid_t);
    static const Chown realChown = reinterpret_cast<Chown>(::dlsym(RTLD_NEXT, "fchown"));
    struct stat info {};
    if (g_modesWhenGiven && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        g_modesWhenGiven->append(info.st_mode & 07777);
    return realChown(fd, owner, group);
}

namespace {

class ModesWhenGiven {
public:
    ModesWhenGiven() { g_modesWhenGiven = &seen; }
    ~ModesWhenGiven() { g_modesWhenGiven = nullptr; }
    ModesWhenGiven(const ModesWhenGiven&) = delete;
    ModesWhenGiven& operator=(const ModesWhenGiven&) = delete;
    QList<mode_t> seen;
};

// Sets the process's umask for as long as it lives.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_old;
};

class FolderSyncs {
public:
    explicit FolderSyncs(const QString& watchedFile) {
        g_watchedFile = watchedFile;
        g_syncedFolders = &seen;
    }
    ~FolderSyncs() { g_syncedFolders = nullptr; }
    FolderSyncs(const FolderSyncs&) = delete;
    FolderSyncs& operator=(const FolderSyncs&) = delete;
    QList<SyncedFolder> seen;
};

// A read with its text as a string, to compare.
struct ReadResult {
    bool ok = false;
    QString text;
    TextFormat format;
    TextFile::DiskState disk;
    QString reason;
};

ReadResult readFile(const QString& path, qint64 maxBytes = store::maxDocumentBytes()) {
    const TextFile::TextReadResult stored = TextFile::readText(path, maxBytes);
    return {stored.ok, stored.text.toString(), stored.format, stored.disk, stored.reason};
}

TextFile::WriteResult writeFile(const QString& path, QStringView text, const TextFormat& format) {
    return TextFile::writeText(path, store::Text::fromString(text), format, store::LineEndRecord());
}

TextFile::WriteResult writeFile(const QString& path, QStringView text, const TextFormat& format,
                                const TextFile::DiskState& since, TextFile::IfChanged ifChanged) {
    return TextFile::writeText(path, store::Text::fromString(text), format, store::LineEndRecord(),
                               since, ifChanged);
}

}  // namespace

char* toString(const TextFormat& format) {
    return qstrdup(QByteArray::number(int(format.encoding))
                       .append(format.byteOrderMark ? " with BOM, line end " : ", line end ")
                       .append(QByteArray::number(int(format.lineEnd)))
                       .constData());
}

namespace {

TextFormat format(Encoding encoding, LineEnd lineEnd = LineEnd::LF) {
    TextFormat result;
    result.encoding = encoding;
    result.lineEnd = lineEnd;
    return result;
}

QString reason(const char* text) {
    return QString::fromLatin1(text);
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// The clock file systems stamp their times with, in nanoseconds.
qint64 coarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Sets a file's modification time `seconds` away from what it is.
bool shiftModified(const QString& path, int seconds) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec += seconds;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray linkText(const QString& path) {
    char buffer[4096];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return size < 0 ? QByteArray("<no link>") : QByteArray(buffer, size);
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Runs one of the acl package's tools; its output, or nothing when it failed.
std::optional<QByteArray> aclTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished() || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QByteArray accessList(const QString& path) {
    return aclTool(QStringLiteral("getfacl"), {QStringLiteral("--omit-header"), path})
        .value_or("<getfacl failed>");
}

// Every extended attribute of a file with its value, the access control list among them.
QMap<QByteArray, QByteArray> attributes(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    QByteArray names(65536, Qt::Uninitialized);
    const ssize_t size = ::listxattr(native.constData(), names.data(), size_t(names.size()));
    QMap<QByteArray, QByteArray> result;
    for (const QByteArray& name : names.left(qMax<ssize_t>(size, 0)).split('\0')) {
        QByteArray value(65536, Qt::Uninitialized);
        const ssize_t length =
            ::getxattr(native.constData(), name.constData(), value.data(), size_t(value.size()));
        if (!name.isEmpty())
            result.insert(name, length < 0 ? QByteArray("<unreadable>") : value.left(length));
    }
    return result;
}

struct Outcome {
    bool ran = false;  // false if the child process could not report
    bool ok = false;
    QString reason;
};

template <typename Result>
Outcome outcomeOf(const Result& result) {
    return {true, result.ok, result.reason};
}

constexpr uid_t kNobody = 65534;

// Runs `action` without privileges. Root ignores permission bits, so as root it runs in a child
// process that first becomes nobody, and reports back through a pipe.
template <typename Action>
Outcome unprivileged(Action action) {
    if (::geteuid() != 0)
        return action();
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        const Outcome outcome = action();
        const QByteArray message = QByteArray(outcome.ok ? "1" : "0") + outcome.reason.toUtf8();
        const bool sent = ::write(channel[1], message.constData(), size_t(message.size())) ==
                          ssize_t(message.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    QByteArray message;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(channel[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, count);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || message.isEmpty())
        return {};
    return {true, message.at(0) == '1', QString::fromUtf8(message.mid(1))};
}

const QByteArray kOldBytes = "old contents, which must survive\r\n";

}  // namespace

class TextFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readDecodes();
    void readFollowsSymlink();
    void readRefuses_data();
    void readRefuses();
    void readRefusesFifoWithoutBlocking();
    void readSizeLimit_data();
    void readSizeLimit();
    void readWithoutPermission_data();
    void readWithoutPermission();

    void writeCreatesMissingFile();
    void writeReplaces_data();
    void writeReplaces();
    void writeLeavesOldFileWholeForItsReaders();
    void writeAFileWithTheLongestName();
    void writeSyncsTheFolderAfterTheRename_data();
    void writeSyncsTheFolderAfterTheRename();
    void failedFolderSyncLeavesTheNewFileKnown();
    void writeKeepsPermissions_data();
    void writeKeepsPermissions();
    void writeKeepsOwnerAndGroup();
    void writeKeepsAccessListAndAttributes_data();
    void writeKeepsAccessListAndAttributes();
    void writeSetuidAndSetgid_data();
    void writeSetuidAndSetgid();
    void writeThroughSymlink_data();
    void writeThroughSymlink();
    void writeThroughALinkInALinkedFolder();
    void writeAfterAChangeOnDisk_data();
    void writeAfterAChangeOnDisk();
    void writeThroughTheLinkItWasReadThrough();
    void writeThroughARetargetedLink_data();
    void writeThroughARetargetedLink();
    void writeIntoAProtectedFolderOrFile_data();
    void writeIntoAProtectedFolderOrFile();
    void writeKilledLeavesNothingBehind();
    void writeRefuses_data();
    void writeRefuses();
    void writeDiskFull_data();
    void writeDiskFull();
    void writeWithoutPermission_data();
    void writeWithoutPermission();

    void reasonsInPlainWords_data();
    void reasonsInPlainWords();

    void onDiskRoundTrip_data();
    void onDiskRoundTrip();
    void onDiskReadErrorRefusesSave();
    void onDiskSaveWritesTheFilesBytes_data();
    void onDiskSaveWritesTheFilesBytes();
    void onDiskSaveOverItself_data();
    void onDiskSaveOverItself();
    void onDiskSaveOnAFullDisk_data();
    void onDiskSaveOnAFullDisk();
    void onDiskCopyThatCannotBeMade_data();
    void onDiskCopyThatCannotBeMade();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString path(const char* name) const { return path(QString::fromUtf8(name)); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TextFileTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The unprivileged child must be able to reach what the tests put inside.
    QVERIFY(setMode(m_dir->path(), 0755));
}

void TextFileTest::cleanup() {
    // Give back what tests took away, or the folder cannot be removed without root.
    for (const QString& name : entries(m_dir->path())) {
        if (QFileInfo(path(name)).isDir() && !QFileInfo(path(name)).isSymLink())
            setMode(path(name), 0755);
    }
    m_dir.reset();
}

void TextFileTest::readDecodes() {
    QVERIFY(writeBytes(path("notes.txt"), "\x93quoted\x94\r\nsecond line\r\n"));

    const ReadResult result = readFile(path("notes.txt"));
    QVERIFY(result.ok);
    QCOMPARE(result.text, QStringLiteral(u"“quoted”\nsecond line\n"));
    QCOMPARE(result.format, format(Encoding::Windows1252, LineEnd::CRLF));
    QVERIFY(result.reason.isEmpty());
}

void TextFileTest::readFollowsSymlink() {
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("real")));
    QVERIFY(writeBytes(path("real/notes.txt"), "through the link\n"));
    QVERIFY(QFile::link(QStringLiteral("real/notes.txt"), path("link.txt")));

    const ReadResult result = readFile(path("link.txt"));
    QVERIFY(result.ok);
    QCOMPARE(result.text, QStringLiteral(u"through the link\n"));
}

void TextFileTest::readRefuses_data() {
    QTest::addColumn<QString>("name");  // in the test folder, or an absolute path
    QTest::addColumn<QString>("reason");

    QTest::newRow("folder") << QStringLiteral("folder") << reason("it is a folder, not a document");
    QTest::newRow("link to a folder")
        << QStringLiteral("link-to-folder") << reason("it is a folder, not a document");
    // A device that never ends: reading it would fill memory up to the size limit.
    QTest::newRow("device /dev/zero")
        << QStringLiteral("/dev/zero") << reason("it is not a regular file");
    QTest::newRow("link to /dev/zero")
        << QStringLiteral("link-to-device") << reason("it is not a regular file");
    QTest::newRow("missing file") << QStringLiteral("missing.txt")
                                  << reason("the file does not exist");
    QTest::newRow("dangling link")
        << QStringLiteral("dangling") << reason("the file does not exist");
    QTest::newRow("missing folder")
        << QStringLiteral("nowhere/notes.txt") << reason("the file does not exist");
    QTest::newRow("file taken for a folder")
        << QStringLiteral("notes.txt/inner.txt") << reason("the folder does not exist");
    QTest::newRow("empty path") << QString() << reason("the file does not exist");
}

void TextFileTest::readRefuses() {
    QFETCH(QString, name);
    QFETCH(QString, reason);

    QDir folder(m_dir->path());
    QVERIFY(folder.mkdir(QStringLiteral("folder")));
    QVERIFY(writeBytes(path("notes.txt"), "text\n"));
    QVERIFY(QFile::link(path("folder"), path("link-to-folder")));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path("link-to-device")));
    QVERIFY(QFile::link(path("missing.txt"), path("dangling")));

    const QString target = name.isEmpty() || QDir::isAbsolutePath(name) ? name : path(name);
    const ReadResult result = readFile(target);
    QVERIFY(!result.ok);
    QCOMPARE(result.reason, reason);
    QVERIFY(result.text.isEmpty());
}

void TextFileTest::readRefusesFifoWithoutBlocking() {
    const QString fifo = path("fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    // Opening a FIFO for reading waits for a writer. Should read() do so, this thread shows up as
    // one, so that the test fails on the result instead of hanging.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const ReadResult result = readFile(fifo);
    done = true;
    writer.join();

    QVERIFY(!result.ok);
    QCOMPARE(result.reason, reason("it is not a regular file"));
}

void TextFileTest::readSizeLimit_data() {
    QTest::addColumn<QString>("file");  // empty: a file of `size` bytes in the test folder
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("ok");

    // A file that can be left on disk is no longer held to the limit, one held open for
    // writing elsewhere too, where it takes no lease (Qt's calls alone read every file whole).
#if defined(QOLM_QT_ONLY_FILE_IO)
    const bool leftOnDisk = false;
#else
    const bool leftOnDisk = true;
#endif
    QTest::newRow("one byte over the limit, held open for writing")
        << QString() << qint64(101) << qint64(100) << leftOnDisk;
    QTest::newRow("exactly the limit") << QString() << qint64(100) << qint64(100) << true;
    QTest::newRow("empty file, no room at all") << QString() << qint64(0) << qint64(0) << true;
    QTest::newRow("default limit")
        << QString() << qint64(3 << 20) << store::maxDocumentBytes() << true;
    // Files in /proc say they are empty: what counts is what they hold.
    QTest::newRow("file that says it is empty")
        << QStringLiteral("/proc/self/status") << qint64(0) << store::maxDocumentBytes() << true;
    QTest::newRow("file that says it is empty, but is over the limit")
        << QStringLiteral("/proc/self/status") << qint64(0) << qint64(16) << false;
}

void TextFileTest::readSizeLimit() {
    QFETCH(QString, file);
    QFETCH(qint64, size);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, ok);

    QFile writer;
    if (file.isEmpty()) {
        file = path("notes.txt");
        QVERIFY(writeBytes(file, QByteArray(size, 'x')));
        writer.setFileName(file);
        QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Append));
    }
    const ReadResult result = readFile(file, maxBytes);
    QCOMPARE(result.ok, ok);
    if (ok) {
        QVERIFY(result.reason.isEmpty());
        if (size > 0)
            QCOMPARE(result.text.size(), size);
        else if (file.startsWith(QStringLiteral("/proc/")))
            QVERIFY(result.text.contains(QStringLiteral("Name:")));
    } else {
        // The message names the size: the file's, or what was read of one that says less.
        const QString fits = size > 0 ? QStringLiteral("at %1 it does not fit in memory")
                                            .arg(QLocale().formattedDataSize(size, 1))
                                      : QString();
        QVERIFY2(result.reason.contains(QStringLiteral(" it does not fit in memory")) &&
                     result.reason.startsWith(fits),
                 qPrintable(result.reason));
        QVERIFY(result.text.isEmpty());
    }
}

void TextFileTest::readWithoutPermission_data() {
    QTest::addColumn<mode_t>("folderMode");
    QTest::addColumn<mode_t>("fileMode");

    QTest::newRow("unreadable file") << mode_t(0755) << mode_t(0000);
    QTest::newRow("folder that cannot be entered") << mode_t(0000) << mode_t(0644);
}

void TextFileTest::readWithoutPermission() {
    QFETCH(mode_t, folderMode);
    QFETCH(mode_t, fileMode);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    const QString file = path("folder/notes.txt");
    QVERIFY(writeBytes(file, "secret\n"));
    QVERIFY(setMode(file, fileMode));
    QVERIFY(setMode(path("folder"), folderMode));

    const Outcome outcome = unprivileged([&] { return outcomeOf(readFile(file)); });
    QVERIFY(outcome.ran);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, reason("you do not have permission to open it"));
}

void TextFileTest::writeCreatesMissingFile() {
    const TextFile::WriteResult result =
        writeFile(path("new.txt"), u"created\n", format(Encoding::Utf8, LineEnd::CRLF));
    QVERIFY(result.ok);
    QVERIFY(result.reason.isEmpty());
    QCOMPARE(readBytes(path("new.txt")), QByteArray("created\r\n"));
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("new.txt")});
    QCOMPARE(modeOf(path("new.txt")) & 07777, mode_t(0666 & ~currentUmask()));
}

void TextFileTest::writeReplaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextFormat>("requested");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<TextFormat>("used");

    const TextFormat crlf = format(Encoding::Utf8, LineEnd::CRLF);
    QTest::newRow("crlf document")
        << QStringLiteral(u"one\ntwo\n") << crlf << QByteArray("one\r\ntwo\r\n") << crlf;
    QTest::newRow("euro typed into latin-1")
        << QStringLiteral(u"5 €") << format(Encoding::Latin1) << QByteArray("5 \xE2\x82\xAC")
        << format(Encoding::Utf8);
    QTest::newRow("empty document")
        << QString() << format(Encoding::Utf8) << QByteArray() << format(Encoding::Utf8);
}

void TextFileTest::writeReplaces() {
    QFETCH(QString, text);
    QFETCH(TextFormat, requested);
    QFETCH(QByteArray, written);
    QFETCH(TextFormat, used);

    QVERIFY(writeBytes(path("notes.txt"), kOldBytes));
    const TextFile::WriteResult result = writeFile(path("notes.txt"), text, requested);
    QVERIFY(result.ok);
    QCOMPARE(result.used, used);
    QCOMPARE(readBytes(path("notes.txt")), written);
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("notes.txt")});
}

void TextFileTest::writeLeavesOldFileWholeForItsReaders() {
    // A new file takes the old one's place: whoever still has the old one open, or links to it,
    // keeps it whole, which writing over it in place would not.
    QVERIFY(writeBytes(path("notes.txt"), kOldBytes));
    QVERIFY(::link(QFile::encodeName(path("notes.txt")).constData(),
                   QFile::encodeName(path("hard-link.txt")).constData()) == 0);
    QFile reader(path("notes.txt"));
    QVERIFY(reader.open(QIODevice::ReadOnly));

    QVERIFY(writeFile(path("notes.txt"), u"new", format(Encoding::Utf8)).ok);
    QCOMPARE(readBytes(path("notes.txt")), QByteArray("new"));
    QCOMPARE(reader.readAll(), kOldBytes);
    QCOMPARE(readBytes(path("hard-link.txt")), kOldBytes);
}

void TextFileTest::writeAFileWithTheLongestName() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("QSaveFile names its new file after the old one, longer than the longest name");
#endif
    // The new file is written under a name of its own before the rename: a name as long as
    // the file system allows leaves no room to add to it.
    const QString name = QString(255 - 4, u'n') + QStringLiteral(".txt");
    QVERIFY(writeBytes(path(name), kOldBytes));

    const TextFile::WriteResult result = writeFile(path(name), u"new", format(Encoding::Utf8));
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(readBytes(path(name)), QByteArray("new"));
    QCOMPARE(entries(m_dir->path()), QStringList{name});
}

void TextFileTest::writeSyncsTheFolderAfterTheRename_data() {
    QTest::addColumn<QString>("name");    // what is saved
    QTest::addColumn<QString>("target");  // the file that takes the new text

    QTest::newRow("a file") << QStringLiteral("notes.txt") << QStringLiteral("notes.txt");
    QTest::newRow("a new file") << QStringLiteral("new.txt") << QStringLiteral("new.txt");
    QTest::newRow("through a link into another folder")
        << QStringLiteral("link") << QStringLiteral("other/notes.txt");
}

void TextFileTest::writeSyncsTheFolderAfterTheRename() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls cannot sync a folder");
#endif
    QFETCH(QString, name);
    QFETCH(QString, target);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("other")));
    QVERIFY(writeBytes(path("notes.txt"), kOldBytes));
    QVERIFY(writeBytes(path("other/notes.txt"), kOldBytes));
    QVERIFY(QFile::link(QStringLiteral("other/notes.txt"), path("link")));

    FolderSyncs syncs(path(target));
    QVERIFY(writeFile(path(name), u"new", format(Encoding::Utf8)).ok);

    // Once, and with the new text already under the file's name.
    const QString folder = QFileInfo(QFileInfo(path(target)).absolutePath()).canonicalFilePath();
    QCOMPARE(syncs.seen, (QList<SyncedFolder>{{folder, QByteArray("new")}}));
}

void TextFileTest::failedFolderSyncLeavesTheNewFileKnown() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls cannot sync a folder");
#endif
    QVERIFY(writeBytes(path("notes.txt"), kOldBytes));
    const TextFile::DiskState since = readFile(path("notes.txt")).disk;
    const TextFile::WriteResult result = [&] {
        const ScopedValue failing(g_folderSyncError, EIO);
        return writeFile(path("notes.txt"), u"new", format(Encoding::Utf8), since,
                         TextFile::IfChanged::Refuse);
    }();
    QVERIFY(!result.ok);
    QVERIFY(result.replaced);
    QVERIFY(!result.reason.isEmpty());
    QCOMPARE(readBytes(path("notes.txt")), QByteArray("new"));
    // The state it gives is the new file's: writing over it again is no change on disk.
    const TextFile::WriteResult next =
        writeFile(path("notes.txt"), u"newer", format(Encoding::Utf8), result.disk,
                  TextFile::IfChanged::Refuse);
    QVERIFY(!next.changedOnDisk);
    QVERIFY(next.ok);
}

void TextFileTest::writeKeepsPermissions_data() {
    QTest::addColumn<mode_t>("mode");

    QTest::newRow("0640") << mode_t(0640);
    QTest::newRow("0600") << mode_t(0600);
    QTest::newRow("0604") << mode_t(0604);
    QTest::newRow("0755") << mode_t(0755);
    QTest::newRow("0666") << mode_t(0666);
}

void TextFileTest::writeKeepsPermissions() {
    QFETCH(mode_t, mode);

    QVERIFY(writeBytes(path("notes.txt"), kOldBytes));
    QVERIFY(setMode(path("notes.txt"), mode));
    const Umask usual(022);
    ModesWhenGiven given;
    QVERIFY(writeFile(path("notes.txt"), u"new", format(Encoding::Utf8)).ok);
    QCOMPARE(readBytes(path("notes.txt")), QByteArray("new"));
    QCOMPARE(modeOf(path("notes.txt")) & 07777, mode);
#if !defined(QOLM_QT_ONLY_FILE_IO)
    // Beside the old file under its own name, the new one holds the text before it takes the
    // old one's mode: it must let no one read it who could not read the old.
    QCOMPARE(given.seen.size(), 1);
    QCOMPARE(given.seen.first() & ~mode & 0777, mode_t(0));
#endif
}

void TextFileTest::writeKeepsOwnerAndGroup() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone cannot give a file back to its owner: POSIX only");
#endif
    if (::geteuid() != 0)
        QSKIP("giving a file to another user takes root");
    QVERIFY(writeBytes(path("notes.txt"), kOldBytes));
    QCOMPARE(::chown(QFile::encodeName(path("notes.txt")).constData(), kNobody, kNobody), 0);
    QVERIFY(setMode(path("notes.txt"), 0640));

    QVERIFY(writeFile(path("notes.txt"), u"new", format(Encoding::Utf8)).ok);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path("notes.txt")).constData(), &info), 0);
    QCOMPARE(info.st_uid, kNobody);
    QCOMPARE(info.st_gid, gid_t(kNobody));
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

void TextFileTest::writeKeepsAccessListAndAttributes_data() {
    QTest::addColumn<QString>("fileEntry");      // for setfacl -m; empty: none
    QTest::addColumn<QByteArray>("attribute");   // a value for user.origin; empty: none
    QTest::addColumn<QString>("folderDefault");  // for setfacl -d -m on the folder; empty: none

    // The group's bits (r--) differ from the mask (rw-) the mode shows for them.
    QTest::newRow("entry for another user")
        << QStringLiteral("user:nobody:rw") << QByteArray() << QString();
    QTest::newRow("entry for another group, and a user attribute")
        << QStringLiteral("group:nogroup:r") << QByteArray("scanner 2") << QString();
    // The new file would take the folder's default list, which the old file never had.
    QTest::newRow("no list of its own in a folder with a default")
        << QString() << QByteArray() << QStringLiteral("user:nobody:rwx");
}

void TextFileTest::writeKeepsAccessListAndAttributes() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls cannot copy extended attributes");
#endif
    QFETCH(QString, fileEntry);
    QFETCH(QByteArray, attribute);
    QFETCH(QString, folderDefault);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("shared")));
    const QString file = path("shared/notes.txt");
    QVERIFY(writeBytes(file, kOldBytes));
    QVERIFY(setMode(file, 0640));
    if (!fileEntry.isEmpty() &&
        !aclTool(QStringLiteral("setfacl"), {QStringLiteral("-m"), fileEntry, file}))
        QSKIP(
            "no access control lists here (setfacl from the acl package, and a file system "
            "that keeps them)");
    if (!attribute.isEmpty() && ::setxattr(QFile::encodeName(file).constData(), "user.origin",
                                           attribute.constData(), size_t(attribute.size()), 0) != 0)
        QSKIP("no user attributes on this file system");
    if (!folderDefault.isEmpty() &&
        !aclTool(QStringLiteral("setfacl"),
                 {QStringLiteral("-d"), QStringLiteral("-m"), folderDefault, path("shared")}))
        QSKIP("no access control lists here");
    const QByteArray listBefore = accessList(file);
    const QMap<QByteArray, QByteArray> attributesBefore = attributes(file);
    const mode_t modeBefore = modeOf(file);

    QVERIFY(writeFile(file, u"new", format(Encoding::Utf8)).ok);

    QCOMPARE(readBytes(file), QByteArray("new"));
    QCOMPARE(accessList(file), listBefore);
    QCOMPARE(attributes(file), attributesBefore);
    QCOMPARE(modeOf(file), modeBefore);
}

void TextFileTest::writeSetuidAndSetgid_data() {
    QTest::addColumn<uid_t>("owner");  // the one who saves is nobody, in group nogroup
    QTest::addColumn<gid_t>("group");
    QTest::addColumn<mode_t>("mode");
    QTest::addColumn<mode_t>("expected");

    QTest::newRow("setuid, saved by its owner")
        << uid_t(kNobody) << gid_t(kNobody) << mode_t(04755) << mode_t(04755);
    QTest::newRow("setgid, saved by its owner in its group")
        << uid_t(kNobody) << gid_t(kNobody) << mode_t(02755) << mode_t(02755);
    // The new file cannot be given to a group its owner is not in; the bit would be for another.
    QTest::newRow("setgid, saved by its owner outside its group")
        << uid_t(kNobody) << gid_t(0) << mode_t(02755) << mode_t(0755);
    // The new file is the saver's: setuid, it would run as the saver.
    QTest::newRow("setuid, saved by a member of its group")
        << uid_t(0) << gid_t(kNobody) << mode_t(04775) << mode_t(0775);
}

void TextFileTest::writeSetuidAndSetgid() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls know no setuid or setgid bits");
#endif
    if (::geteuid() != 0)
        QSKIP("giving a file to an unprivileged owner takes root");
    QFETCH(uid_t, owner);
    QFETCH(gid_t, group);
    QFETCH(mode_t, mode);
    QFETCH(mode_t, expected);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("own")));
    QCOMPARE(::chown(QFile::encodeName(path("own")).constData(), kNobody, kNobody), 0);
    const QString file = path("own/tool");
    QVERIFY(writeBytes(file, kOldBytes));
    QCOMPARE(::chown(QFile::encodeName(file).constData(), owner, group), 0);
    QVERIFY(setMode(file, mode));

    const Outcome outcome =
        unprivileged([&] { return outcomeOf(writeFile(file, u"new", format(Encoding::Utf8))); });
    QVERIFY(outcome.ran);
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QCOMPARE(readBytes(file), QByteArray("new"));
    QCOMPARE(modeOf(file) & 07777, expected);
}

void TextFileTest::writeThroughSymlink_data() {
    QTest::addColumn<QString>("linkTarget");  // as stored in the link
    QTest::addColumn<QString>("target");      // the file written, in the test folder
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("relative link")
        << QStringLiteral("notes.txt") << QStringLiteral("notes.txt") << true;
    QTest::newRow("relative link into another folder")
        << QStringLiteral("other/notes.txt") << QStringLiteral("other/notes.txt") << true;
    QTest::newRow("absolute link into another folder")
        << QStringLiteral("%1/other/notes.txt") << QStringLiteral("other/notes.txt") << true;
    QTest::newRow("chain of links")
        << QStringLiteral("second-link") << QStringLiteral("other/notes.txt") << true;
    QTest::newRow("dangling link creates its target")
        << QStringLiteral("other/new.txt") << QStringLiteral("other/new.txt") << false;
}

void TextFileTest::writeThroughSymlink() {
    QFETCH(QString, linkTarget);
    QFETCH(QString, target);
    QFETCH(bool, targetExists);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("other")));
    QVERIFY(writeBytes(path("notes.txt"), kOldBytes));
    QVERIFY(writeBytes(path("other/notes.txt"), kOldBytes));
    QVERIFY(QFile::link(QStringLiteral("other/notes.txt"), path("second-link")));
    if (linkTarget.contains(QStringLiteral("%1")))
        linkTarget = linkTarget.arg(m_dir->path());
    QVERIFY(QFile::link(linkTarget, path("link")));
    const QByteArray linkBefore = linkText(path("link"));
    const QStringList before = entries(m_dir->path());
    const QStringList otherBefore = entries(path("other"));

    QVERIFY(writeFile(path("link"), u"through the link", format(Encoding::Utf8)).ok);

    QVERIFY(S_ISLNK(modeOf(path("link"))));
    QCOMPARE(linkText(path("link")), linkBefore);
    QCOMPARE(readBytes(path(target)), QByteArray("through the link"));
    // Nothing else changed, and no temporary file is left in either folder.
    QCOMPARE(entries(m_dir->path()), before);
    QStringList otherAfter = otherBefore;
    if (!targetExists)
        otherAfter = QStringList{QStringLiteral("new.txt"), QStringLiteral("notes.txt")};
    QCOMPARE(entries(path("other")), otherAfter);
    if (target != QStringLiteral("notes.txt"))
        QCOMPARE(readBytes(path("notes.txt")), kOldBytes);
    if (target != QStringLiteral("other/notes.txt"))
        QCOMPARE(readBytes(path("other/notes.txt")), kOldBytes);
}

void TextFileTest::writeThroughALinkInALinkedFolder() {
    // "via" leads into other/inner, where the link says "../notes.txt": the system reads that
    // from other/inner, so the file is other/notes.txt, not the notes.txt beside "via".
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("other/inner")));
    QVERIFY(writeBytes(path("other/notes.txt"), kOldBytes));
    QVERIFY(writeBytes(path("notes.txt"), "someone else's file\n"));
    QVERIFY(QFile::link(QStringLiteral("other/inner"), path("via")));
    QVERIFY(QFile::link(QStringLiteral("../notes.txt"), path("other/inner/link")));
    const ReadResult read = readFile(path("via/link"));
    QCOMPARE(read.text, QStringLiteral("old contents, which must survive\n"));

    const TextFile::WriteResult result =
        writeFile(path("via/link"), u"new", read.format, read.disk, TextFile::IfChanged::Refuse);
    QVERIFY2(result.ok, qPrintable(result.reason));

    QCOMPARE(readBytes(path("other/notes.txt")), QByteArray("new"));
    QCOMPARE(readBytes(path("notes.txt")), QByteArray("someone else's file\n"));
    QVERIFY(S_ISLNK(modeOf(path("other/inner/link"))));
    QCOMPARE(entries(path("other")),
             (QStringList{QStringLiteral("inner"), QStringLiteral("notes.txt")}));
}

namespace {
enum class Change {
    None,
    Size,           // rewritten in place, longer
    Time,           // rewritten in place, as long
    Inode,          // replaced by another file of the same size and time
    TimesKept,      // rewritten in place, as long, its times put back as cp -p and touch -r do
    LinkSwappedIn,  // the file replaced by a link to another one
    Removed,
    OwnSave,  // only our own save since it was read
};
}  // namespace

void TextFileTest::writeAfterAChangeOnDisk_data() {
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("refused");

    QTest::newRow("unchanged") << int(Change::None) << false << false;
    QTest::newRow("changed since our own save") << int(Change::OwnSave) << false << false;
    QTest::newRow("removed: nothing to lose") << int(Change::Removed) << false << false;
    QTest::newRow("another size") << int(Change::Size) << false << true;
    QTest::newRow("as long, another time") << int(Change::Time) << false << true;
    QTest::newRow("as long and as old, another file") << int(Change::Inode) << false << true;
    QTest::newRow("as long, its times put back") << int(Change::TimesKept) << false << true;
    QTest::newRow("a link swapped in") << int(Change::LinkSwappedIn) << false << true;
    QTest::newRow("another size, overwritten") << int(Change::Size) << true << false;
    QTest::newRow("a link swapped in, replaced and not followed")
        << int(Change::LinkSwappedIn) << true << false;
}

void TextFileTest::writeAfterAChangeOnDisk() {
    QFETCH(int, change);
    QFETCH(bool, overwrite);
    QFETCH(bool, refused);
#if defined(QOLM_QT_ONLY_FILE_IO)
    if (Change(change) == Change::Inode)
        QSKIP("Qt's calls show no inode");
#endif

    const QString file = path("notes.txt");
    const QString elsewhere = path("elsewhere.txt");
    const QByteArray theirs = "written by another program\n";
    QVERIFY(writeBytes(file, kOldBytes));
    QVERIFY(writeBytes(elsewhere, "someone else's file\n"));
    TextFile::DiskState since = readFile(file).disk;
    QVERIFY(since.known);

    switch (Change(change)) {
        case Change::None:
            break;
        case Change::Size:
            QVERIFY(writeBytes(file, theirs));
            break;
        case Change::Time: {
            QByteArray same = kOldBytes;
            same[0] = 'O';
            QVERIFY(writeBytes(file, same));
            QVERIFY(shiftModified(file, 10));
            break;
        }
        case Change::Inode: {
            QByteArray same = kOldBytes;
            same[0] = 'O';
            QVERIFY(writeBytes(path("replacement"), same));
            struct stat old {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &old), 0);
            const timespec times[2] = {old.st_atim, old.st_mtim};
            QCOMPARE(
                ::utimensat(AT_FDCWD, QFile::encodeName(path("replacement")).constData(), times, 0),
                0);
            QCOMPARE(::rename(QFile::encodeName(path("replacement")).constData(),
                              QFile::encodeName(file).constData()),
                     0);
            break;
        }
        case Change::TimesKept: {
            struct stat old {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &old), 0);
            // Within one tick of the file system's clock no change time could tell.
            QTRY_VERIFY(coarseNow() > since.statusChanged + 2000000);
            QByteArray same = kOldBytes;
            same[0] = 'O';
            QVERIFY(writeBytes(file, same));
            const timespec times[2] = {old.st_atim, old.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
            break;
        }
        case Change::LinkSwappedIn:
            QVERIFY(QFile::remove(file));
            QVERIFY(QFile::link(elsewhere, file));
            break;
        case Change::Removed:
            QVERIFY(QFile::remove(file));
            break;
        case Change::OwnSave: {
            const TextFile::WriteResult saved =
                writeFile(file, u"our first save", format(Encoding::Utf8), since,
                          TextFile::IfChanged::Refuse);
            QVERIFY(saved.ok);
            since = saved.disk;
            break;
        }
    }
    const QByteArray onDisk = readBytes(file);
    const TextFile::IfChanged ifChanged =
        overwrite ? TextFile::IfChanged::Overwrite : TextFile::IfChanged::Refuse;

    const TextFile::WriteResult result =
        writeFile(file, u"ours", format(Encoding::Utf8), since, ifChanged);

    QCOMPARE(result.changedOnDisk, refused);
    QCOMPARE(result.ok, !refused);
    QCOMPARE(readBytes(file), refused ? onDisk : QByteArray("ours"));
    if (refused)
        QCOMPARE(result.reason, reason("it has changed on disk since it was opened"));
    else
        QVERIFY(result.disk.known);
    // The link's target is never written, and the link is gone once saved over.
    QCOMPARE(readBytes(elsewhere), QByteArray("someone else's file\n"));
    QCOMPARE(S_ISLNK(modeOf(file)), Change(change) == Change::LinkSwappedIn && refused);
    QStringList expected{QStringLiteral("elsewhere.txt"), QStringLiteral("notes.txt")};
    QCOMPARE(entries(m_dir->path()), expected);
}

void TextFileTest::writeThroughTheLinkItWasReadThrough() {
    QVERIFY(writeBytes(path("real.txt"), kOldBytes));
    QVERIFY(QFile::link(QStringLiteral("real.txt"), path("link.txt")));
    const TextFile::DiskState since = readFile(path("link.txt")).disk;
    QVERIFY(since.throughLink);

    const TextFile::WriteResult first = writeFile(
        path("link.txt"), u"first", format(Encoding::Utf8), since, TextFile::IfChanged::Refuse);
    QVERIFY2(first.ok, qPrintable(first.reason));
    const TextFile::WriteResult second =
        writeFile(path("link.txt"), u"second", format(Encoding::Utf8), first.disk,
                  TextFile::IfChanged::Refuse);
    QVERIFY2(second.ok, qPrintable(second.reason));

    QVERIFY(S_ISLNK(modeOf(path("link.txt"))));
    QCOMPARE(readBytes(path("real.txt")), QByteArray("second"));
}

void TextFileTest::writeThroughARetargetedLink_data() {
    QTest::addColumn<QString>("leadsTo");  // what the link is pointed at after the read
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("another file") << QStringLiteral("other.txt") << false;
    QTest::newRow("a file not there yet") << QStringLiteral("new.txt") << false;
    QTest::newRow("another file, saved anyway") << QStringLiteral("other.txt") << true;
}

void TextFileTest::writeThroughARetargetedLink() {
    QFETCH(QString, leadsTo);
    QFETCH(bool, overwrite);
    QVERIFY(writeBytes(path("real.txt"), kOldBytes));
    QVERIFY(writeBytes(path("other.txt"), "someone else's file\n"));
    QVERIFY(QFile::link(QStringLiteral("real.txt"), path("link.txt")));
    const TextFile::DiskState since = readFile(path("link.txt")).disk;
    QVERIFY(QFile::remove(path("link.txt")));
    QVERIFY(QFile::link(leadsTo, path("link.txt")));
    const QByteArray before = readBytes(path(leadsTo));

    const TextFile::WriteResult result =
        writeFile(path("link.txt"), u"ours", format(Encoding::Utf8), since,
                  overwrite ? TextFile::IfChanged::Overwrite : TextFile::IfChanged::Refuse);

    QCOMPARE(result.changedOnDisk, !overwrite);
    QCOMPARE(readBytes(path("real.txt")), kOldBytes);
    QVERIFY(S_ISLNK(modeOf(path("link.txt"))));
    if (overwrite) {
        QVERIFY2(result.ok, qPrintable(result.reason));
        QCOMPARE(readBytes(path(leadsTo)), QByteArray("ours"));
        return;
    }
    // The question can name the file the text would land in.
    QCOMPARE(QFileInfo(result.leadsElsewhere).fileName(), leadsTo);
    QCOMPARE(QFileInfo(result.leadsElsewhere).absolutePath(),
             QFileInfo(m_dir->path()).canonicalFilePath());
    QCOMPARE(readBytes(path(leadsTo)), before);
}

// Append-only and immutable, as chattr sets them. Only root may set them; tmpfs before Linux
// 6.0 and some other file systems have neither.
class Attributes {
public:
    Attributes(const QString& path, const QString& flag) : m_path(path), m_flag(flag) {
        m_set = QProcess::execute(QStringLiteral("chattr"), {QLatin1Char('+') + flag, path}) == 0;
    }
    ~Attributes() {
        if (m_set)
            QProcess::execute(QStringLiteral("chattr"), {QLatin1Char('-') + m_flag, m_path});
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    bool isSet() const { return m_set; }

private:
    QString m_path;
    QString m_flag;
    bool m_set = false;
};

void TextFileTest::writeIntoAProtectedFolderOrFile_data() {
    QTest::addColumn<QString>("protect");  // the folder or the file
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("name");    // the file saved
    QTest::addColumn<QString>("reason");  // empty: saved
    QTest::newRow("a file in an append-only folder")
        << QStringLiteral("folder") << QStringLiteral("a") << QStringLiteral("folder/notes.txt")
        << reason("the folder only lets files be added to it");
    QTest::newRow("a new file in an append-only folder")
        << QStringLiteral("folder") << QStringLiteral("a") << QStringLiteral("folder/new.txt")
        << QString();
    QTest::newRow("an append-only file")
        << QStringLiteral("folder/notes.txt") << QStringLiteral("a")
        << QStringLiteral("folder/notes.txt")
        << reason("the file may only be added to, not replaced");
    QTest::newRow("an immutable file")
        << QStringLiteral("folder/notes.txt") << QStringLiteral("i")
        << QStringLiteral("folder/notes.txt") << reason("the file is read-only");
}

void TextFileTest::writeIntoAProtectedFolderOrFile() {
    QFETCH(QString, protect);
    QFETCH(QString, flag);
    QFETCH(QString, name);
    QFETCH(QString, reason);
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls show no file attributes");
#endif
    if (::geteuid() != 0)
        QSKIP("only root may make a file append-only or immutable");
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    QVERIFY(writeBytes(path("folder/notes.txt"), kOldBytes));
    const QStringList before = entries(path("folder"));
    const Attributes protection(path(protect), flag);
    if (!protection.isSet())
        QSKIP("this file system has no append-only or immutable files");

    const TextFile::WriteResult result = writeFile(path(name), u"new", format(Encoding::Utf8));

    QCOMPARE(result.reason, reason);
    QCOMPARE(result.ok, reason.isEmpty());
    QCOMPARE(readBytes(path("folder/notes.txt")), kOldBytes);
    QStringList expected = before;
    if (result.ok) {
        expected.append(QFileInfo(name).fileName());
        expected.sort();
        QCOMPARE(readBytes(path(name)), QByteArray("new"));
    }
    QCOMPARE(entries(path("folder")), expected);
}

// A save killed at any moment before its new file is whole and synced leaves the old file as
// it was and nothing beside it. The kills land at random while the text is written, or while
// the new file is being synced, where each save is held until it is killed.
void TextFileTest::writeKilledLeavesNothingBehind() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's own save names its new file from the start");
#endif
    const QString file = path("notes.txt");
    QVERIFY(writeBytes(file, kOldBytes));
    QRandomGenerator random(20261221);
    for (int kill = 0; kill < 20; ++kill) {
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const int delay = int(random.bounded(20000));  // microseconds
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(ready[0]);
            g_holdAtFileSync = true;
            const store::Text text =
                store::Text::fromString(QString(4 << 20, u'x') + QStringLiteral("\n"));
            [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
            for (;;)
                TextFile::writeText(file, text, format(Encoding::Utf8), store::LineEndRecord());
        }
        ::close(ready[1]);
        char byte = 0;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(started);
        QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("notes.txt")});
        QCOMPARE(readBytes(file), kOldBytes);
    }
}

void TextFileTest::writeRefuses_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");  // empty: the system's own words, whatever they are

    QTest::newRow("folder") << QStringLiteral("folder") << reason("it is a folder, not a document");
    QTest::newRow("link to a folder")
        << QStringLiteral("link-to-folder") << reason("it is a folder, not a document");
    // Replaced by a plain file, a FIFO would stop working for whoever uses it.
    QTest::newRow("fifo") << QStringLiteral("fifo") << reason("it is not a regular file");
    QTest::newRow("missing folder")
        << QStringLiteral("nowhere/notes.txt") << reason("the folder does not exist");
    QTest::newRow("link into a missing folder")
        << QStringLiteral("link-to-nowhere") << reason("the folder does not exist");
    QTest::newRow("link loop") << QStringLiteral("loop-a") << QString();
    QTest::newRow("empty path") << QString() << QString();
}

void TextFileTest::writeRefuses() {
    QFETCH(QString, name);
    QFETCH(QString, reason);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    QVERIFY(writeBytes(path("folder/inside.txt"), kOldBytes));
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0644), 0);
    QVERIFY(QFile::link(path("folder"), path("link-to-folder")));
    QVERIFY(QFile::link(path("nowhere/notes.txt"), path("link-to-nowhere")));
    QVERIFY(QFile::link(path("loop-b"), path("loop-a")));
    QVERIFY(QFile::link(path("loop-a"), path("loop-b")));
    const QStringList before = entries(m_dir->path());

    const TextFile::WriteResult result =
        writeFile(name.isEmpty() ? name : path(name), u"text", format(Encoding::Utf8));
    QVERIFY(!result.ok);
    if (reason.isEmpty())
        QVERIFY(!result.reason.isEmpty());
    else
        QCOMPARE(result.reason, reason);

    QCOMPARE(entries(m_dir->path()), before);
    QVERIFY(S_ISFIFO(modeOf(path("fifo"))));
    QVERIFY(S_ISDIR(modeOf(path("folder"))));
    QCOMPARE(entries(path("folder")), QStringList{QStringLiteral("inside.txt")});
    QVERIFY(S_ISLNK(modeOf(path("loop-a"))));
}

void TextFileTest::writeDiskFull_data() {
    QTest::addColumn<bool>("exists");

    QTest::newRow("replacing a file") << true;
    QTest::newRow("creating a file") << false;
}

void TextFileTest::writeDiskFull() {
    QFETCH(bool, exists);

    const QString file = path("notes.txt");
    if (exists)
        QVERIFY(writeBytes(file, kOldBytes));
    const QString text(256 * 1024, u'x');
    TextFile::WriteResult result;
    {
        FileSizeLimit limit(4096);
        QVERIFY(limit.isSet());
        result = writeFile(file, text, format(Encoding::Utf8));
    }
    QVERIFY(!result.ok);
    QCOMPARE(result.reason, reason("the disk is full"));
    if (exists) {
        QCOMPARE(readBytes(file), kOldBytes);
        QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("notes.txt")});
    } else {
        QCOMPARE(entries(m_dir->path()), QStringList());
    }
    // The limit is gone again, and with it the failure.
    QVERIFY(writeFile(file, text, format(Encoding::Utf8)).ok);
}

void TextFileTest::writeWithoutPermission_data() {
    QTest::addColumn<mode_t>("folderMode");
    QTest::addColumn<mode_t>("fileMode");  // 0: no file yet
    QTest::addColumn<QString>("reason");

    QTest::newRow("read-only folder, existing file")
        << mode_t(0555) << mode_t(0666) << reason("you do not have permission to save there");
    QTest::newRow("read-only folder, new file")
        << mode_t(0555) << mode_t(0) << reason("you do not have permission to save there");
    QTest::newRow("read-only file")
        << mode_t(0777) << mode_t(0444) << reason("the file is read-only");
}

void TextFileTest::writeWithoutPermission() {
    QFETCH(mode_t, folderMode);
    QFETCH(mode_t, fileMode);
    QFETCH(QString, reason);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    const QString file = path("folder/notes.txt");
    if (fileMode != 0) {
        QVERIFY(writeBytes(file, kOldBytes));
        QVERIFY(setMode(file, fileMode));
    }
    QVERIFY(setMode(path("folder"), folderMode));
    const QStringList before = entries(path("folder"));

    const Outcome outcome = unprivileged(
        [&] { return outcomeOf(writeFile(file, u"new text", format(Encoding::Utf8))); });
    QVERIFY(outcome.ran);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(entries(path("folder")), before);
    if (fileMode != 0) {
        QCOMPARE(readBytes(file), kOldBytes);
        QCOMPARE(modeOf(file) & 07777, fileMode);
    }
}

void TextFileTest::reasonsInPlainWords_data() {
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("name");  // in the test folder, or an absolute path
    QTest::addColumn<QString>("reason");

    const QString tooLong = QString(300, u'n') + QStringLiteral(".txt");
    const QString loop = reason("it leads through too many symbolic links");
    QTest::newRow("read a link loop") << false << QStringLiteral("loop-a") << loop;
    QTest::newRow("write a link loop") << true << QStringLiteral("loop-a") << loop;
    QTest::newRow("read a name too long") << false << tooLong << reason("its name is too long");
    QTest::newRow("write a name too long") << true << tooLong << reason("its name is too long");
    // Opens as a file, then every read fails with an input/output error.
    QTest::newRow("read a file that cannot be read")
        << false << QStringLiteral("/proc/self/mem") << reason("it could not be read");
}

void TextFileTest::reasonsInPlainWords() {
    QFETCH(bool, write);
    QFETCH(QString, name);
    QFETCH(QString, reason);
#if defined(QOLM_QT_ONLY_FILE_IO)
    if (!name.startsWith(u'/'))
        QSKIP("Qt's calls see no more than a missing file here");
#endif

    QVERIFY(QFile::link(path("loop-b"), path("loop-a")));
    QVERIFY(QFile::link(path("loop-a"), path("loop-b")));
    const QString file = QDir::isAbsolutePath(name) ? name : path(name);

    if (write) {
        const TextFile::WriteResult result = writeFile(file, u"text", format(Encoding::Utf8));
        QVERIFY(!result.ok);
        QCOMPARE(result.reason, reason);
    } else {
        const ReadResult result = readFile(file);
        QVERIFY(!result.ok);
        QCOMPARE(result.reason, reason);
    }
}

namespace {

// The same edits, middle and both ends, whichever way the text was read.
store::Text edited(const store::Text& text) {
    const store::Text middle = text.replaced(text.length() / 2, 7, u"EDIT\nin the middle");
    const store::Text start = middle.replaced(0, 2, u"«");
    return start.replaced(start.length() - 3, 0, u"at the end 😀");
}

}  // namespace

void TextFileTest::onDiskRoundTrip_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<QByteArray>>("ends");
    const QList<QByteArray> mixes[] = {{"\n"}, {"\r\n"}, {"\r"}, {"\r\n", "\n", "\r", "\r\n"}};
    const char* names[] = {"LF", "CRLF", "CR", "mixed"};
    for (const char* kind :
         {"utf-8", "utf-8 with mark", "utf-16 le", "utf-16 be", "windows-1252", "latin-1"}) {
        for (int i = 0; i < 4; ++i)
            QTest::addRow("%s, %s", kind, names[i]) << QString::fromLatin1(kind) << mixes[i];
    }
}

// Left on disk, a file is saved back byte for byte, over itself too, and an edit saves what
// the same edit saves on the file read whole.
void TextFileTest::onDiskRoundTrip() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, kind);
    QFETCH(QList<QByteArray>, ends);
    const OnDiskFromTheFirstByte onDisk;
    const QByteArray bytes = onDiskFile(kind, ends);
    QVERIFY(writeBytes(path("file.txt"), bytes));

    const TextFile::TextReadResult whole = readWhole(path("file.txt"));
    const TextFile::TextReadResult read = TextFile::readText(path("file.txt"));
    QVERIFY2(read.ok, qPrintable(read.reason));
    QVERIFY(leftOnDisk(read.text));
    QCOMPARE(read.format, whole.format);
    QVERIFY(read.lineEnds == whole.lineEnds);
    QCOMPARE(read.text.toString(), whole.text.toString());

    QVERIFY(TextFile::writeText(path("copy.txt"), read.text, read.format, read.lineEnds).ok);
    QCOMPARE(readBytes(path("copy.txt")), bytes);

    const auto saveEdited = [&](const TextFile::TextReadResult& from, const char* name) {
        const TextFile::WriteResult written =
            TextFile::writeText(path(name), edited(from.text), from.format, from.lineEnds);
        return written.ok ? readBytes(path(name)) : written.reason.toUtf8();
    };
    QCOMPARE(saveEdited(read, "edited.txt"), saveEdited(whole, "edited whole.txt"));

    // Over the very file its ranges are read from, twice: the second save reads the first's
    // ranges from the file it replaced.
    const TextFile::WriteResult same =
        TextFile::writeText(path("file.txt"), read.text, read.format, read.lineEnds, read.disk,
                            TextFile::IfChanged::Refuse);
    QVERIFY2(same.ok, qPrintable(same.reason));
    store::clearDecodedCache();
    const TextFile::WriteResult again =
        TextFile::writeText(path("file.txt"), edited(read.text), read.format, read.lineEnds,
                            same.disk, TextFile::IfChanged::Refuse);
    QVERIFY2(again.ok, qPrintable(again.reason));
    QCOMPARE(readBytes(path("file.txt")), readBytes(path("edited whole.txt")));
}

// The disk goes after the file was opened: Save says why and writes nothing, not even a
// new file beside the old one, and says so again on the next try.
void TextFileTest::onDiskReadErrorRefusesSave() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QString whyNot;
    const std::unique_ptr<LoopMount> mount = LoopMount::make(QStringLiteral("ext4"), whyNot);
    if (!mount)
        QSKIP(qPrintable(QStringLiteral("ext4: ") + whyNot));
    const OnDiskFromTheFirstByte onDisk;
    const QString file = mount->path() + QStringLiteral("/file");
    // Past the 1 MB the device keeps once cut.
    QByteArray bytes;
    while (bytes.size() < 3 * 1024 * 1024)
        bytes += "a line of text to be saved\n";
    QVERIFY(writeBytes(file, bytes));
    QCOMPARE(mount->remount(), QString());
    const ScopedOnDiskReading ranges(
        [](TextFile::OnDiskReading& reading) { reading.rangeBytes = 64 * 1024; });
    const TextFile::TextReadResult read = TextFile::readText(file);
    QVERIFY2(read.ok, qPrintable(read.reason));
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
    const QStringList entriesBefore = entries(mount->path());

    // The index read it all into the page cache: let it go, so reads come from the device.
    QCOMPARE(dropCachedPages(file), QString());
    store::clearDecodedCache();
    QCOMPARE(mount->cutShort(), QString());
    const store::Text text = read.text.replaced(0, 0, u"edit ");
    const QString expected = QStringLiteral(
        "the file it was opened from can no longer be read, so the document is not whole (it "
        "could not be read)");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const TextFile::WriteResult saved = TextFile::writeText(
            file, text, read.format, read.lineEnds, read.disk, TextFile::IfChanged::Refuse);
        QVERIFY(!saved.ok);
        QVERIFY(!saved.replaced);
        QCOMPARE(saved.reason, expected);
        QVERIFY(store::failedSource(text));
    }
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(entries(mount->path()), entriesBefore);
}

namespace {

// The offset where the text's `n`-th leaf left on disk starts, or -1.
qsizetype externalLeafStart(const store::Text& text, int n) {
    store::Text::ForwardIterator it = text.spansFrom(0);
    store::Text::ForwardIterator::ExternalRange range;
    store::Span span;
    for (qsizetype offset = 0;;) {
        if (it.external(range) && n-- == 0)
            return offset;
        if (!it.next(span))
            return -1;
        offset += span.size;
    }
}

// `lineEnds` with line `line` ending in another form than it had.
store::LineEndRecord withOtherEnd(const store::LineEndRecord& lineEnds, LineEnd main,
                                  qsizetype lines, qsizetype line) {
    store::LineEndRecord changed;
    for (qsizetype i = 0; i < lines; ++i) {
        LineEnd form = lineEnds.formOf(i, main);
        if (i == line)
            form = form == LineEnd::LF ? LineEnd::CR : LineEnd::LF;
        if (form != main)
            changed.add(i, form);
    }
    return changed;
}

// What the kernel's copies are to do while one lives.
class KernelCopies {
public:
    explicit KernelCopies(int fault) {
        g_kernelCopies = 0;
        g_kernelCopyFault = fault;
    }
    ~KernelCopies() { g_kernelCopyFault = 0; }
    KernelCopies(const KernelCopies&) = delete;
    KernelCopies& operator=(const KernelCopies&) = delete;
};

}  // namespace

void TextFileTest::onDiskSaveWritesTheFilesBytes_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<QByteArray>>("ends");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("fault");
    const QList<QByteArray> mixed = {"\r\n", "\n", "\r", "\r\n", "\n"};
    const char* kinds[] = {"utf-8",     "utf-8 with mark", "utf-16 le",
                           "utf-16 be", "windows-1252",    "latin-1"};
    for (const char* kind : kinds) {
        for (const char* change :
             {"none", "edit in the middle", "paste a break over one",
              "one line's end in the record", "a break before the ranges, the record as it was",
              "another encoding", "edit joining two ranges"})
            QTest::addRow("%s, %s", kind, change)
                << QString::fromLatin1(kind) << mixed << QString::fromLatin1(change) << 0;
        QTest::addRow("%s, one kind of line end", kind)
            << QString::fromLatin1(kind) << QList<QByteArray>{"\n"} << QStringLiteral("none") << 0;
    }
    const std::pair<const char*, int> faults[] = {
        {"EXDEV", EXDEV}, {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}, {"cut short", -1}};
    for (const char* kind : {"utf-8 with mark", "utf-16 be"}) {
        for (const auto& [name, fault] : faults) {
            QTest::addRow("%s, edit in the middle, kernel copy %s", kind, name)
                << QString::fromLatin1(kind) << mixed << QStringLiteral("edit in the middle")
                << fault;
        }
    }
}

// A file left on disk saves the ranges it still holds as its own bytes, and those bytes are
// what encoding the same document held in memory writes.
void TextFileTest::onDiskSaveWritesTheFilesBytes() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, kind);
    QFETCH(QList<QByteArray>, ends);
    QFETCH(QString, change);
    QFETCH(int, fault);
    const OnDiskFromTheFirstByte onDisk;
    // No break at the end.
    QByteArray bytes = onDiskFile(kind, ends);
    for (const char c : QByteArray("last words")) {
        const char pair[] = {kind == u"utf-16 be" ? '\0' : c, kind == u"utf-16 be" ? c : '\0'};
        bytes += kind.startsWith(u"utf-16") ? QByteArray(pair, 2) : QByteArray(1, c);
    }
    QVERIFY(writeBytes(path("file.txt"), bytes));
    const TextFile::TextReadResult read = TextFile::readText(path("file.txt"));
    QVERIFY2(read.ok, qPrintable(read.reason));
    QVERIFY(leftOnDisk(read.text));

    store::Document document(read.text, read.lineEnds);
    TextFormat format = read.format;
    const store::Text& text = read.text;
    if (change == u"edit in the middle") {
        document = document.replaced(text.length() / 2, 7, u"EDIT\nin the\r\nmiddle");
    } else if (change == u"paste a break over one") {
        QVERIFY(!read.lineEnds.isEmpty());
        const qsizetype line = read.lineEnds.runs()[read.lineEnds.runs().size() / 2].first;
        document = document.replaced(text.lineStart(line + 1) - 1, 1, u"\n");
        QVERIFY(document.lineEnds() != read.lineEnds);
    } else if (change == u"one line's end in the record") {
        document = store::Document(text, withOtherEnd(read.lineEnds, read.format.lineEnd,
                                                      text.lineCount() - 1, text.lineCount() / 2));
    } else if (change == u"a break before the ranges, the record as it was") {
        // Every line from the first on now ends as the one before it did in the file.
        document = store::Document(text.replaced(0, 0, u"\n"), read.lineEnds);
    } else if (change == u"another encoding") {
        format.encoding = format.encoding == Encoding::Utf8 ? Encoding::Utf16LE : Encoding::Utf8;
        format.byteOrderMark = false;
    } else if (change == u"edit joining two ranges") {
        const qsizetype third = externalLeafStart(text, 2);
        QVERIFY(third > 0);
        document = document.replaced(third - 5, 10, u"");
    }

    const KernelCopies copies(fault);
    const TextFile::WriteResult saved =
        TextFile::writeText(path("saved.txt"), document.text(), format, document.lineEnds());
    QVERIFY2(saved.ok, qPrintable(saved.reason));
    const bool sameForm = change != u"another encoding";
    QCOMPARE(g_kernelCopies > 0, sameForm);

    const store::Text held = store::Text::fromString(document.text().toString());
    const TextFile::WriteResult encoded =
        TextFile::writeText(path("encoded.txt"), held, format, document.lineEnds());
    QVERIFY2(encoded.ok, qPrintable(encoded.reason));
    QCOMPARE(saved.used, encoded.used);
    QCOMPARE(readBytes(path("saved.txt")), readBytes(path("encoded.txt")));
    if (change == u"none")
        QCOMPARE(readBytes(path("saved.txt")), bytes);
}

void TextFileTest::onDiskSaveOverItself_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("tmpfs, under a read lease") << QStringLiteral("tmpfs");
    QTest::newRow("xfs, from a reflink clone") << QStringLiteral("xfs");
}

// Saved over the file its ranges come from, the file gets its own bytes back, and an edit
// saved over that reads the ranges from the file the first save replaced.
void TextFileTest::onDiskSaveOverItself() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, kind);
    const FolderOn on(kind);
    if (on.folder.isEmpty())
        QSKIP(qPrintable(kind + QStringLiteral(": ") + on.whyNot));
    const QString& folder = on.folder;
    const OnDiskFromTheFirstByte onDisk;
    const QString file = folder + QStringLiteral("/file");
    const QByteArray bytes =
        onDiskFile(QStringLiteral("utf-8 with mark"), {"\r\n", "\n", "\r\n"}) + "last word";
    QVERIFY(writeBytes(file, bytes));
    const TextFile::TextReadResult read = TextFile::readText(file);
    QVERIFY2(read.ok, qPrintable(read.reason));
    QVERIFY(leftOnDisk(read.text));

    const KernelCopies copies(0);
    const TextFile::WriteResult same = TextFile::writeText(
        file, read.text, read.format, read.lineEnds, read.disk, TextFile::IfChanged::Refuse);
    QVERIFY2(same.ok, qPrintable(same.reason));
    QVERIFY(g_kernelCopies > 0);
    QCOMPARE(readBytes(file), bytes);

    const store::Document edited =
        store::Document(read.text, read.lineEnds).replaced(read.text.length() / 3, 4, u"EDIT\n");
    const TextFile::WriteResult again =
        TextFile::writeText(file, edited.text(), read.format, edited.lineEnds(), same.disk,
                            TextFile::IfChanged::Refuse);
    QVERIFY2(again.ok, qPrintable(again.reason));
    const TextFile::WriteResult encoded =
        TextFile::writeText(path("encoded.txt"), store::Text::fromString(edited.text().toString()),
                            read.format, edited.lineEnds());
    QVERIFY2(encoded.ok, qPrintable(encoded.reason));
    QCOMPARE(readBytes(file), readBytes(path("encoded.txt")));
}

namespace {

// Takes every block the file system at `folder` has left, as another program would; false when
// the filler could not be made.
bool fillDisk(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    off_t at = 0;
    for (off_t chunk = off_t(1) << 30; chunk >= 4096;) {
        if (::fallocate(fd, 0, at, chunk) == 0)
            at += chunk;
        else
            chunk /= 2;
    }
    // What no whole block holds (btrfs keeps small writes in its metadata).
    const char bytes[512] = {};
    while (::pwrite(fd, bytes, sizeof bytes, at) == ssize_t(sizeof bytes))
        at += sizeof bytes;
    ::fsync(fd);
    ::close(fd);
    return true;
}

}  // namespace

void TextFileTest::onDiskSaveOnAFullDisk_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("fillAt");  // 0: before the save, else the share of its copies made
    for (const char* kind : {"xfs", "btrfs", "ext4"}) {
        QTest::addRow("%s, full before the save", kind) << QString::fromLatin1(kind) << 0.0;
        QTest::addRow("%s, filled at the first copy", kind) << QString::fromLatin1(kind) << 1e-9;
        QTest::addRow("%s, filled halfway", kind) << QString::fromLatin1(kind) << 0.5;
        QTest::addRow("%s, filled at the last copy", kind) << QString::fromLatin1(kind) << 1.0;
    }
}

// The disk fills before or while a file left on disk is saved: the save fails, says so, and the
// old file stays byte for byte, even where the kernel's copies are clones that need no room.
void TextFileTest::onDiskSaveOnAFullDisk() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, kind);
    QFETCH(double, fillAt);
    const FolderOn on(kind);
    if (on.folder.isEmpty())
        QSKIP(qPrintable(kind + QStringLiteral(": ") + on.whyNot));
    const QString& folder = on.folder;
    const ScopedOnDiskReading onDisk(
        [](TextFile::OnDiskReading& reading) { reading.fromBytes = 1; });
    QByteArray bytes;
    for (int i = 0; bytes.size() < (3 << 20); ++i)
        bytes += "line " + QByteArray::number(i) + ": the quick brown fox\n";
    const QString file = folder + QStringLiteral("/file.txt");
    const QString saved = folder + QStringLiteral("/saved-as.txt");
    QVERIFY(writeBytes(file, bytes));
    const TextFile::TextReadResult read = TextFile::readText(file);
    QVERIFY2(read.ok, qPrintable(read.reason));
    QVERIFY(leftOnDisk(read.text));

    // Edits near the start and in the middle, none in the last ranges, which are copied.
    store::Text text = read.text;
    for (const qsizetype at : {qsizetype(0), text.length() / 4, text.length() / 2})
        text = text.replaced(at, 2, u"EDIT «");
    const KernelCopies copies(0);
    const TextFile::WriteResult first =
        TextFile::writeText(saved, text, read.format, read.lineEnds);
    QVERIFY2(first.ok, qPrintable(first.reason));
    const int made = g_kernelCopies;
    QVERIFY(made >= 3);
    const QByteArray old = readBytes(saved);
    const QStringList before = entries(folder);
    // One more edit in a range already edited, so the file tells which document it holds.
    text = text.replaced(10, 1, u"ß");
    const TextFile::WriteResult encoded = TextFile::writeText(
        path("encoded.txt"), store::Text::fromString(text.toString()), read.format, read.lineEnds);
    QVERIFY2(encoded.ok, qPrintable(encoded.reason));
    const QByteArray edited = readBytes(path("encoded.txt"));

    std::optional<ScopedValue<int>> beforeCopy;
    std::optional<ScopedValue<std::function<void()>>> atCopy;
    if (fillAt == 0) {
        QVERIFY(fillDisk(folder));
    } else {
        g_kernelCopies = 0;
        beforeCopy.emplace(g_beforeCopy, std::max(1, int(std::lround(fillAt * made))));
        atCopy.emplace(g_atCopy, [&] { QVERIFY(fillDisk(folder)); });
    }
    const TextFile::WriteResult full = TextFile::writeText(saved, text, read.format, read.lineEnds,
                                                           first.disk, TextFile::IfChanged::Refuse);
    beforeCopy.reset();
    atCopy.reset();
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/filler")));
    // Filled while it was saved, the file may still have had room enough in what the file
    // system set aside for it (XFS and ext4 allocate ahead): then it is saved whole.
    if (full.ok && fillAt != 0) {
        QCOMPARE(readBytes(saved), edited);
    } else {
        QVERIFY(!full.ok);
        QCOMPARE(full.reason, reason("the disk is full"));
        QCOMPARE(readBytes(saved), old);
    }
    QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
    QCOMPARE(entries(folder), before);

    // With room again the save writes the edited document.
    const TextFile::WriteResult again =
        TextFile::writeText(saved, text, read.format, read.lineEnds,
                            full.ok ? full.disk : first.disk, TextFile::IfChanged::Refuse);
    QVERIFY2(again.ok, qPrintable(again.reason));
    QCOMPARE(readBytes(saved), edited);
}

void TextFileTest::onDiskCopyThatCannotBeMade_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Encoding>("saved");
    QTest::newRow("utf-8") << QStringLiteral("utf-8") << Encoding::Utf8;
    QTest::newRow("windows-1252, saved as utf-8 to hold the marks")
        << QStringLiteral("windows-1252") << Encoding::Utf8;
}

// Another program writes to a leased file and the copy cannot be made, for want of room in the
// file's folder and in the temporary one: the loss is told as it happens, a save is refused
// with the reason, and a save that marks what was lost keeps everything else.
void TextFileTest::onDiskCopyThatCannotBeMade() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, kind);
    QFETCH(Encoding, saved);
    if (::geteuid() != 0)
        QSKIP("mounting a tmpfs needs root");
    const NoRoomForCopies noRoom;
    QVERIFY(noRoom.mounted());
    const OnDiskFromTheFirstByte onDisk;
    QByteArray bytes;
    while (bytes.size() < 3 * 1024 * 1024)
        bytes += onDiskFile(kind, {"\n"});
    const QString file = noRoom.folder() + QStringLiteral("/file");
    QVERIFY(writeBytes(file, bytes));

    QStringList told;
    TextFile::TextReadResult read =
        TextFile::startReading(file, nullptr, [&](const QString& reason) { told << reason; });
    TextFile::finishReading(read);
    QVERIFY2(read.ok, qPrintable(read.reason));
    QVERIFY(leftOnDisk(read.text));
    const store::Text text = read.text.replaced(0, 0, u"typed by the user ");

    QCOMPARE(run(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("printf more >> file")}, noRoom.folder()),
             QString());
    const QString why =
        reason("another program changed it, and the disk had no room to keep it as it was");
    QTRY_COMPARE(told, QStringList{why});
    store::clearDecodedCache();
    QVERIFY(store::failedSource(text));
    QVERIFY(text.toString().contains(QChar::ReplacementCharacter));

    const QString into = path("saved.txt");
    const TextFile::WriteResult refused = TextFile::writeText(
        into, text, read.format, read.lineEnds, TextFile::DiskState(), TextFile::IfChanged::Refuse);
    QVERIFY(!refused.ok);
    QVERIFY(refused.unreadable);
    QVERIFY(refused.reason.endsWith(QLatin1Char('(') + why + QLatin1Char(')')));
    QVERIFY(!QFileInfo::exists(into));

    const TextFile::WriteResult marked =
        TextFile::writeText(into, text, read.format, read.lineEnds, TextFile::DiskState(),
                            TextFile::IfChanged::Refuse, TextFile::IfUnreadable::Mark);
    QVERIFY2(marked.ok, qPrintable(marked.reason));
    QCOMPARE(marked.used.encoding, saved);
    // Just what the text reads: what was typed, U+FFFD for every unit lost, every line kept.
    const TextFile::TextReadResult back = readWhole(into);
    QVERIFY2(back.ok, qPrintable(back.reason));
    QCOMPARE(back.text.toString(), text.toString());
    // The range read before the loss is still the file's; the rest is marked.
    QVERIFY(back.text.toString().startsWith(QStringLiteral("typed by the user line 0")));
    QVERIFY(back.text.toString().contains(QChar::ReplacementCharacter));
    QCOMPARE(back.text.lineCount(), text.lineCount());
}

QTEST_GUILESS_MAIN(TextFileTest)
#include "tst_textfile.moc"
