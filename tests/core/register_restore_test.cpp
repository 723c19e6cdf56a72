/*
 * Exercises the replacement of an open register by a chosen file, through RegisterRestore's two
 * calls: prepare examines the file and describes it, then restore swaps it in. Each test works on
 * a register in a folder of its own and judges the outcome by file digests, record counts, the
 * list of backups and the files left beside data.mdb. The refusal tests take the digest before the
 * attempt and expect the same one after it. The last test covers the kept copy of a replaced
 * register, which the next program start removes.
 */
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core/DatabaseBackup.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "core/FileLock.h"
#include "core/ProgramStart.h"
#include "core/RegisterRestore.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestFolder.h"
#include "tests/support/ZipWriter.h"

using DatabaseBackup::Kind;

// The running program's register replaced by a backup or a register file the
// operator chose: checked first, refused while another program uses it, and
// after any failure the register it was, open.
class RegisterRestoreTest : public QObject {
    Q_OBJECT

private slots:
    void restoresAChosenRegister_data();
    void restoresAChosenRegister();
    void refusedWhileAnotherProgramHasTheRegisterOpen();
    void unusableFileIsRefused_data();
    void unusableFileIsRefused();
    void nextStartRemovesTheReplacedRegister();
};

namespace {

const QDateTime kNow(QDate(2026, 12, 21), QTime(10, 0, 0));

// An unreadable file gives an empty array, which cannot equal a real digest: SHA-256 yields 32
// bytes even for an empty file.
QByteArray digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Returns -1 when the query gives no row, so a closed or broken connection is not mistaken for a
// register with 0 records.
qint64 recordsOf(TfrmDm& dm) {
    QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM S_license"), dm.adoConn);
    return query.next() ? query.value(0).toLongLong() : -1;
}

// Builds the archive on disk and hands back its bytes, because the data table carries file
// contents, not paths. The file object is declared after the directory, so it is closed before the
// directory is deleted.
QByteArray zipOf(const QList<ZipWriterEntry>& entries) {
    QTemporaryDir dir;
    WriteZip(dir.filePath(QStringLiteral("made.zip")), entries);
    QFile made(dir.filePath(QStringLiteral("made.zip")));
    return made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
}

// Finds what a restore may leave beside the register. The pattern needs a dot after data.mdb, so
// the register itself does not match.
QStringList leftoversIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("data.mdb.*"), QStringLiteral("*.part")},
                                  QDir::Files);
}

}  // namespace

void RegisterRestoreTest::restoresAChosenRegister_data() {
    QTest::addColumn<bool>("fromBackup");
    QTest::newRow("a backup of the program") << true;
    QTest::newRow("a register file chosen elsewhere") << false;
}

void RegisterRestoreTest::restoresAChosenRegister() {
    QFETCH(bool, fromBackup);
    TestRegister registerOpen;
    TfrmDm& dm = registerOpen.dm();
    const QString database = registerOpen.folder().file(QStringLiteral("data.mdb"));
    // Rows 1 to 3 go into the file to be restored. Rows 4 to 10 follow once it has been made, so 3
    // records mean the chosen state and 10 the replaced one.
    for (int number = 1; number <= 3; ++number) insertLicenseRow(dm.adoConn, number);
    QString chosen;
    QDateTime time;
    if (fromBackup) {
        const auto entry = DatabaseBackup::take(database, Kind::Manual, kNow.addDays(-1));
        chosen = entry.path;
        time = entry.time;
    } else {
        chosen = registerOpen.folder().file(QStringLiteral("elsewhere.db"));
        QVERIFY(QFile::copy(database, chosen));
        // A plain register file has no backup entry to give its time, so the candidate is expected
        // to show the file's modification time.
        time = QFileInfo(chosen).lastModified();
    }
    for (int number = 4; number <= 10; ++number) insertLicenseRow(dm.adoConn, number);
    // Taken after the last insert, since the kept copy must match the register byte for byte as it
    // stood when restore began.
    const QByteArray current = digestOf(database);

    // Counted here because the two data rows start differently: the backup row has already taken a
    // manual backup, the other row has not.
    const auto backupsBefore = DatabaseBackup::list(DatabaseBackup::folderOf(database)).size();
    DatabaseBackup::Entry taken;
    {
        // The block destroys the restore object before the folder is examined, so the later checks
        // see what remains after its cleanup.
        RegisterRestore restore(dm, database);
        const auto candidate = restore.prepare(chosen);
        QCOMPARE(candidate.records, 3);
        QCOMPARE(candidate.time, time);
        QCOMPARE(candidate.source, chosen);
        taken = restore.restore(kNow);
    }
    QCOMPARE(recordsOf(dm), 3);
    QVERIFY(dm.adoConn.isOpen());
    // Before replacing anything, restore backs up the current register. That backup holds all 10
    // records, including the 7 that the restored file lacks.
    QCOMPARE(taken.kind, Kind::BeforeRestore);
    QCOMPARE(taken.records, 10);
    QCOMPARE(DatabaseBackup::list(DatabaseBackup::folderOf(database)).size(), backupsBefore + 1);
    QCOMPARE(digestOf(RegisterRestore::keptPath(database)), current);
    QCOMPARE(leftoversIn(registerOpen.folder().path()),
             QStringList{QStringLiteral("data.mdb.before-restore")});
}

