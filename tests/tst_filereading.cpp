// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a file that is left on disk: the reading on its way in the background, what it shows
// before the index is done, a disk gone while it reads, and what the snapshot of the file
// holds on to.
#include "fileio/FileReading.h"
#include "fileio/TextFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "store/ExternalSource.h"
#include "support/FileBytes.h"
#include "support/Mounts.h"
#include "support/OnDiskFiles.h"
#include "support/OnDiskReading.h"
#include "support/OpenFiles.h"
#include "support/ScopedValue.h"
#include "textsearch/TextSearch.h"

using codec::TextFormat;
using fileio::FileReading;
using fileio::TextFile;
using textsearch::TextSearch;

namespace {
// From this offset on every pread fails as from a disk gone; negative: none does.
std::atomic<qint64> g_failReadsFrom{-1};
// From this offset on every pread but the test's own waits until let go, so a test knows
// where a reading's thread stands.
std::atomic<qint64> g_holdReadsFrom{-1};
std::mutex g_holdLock;
std::condition_variable g_letGo;
bool g_held = false;  // a read is waiting
const std::thread::id g_testThread = std::this_thread::get_id();

// Holds the reading's thread at `from` while it lives, or until let go.
class HeldReads {
public:
    explicit HeldReads(qint64 from) {
        const std::lock_guard<std::mutex> locked(g_holdLock);
        g_held = false;
        g_holdReadsFrom = from;
    }
    ~HeldReads() { letGo(); }
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;
    void waitUntilHeld() {
        std::unique_lock<std::mutex> locked(g_holdLock);
        g_letGo.wait(locked, [] { return g_held; });
    }
    void letGo() {
        const std::lock_guard<std::mutex> locked(g_holdLock);
        g_holdReadsFrom = -1;
        g_letGo.notify_all();
    }
};
}  // namespace

// Stands in for the C library's pread, by either of its names.
extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    using Read = ssize_t (*)(int, void*, size_t, off64_t);
    static const Read realRead = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "pread64"));
    const qint64 hold = g_holdReadsFrom;
    if (hold >= 0 && offset + qint64(count) > hold && std::this_thread::get_id() != g_testThread) {
        std::unique_lock<std::mutex> locked(g_holdLock);
        g_held = true;
        g_letGo.notify_all();
        g_letGo.wait(locked, [] { return g_holdReadsFrom < 0; });
    }
    const qint64 from = g_failReadsFrom;
    if (from >= 0 && offset + qint64(count) > from) {
        errno = EIO;
        return -1;
    }
    return realRead(fd, buffer, count, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return pread64(fd, buffer, count, offset);
}

namespace {

// The bytes of the disk the snapshot's own unnamed file in `folder` takes: its clone, or the
// copy a change made; -1 when there is none.
qint64 keptOnDisk(const QString& folder) {
    qint64 most = -1;
    const QMap<int, QString> open = openFilesIn(folder);
    for (auto it = open.begin(); it != open.end(); ++it) {
        struct stat info {};
        if (it.value().endsWith(QStringLiteral(" (deleted)")) && ::fstat(it.key(), &info) == 0)
            most = std::max<qint64>(most, qint64(info.st_blocks) * 512);
    }
    return most;
}

// Lines of text up to `size` bytes, each told from the others.
QByteArray numberedLines(qint64 size) {
    QByteArray bytes;
    bytes.reserve(size + 64);
    for (int i = 0; bytes.size() < size; ++i)
        bytes += "line " + QByteArray::number(i) + ": the quick brown fox jumps\n";
    bytes.truncate(size - 1);
    return bytes + '\n';
}

}  // namespace

class FileReadingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void onDiskKeepsWhatWasOpened_data();
    void onDiskKeepsWhatWasOpened();
    void onDiskReadInTheBackground_data();
    void onDiskReadInTheBackground();
    void onDiskReadingStopsWhenDropped();
    void onDiskReadFailingWhileReadIsNeverSaved_data();
    void onDiskReadFailingWhileReadIsNeverSaved();
    void onDiskEndBeforeTheIndex_data();
    void onDiskEndBeforeTheIndex();
    void onDiskUnprotected_data();
    void onDiskUnprotected();
    void onDiskKeepsOnlyWhatIsReferredTo_data();
    void onDiskKeepsOnlyWhatIsReferredTo();
    void onDiskLeavesRoomToRewriteInPlace_data();
    void onDiskLeavesRoomToRewriteInPlace();
    void onDiskLetsGoOfTheFile_data();
    void onDiskLetsGoOfTheFile();

private:
    QString path(const char* name) const { return m_dir->filePath(QString::fromUtf8(name)); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void FileReadingTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void FileReadingTest::cleanup() {
    m_dir.reset();
}

void FileReadingTest::onDiskKeepsWhatWasOpened_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("whileRead");  // before the index is complete
    const char* changes[][2] = {
        {"append", "printf 'more bytes' >> file"},
        {"truncate", ": > file"},
        {"rewrite in place",
         "printf 'XXXXXXXXXX' | dd of=file bs=1 seek=3000 conv=notrunc status=none"},
        {"rename another over it", "printf other > new && mv new file"},
        {"delete it", "rm file"},
    };
    for (const char* kind : {"tmpfs", "xfs"}) {
        for (const bool whileRead : {false, true}) {
            for (const auto& change : changes)
                QTest::addRow("%s, %s%s", kind, change[0], whileRead ? ", while still read" : "")
                    << QString::fromLatin1(kind) << QString::fromLatin1(change[1]) << whileRead;
        }
    }
}

// Another program changes the file after it was opened: Find and Save still see the file as it
// was opened, plus the user's edit.
void FileReadingTest::onDiskKeepsWhatWasOpened() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, kind);
    QFETCH(QString, change);
    QFETCH(bool, whileRead);
    const FolderOn on(kind);
    if (on.folder.isEmpty())
        QSKIP(qPrintable(kind + QStringLiteral(": ") + on.whyNot));
    const QString& folder = on.folder;
    OnDiskFromTheFirstByte onDisk;
    const QString file = folder + QStringLiteral("/file");
    QByteArray bytes = onDiskFile(QStringLiteral("utf-8"), {"\r\n", "\n"});
    if (whileRead) {
        // Read slowly enough that the change comes before the end.
        bytes = bytes.repeated(300);
        onDisk.readInBlocksOf(16);
    }
    bytes += "last word";
    QVERIFY(writeBytes(file, bytes));
    // Let go before the change: a lease break waits for the read in hand.
    HeldReads held(whileRead ? bytes.size() / 2 : -1);
    TextFile::TextReadResult read = TextFile::startReading(file, nullptr);
    QVERIFY2(read.ok, qPrintable(read.reason));
    if (whileRead) {
        QVERIFY(read.reading && !read.reading->isDone());
        held.letGo();
        QCOMPARE(run(QStringLiteral("sh"), {QStringLiteral("-c"), change}, folder), QString());
    }
    if (read.reading) {
        FileReading::Outcome whole = read.reading->wait();
        QVERIFY2(whole.ok, qPrintable(whole.reason));
        read.text = whole.text;
        read.format = whole.format;
        read.lineEnds = whole.lineEnds;
    }
    QVERIFY(leftOnDisk(read.text));
    if (!whileRead)
        QCOMPARE(run(QStringLiteral("sh"), {QStringLiteral("-c"), change}, folder), QString());
    store::clearDecodedCache();
    const store::Text text = read.text.replaced(0, 0, u"typed ");
    QCOMPARE(TextSearch::indexOf(text, u"LAST WORD", 0), text.length() - 9);
    QCOMPARE(TextSearch::indexOf(text, u"XXXXX", 0), -1);

    const TextFile::WriteResult saved = TextFile::writeText(
        file, text, read.format, read.lineEnds, read.disk, TextFile::IfChanged::Overwrite);
    QVERIFY2(saved.ok, qPrintable(saved.reason));
    QCOMPARE(readBytes(file), "typed " + bytes);
}

