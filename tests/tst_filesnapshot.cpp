// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/FileSnapshot.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Mounts.h"
#include "support/ScopedEnvironment.h"

using fileio::FileSnapshot;
using Protection = FileSnapshot::Protection;

Q_DECLARE_METATYPE(Protection)

namespace {

QByteArray randomBytes(qint64 size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           ::fsync(file.handle()) == 0;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// "" when they are equal, else where they first differ: a failure names the offset, not 3 MB.
QString difference(const QByteArray& got, const QByteArray& expected) {
    const qsizetype common = std::min(got.size(), expected.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (got[i] != expected[i])
            return QStringLiteral("first difference at byte %1").arg(i);
    }
    if (got.size() != expected.size())
        return QStringLiteral("%1 bytes, not %2").arg(got.size()).arg(expected.size());
    return QString();
}

// Reads the snapshot over and over on a few threads while it lives, noting any read that was
// refused or differed: a copy made meanwhile must not show, nor wait for readers that never
// stop coming.
class BusyReaders {
public:
    BusyReaders(const FileSnapshot& snapshot, const QByteArray& expected) {
        for (int i = 0; i < 4; ++i) {
            m_threads.emplace_back([this, &snapshot, &expected, i] {
                const qint64 block = 64 * 1024;
                for (qint64 offset = i * block; !m_stop;
                     offset = (offset + block) % expected.size()) {
                    const qint64 length = std::min(block, expected.size() - offset);
                    if (snapshot.read(offset, length) != expected.mid(offset, length))
                        ++m_bad;
                    ++m_reads;
                }
            });
        }
    }
    ~BusyReaders() { stop(); }
    int stop() {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
        return m_bad;
    }
    int reads() const { return m_reads; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_bad{0};
    std::atomic<int> m_reads{0};
    std::vector<std::thread> m_threads;
};

// Where only the plain snapshot is built, nothing is protected.
bool isQtOnly() {
#if defined(QOLM_QT_ONLY_FILE_IO) || !defined(Q_OS_LINUX)
    return true;
#else
    return false;
#endif
}

#define SKIP_WITHOUT_PROTECTION()                                          \
    do {                                                                   \
        if (isQtOnly())                                                    \
            QSKIP("only Linux's clones and leases keep a file as it was"); \
    } while (false)

// Crosses the copy's 1 MB block and ends off a page.
constexpr qint64 fileSize = 3 * 1024 * 1024 + 17;

}  // namespace

class FileSnapshotTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase();
    void refusesWhatIsNoFile_data();
    void refusesWhatIsNoFile();
    void keepsBytesOthersChange_data();
    void keepsBytesOthersChange();
    void copiesOnlyTheRangesInUse();
    void releasesWhatIsNotInUse_data();
    void releasesWhatIsNotInUse();
    void copiesWhereThereIsRoom_data();
    void copiesWhereThereIsRoom();
    void unprotectedFailsOnChange_data();
    void unprotectedFailsOnChange();
    void refusesLeaseOnAnotherUsersFile();
    void reportsReadErrors_data();
    void reportsReadErrors();

private:
    // The folder a test file goes in on that kind of file system, or "" and why not.
    QString folderOn(const QString& kind, QString& whyNot);

    std::unique_ptr<QTemporaryDir> m_shm;
    QMap<QString, std::shared_ptr<LoopMount>> m_mounts;
    QMap<QString, QString> m_whyNot;
};

QString FileSnapshotTest::folderOn(const QString& kind, QString& whyNot) {
    if (kind == QStringLiteral("tmpfs")) {
        if (!m_shm)
            m_shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tst_filesnapshot-"));
        whyNot = m_shm->isValid() ? QString() : QStringLiteral("no /dev/shm");
        return m_shm->isValid() ? m_shm->path() : QString();
    }
    if (!m_mounts.contains(kind) && !m_whyNot.contains(kind)) {
        QString reason;
        std::shared_ptr<LoopMount> mount = LoopMount::make(kind, reason);
        if (mount)
            m_mounts.insert(kind, mount);
        else
            m_whyNot.insert(kind, reason);
    }
    whyNot = m_whyNot.value(kind);
    return m_mounts.contains(kind) ? m_mounts[kind]->path() : QString();
}

void FileSnapshotTest::cleanupTestCase() {
    m_mounts.clear();
    m_shm.reset();
}

void FileSnapshotTest::refusesWhatIsNoFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QStringLiteral("missing")
                             << QStringLiteral("the file does not exist");
    QTest::newRow("folder") << QStringLiteral("folder")
                            << QStringLiteral("it is not a regular file");
    QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("it is not a regular file");
}