void RegisterRestoreTest::refusedWhileAnotherProgramHasTheRegisterOpen() {
    TestRegister registerOpen;
    TfrmDm& dm = registerOpen.dm();
    const QString database = registerOpen.folder().file(QStringLiteral("data.mdb"));
    // Taken before the row is inserted, so the backup holds 0 records and the current register 1.
    // A restore that went ahead would show in the count.
    const auto entry = DatabaseBackup::take(database, Kind::Manual, kNow.addDays(-1));
    insertLicenseRow(dm.adoConn, 1);
    const QByteArray current = digestOf(database);

    // Another running copy of the program holds its shared lock on the register.
    QProcess other;
    // With -F, flock runs the command in its own process instead of a child, and exec does the
    // same for sleep. One process therefore holds the lock throughout, and kill() below releases
    // it. The word "open" is printed only once the lock is held, which is what waitForReadyRead
    // waits for.
    other.start(QStringLiteral("flock"),
                {QStringLiteral("-s"), QStringLiteral("-F"), database, QStringLiteral("sh"),
                 QStringLiteral("-c"), QStringLiteral("echo open; exec sleep 60")});
    QVERIFY(other.waitForReadyRead(10000));
    {
        RegisterRestore restore(dm, database);
        // Preparing works while the other program holds its lock; the refusal comes only from
        // restore.
        QCOMPARE(restore.prepare(entry.path).records, 0);
        try {
            restore.restore(kNow);
            QFAIL("restored while another program had the register open");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().startsWith(QStringLiteral("恢复失败\n")),
                     qPrintable(failure.text()));
            QVERIFY2(failure.text().contains(QStringLiteral("正在使用数据库")),
                     qPrintable(failure.text()));
        }
    }
    other.kill();
    other.waitForFinished();
    QCOMPARE(digestOf(database), current);
    QCOMPARE(recordsOf(dm), 1);
    // Only the manual backup is there: a refused restore must not leave a BeforeRestore backup
    // behind.
    QCOMPARE(DatabaseBackup::list(DatabaseBackup::folderOf(database)).size(), 1);
    QCOMPARE(leftoversIn(registerOpen.folder().path()), QStringList());
}

void RegisterRestoreTest::unusableFileIsRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("headline");
    const QString unusable = QStringLiteral("所选文件无法用于恢复");
    QFile delivered(QStringLiteral(PELVARIS_DELIVERED_DB));
    delivered.open(QIODevice::ReadOnly);
    const QByteArray database = delivered.readAll();
    QTest::newRow("a text file") << "notes.txt" << QByteArray("not a register") << unusable;
    QTest::newRow("an empty file") << "empty.mdb" << QByteArray() << unusable;
    // Half a register still begins with a valid SQLite header, so looking at the first bytes would
    // not be enough to refuse it.
    QTest::newRow("a cut-off register")
        << "cut.mdb" << database.left(database.size() / 2) << unusable;
    // This archive can be read and does contain data.mdb, so the complaint is about the content.
    // The next two rows fail at the archive itself and expect the other headline.
    QTest::newRow("a backup holding no register")
        << "data-20261220-080000-manual.zip" << zipOf({{"data.mdb", "no register"}}) << unusable;
    QTest::newRow("an archive without data.mdb")
        << "data-20261220-080000-daily.zip" << zipOf({{"other.txt", "text"}})
        << QStringLiteral("备份文件无法读取");
    // Four bytes of ZIP signature and seven of text make the length of 11. The space also ends the
    // \x04 escape, which would otherwise take in the b.
    QTest::newRow("a damaged archive")
        << "data-20261220-080000-import.zip" << QByteArray("PK\x03\x04 broken", 11)
        << QStringLiteral("备份文件无法读取");
}

void RegisterRestoreTest::unusableFileIsRefused() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, headline);
    TestRegister registerOpen;
    TfrmDm& dm = registerOpen.dm();
    const QString database = registerOpen.folder().file(QStringLiteral("data.mdb"));
    insertLicenseRow(dm.adoConn, 1);
    const QByteArray current = digestOf(database);
    registerOpen.folder().writeFile(name, bytes);
    {
        RegisterRestore restore(dm, database);
        try {
            restore.prepare(registerOpen.folder().file(name));
            QFAIL("an unusable file was offered for a restore");
        } catch (const Failure& failure) {
            // The added line break makes the headline the whole first line of the message, not
            // just its beginning.
            QVERIFY2(failure.text().startsWith(headline + QLatin1Char('\n')),
                     qPrintable(failure.text()));
        }
        // After a failed prepare there is nothing to restore, so restore must throw as well and
        // leave the register alone.
        QVERIFY_THROWS_EXCEPTION(Failure, restore.restore(kNow));
    }
    QCOMPARE(digestOf(database), current);
    QCOMPARE(recordsOf(dm), 1);
    QCOMPARE(leftoversIn(registerOpen.folder().path()), QStringList());
}

void RegisterRestoreTest::nextStartRemovesTheReplacedRegister() {
    TestFolder folder;
    folder.installDatabase();
    folder.installDatabase(QStringLiteral("data.mdb.before-restore"));
    MessageRecorder boxes;
    const std::unique_ptr<TfrmDm> dm = OpenRegister({folder.path()});
    QVERIFY(dm);
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("data.mdb.before-restore"))));
    QVERIFY(QFile::exists(folder.file(QStringLiteral("data.mdb"))));
}

QTEST_MAIN(RegisterRestoreTest)
#include "register_restore_test.moc"