void FileReadingTest::onDiskReadInTheBackground_data() {
    QTest::addColumn<QByteArray>("bytes");
    QByteArray lines;
    while (lines.size() < 200 * 1000)
        lines += "a line of text, Grüße \xF0\x9F\x98\x80\r\n";
    QTest::newRow("utf-8 throughout") << lines;
    QTest::newRow("utf-8 until a byte near the end: windows-1252")
        << lines + "caf\xE9" + lines.left(3000);
    QTest::newRow("utf-16 mark on bytes that are not utf-16") << "\xFF\xFE" + lines + "x";
}

// What is shown while a file is read is the start of what it turns out to be, as long as the
// encoding looks the same; the end is exactly the file read whole.
void FileReadingTest::onDiskReadInTheBackground() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QByteArray, bytes);
    OnDiskFromTheFirstByte onDisk;
    onDisk.readInBlocksOf(64);  // slow enough to be seen on its way
    QVERIFY(writeBytes(path("file.txt"), bytes));
    const TextFile::TextReadResult whole = readWhole(path("file.txt"));

    std::vector<std::pair<TextFormat, store::Text>> seen;
    std::shared_ptr<FileReading> running;
    int calls = 0;
    // Not done before it is seen on its way, however slow this machine is now.
    HeldReads held(bytes.size() / 2);
    TextFile::TextReadResult read = TextFile::startReading(path("file.txt"), [&] {
        ++calls;
        if (running)
            seen.emplace_back(running->formatSoFar(), running->textSoFar());
    });
    QVERIFY2(read.ok, qPrintable(read.reason));
    QVERIFY(read.reading);
    QVERIFY(read.lineEnds.isEmpty());
    seen.emplace_back(read.format, read.text);
    running = read.reading;
    held.letGo();
    QTRY_VERIFY(running->isDone());
    QTRY_VERIFY(calls > 0);
    const FileReading::Outcome outcome = running->wait();
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QCOMPARE(outcome.format, whole.format);
    QVERIFY(outcome.lineEnds == whole.lineEnds);
    const QString text = outcome.text.toString();
    QCOMPARE(text, whole.text.toString());
    for (const auto& [format, soFar] : seen) {
        if (format.encoding == whole.format.encoding)
            QVERIFY(text.startsWith(soFar.toString()));
    }
}

// A reading dropped on its way stops, and nothing it queued is called after.
void FileReadingTest::onDiskReadingStopsWhenDropped() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    OnDiskFromTheFirstByte onDisk;
    onDisk.readInBlocksOf(16);
    QVERIFY(writeBytes(path("file.txt"), QByteArray(4 << 20, 'a')));
    int calls = 0;
    HeldReads held(1 << 20);
    TextFile::TextReadResult read = TextFile::startReading(path("file.txt"), [&] { ++calls; });
    QVERIFY(read.reading);
    held.waitUntilHeld();
    QVERIFY(!read.reading->isDone());
    held.letGo();
    read.reading.reset();
    const int before = calls;
    QTest::qWait(150);
    QCOMPARE(calls, before);
}

void FileReadingTest::onDiskReadFailingWhileReadIsNeverSaved_data() {
    QTest::addColumn<qint64>("failFrom");
    QTest::newRow("before anything is shown") << qint64(0);
    QTest::newRow("after the start is shown") << qint64(64 << 10);
}