// A FIFO would block the open until a writer came.
void FileSnapshotTest::refusesWhatIsNoFile() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600),
             0);
    const FileSnapshot snapshot = FileSnapshot::open(dir.filePath(name));
    QVERIFY(snapshot.failed());
    QCOMPARE(snapshot.reason(), reason);
    QVERIFY(snapshot.read(0, 0).isNull());
}

void FileSnapshotTest::keepsBytesOthersChange_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Protection>("protection");
    QTest::addColumn<QString>("change");
    const struct {
        const char* kind;
        Protection protection;
    } systems[] = {
        {"tmpfs", Protection::Lease},
        {"xfs", Protection::Clone},
        {"btrfs", Protection::Clone},
    };
    const struct {
        const char* name;
        const char* command;
    } changes[] = {
        {"append", "printf 'more bytes' >> file"},
        {"truncate to half",
         "dd if=/dev/null of=file bs=1 seek=$(( $(stat -c %s file) / 2 )) "
         "status=none"},
        // truncate(1) opens without waiting: held back, it fails, and once the copy is made
        // it goes through.
        {"truncate(1) until it goes through",
         "for i in $(seq 100); do truncate -s 1000 file 2>/dev/null && exit; sleep 0.1; done; "
         "exit 1"},
        {"rewrite in place",
         "head -c 200000 /dev/zero | dd of=file bs=4096 seek=100 conv=notrunc "
         "status=none"},
        // Neither changes the bytes the descriptor reads, lease or not.
        {"rename another over it", "printf other > new && mv new file"},
        {"delete it", "rm file"},
    };
    for (const auto& system : systems) {
        for (const auto& change : changes) {
            QTest::addRow("%s, %s", system.kind, change.name)
                << QString::fromLatin1(system.kind) << system.protection
                << QString::fromLatin1(change.command);
        }
    }
}

