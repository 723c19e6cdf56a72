/*
 * Exercises the backup functions on real files in test folders and judges them by what is left on
 * disk: file names, listings, digests and the record counts read back out of the archives. Times
 * are passed in, from kNow or as a fixed date, so names and rotation results don't depend on the
 * day of the run. Other processes play the concurrent writer and the holder of the daily lock.
 * Cases that need root, a tmpfs mount or a certain group are skipped where those are not to be
 * had.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/DatabaseBackup.h"
#include "core/DatabaseCheck.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestFolder.h"

using DatabaseBackup::Kind;

// Backups of the register as the running program takes them: checked,
// named, listed, taken once a day, rotated; a failed one leaves nothing.
class DatabaseBackupTest : public QObject {
    Q_OBJECT

private slots:
    void backupHoldsTheRegisterAndIsListed();
    void backupWhileAnotherProgramWrites();
    void dailyBackupOncePerDay();
    void dailyBackupSkippedWhileAnotherCopyTakesIt();
    void rotationKeepsDaysWeeksMonthsAndOccasions_data();
    void rotationKeepsDaysWeeksMonthsAndOccasions();
    void failedBackupLeavesNothing_data();
    void failedBackupLeavesNothing();
    void copyToAnotherFolderNeverReplaces();
    void backupInASharedFolderIsTheGroups();
};

namespace {

// Shows up in backup names as 20261221-093005; tests add seconds or days to it to move the clock.
const QDateTime kNow(QDate(2026, 12, 21), QTime(9, 30, 5));

// An unreadable file gives an empty array, which no SHA-256 digest equals, since a digest has 32
// bytes even for an empty file.
QByteArray digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Starts from -1, so a query that fails can be told from an empty table, which counts 0. The path
// is part of the connection name, so two files never share a connection.
qint64 recordsIn(const QString& path) {
    const QString name = QStringLiteral("count-") + path;
    qint64 records = -1;
    {
        // The database and query objects live in this inner block because removeDatabase must not
        // run while either still uses the connection.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        database.open();
        QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM S_license"), database);
        if (query.next()) records = query.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(name);
    return records;
}

// The register held in a backup, unzipped beside it and checked.
qint64 recordsInBackup(const QString& archive) {
    const QString unzipped = archive + QStringLiteral(".unzipped");
    DatabaseBackup::extract(archive, unzipped);
    DatabaseCheck::verifyFile(unzipped);
    const qint64 records = recordsIn(unzipped);
    // Leaves the backup folder as it was, holding the archives alone.
    QFile::remove(unzipped);
    return records;
}

// Hidden files are listed too, so a leftover whose name starts with a dot would show. The names
// come sorted, and a folder that doesn't exist gives an empty list.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

void DatabaseBackupTest::backupHoldsTheRegisterAndIsListed() {
    TestRegister registerOpen;
    for (int number = 1; number <= 25; ++number)
        insertLicenseRow(registerOpen.dm().adoConn, number);
    const QString database = registerOpen.folder().file(QStringLiteral("data.mdb"));

    // The first two backups share second and kind, so their names would collide: the second gets
    // "-2" and the first file stays. The third is a minute later, hence 093105 in its name.
    const auto first = DatabaseBackup::take(database, Kind::Manual, kNow);
    const auto second = DatabaseBackup::take(database, Kind::Manual, kNow);
    const auto third = DatabaseBackup::take(database, Kind::BeforeImport, kNow.addSecs(60));

    const QString folder = registerOpen.folder().file(QStringLiteral("backup"));
    QCOMPARE(DatabaseBackup::folderOf(database), folder);
    QCOMPARE(QFileInfo(first.path).fileName(), QStringLiteral("data-20261221-093005-manual.zip"));
    QCOMPARE(QFileInfo(second.path).fileName(),
             QStringLiteral("data-20261221-093005-manual-2.zip"));
    QCOMPARE(QFileInfo(third.path).fileName(), QStringLiteral("data-20261221-093105-import.zip"));
    // In name order "manual-2.zip" comes before "manual.zip", because '-' sorts before '.'.
    QCOMPARE(filesIn(folder), QStringList({QStringLiteral("data-20261221-093005-manual-2.zip"),
                                           QStringLiteral("data-20261221-093005-manual.zip"),
                                           QStringLiteral("data-20261221-093105-import.zip")}));
    QCOMPARE(recordsInBackup(first.path), 25);

    const auto entries = DatabaseBackup::list(folder);
    QCOMPARE(entries.size(), 3);
    // The list runs from newest to oldest. For equal times the file numbered "-2" comes ahead of
    // the unnumbered one, as the later of the two.
    QCOMPARE(entries[0].path, third.path);
    QCOMPARE(entries[0].kind, Kind::BeforeImport);
    QCOMPARE(entries[0].time, kNow.addSecs(60));
    QCOMPARE(entries[1].path, second.path);
    QCOMPARE(entries[2].path, first.path);
    QCOMPARE(entries[2].kind, Kind::Manual);
    QCOMPARE(entries[2].time, kNow);
    for (const auto& entry : entries) {
        QCOMPARE(entry.records, 25);
        QCOMPARE(entry.size, QFileInfo(entry.path).size());
    }
    QCOMPARE(DatabaseBackup::kindText(entries[0].kind), QStringLiteral("导入前"));
}

void DatabaseBackupTest::backupWhileAnotherProgramWrites() {
    TestRegister registerOpen;
    const QString database = registerOpen.folder().file(QStringLiteral("data.mdb"));
    QProcess writer;
    // isolation_level=None turns off Python's implicit transactions, so the script's own BEGIN
    // IMMEDIATE and COMMIT bound each batch of 50 rows. It prints "writing" once batches 0, 1 and
    // 2 are committed, so by the time the output arrives 150 rows are in the register and further
    // batches keep coming.
    writer.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys\n"
                                 "db = sqlite3.connect(sys.argv[1], timeout=10, "
                                 "isolation_level=None)\n"
                                 "for n in range(1000000):\n"
                                 "    db.execute('BEGIN IMMEDIATE')\n"
                                 "    for k in range(50):\n"
                                 "        db.execute(\"INSERT INTO S_license (ID, STATUS) "
                                 "VALUES (?, 0)\", ('%d-%d' % (n, k),))\n"
                                 "    db.execute('COMMIT')\n"
                                 "    if n == 2: print('writing', flush=True)\n"),
                  database});
    QVERIFY(writer.waitForReadyRead(10000));
    QList<DatabaseBackup::Entry> taken;
    // The backups are a second apart by name, but they are taken one straight after the other
    // while the writer is still busy.
    for (int second = 0; second < 3; ++second)
        taken << DatabaseBackup::take(database, Kind::Manual, kNow.addSecs(second));
    // The script would go on for a million batches, so it is stopped by force. The archives are
    // unpacked and counted after that, without competing with it.
    writer.kill();
    writer.waitForFinished();
    // Each a whole number of the writer's transactions: a snapshot, not a mix.
    for (const auto& entry : taken) {
        const qint64 records = recordsInBackup(entry.path);
        QCOMPARE(records, entry.records);
        // Three batches of 50 were committed before the first backup began. A backup that caught
        // half a transaction would give a count such as 175, which leaves a remainder of 25 below.
        QVERIFY(records >= 150);
        QCOMPARE(records % 50, 0);
    }
}

void DatabaseBackupTest::dailyBackupOncePerDay() {
    TestRegister registerOpen;
    const QString database = registerOpen.folder().file(QStringLiteral("data.mdb"));
    const auto morning = DatabaseBackup::takeDailyIfDue(database, kNow);
    QVERIFY(morning);
    QCOMPARE(morning->kind, Kind::Daily);
    // An hour later is still 21 December, which has its backup, so the result is empty.
    QVERIFY(!DatabaseBackup::takeDailyIfDue(database, kNow.addSecs(3600)));
    // A backup before an import is the day's first as well.
    DatabaseBackup::take(database, Kind::BeforeImport, kNow.addDays(1));
    QVERIFY(!DatabaseBackup::takeDailyIfDue(database, kNow.addDays(1).addSecs(60)));
    // On 23 December no backup of any kind exists yet, so one is due again.
    const auto nextDay = DatabaseBackup::takeDailyIfDue(database, kNow.addDays(2));
    QVERIFY(nextDay);
    QCOMPARE(QFileInfo(nextDay->path).fileName(), QStringLiteral("data-20261223-093005-daily.zip"));
    // The daily ones of the 21st and 23rd and the import one of the 22nd; the two refused calls
    // added no file.
    QCOMPARE(DatabaseBackup::list(DatabaseBackup::folderOf(database)).size(), 3);
}

void DatabaseBackupTest::dailyBackupSkippedWhileAnotherCopyTakesIt() {
    TestRegister registerOpen;
    const QString database = registerOpen.folder().file(QStringLiteral("data.mdb"));
    const QString folder = DatabaseBackup::folderOf(database);
    // No backup has been taken yet, so the test makes the folder itself to have a place for the
    // lock file.
    QVERIFY(QDir().mkpath(folder));
    const QString lock = folder + QStringLiteral("/.daily.lock");
    // Creates the empty file for flock to lock; the temporary QFile closes it at the end of the
    // statement.
    QFile(lock).open(QIODevice::WriteOnly);
    QProcess other;
    // The word "taking" is printed only after flock has the exclusive lock. With -F flock runs the
    // command in its own process instead of a child, and exec does the same for sleep, so the
    // process killed below is the one that holds the lock.
    other.start(QStringLiteral("flock"),
                {QStringLiteral("-x"), QStringLiteral("-F"), lock, QStringLiteral("sh"),
                 QStringLiteral("-c"), QStringLiteral("echo taking; exec sleep 60")});
    QVERIFY(other.waitForReadyRead(10000));
    QVERIFY(!DatabaseBackup::takeDailyIfDue(database, kNow));
    other.kill();
    other.waitForFinished();
    // The kernel drops the lock when its holder ends. The same call with the same time now
    // succeeds, which shows that the lock alone stood in the way.
    QVERIFY(DatabaseBackup::takeDailyIfDue(database, kNow));
}

void DatabaseBackupTest::rotationKeepsDaysWeeksMonthsAndOccasions_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("kept");
    // Today is Monday 2026-12-21, of ISO week 52.
    QTest::newRow("a day's first backup only")
        << QStringList{"data-20261221-080000-daily.zip", "data-20261221-080000-daily-2.zip"}
        << QStringList{"data-20261221-080000-daily.zip"};
    // The 14 days reach from 8 to 21 December, so the 8th and 9th stay. The 7th is a Monday and
    // the first backup of its week, the 1st is the first of its month; the 2nd falls in the same
    // week and month as the 1st and goes.
    QTest::newRow("beyond 14 days, a week's or a month's first")
        << QStringList{"data-20261201-080000-daily.zip", "data-20261202-080000-daily.zip",
                       "data-20261207-080000-daily.zip", "data-20261208-080000-daily.zip",
                       "data-20261209-080000-daily.zip"}
        << QStringList{"data-20261201-080000-daily.zip", "data-20261207-080000-daily.zip",
                       "data-20261208-080000-daily.zip", "data-20261209-080000-daily.zip"};
    // Eight weeks back from week 52 reach to week 45, which begins on 2 November. The 3rd is the
    // first backup of that week, the 4th is not. 27 October lies in week 44 and isn't its month's
    // first, which is 1 October.
    QTest::newRow("eight weeks") << QStringList{"data-20261001-080000-daily.zip",
                                                "data-20261027-080000-daily.zip",
                                                "data-20261103-080000-daily.zip",
                                                "data-20261104-080000-daily.zip"}
                                 << QStringList{"data-20261001-080000-daily.zip",
                                                "data-20261103-080000-daily.zip"};
    // The twelve months are January to December 2026, so December 2025 goes. Of the two June
    // backups, both too old for the week rule, the earlier stays.
    QTest::newRow("twelve months")
        << QStringList{"data-20251215-080000-daily.zip", "data-20260115-080000-daily.zip",
                       "data-20260610-080000-daily.zip", "data-20260616-080000-daily.zip"}
        << QStringList{"data-20260115-080000-daily.zip", "data-20260610-080000-daily.zip"};
    QStringList occasions;
    // Days 1 to 12 cycle through restore, manual and import. The limit of ten covers the three
    // kinds together, not each: of twelve files the two oldest go, which leaves mid(2).
    for (int day = 1; day <= 12; ++day)
        occasions << QStringLiteral("data-202501%1-080000-%2.zip")
                         .arg(day, 2, 10, QLatin1Char('0'))
                         .arg(day % 3 == 0   ? "import"
                              : day % 3 == 1 ? "restore"
                                             : "manual");
    QTest::newRow("the last ten on an occasion") << occasions << occasions.mid(2);
    // The daily backup of 2020 is too old for every rule and is removed. Equally old names with an
    // unknown kind or a further ".part" are not taken for backups and stay.
    QTest::newRow("other files stay")
        << QStringList{"data-20200101-000000-daily.zip", "data-20200101-000000-weekly.zip",
                       "data.zip", "notes.txt", "data-20200101-000000-daily.zip.part"}
        << QStringList{"data-20200101-000000-weekly.zip", "data.zip", "notes.txt",
                       "data-20200101-000000-daily.zip.part"};
}

void DatabaseBackupTest::rotationKeepsDaysWeeksMonthsAndOccasions() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, kept);
    TestFolder folder;
    // The content is just the text "zip", not an archive, so rotation has to decide by the names.
    for (const QString& file : files) folder.writeFile(file, "zip");
    DatabaseBackup::rotate(folder.path(), QDate(2026, 12, 21));
    // The rows list the kept files in any order, while filesIn gives them sorted.
    kept.sort();
    QCOMPARE(filesIn(folder.path()), kept);
}

// The obstacle selects how the backup is made to fail, and the reason is a text the message must
// contain; "backup" is the name of the folder that can't be made.
void DatabaseBackupTest::failedBackupLeavesNothing_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a file where the folder must be") << "file"
                                                     << "backup";
    QTest::newRow("a full disk") << "disk"
                                 << "磁盘空间不足";
}

void DatabaseBackupTest::failedBackupLeavesNothing() {
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    TestFolder outer;
    const QString dataFolder = outer.file(QStringLiteral("office"));
    // Declared after outer, so it is destroyed before the folder that contains its mount point.
    std::unique_ptr<SmallDisk> disk;
    if (obstacle == "disk") {
        if (::geteuid() != 0) QSKIP("mounting a small disk needs root");
        disk = std::make_unique<SmallDisk>(dataFolder, 2);
        if (!disk->mounted()) QSKIP("no tmpfs mount here");
    }
    QVERIFY(QDir().mkpath(dataFolder));
    const QString database = dataFolder + QStringLiteral("/data.mdb");
    // In the disk case this copy already lies on the small disk, so register and backup compete
    // for the same space.
    QVERIFY(QFile::copy(QStringLiteral(PELVARIS_DELIVERED_DB), database));
    {
        QSqlDatabase fill = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "fill");
        fill.setDatabaseName(database);
        QVERIFY(fill.open());
        // One transaction around all the inserts spares a commit for each of up to 1500 rows.
        QSqlQuery(QStringLiteral("BEGIN"), fill);
        // About 1.2 MB of records: the register fits the disk, a second copy does not.
        for (int number = 1; number <= (obstacle == "disk" ? 1500 : 1); ++number)
            insertLicenseRow(fill, number);
        QSqlQuery(QStringLiteral("COMMIT"), fill);
    }
    QSqlDatabase::removeDatabase("fill");
    // A plain file already named "backup" keeps a folder of that name from being created.
    if (obstacle == "file")
        QFile(dataFolder + QStringLiteral("/backup")).open(QIODevice::WriteOnly);
    // Taken after the obstacle is in place, so the obstacle file itself belongs to the expected
    // state.
    const QStringList before = filesIn(dataFolder);
    const QByteArray digest = digestOf(database);

    try {
        DatabaseBackup::take(database, Kind::Manual, kNow);
        QFAIL("the backup counted");
    } catch (const Failure& failure) {
        QVERIFY2(failure.text().startsWith(QStringLiteral("备份失败\n")),
                 qPrintable(failure.text()));
        QVERIFY2(failure.text().contains(reason), qPrintable(failure.text()));
    }
    QCOMPARE(filesIn(dataFolder), before);
    // With the file obstacle there is no such folder and the list is empty anyway. On the full
    // disk the folder may have been made, but no partial archive may remain in it.
    QCOMPARE(filesIn(dataFolder + QStringLiteral("/backup")), QStringList());
    QCOMPARE(digestOf(database), digest);
}

void DatabaseBackupTest::copyToAnotherFolderNeverReplaces() {
    TestRegister registerOpen;
    const QString database = registerOpen.folder().file(QStringLiteral("data.mdb"));
    const auto entry = DatabaseBackup::take(database, Kind::Manual, kNow);
    // The test doesn't create this folder; copyTo has to.
    const QString disk = registerOpen.folder().file(QStringLiteral("usb"));

    const QString first = DatabaseBackup::copyTo(entry, disk);
    // Copying the same entry again takes the next free name, as take does for a backup of the same
    // second.
    const QString second = DatabaseBackup::copyTo(entry, disk);
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("data-20261221-093005-manual.zip"));
    QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("data-20261221-093005-manual-2.zip"));
    QCOMPARE(digestOf(first), digestOf(entry.path));
    QCOMPARE(digestOf(second), digestOf(entry.path));
    QCOMPARE(filesIn(disk).size(), 2);

    registerOpen.folder().writeFile(QStringLiteral("taken"), "a file where the folder must be");
    // A plain file stands at the target path, so the folder can't be made and copyTo must throw.
    QVERIFY_THROWS_EXCEPTION(
        Failure,
        DatabaseBackup::copyTo(entry, registerOpen.folder().file(QStringLiteral("taken"))));
}

// In a folder a group shares (setgid, another group than the operator's),
// the other operators of the group can manage the backups too.
void DatabaseBackupTest::backupInASharedFolderIsTheGroups() {
    if (::geteuid() != 0) QSKIP("giving a folder to another group needs the rights of root");
    const group* users = ::getgrnam("users");
    if (!users) QSKIP("no group users here");
    TestRegister registerOpen;
    const QByteArray shared = QFile::encodeName(registerOpen.folder().path());
    QCOMPARE(::chown(shared.constData(), 0, users->gr_gid), 0);
    // The setgid bit (02000) makes entries created in the folder take its group instead of the
    // process's own; 775 lets that group write there.
    QCOMPARE(::chmod(shared.constData(), 02775), 0);
    const QString database = registerOpen.folder().file(QStringLiteral("data.mdb"));
    const auto entry = DatabaseBackup::take(database, Kind::Manual, kNow);
    // Both the backup folder, made by this first backup, and the archive in it must be usable by
    // the group.
    for (const QString& made : {DatabaseBackup::folderOf(database), entry.path}) {
        struct stat file;
        QCOMPARE(::stat(QFile::encodeName(made).constData(), &file), 0);
        QCOMPARE(file.st_gid, users->gr_gid);
        // Under a common umask of 022 a file created with 0666 ends as 0644, without group write,
        // so inheriting the group would not be enough. Other mode bits are masked out and left
        // open.
        QCOMPARE(file.st_mode & (S_IRGRP | S_IWGRP), mode_t(S_IRGRP | S_IWGRP));
    }
}

QTEST_MAIN(DatabaseBackupTest)
#include "database_backup_test.moc"
