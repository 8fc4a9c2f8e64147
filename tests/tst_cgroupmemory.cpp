// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/CgroupMemory.h"
#include "store/MemoryLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

using Files = QMap<QByteArray, QByteArray>;  // path under the fake root, and what it holds

// The type is 64-bit on purpose: products such as 1024 * MiB (1073741824) and larger ones are then
// worked out without int overflow.
constexpr qint64 MiB = qint64(1) << 20;
// This value fits in a qint64 and so parses as a number. Rows that use it check that such a number
// counts as no limit and not as a huge one.
const QByteArray v1None = "9223372036854771712\n";

// Mounts as systemd makes them, each hierarchy on its own, after one that is no cgroup.
const QByteArray procMount =
    "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc "
    "proc rw\n";
// In mountinfo the fourth field is the mount's root within its hierarchy, the fifth is the mount
// point, and the type follows the lone dash. The optional fields before the dash, here shared:4,
// may be absent, as they are in some rows below.
const QByteArray v2Mount = procMount +
                           "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 "
                           "- cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot\n";
// The proc, tmpfs and cpu,cpuacct mounts all have to be passed over; only the last one names
// memory among its options.
const QByteArray v1Mounts =
    procMount +
    "36 25 0:32 / /sys/fs/cgroup ro,nosuid,nodev,noexec shared:9 - tmpfs tmpfs ro,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid,nodev,noexec,relatime shared:10 - cgroup "
    "cgroup rw,cpu,cpuacct\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,nosuid,nodev,noexec,relatime shared:13 - cgroup cgroup "
    "rw,memory\n";
// It is appended to v1Mounts, whose tmpfs has the id 36 that this line names as its parent.
const QByteArray unifiedMount =
    "35 36 0:31 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec,relatime shared:11 - cgroup2 "
    "cgroup2 rw,nsdelegate\n";
// Each line is id, controllers and group path. The cpu line has another path, so picking the wrong
// line would lead to another folder.
const QByteArray v1Lines =
    "9:name=systemd:/user.slice/app.scope\n"
    "4:memory:/user.slice/app.scope\n"
    "2:cpu,cpuacct:/user.slice\n";