void FileSnapshotTest::keepsBytesOthersChange() {
    SKIP_WITHOUT_PROTECTION();
    QFETCH(QString, kind);
    QFETCH(Protection, protection);
    QFETCH(QString, change);
    QString whyNot;
    const QString folder = folderOn(kind, whyNot);
    if (folder.isEmpty())
        QSKIP(qPrintable(kind + QStringLiteral(": ") + whyNot));
    const QString path = folder + QStringLiteral("/file");
    const QByteArray original = randomBytes(fileSize, 7);
    QVERIFY(writeFile(path, original));
    const auto removeFile = qScopeGuard([&] { QFile::remove(path); });

    const FileSnapshot snapshot = FileSnapshot::open(path);
    QVERIFY2(!snapshot.failed(), qPrintable(snapshot.reason()));
    QCOMPARE(snapshot.protection(), protection);
    QCOMPARE(snapshot.size(), fileSize);
    {
        BusyReaders reader(snapshot, original);
        const QString failed = run(QStringLiteral("sh"), {QStringLiteral("-c"), change}, folder);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_VERIFY(reader.reads() > 0);
        QCOMPARE(reader.stop(), 0);
    }
    // The other program's change went through: it was held back, not stopped.
    QVERIFY(readFile(path) != original);
    QVERIFY2(!snapshot.failed(), qPrintable(snapshot.reason()));
    QCOMPARE(difference(snapshot.read(0, fileSize), original), QString());
    // What others read through the descriptor is the same.
    QByteArray direct(fileSize, Qt::Uninitialized);
    {
        const FileSnapshot::Descriptor descriptor = snapshot.descriptor();
        QCOMPARE(::pread(descriptor.fd(), direct.data(), size_t(fileSize), 0), fileSize);
        // Read-only, so no reader can change what the others see.
        QCOMPARE(::fcntl(descriptor.fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
    }
    QCOMPARE(difference(direct, original), QString());
}

// The document tells the snapshot which ranges it still refers to: only those are copied,
// and a range let go is refused rather than read as whatever the copy has there.
void FileSnapshotTest::copiesOnlyTheRangesInUse() {
    SKIP_WITHOUT_PROTECTION();
    QString whyNot;
    const QString folder = folderOn(QStringLiteral("tmpfs"), whyNot);
    if (folder.isEmpty())
        QSKIP(qPrintable(whyNot));
    const QString path = folder + QStringLiteral("/ranges");
    const QByteArray original = randomBytes(fileSize, 11);
    QVERIFY(writeFile(path, original));
    const auto removeFile = qScopeGuard([&] { QFile::remove(path); });

    FileSnapshot snapshot = FileSnapshot::open(path);
    QCOMPARE(snapshot.protection(), Protection::Lease);
    std::atomic<int> asked{0};
    snapshot.setRangesInUse([&] {
        ++asked;
        return std::vector<FileSnapshot::Range>{{4096, 8192}, {fileSize - 100, 1000}};
    });
    QVERIFY(run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral(": > ranges")}, folder)
                .isEmpty());
    QCOMPARE(asked.load(), 1);
    QCOMPARE(snapshot.read(4096, 8192), original.mid(4096, 8192));
    QCOMPARE(snapshot.read(6000, 100), original.mid(6000, 100));
    // The range past the end was cut to the file.
    QCOMPARE(snapshot.read(fileSize - 100, 100), original.right(100));
    QVERIFY(snapshot.read(0, 10).isNull());
    QVERIFY(snapshot.read(4000, 200).isNull());
    QVERIFY(!snapshot.failed());

    // None in use: nothing is copied, and nothing can be read.
    QVERIFY(writeFile(path, original));
    FileSnapshot unused = FileSnapshot::open(path);
    unused.setRangesInUse([] { return std::vector<FileSnapshot::Range>(); });
    QVERIFY(run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral(": > ranges")}, folder)
                .isEmpty());
    QVERIFY(unused.read(0, 10).isNull());
    QVERIFY(!unused.failed());
}

void FileSnapshotTest::releasesWhatIsNotInUse_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("changed");  // by another program first, so a lease made a copy
    QTest::newRow("tmpfs, the file itself") << QStringLiteral("tmpfs") << false;
    QTest::newRow("tmpfs, the copy a change made") << QStringLiteral("tmpfs") << true;
    QTest::newRow("xfs, the clone") << QStringLiteral("xfs") << false;
    QTest::newRow("btrfs, the clone") << QStringLiteral("btrfs") << false;
}