// A read error on the way: a file nothing of which could be read does not open, and what was
// shown of one read in part is never saved, over the file or anywhere.
void FileReadingTest::onDiskReadFailingWhileReadIsNeverSaved() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(qint64, failFrom);
    OnDiskFromTheFirstByte onDisk;
    onDisk.readInBlocksOf(16);
    const QByteArray bytes = QByteArray("a line of the file\n").repeated(100000);
    QVERIFY(writeBytes(path("file.txt"), bytes));
    std::optional<ScopedValue<std::atomic<qint64>>> failing;
    // The reading waits there, after its start, until the disk has gone.
    HeldReads held(failFrom == 0 ? -1 : failFrom);
    if (failFrom == 0) {
        failing.emplace(g_failReadsFrom, 0);
    }
    TextFile::TextReadResult read = TextFile::startReading(path("file.txt"), nullptr);
    if (failFrom == 0) {
        QVERIFY(!read.ok);
        QVERIFY(!read.reading);
        QVERIFY(!read.reason.isEmpty());
        return;
    }
    QVERIFY2(read.ok, qPrintable(read.reason));
    QVERIFY(read.reading);
    held.waitUntilHeld();
    failing.emplace(g_failReadsFrom, failFrom);
    held.letGo();
    const FileReading::Outcome whole = read.reading->wait();
    QVERIFY(!whole.ok);
    failing.reset();
    const store::Text typed = read.text.replaced(0, 0, u"typed ");
    QVERIFY(store::failedSource(typed));
    for (const char* name : {"file.txt", "elsewhere.txt"}) {
        const TextFile::WriteResult saved =
            TextFile::writeText(path(name), typed, read.format, read.lineEnds);
        QVERIFY(!saved.ok && !saved.replaced);
    }
    QCOMPARE(readBytes(path("file.txt")), bytes);
    QVERIFY(!QFile::exists(path("elsewhere.txt")));
}

void FileReadingTest::onDiskEndBeforeTheIndex_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Whether the file's start already settles its encoding; else only the index can.
    QTest::addColumn<bool>("settled");
    // A MB or so each, so the index, read 16 bytes at a time, is still on its way.
    const int times = 200;
    for (const char* kind :
         {"utf-8", "utf-8 with mark", "utf-16 le", "utf-16 be", "windows-1252", "latin-1"}) {
        QByteArray bytes = onDiskFile(QString::fromLatin1(kind), {"\r\n", "\n", "\r", "\r\n"});
        const qsizetype mark = kind == std::string_view("utf-8 with mark")       ? 3
                               : std::string_view(kind).substr(0, 6) == "utf-16" ? 2
                                                                                 : 0;
        bytes = bytes.left(mark) + bytes.mid(mark).repeated(times);
        QTest::addRow("%s, mixed line ends", kind) << bytes << true;
    }
    const QByteArray utf8 = onDiskFile(QStringLiteral("utf-8"), {"\n"}).repeated(times);
    QTest::newRow("windows-1252 whose end is well-formed utf-8") << "caf\xE9\n" + utf8 << true;
    QTest::newRow("latin-1 whose end is well-formed utf-8") << "\x81\n" + utf8 << true;
    QTest::newRow("utf-8 up to a byte before the end")
        << utf8 + "caf\xE9\n" + utf8.left(200) << false;
    QTest::newRow("one long line")
        << QByteArray(1200000, 'x') + "\xC3\xA9" + QByteArray(50, 'y') << true;
    QTest::newRow("one long line of two-byte characters")
        << QByteArray("\xC3\xA9").repeated(600000) << true;
    QTest::newRow("one long line of two-byte characters, then a break")
        << QByteArray("\xC3\xA9").repeated(600000) + "\n"
        << true;
}

// The end shown before the index gets there is the end of what the file turns out to be,
// once what has been read settles the encoding.
void FileReadingTest::onDiskEndBeforeTheIndex() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QByteArray, bytes);
    QFETCH(bool, settled);
    OnDiskFromTheFirstByte onDisk;
    onDisk.readInBlocksOf(16);
    QVERIFY(writeBytes(path("file.txt"), bytes));
    const QString whole = readWhole(path("file.txt")).text.toString();
    HeldReads held(bytes.size() / 2);
    TextFile::TextReadResult read = TextFile::startReading(path("file.txt"), nullptr);
    QVERIFY(read.reading);
    const auto check = [&] {
        for (const qint64 size : {qint64(7), qint64(500), qint64(5000), qint64(1) << 20}) {
            const QString end = read.reading->endSoFar(size).toString();
            if (end.isEmpty() || !whole.endsWith(end))
                return QStringLiteral("%1 bytes: %2").arg(size).arg(end.left(40));
        }
        return QString();
    };
    if (settled) {
        const QString error = check();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    held.letGo();
    QVERIFY(read.reading->wait().ok);
    const QString error = check();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void FileReadingTest::onDiskUnprotected_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("change");
    for (const char* kind : {"utf-8 with mark", "utf-16 le", "windows-1252"}) {
        for (const char* change : {"none", "append", "one letter written over", "truncate"})
            QTest::addRow("%s, %s", kind, change)
                << QString::fromLatin1(kind) << QString::fromLatin1(change);
    }
}