// A file that cannot be opened gives an empty text, the same input as the row "no
// /proc/self/cgroup".
QByteArray ownCgroup() {
    QFile file(QStringLiteral("/proc/self/cgroup"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ownMountInfo() {
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The flush is part of the answer. QFile buffers writes, so the kernel refuses a value for a
// control file only when the buffer goes out; without the flush a refused limit would look
// accepted.
bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

}  // namespace

// The first test feeds made-up proc texts and a folder tree to store::cgroup::memoryLimit. The
// second makes a real cgroup and starts this same program in it, where main() prints the figure to
// compare.
class CgroupMemoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void limitFromFolders_data();
    void limitFromFolders();
    void limitInAGroupOfItsOwn();
};

void CgroupMemoryTest::limitFromFolders_data() {
    QTest::addColumn<QByteArray>("selfCgroup");
    QTest::addColumn<QByteArray>("mountInfo");
    QTest::addColumn<Files>("files");
    QTest::addColumn<qint64>("expected");  // -1: no limit

    // File keys have no leading slash, since they are joined to the temporary root that stands in
    // for "/".
    const QByteArray v2 = "sys/fs/cgroup/";
    const QByteArray v1 = "sys/fs/cgroup/memory/";
    const QByteArray v2Line = "0::/user.slice/app.scope\n";

    QTest::newRow("v2, the own group's limit")
        << v2Line << v2Mount
        << Files{{v2 + "user.slice/app.scope/memory.max", "1073741824\n"},
                 {v2 + "user.slice/memory.max", "max\n"}}
        << 1024 * MiB;
    // The smallest limit on the way up wins: 2048 MiB in the own group, 512 MiB in its parent, so
    // 512 MiB.
    QTest::newRow("v2, a smaller limit higher up")
        << v2Line << v2Mount
        << Files{{v2 + "user.slice/app.scope/memory.max", "2147483648\n"},
                 {v2 + "user.slice/memory.max", "536870912\n"}}
        << 512 * MiB;
    QTest::newRow("v2, max everywhere") << v2Line << v2Mount
                                        << Files{{v2 + "user.slice/app.scope/memory.max", "max\n"},
                                                 {v2 + "user.slice/memory.max", "max\n"}}
                                        << qint64(-1);
    // The group's folder exists but has no memory.max, which means no limit and not a failure.
    QTest::newRow("v2, no memory controller")
        << v2Line << v2Mount << Files{{v2 + "user.slice/app.scope/cgroup.procs", "1\n"}}
        << qint64(-1);
    // A container in a namespace of its own sees its group as the mount point.
    QTest::newRow("v2, the mount point's own group")
        << QByteArray("0::/\n") << v2Mount << Files{{v2 + "memory.max", "268435456\n"}}
        << 256 * MiB;
    // The file lies in sys/fs, one folder above the mount point. A walk that went on past
    // sys/fs/cgroup would find 256 MiB.
    QTest::newRow("v2, nothing above the mount point is read")
        << QByteArray("0::/\n") << v2Mount << Files{{"sys/fs/memory.max", "268435456\n"}}
        << qint64(-1);

    QTest::newRow("v1, the own group's limit")
        << v1Lines << v1Mounts
        << Files{{v1 + "user.slice/app.scope/memory.limit_in_bytes", "268435456\n"},
                 {v1 + "user.slice/memory.limit_in_bytes", v1None},
                 {v1 + "memory.limit_in_bytes", v1None}}
        << 256 * MiB;
    QTest::newRow("v1, a smaller limit higher up")
        << v1Lines << v1Mounts
        << Files{{v1 + "user.slice/app.scope/memory.limit_in_bytes", v1None},
                 {v1 + "user.slice/memory.limit_in_bytes", "134217728\n"},
                 {v1 + "memory.limit_in_bytes", v1None}}
        << 128 * MiB;
    QTest::newRow("v1, no limit anywhere")
        << v1Lines << v1Mounts
        << Files{{v1 + "user.slice/app.scope/memory.limit_in_bytes", v1None},
                 {v1 + "user.slice/memory.limit_in_bytes", v1None},
                 {v1 + "memory.limit_in_bytes", v1None}}
        << qint64(-1);
    // Here memory is one item of a comma-separated list, both in the group line and in the mount's
    // options.
    QTest::newRow("v1, memory mounted with another controller")
        << QByteArray("3:cpu,memory:/box\n")
        << QByteArray("40 36 0:36 / /sys/fs/cgroup/cpu,memory rw - cgroup cgroup rw,cpu,memory\n")
        << Files{{"sys/fs/cgroup/cpu,memory/box/memory.limit_in_bytes", "67108864\n"}} << 64 * MiB;
    // Without a namespace of its own, a container's mount has its group as the mount's root.
    QTest::newRow("v1, the container's group as the mount's root")
        << QByteArray("4:memory:/docker/abc\n")
        << QByteArray(
               "40 36 0:36 /docker/abc /sys/fs/cgroup/memory rw - cgroup cgroup "
               "rw,memory\n")
        << Files{{v1 + "memory.limit_in_bytes", "536870912\n"},
                 {v1 + "docker/abc/memory.limit_in_bytes", "1048576\n"}}
        << 512 * MiB;
    // The group /elsewhere is not below the mount's root /docker/abc, so the 512 MiB found at the
    // mount point belongs to another group and must not be used.
    QTest::newRow("v1, a group outside the mount's root")
        << QByteArray("4:memory:/elsewhere\n")
        << QByteArray(
               "40 36 0:36 /docker/abc /sys/fs/cgroup/memory rw - cgroup cgroup "
               "rw,memory\n")
        << Files{{v1 + "memory.limit_in_bytes", "536870912\n"}} << qint64(-1);
    // Mountinfo writes a space as the four characters \040, which must be decoded before the
    // folder can be found.
    QTest::newRow("a mount point with a space")
        << QByteArray("4:memory:/box\n")
        << QByteArray("40 36 0:36 / /cg/my\\040memory rw - cgroup cgroup rw,memory\n")
        << Files{{"cg/my memory/box/memory.limit_in_bytes", "33554432\n"}} << 32 * MiB;

    QTest::newRow("hybrid, memory on v1, unified without it")
        << QByteArray("0::/user.slice/app.scope\n") + v1Lines << v1Mounts + unifiedMount
        << Files{{v2 + "unified/user.slice/app.scope/cgroup.procs", "1\n"},
                 {v1 + "user.slice/app.scope/memory.limit_in_bytes", "1073741824\n"}}
        << 1024 * MiB;
    // The unified limit sits one level up and still counts: 384 MiB there against 1024 MiB on v1.
    QTest::newRow("hybrid, the smaller of both hierarchies")
        << QByteArray("0::/user.slice/app.scope\n") + v1Lines << v1Mounts + unifiedMount
        << Files{{v2 + "unified/user.slice/memory.max", "402653184\n"},
                 {v1 + "user.slice/app.scope/memory.limit_in_bytes", "1073741824\n"}}
        << 384 * MiB;

    // Whatever cannot be read sets no limit, and none is ever 0.
    for (const char* garbled : {"lots\n", "", "0\n", "-1\n", "99999999999999999999\n", "12 MB\n"}) {
        // The value is trimmed so that its newline does not end up in the row's name. Among the
        // cases are a number too big for 64 bits and one with text after it.
        QTest::addRow("a limit of \"%s\" is none", QByteArray(garbled).trimmed().constData())
            << v2Line << v2Mount
            << Files{{v2 + "user.slice/app.scope/memory.max", garbled},
                     {v2 + "user.slice/memory.max", "max\n"}}
            << qint64(-1);
    }
    QTest::newRow("a garbled limit, a good one higher up")
        << v2Line << v2Mount
        << Files{{v2 + "user.slice/app.scope/memory.max", "\xff\xfe\n"},
                 {v2 + "user.slice/memory.max", "536870912\n"}}
        << 512 * MiB;
    // A missing folder does not end the walk; its parent is still read.
    QTest::newRow("the own group's folder gone, a limit higher up")
        << v2Line << v2Mount << Files{{v2 + "user.slice/memory.max", "536870912\n"}} << 512 * MiB;
    // These files would give 1024 MiB if they were reached, so the -1 in the rows that use them
    // comes from the bad proc text alone.
    const Files limited{{v2 + "user.slice/app.scope/memory.max", "1073741824\n"}};
    QTest::newRow("no /proc/self/cgroup") << QByteArray() << v2Mount << limited << qint64(-1);
    QTest::newRow("no /proc/self/mountinfo") << v2Line << QByteArray() << limited << qint64(-1);
    QTest::newRow("a garbled /proc/self/cgroup")
        << QByteArray("0:\n::\nnonsense\n0::user.slice\n") << v2Mount << limited << qint64(-1);
    // The first line names the right mount point and type but breaks off after the type, so it
    // must not be taken for a mount.
    QTest::newRow("a garbled /proc/self/mountinfo")
        << v2Line
        << QByteArray("30 25 0:26 / /sys/fs/cgroup - cgroup2\n- - - - - - - cgroup2\n\n \n")
        << limited << qint64(-1);
    // A group outside the process's cgroup namespace is not among the folders it sees.
    QTest::newRow("a group outside the namespace")
        << QByteArray("0::/../../user.slice/app.scope\n") << v2Mount
        << Files{{v2 + "memory.max", "268435456\n"},
                 {v2 + "user.slice/app.scope/memory.max", "268435456\n"}}
        << qint64(-1);
}

// Builds the row's tree in a temporary folder and passes that as the root. An absent limit becomes
// -1, which no row uses as a real limit.
void CgroupMemoryTest::limitFromFolders() {
    QFETCH(QByteArray, selfCgroup);
    QFETCH(QByteArray, mountInfo);
    QFETCH(Files, files);
    QFETCH(qint64, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString path = root.filePath(QFile::decodeName(file.key()));
        // mkpath also succeeds for a folder that an earlier file of the row has already created.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(writeFile(path, file.value()));
    }
    QCOMPARE(store::cgroup::memoryLimit(selfCgroup, mountInfo, root.path()).value_or(-1), expected);
}

// The real thing: the suite runs itself in a memory cgroup of its own with a limit below what
// it has now, and is told its maxDocumentBytes there.
void CgroupMemoryTest::limitInAGroupOfItsOwn() {
    if (::geteuid() != 0) {
        QSKIP("making a cgroup needs root");
    }
    const QList<store::cgroup::MemoryFolder> folders =
        store::cgroup::memoryFolders(ownCgroup(), ownMountInfo());
    if (folders.isEmpty()) {
        QSKIP("no cgroup hierarchy that limits memory is mounted");
    }
    // Works back from maxDocumentBytes being a quarter of the memory: times 4 is the memory, half
    // of that is a limit that must show. With 100 MiB now, the limit is 200 MiB and the child
    // should report 50 MiB. Whole MiB are used so that the kernel has no partial page to round off
    // and the quarter is exact.
    const qint64 limit = std::min(1024 * MiB, store::maxDocumentBytes() * 4 / 2) / MiB * MiB;

    // Under the own group first, as a well-behaved program does; v2 lets no group that holds
    // processes give its children the memory controller, so then at the top of the hierarchy.
    QString group;
    QString tried;
    for (const store::cgroup::MemoryFolder& folder : folders) {
        QStringList parents{folder.own};
        // When the process is already in the top group, both paths are the same and one attempt is
        // enough.
        if (folder.top != folder.own) {
            parents.append(folder.top);
        }
        for (const QString& parent : parents) {
            const QString candidate =
                parent + QStringLiteral("/qolm-test-%1").arg(QCoreApplication::applicationPid());
            if (!QDir().mkdir(candidate)) {
                tried += QStringLiteral(" %1 (cannot be made)").arg(candidate);
                continue;
            }
            // A folder counts as the group only once it has taken the limit; otherwise it is
            // removed and the next parent is tried.
            if (writeFile(candidate + u'/' + folder.limitFile(), QByteArray::number(limit))) {
                group = candidate;
                break;
            }
            tried += QStringLiteral(" %1 (takes no %2)").arg(candidate, folder.limitFile());
            QDir().rmdir(candidate);
        }
        if (!group.isEmpty()) {
            break;
        }
    }
    if (group.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("no memory cgroup with a limit could be made:") + tried));
    }

    // Declared before the guard, so it is destroyed after it and the guard can still use it.
    QProcess child;
    // Removed once the child has gone, whatever happens; a group empties as its last process
    // is reaped, though v2 may take a moment to see it.
    const auto removeGroup = qScopeGuard([&] {
        // A group with a live process cannot be removed, and a failed check below returns early,
        // possibly with the child still running.
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
        for (int attempt = 0; attempt < 100 && !QDir().rmdir(group); ++attempt) {
            QThread::msleep(10);
        }
        if (QFileInfo::exists(group)) {
            qWarning("the cgroup %s could not be removed", qPrintable(group));
        }
    });
    // The shell joins the group and becomes the suite, so only the child is limited.
    child.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("echo $$ >\"$1\" && shift && exec \"$@\""),
                 QStringLiteral("sh"), group + QStringLiteral("/cgroup.procs"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("--default-max-bytes")});
    // In the script $1 is the cgroup.procs path, and the shift leaves the program and its option.
    // Since exec keeps the process id, the program stays in the group that the shell joined.
    QVERIFY(child.waitForFinished(30000));
    // If the shell cannot join the group, && stops it with a non-zero code, so the suite never
    // reports a figure from outside the group.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardError().constData());
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray::number(limit / 4));
}

int main(int argc, char** argv) {
    // What limitInAGroupOfItsOwn runs in its group.
    if (argc == 2 && qstrcmp(argv[1], "--default-max-bytes") == 0) {
        // Printed before any application object or test exists, so the number is all that reaches
        // standard output.
        std::printf("%lld\n", static_cast<long long>(store::maxDocumentBytes()));
        return 0;
    }
    // The application object must exist before the tests run, since applicationFilePath() depends
    // on it.
    QCoreApplication app(argc, argv);
    CgroupMemoryTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cgroupmemory.moc"