// The blocks of the clone or the copy that no range in use touches go back to the disk, and
// are refused from then on; the file itself is never touched.
void FileSnapshotTest::releasesWhatIsNotInUse() {
    SKIP_WITHOUT_PROTECTION();
    QFETCH(QString, kind);
    QFETCH(bool, changed);
    QString whyNot;
    const QString folder = folderOn(kind, whyNot);
    if (folder.isEmpty())
        QSKIP(qPrintable(kind + QStringLiteral(": ") + whyNot));
    const QString path = folder + QStringLiteral("/released");
    const QByteArray original = randomBytes(fileSize, 13);
    QVERIFY(writeFile(path, original));
    const auto removeFile = qScopeGuard([&] { QFile::remove(path); });

    FileSnapshot snapshot = FileSnapshot::open(path);
    QVERIFY2(!snapshot.failed(), qPrintable(snapshot.reason()));
    std::vector<FileSnapshot::Range> inUse{{0, fileSize}};
    std::mutex lock;
    snapshot.setRangesInUse([&] {
        const std::lock_guard<std::mutex> locked(lock);
        return inUse;
    });
    if (changed) {
        QVERIFY(run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral(": > released")},
                    folder)
                    .isEmpty());
    }
    const auto allocated = [&] {
        struct stat info {};
        const FileSnapshot::Descriptor descriptor = snapshot.descriptor();
        return ::fstat(descriptor.fd(), &info) == 0 ? qint64(info.st_blocks) * 512 : -1;
    };
    QVERIFY(allocated() >= fileSize - 4096);
    {
        const std::lock_guard<std::mutex> locked(lock);
        inUse = {{5000, 8192}, {fileSize - 100, 100}};
    }
    snapshot.releaseUnused();
    QVERIFY(!snapshot.failed());
    QCOMPARE(snapshot.read(5000, 8192), original.mid(5000, 8192));
    QCOMPARE(snapshot.read(fileSize - 100, 100), original.right(100));
    if (kind == u"tmpfs" && !changed) {
        // Before a change the snapshot reads the file itself: nothing is given back.
        QCOMPARE(readFile(path), original);
        QCOMPARE(difference(snapshot.read(0, fileSize), original), QString());
        return;
    }
    // Whole blocks only: the ones the ranges in use touch stay.
    QVERIFY2(allocated() <= 4 * 4096 + 65536, qPrintable(QString::number(allocated())));
    QVERIFY(snapshot.read(0, 10).isNull());
    QVERIFY(snapshot.read(1 << 20, 4096).isNull());
    QCOMPARE(snapshot.read(4096, 10), original.mid(4096, 10));
    QVERIFY(!snapshot.failed());
    // Again, with less in use: only what is newly free goes.
    {
        const std::lock_guard<std::mutex> locked(lock);
        inUse = {{fileSize - 100, 100}};
    }
    snapshot.releaseUnused();
    QVERIFY(snapshot.read(5000, 10).isNull());
    QCOMPARE(snapshot.read(fileSize - 100, 100), original.right(100));
    if (!changed)
        QCOMPARE(readFile(path), original);
}

void FileSnapshotTest::copiesWhereThereIsRoom_data() {
    QTest::addColumn<bool>("roomInTemp");
    QTest::newRow("room in the temporary folder") << true;
    QTest::newRow("no room anywhere") << false;
}

// The file's own folder is full: the copy goes to the temporary folder, on another disk, and
// without room there either the snapshot says it failed. The other program is let go either
// way, and a read never returns its bytes as the file's.
void FileSnapshotTest::copiesWhereThereIsRoom() {
    SKIP_WITHOUT_PROTECTION();
    QFETCH(bool, roomInTemp);
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    SmallTmpfs tmpfs(QStringLiteral("2M"));
    QVERIFY(tmpfs.mounted());
    const QString path = tmpfs.path() + QStringLiteral("/file");
    const QByteArray original = randomBytes(1536 * 1024, 13);
    QVERIFY(writeFile(path, original));
    const auto removeFile = qScopeGuard([&] { QFile::remove(path); });
    QTemporaryDir elsewhere;
    FileSnapshot snapshot = [&] {
        const ScopedEnvironment temp(
            "TMPDIR", QFile::encodeName(roomInTemp ? elsewhere.path() : tmpfs.path()));
        return FileSnapshot::open(path);
    }();
    QCOMPARE(snapshot.protection(), Protection::Lease);

    QCOMPARE(run(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("printf more >> file")}, tmpfs.path()),
             QString());
    QCOMPARE(readFile(path), original + "more");
    if (roomInTemp) {
        QVERIFY2(!snapshot.failed(), qPrintable(snapshot.reason()));
        QCOMPARE(difference(snapshot.read(0, snapshot.size()), original), QString());
        return;
    }
    QVERIFY(snapshot.failed());
    QCOMPARE(snapshot.reason(),
             QStringLiteral(
                 "another program changed it, and the disk had no room to keep it as it was"));
    QVERIFY(snapshot.read(0, 10).isNull());
    QCOMPARE(snapshot.descriptor().fd(), -1);
}

void FileSnapshotTest::unprotectedFailsOnChange_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("fails");
    // What was there is still there: a log written to reads as it was opened.
    QTest::newRow("append") << QStringLiteral("printf more >> file") << false;
    QTest::newRow("truncate") << QStringLiteral(": > file") << true;
    // The descriptor still reads the old file, whose bytes did not change.
    QTest::newRow("rename another over it")
        << QStringLiteral("printf other > new && mv new file") << false;
    QTest::newRow("delete it") << QStringLiteral("rm file") << false;
}