// Too large to hold, held open for writing by another program (no lease then), the file is
// still opened, left on disk: what is added to its end changes nothing, and a change to what
// it held is caught when read again, even one that keeps every count.
void FileReadingTest::onDiskUnprotected() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, kind);
    QFETCH(QString, change);
    const OnDiskFromTheFirstByte onDisk;
    const QByteArray bytes = onDiskFile(kind, {"\n", "\r\n"});
    const QString file = path("file.txt");
    QVERIFY(writeBytes(file, bytes));
    QFile writer(file);
    QVERIFY(writer.open(QIODevice::ReadWrite));

    QStringList lost;
    TextFile::TextReadResult read = TextFile::startReading(
        file, nullptr, [&](const QString& reason) { lost << reason; }, bytes.size() - 1);
    TextFile::finishReading(read);
    QVERIFY2(read.ok, qPrintable(read.reason));
    QCOMPARE(read.unprotected, QStringLiteral("another program has it open for writing"));
    QVERIFY(leftOnDisk(read.text));
    const QString whole = readWhole(file).text.toString();
    const store::Text text = read.text.replaced(0, 0, u"typed ");

    if (change == u"append") {
        QVERIFY(writer.seek(bytes.size()));
        QVERIFY(writer.write("more\r\n") == 6);
    } else if (change == u"one letter written over") {
        // Another letter for one: the same length and lines, other bytes.
        qsizetype at = bytes.size() / 2;
        while (!std::isalpha(uchar(bytes[at])))
            ++at;
        QVERIFY(writer.seek(at));
        QVERIFY(writer.write(QByteArray(1, bytes[at] == 'q' ? 'z' : 'q')));
    } else if (change == u"truncate") {
        QVERIFY(writer.resize(bytes.size() / 2));
    }
    QVERIFY(writer.flush());
    // Saved first: the save itself, copying the file's bytes, must find the change.
    store::clearDecodedCache();
    const TextFile::WriteResult saved =
        TextFile::writeText(path("saved.txt"), text, read.format, read.lineEnds);
    const QString now = text.toString();
    QCoreApplication::processEvents();

    if (change == u"none" || change == u"append") {
        QCOMPARE(now, QStringLiteral("typed ") + whole);
        QVERIFY2(saved.ok, qPrintable(saved.reason));
        const TextFile::WriteResult encoded = TextFile::writeText(
            path("encoded.txt"), store::Text::fromString(now), read.format, read.lineEnds);
        QVERIFY2(encoded.ok, qPrintable(encoded.reason));
        QCOMPARE(readBytes(path("saved.txt")), readBytes(path("encoded.txt")));
        QVERIFY(lost.isEmpty());
    } else {
        QVERIFY(now.contains(QChar::ReplacementCharacter));
        QVERIFY(!saved.ok);
        QVERIFY(saved.unreadable);
        QVERIFY(!QFileInfo::exists(path("saved.txt")));
        QTRY_COMPARE(lost,
                     QStringList{QStringLiteral("it has changed on disk since it was opened")});
    }
}

void FileReadingTest::onDiskKeepsOnlyWhatIsReferredTo_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("tmpfs, a lease") << QStringLiteral("tmpfs");
    QTest::newRow("xfs, a clone") << QStringLiteral("xfs");
    QTest::newRow("btrfs, a clone") << QStringLiteral("btrfs");
}

