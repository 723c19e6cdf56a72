/*
 * Sets up one sign of use around a real workbook, such as a lock held by a Python child, a lock
 * file beside it or a read-only mount, and compares what IsWorkbookBeingWritten answers. The table
 * names each situation by a string, which anotherProgram turns into a setup. Helper processes have
 * to live until the check is done, as their destructors end them. LibreOfficeLockLooksAlive is
 * tested apart, on bytes, a host name and a flag, so it needs no process.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "exchange/WorkbookInUse.h"
#include "tests/support/WorkbookBytes.h"

// Whether another program is writing a workbook, asked of real files with
// real other processes holding them.
namespace {

// Another process holding a lock on the file until it is destroyed
// (Python's fcntl module: flock, or lockf for fcntl's record locks).
struct LockHolder {
    QProcess python;
    // The lock text is split at its space: "fcntl.flock LOCK_EX" becomes the call fcntl.flock(f,
    // fcntl.LOCK_EX).
    LockHolder(const QString& path, const QString& lock, const QString& mode) {
        python.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import fcntl, sys\n"
                            "f = open(sys.argv[1], sys.argv[2])\n"
                            "%1(f, fcntl.%2)\n"
                            "print('locked', flush=True)\n"
                            "sys.stdin.read()\n")
                 .arg(lock.section(QLatin1Char(' '), 0, 0), lock.section(QLatin1Char(' '), 1, 1)),
             path, mode});
        // The script prints only after it has the lock, so output means the lock is held. A
        // timeout merely warns, and the test goes on without a lock.
        if (!python.waitForReadyRead(20000)) qWarning("the lock holder did not start");
    }
    ~LockHolder() {
        // Closing the script's input ends its read, so it exits and the lock goes with it. The
        // kill is for a script that hangs, and the second wait collects it.
        python.closeWriteChannel();
        if (!python.waitForFinished(10000)) python.kill();
        python.waitForFinished();
    }
};

// A running process of this machine that calls itself LibreOffice.
struct LibreOfficeHere {
    QTemporaryDir dir;
    QProcess process;
    LibreOfficeHere() {
        // The copy of sleep runs under the file name soffice.bin, so it can pass for LibreOffice
        // in a process list. It would run for 600 seconds, but the destructor kills it first.
        const QString program = dir.filePath(QStringLiteral("soffice.bin"));
        QFile::copy(QStringLiteral("/bin/sleep"), program);
        process.start(program, {QStringLiteral("600")});
        if (!process.waitForStarted()) qWarning("no soffice.bin");
    }
    ~LibreOfficeHere() {
        process.kill();
        process.waitForFinished();
    }
};

// The fields are separated by commas and the host is the third; the first is left empty here.
QByteArray libreOfficeLock(const QString& host) {
    return (QStringLiteral(",operator,") + host +
            QStringLiteral(",30.03.2007 10:20,file:///home/operator/.config/libreoffice/4;"))
        .toUtf8();
}

QByteArray excelOwnerFile() {
    using namespace WorkbookBytes;
    // The name appears twice, in single bytes and in UTF-16, each time after its length of 8.
    // Spaces then fill the file to 165 bytes.
    QByteArray owner = u8(8) + "operator" + QByteArray(45, ' ') + u16(8) + utf16("operator");
    return owner + QByteArray(165 - owner.size(), ' ');
}

void write(const QString& path, const QByteArray& bytes) {
    // A short write is as fatal as a failed open. The file is closed on return, so other processes
    // see all its bytes.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("no file");
}

bool run(const QString& program, const QStringList& arguments) {
    // A program that cannot be started gives a negative code, so it counts as failed too.
    return QProcess::execute(program, arguments) == 0;
}

}  // namespace

class WorkbookInUseTest : public QObject {
    Q_OBJECT

private slots:
    void anotherProgram_data();
    void anotherProgram();
    void readOnlyMediumIsNotWritten();
    void libreOfficeLockHolder_data();
    void libreOfficeLockHolder();
};

void WorkbookInUseTest::anotherProgram_data() {
    // These strings are matched in anotherProgram. One without a branch there sets up nothing and
    // behaves like "nobody".
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("writing");
    QTest::newRow("nobody") << "" << false;
    QTest::newRow("exclusive flock") << "fcntl.flock LOCK_EX" << true;
    QTest::newRow("fcntl write lock") << "fcntl.lockf LOCK_EX" << true;
    QTest::newRow("a reader's shared flock") << "fcntl.flock LOCK_SH" << false;
    QTest::newRow("a reader's fcntl read lock") << "fcntl.lockf LOCK_SH" << false;
    QTest::newRow("mode 0444") << "0444" << false;
    QTest::newRow("LibreOffice on another machine") << "lock elsewhere" << true;
    QTest::newRow("LibreOffice running here") << "lock here" << true;
    QTest::newRow("LibreOffice's lock file, empty") << "empty lock" << false;
    QTest::newRow("Excel's owner file") << "owner" << true;
    // Lock files carry the name of their workbook, so those of a neighbour in the same folder must
    // not count.
    QTest::newRow("another workbook's lock files") << "other's locks" << false;
}

void WorkbookInUseTest::anotherProgram() {
    QFETCH(QString, other);
    QFETCH(bool, writing);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("许可证.xls"));
    write(path, WorkbookBytes::xlsWithTextRows({{QStringLiteral("企业名称")}}));
    // Declared after dir, the helpers are destroyed before it, so their processes have ended when
    // the folder is removed. This holds also when a failed check returns early.
    std::unique_ptr<LockHolder> holder;
    std::unique_ptr<LibreOfficeHere> libreOffice;
    const QString lockFile = dir.filePath(QStringLiteral(".~lock.许可证.xls#"));
    if (other.startsWith(QLatin1String("fcntl"))) {
        // fcntl's write lock needs the file open for writing.
        const bool writes = other == QLatin1String("fcntl.lockf LOCK_EX");
        // Mode r+b opens for writing without emptying the workbook, as wb would.
        holder = std::make_unique<LockHolder>(
            path, other, writes ? QStringLiteral("r+b") : QStringLiteral("rb"));
    } else if (other == QLatin1String("0444"))
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    else if (other == QLatin1String("lock elsewhere"))
        write(lockFile, libreOfficeLock(QStringLiteral("office-pc-2")));
    else if (other == QLatin1String("lock here")) {
        // The process has to run before the check, because the lock names this machine.
        libreOffice = std::make_unique<LibreOfficeHere>();
        write(lockFile, libreOfficeLock(QSysInfo::machineHostName()));
    } else if (other == QLatin1String("empty lock"))
        write(lockFile, QByteArray());
    else if (other == QLatin1String("owner"))
        write(dir.filePath(QStringLiteral("~$许可证.xls")), excelOwnerFile());
    else if (other == QLatin1String("other's locks")) {
        write(dir.filePath(QStringLiteral(".~lock.其他.xls#")), libreOfficeLock("office-pc-2"));
        write(dir.filePath(QStringLiteral("~$其他.xls")), excelOwnerFile());
    }
    QCOMPARE(IsWorkbookBeingWritten(path), writing);
    // The workbook must still open for reading after the check, whatever was set up.
    QFile readable(path);
    QVERIFY(readable.open(QIODevice::ReadOnly));
}

// A workbook on a medium mounted read-only (a read-only bind mount) is read
// by others at most: it is not being written.
void WorkbookInUseTest::readOnlyMediumIsNotWritten() {
    if (::geteuid() != 0) QSKIP("mounting needs root");
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString medium = dir.filePath(QStringLiteral("medium"));
    QVERIFY(QDir().mkpath(source) && QDir().mkpath(medium));
    write(source + QStringLiteral("/licences.xls"),
          WorkbookBytes::xlsWithTextRows({{QStringLiteral("企业名称")}}));
    if (!run(QStringLiteral("mount"), {QStringLiteral("--bind"), source, medium}))
        QSKIP("no bind mounts here");
    // Set between the two mounts, so a failed remount is undone as well. It runs before dir is
    // destroyed, which could not remove a folder still mounted.
    const auto unmount = qScopeGuard([&] { run(QStringLiteral("umount"), {medium}); });
    // The bind mount is made read-only by a remount; the source folder itself stays writable.
    QVERIFY(run(QStringLiteral("mount"),
                {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), medium}));
    const QString path = medium + QStringLiteral("/licences.xls");
    // Root is not held back by file modes, so a refused open shows that the mount itself is
    // read-only.
    QFile writable(path);
    QVERIFY(!writable.open(QIODevice::ReadWrite));  // the medium is read-only indeed
    QVERIFY(!IsWorkbookBeingWritten(path));
}

void WorkbookInUseTest::libreOfficeLockHolder_data() {
    QTest::addColumn<QByteArray>("lock");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("alive");
    // Processes here say nothing about another machine, so its lock counts as alive although
    // running is false.
    QTest::newRow("another machine") << libreOfficeLock("office-pc-2") << false << true;
    QTest::newRow("this machine, LibreOffice running") << libreOfficeLock("vm") << true << true;
    QTest::newRow("this machine, left by a crash") << libreOfficeLock("vm") << false << false;
    // The host matches "vm" despite its capitals and domain. Taken for another machine, it would
    // count as alive.
    QTest::newRow("this machine by its full name")
        << libreOfficeLock("VM.office.local") << false << false;
    // The escaped comma belongs to the name. Split there, the third field would be "operator"
    // instead of "vm", and the lock would seem to come from another machine.
    QTest::newRow("a comma in the holder's name")
        << QByteArray("Li\\, Ming,operator,vm,30.03.2007 10:20,file:///home/operator;") << false
        << false;
    // Running is true in this row and the next, so the expected false must come from the lock's
    // own content.
    QTest::newRow("no holder named") << QByteArray("garbage") << true << false;
    QTest::newRow("no host") << libreOfficeLock("") << true << false;
}

void WorkbookInUseTest::libreOfficeLockHolder() {
    QFETCH(QByteArray, lock);
    QFETCH(bool, running);
    QFETCH(bool, alive);
    // Host name and running state are passed in, so the result does not depend on the machine
    // running the test.
    QCOMPARE(LibreOfficeLockLooksAlive(lock, QStringLiteral("vm"), running), alive);
}

QTEST_GUILESS_MAIN(WorkbookInUseTest)
#include "workbook_in_use_test.moc"