// No lease while a program has the file open for writing: the snapshot says so, and a read
// that finds bytes gone fails instead of returning others. Bytes written over are for the
// file's source to find, with the checks its index took.
void FileSnapshotTest::unprotectedFailsOnChange() {
    QFETCH(QString, change);
    QFETCH(bool, fails);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    const QByteArray original = randomBytes(100000, 19);
    QVERIFY(writeFile(path, original));
    QFile writer(path);
    QVERIFY(writer.open(QIODevice::ReadWrite));
    const FileSnapshot snapshot = FileSnapshot::open(path);
    QVERIFY(!snapshot.failed());
    QCOMPARE(snapshot.protection(), Protection::None);
    if (!isQtOnly())
        QCOMPARE(snapshot.unprotectedReason(),
                 QStringLiteral("another program has it open for writing"));
    QCOMPARE(snapshot.read(0, 100000), original);

    QCOMPARE(run(QStringLiteral("sh"), {QStringLiteral("-c"), change}, dir.path()), QString());
    if (!fails) {
        QCOMPARE(snapshot.read(0, 100000), original);
        QVERIFY(!snapshot.failed());
        return;
    }
    QVERIFY(snapshot.read(0, 10).isNull());
    QVERIFY(snapshot.failed());
    QCOMPARE(snapshot.reason(), QStringLiteral("it has changed on disk since it was opened"));
}

// Without CAP_LEASE only the owner may lease a file: another user could change it at will.
void FileSnapshotTest::refusesLeaseOnAnotherUsersFile() {
    SKIP_WITHOUT_PROTECTION();
    const QString file = QStringLiteral("/etc/passwd");
    if (::geteuid() == 0) {
        // Root may lease any file: the check runs again as nobody.
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("refusesLeaseOnAnotherUsersFile")});
        if (!child.waitForFinished(30000) || child.exitCode() == 126 || child.exitCode() == 127)
            QSKIP("this suite cannot run as nobody here");
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
        return;
    }
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0 || info.st_uid == ::geteuid())
        QSKIP("no file of another user's to open");
    const FileSnapshot snapshot = FileSnapshot::open(file);
    QVERIFY2(!snapshot.failed(), qPrintable(snapshot.reason()));
    QCOMPARE(snapshot.protection(), Protection::None);
    QCOMPARE(snapshot.unprotectedReason(),
             QStringLiteral("it belongs to another user, who may change it while it is open"));
    QCOMPARE(snapshot.read(0, snapshot.size()), readFile(file));
}

void FileSnapshotTest::reportsReadErrors_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Protection>("protection");
    QTest::newRow("clone on xfs") << QStringLiteral("xfs") << Protection::Clone;
    QTest::newRow("lease on ext4") << QStringLiteral("ext4") << Protection::Lease;
}

// A disk gone after the file was opened: the read says so, and so does every read after it,
// even of bytes that could still be read.
void FileSnapshotTest::reportsReadErrors() {
    SKIP_WITHOUT_PROTECTION();
    QFETCH(QString, kind);
    QFETCH(Protection, protection);
    QString whyNot;
    const std::unique_ptr<LoopMount> mount = LoopMount::make(kind, whyNot);
    if (!mount)
        QSKIP(qPrintable(kind + QStringLiteral(": ") + whyNot));
    const QString path = mount->path() + QStringLiteral("/file");
    const QByteArray original = randomBytes(fileSize, 17);
    QVERIFY(writeFile(path, original));
    QCOMPARE(mount->remount(), QString());

    const FileSnapshot snapshot = FileSnapshot::open(path);
    QVERIFY2(!snapshot.failed(), qPrintable(snapshot.reason()));
    QCOMPARE(snapshot.protection(), protection);
    QCOMPARE(mount->cutShort(), QString());
    QVERIFY(snapshot.read(2 * 1024 * 1024, 4096).isNull());
    QVERIFY(snapshot.failed());
    QCOMPARE(snapshot.reason(), QStringLiteral("it could not be read"));
    QVERIFY(snapshot.read(0, 1).isNull());
}

QTEST_GUILESS_MAIN(FileSnapshotTest)
#include "tst_filesnapshot.moc"