// An edit drops most of the file from the document, and another program rewrites it in
// place: what the snapshot keeps on the disk is about what the document still refers to,
// and that still reads and saves as the file was.
void FileReadingTest::onDiskKeepsOnlyWhatIsReferredTo() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, kind);
    const FolderOn on(kind);
    if (on.folder.isEmpty())
        QSKIP(qPrintable(kind + QStringLiteral(": ") + on.whyNot));
    const QString& folder = on.folder;
    const ScopedOnDiskReading onDisk([](TextFile::OnDiskReading& reading) {
        reading.fromBytes = 1;
        reading.rangeBytes = 64 * 1024;
    });
    const qint64 size = 8 << 20;
    const QByteArray bytes = numberedLines(size);
    const QString file = folder + QStringLiteral("/file.txt");
    QVERIFY(writeBytes(file, bytes));
    TextFile::TextReadResult read = TextFile::readText(file);
    QVERIFY2(read.ok, qPrintable(read.reason));
    QVERIFY(leftOnDisk(read.text));

    // The first and the last MiB stay.
    const qsizetype kept = 1 << 20;
    const store::Text text = read.text.replaced(kept, read.text.length() - 2 * kept, u"MIDDLE\n");
    read.text = store::Text();
    const QByteArray expected = bytes.left(kept) + "MIDDLE\n" + bytes.right(kept);

    const QString rewrite = QStringLiteral(
                                "head -c %1 /dev/zero | tr '\\0' x | "
                                "dd of=file.txt bs=1M conv=notrunc status=none")
                                .arg(size);
    QCOMPARE(run(QStringLiteral("sh"), {QStringLiteral("-c"), rewrite}, folder), QString());
    QCOMPARE(readBytes(file), QByteArray(size, 'x'));
    // Besides the ranges in use, what was let go since the last release and the edges of the
    // ranges the edit cut into may stay.
    const qint64 onDiskNow = keptOnDisk(folder);
    QVERIFY2(onDiskNow > 0 && onDiskNow <= 2 * kept + size / 8,
             qPrintable(QStringLiteral("%1 bytes kept").arg(onDiskNow)));

    store::clearDecodedCache();
    QVERIFY(!store::failedSource(text));
    QCOMPARE(text.toString(), QString::fromLatin1(expected));
    const TextFile::WriteResult saved =
        TextFile::writeText(path("saved.txt"), text, read.format, read.lineEnds);
    QVERIFY2(saved.ok, qPrintable(saved.reason));
    QCOMPARE(readBytes(path("saved.txt")), expected);
}

void FileReadingTest::onDiskLeavesRoomToRewriteInPlace_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("xfs") << QStringLiteral("xfs");
    QTest::newRow("btrfs") << QStringLiteral("btrfs");
}

// A file cloned when it was opened, most of it no longer in the document: another program
// rewrites it in place on a disk with less room than that, which without qolm needs none.
void FileReadingTest::onDiskLeavesRoomToRewriteInPlace() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, kind);
    const FolderOn on(kind);
    if (on.folder.isEmpty())
        QSKIP(qPrintable(kind + QStringLiteral(": ") + on.whyNot));
    const QString& folder = on.folder;
    const ScopedOnDiskReading onDisk(
        [](TextFile::OnDiskReading& reading) { reading.fromBytes = 1; });
    const qint64 mib = 1 << 20;
    const qint64 size = 160 * mib;
    const qint64 rewritten = 120 * mib;
    const QByteArray bytes = numberedLines(size);
    const QString file = folder + QStringLiteral("/file.txt");
    QVERIFY(writeBytes(file, bytes));
    // Room for half the rewrite, counted once the file's blocks are allocated.
    QCOMPARE(run(QStringLiteral("sync"), {QStringLiteral("-f"), file}), QString());
    struct statvfs disk {};
    QCOMPARE(::statvfs(QFile::encodeName(folder).constData(), &disk), 0);
    const qint64 room = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    QVERIFY(room > rewritten / 2);
    QCOMPARE(
        run(QStringLiteral("fallocate"),
            {QStringLiteral("-l"), QString::number(room - rewritten / 2), QStringLiteral("filler")},
            folder),
        QString());

    TextFile::TextReadResult read = TextFile::readText(file);
    QVERIFY2(read.ok, qPrintable(read.reason));
    QVERIFY(leftOnDisk(read.text));
    const qsizetype kept = mib;
    const store::Text text = read.text.replaced(kept, read.text.length() - 2 * kept, u"MIDDLE\n");
    read.text = store::Text();

    const QString rewrite =
        QStringLiteral(
            "dd if=/dev/zero of=file.txt bs=1M count=%1 seek=%2 conv=notrunc,fsync "
            "status=none")
            .arg(rewritten / mib)
            .arg(20);
    QCOMPARE(run(QStringLiteral("sh"), {QStringLiteral("-c"), rewrite}, folder), QString());
    store::clearDecodedCache();
    QCOMPARE(text.toString(),
             QString::fromLatin1(bytes.left(kept) + "MIDDLE\n" + bytes.right(kept)));
}

void FileReadingTest::onDiskLetsGoOfTheFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("how");
    for (const char* kind : {"tmpfs", "xfs"}) {
        for (const char* how : {"read whole", "dropped while read", "edited", "saved over",
                                "rewritten by another program"})
            QTest::addRow("%s, %s", kind, how)
                << QString::fromLatin1(kind) << QString::fromLatin1(how);
    }
}

// Once no text refers to a file left on disk, nothing of it is held open: not the file, its
// lease, its clone nor a copy.
void FileReadingTest::onDiskLetsGoOfTheFile() {
#if defined(QOLM_QT_ONLY_FILE_IO)
    QSKIP("Qt's calls alone read every file whole");
#endif
    QFETCH(QString, kind);
    QFETCH(QString, how);
    const FolderOn on(kind);
    if (on.folder.isEmpty())
        QSKIP(qPrintable(kind + QStringLiteral(": ") + on.whyNot));
    const QString& folder = on.folder;
    const ScopedOnDiskReading onDisk([](TextFile::OnDiskReading& reading) {
        reading.fromBytes = 1;
        reading.rangeBytes = 4096;
        reading.blockBytes = 4096;
    });
    const QByteArray bytes = numberedLines(4 << 20);
    const QString file = folder + QStringLiteral("/file.txt");
    QVERIFY(writeBytes(file, bytes));
    {
        HeldReads held(how == u"dropped while read" ? bytes.size() / 2 : -1);
        TextFile::TextReadResult read = TextFile::startReading(file, nullptr);
        QVERIFY2(read.ok, qPrintable(read.reason));
        QVERIFY(!openFilesIn(folder).isEmpty());
        if (how == u"dropped while read") {
            QVERIFY(read.reading && !read.reading->isDone());
            held.waitUntilHeld();
            held.letGo();
            read = TextFile::TextReadResult();
        } else {
            TextFile::finishReading(read);
            QVERIFY2(read.ok, qPrintable(read.reason));
        }
        store::Text text = read.text;
        read.text = store::Text();
        if (how == u"edited") {
            text = text.replaced(100, text.length() - 200, u"edit");
        } else if (how == u"saved over") {
            const TextFile::WriteResult saved =
                TextFile::writeText(file, text.replaced(0, 0, u"saved "), read.format,
                                    read.lineEnds, read.disk, TextFile::IfChanged::Refuse);
            QVERIFY2(saved.ok, qPrintable(saved.reason));
        } else if (how == u"rewritten by another program") {
            QCOMPARE(run(QStringLiteral("sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("printf XXXX | dd of=file.txt conv=notrunc status=none")},
                         folder),
                     QString());
        }
        QVERIFY(text.isEmpty() || leftOnDisk(text) || how == u"edited");
        text = store::Text();
        store::clearDecodedCache();
    }
    QCOMPARE(openFilesIn(folder), (QMap<int, QString>()));
}

QTEST_GUILESS_MAIN(FileReadingTest)
#include "tst_filereading.moc"
