/*
 * Starts the program in temporary folders prepared with databases, locks, journals and a
 * machine-wide value, and checks what the start makes of them. Each test looks at the exit status,
 * the boxes, the register the folder ends up with and the folder the value names afterwards.
 * markDatabase() puts a pharmacy's name into a register and corpNameIn() reads it back, which
 * tells the local register from the earlier one. The machine-wide value is state outside the
 * folders: a portable start may rewrite it, so tests that depend on it set it just before
 * starting.
 */
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/DatabaseRestore.h"
#include "core/FileLock.h"
#include "core/MachineSetting.h"
#include "core/Share.h"
#include "register/Program.h"
#include "register/Startup.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestFolder.h"

namespace {

const QString kMissing = QStringLiteral("未找到配置文件 data.mdb,系统将退出!");
// Texts are compared whole, so the line breaks written as \r\n are part of what is checked.
const QString kCopyFailed = QStringLiteral(
    "您以前安装过本程序，现在还原以前数据时出错，\r\n原因可能是您打开了本程序目录下的 data.mdb "
    "文件。"
    "\r\n如果打开了，请关闭它，重新运行本程序；\r\n如果未打开，请检查磁盘是否可写，以及磁盘容量是否"
    "足够。");

// The path comes last and must be spelled as the program shows it: the folder with its closing
// slash, then data.mdb.
QString inUseText(const QString& earlierFile) {
    return QStringLiteral(
               "您以前安装过本程序，且以前本程序运行时所需要的文件正在使用中，\r\n请关闭它，重新运"
               "行本程序。"
               "\r\n\r\n正在使用的文件名为：\r\n") +
           earlierFile;
}

// Writes one licence row straight into a database file, as another program would.
void markDatabase(const QString& path, const QString& corpName) {
    sqlite3* db = nullptr;
    // A failing QCOMPARE in this helper marks the test as failed but does not stop the calling
    // test.
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // The name goes into the statement as it is, so it must not contain a single quote.
    const QByteArray sql =
        "INSERT INTO S_license (ID, CORP_NAME) VALUES ('M', '" + corpName.toUtf8() + "')";
    QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

QString corpNameIn(const QString& path) {
    sqlite3* db = nullptr;
    // Opened read-only so that a look at a missing file does not create one. A missing file, table
    // or row gives an empty name, which no test expects.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* row = nullptr;
    QString name;
    // The text belongs to the statement and is gone once that is finalized, so it is copied into
    // the QString first.
    if (sqlite3_prepare_v2(db, "SELECT CORP_NAME FROM S_license", -1, &row, nullptr) == SQLITE_OK &&
        sqlite3_step(row) == SQLITE_ROW)
        name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)));
    sqlite3_finalize(row);
    sqlite3_close(db);
    return name;
}

// A process that keeps a lock on a file, as another running copy of the program does.
struct LockHolder {
    QProcess process;
    // The mode is passed to flock; the default -s takes a shared lock.
    explicit LockHolder(const QString& path, const char* mode = "-s") {
        // With -F flock does not fork but turns into the sleep command, so killing this one
        // process releases the lock. Should the test die first, the lock ends after 60 seconds.
        process.start(QStringLiteral("flock"),
                      {QString::fromLatin1(mode), QStringLiteral("-F"), path,
                       QStringLiteral("sleep"), QStringLiteral("60")});
        process.waitForStarted();
        // Until flock holds it: a busy machine may take a while to get there.
        QDeadlineTimer patience(10000);
        while (!FileLock::isInUse(path) && !patience.hasExpired()) QTest::qWait(10);
    }
    ~LockHolder() {
        process.kill();
        // Waits for the end of the process, so the lock is gone when the destructor returns.
        process.waitForFinished();
    }
};

// An earlier installation's folder, named by the machine-wide value, with a marked database.
void installEarlier(const TestFolder& earlier) {
    // The database has to be in place first, because marking it inserts into its licence table.
    earlier.installDatabase();
    markDatabase(earlier.file("data.mdb"), QStringLiteral("以前的药店"));
    MachineSetting::writeDataDirectory(earlier.path());
}

// An empty status means that the start succeeded and the program would run on; a number is the
// exit code.
struct Run {
    std::optional<int> status;
    QStringList boxes;
    bool window = false;
};

Run startIn(const TestFolder& folder, const QString& installedDataFolder = {}) {
    // Declared before the program so that they outlive it and catch every box. The program is gone
    // when this function returns, and with it its hold on the database, so callers can examine the
    // file freely.
    MessageRecorder boxes;
    DialogDriver dialogs;
    StartupOptions options{folder.path()};
    // Without a folder here the option keeps its default and the start is that of a portable copy.
    if (!installedDataFolder.isEmpty()) options.installedDataFolder = installedDataFolder;
    Program program(options, Startup::CreateWindows);
    Run run;
    run.status = program.start();
    run.boxes = boxes.texts();
    run.window = program.mainWindow() != nullptr;
    return run;
}

// The bytes of the database as delivered.
QByteArray deliveredDatabase() {
    QFile file(QStringLiteral(PELVARIS_DELIVERED_DB));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The bytes of an SQLite file made by the given statements.
QByteArray databaseMadeBy(const char* statements) {
    TestFolder scratch;
    const QString path = scratch.file("made.db");
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, statements, nullptr, nullptr, nullptr);
    // Closed before the file is read back, while the scratch folder still exists.
    sqlite3_close(db);
    return scratch.readFile("made.db");
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartRunsAndHoldsItsDatabase();
    void missingDatabaseEndsAtOnce();
    void unusableDatabaseIsLeftUntouched_data();
    void unusableDatabaseIsLeftUntouched();
    void earlierFolderWithoutDatabase_data();
    void earlierFolderWithoutDatabase();
    void earlierDatabaseIsRestoredOnce();
    void earlierDatabaseInUse();
    void restoreReplacesALocalHotJournal();
    void copyFailureLeavesEverythingAsItWas_data();
    void copyFailureLeavesEverythingAsItWas();
    void thisFolderByAnotherPath_data();
    void thisFolderByAnotherPath();
    void valueNamingNoFolder_data();
    void valueNamingNoFolder();
    void unusableEarlierDatabaseIsNotRestored_data();
    void unusableEarlierDatabaseIsNotRestored();
    void earlierHotJournalIsPlayedBack();
    void restoredRegisterIsTheSharedFolderGroups_data();
    void restoredRegisterIsTheSharedFolderGroups();
    void installedProgramKeepsItsRegister_data();
    void installedProgramKeepsItsRegister();
    void installedRegisterStaysInstalled_data();
    void installedRegisterStaysInstalled();
};

// The start ends with 1 before it makes a window or a log folder, and it must not create an empty
// data.mdb in place of the missing one.
void StartupTest::missingDatabaseEndsAtOnce() {
    TestFolder folder;
    MessageRecorder boxes;
    Program program({folder.path()}, Startup::CreateWindows);
    QCOMPARE(program.start(), 1);
    QVERIFY(!program.mainWindow());
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().first().text, kMissing);
    QCOMPARE(boxes.boxes().first().caption, QStringLiteral("错误"));
    QCOMPARE(boxes.boxes().first().icon, QMessageBox::Critical);
    QVERIFY(!QFileInfo::exists(folder.file("data.mdb")));
    QVERIFY(!QFileInfo::exists(folder.file("log")));
    // The machine-wide value is still written before the database is looked for.
    QCOMPARE(MachineSetting::readDataDirectory(), folder.path());
}

void StartupTest::unusableDatabaseIsLeftUntouched_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    const QByteArray delivered = deliveredDatabase();
    // Both tables exist but S_zone does not, so this file gets past the questions of format and
    // fails on its content.
    const QByteArray noTables =
        databaseMadeBy("CREATE TABLE S_license (ID TEXT); CREATE TABLE S_config (CNAME TEXT)");
    QTest::newRow("text file") << QByteArray("ID,CORP_NAME\r\n1,某某药店\r\n")
                               << "file is not a database";
    // The local file is refused as no database when empty, whereas an empty earlier file is
    // reported as lacking a table; see unusableEarlierDatabaseIsNotRestored_data().
    QTest::newRow("empty file") << QByteArray() << "file is not a database";
    // The first half still has a valid header, so SQLite recognises the file and finds the damage
    // only when it reads on.
    QTest::newRow("truncated") << delivered.left(delivered.size() / 2) << "malformed";
    QTest::newRow("without the zone table") << noTables << "no such table: S_zone";
}

void StartupTest::unusableDatabaseIsLeftUntouched() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    TestFolder folder;
    folder.writeFile("data.mdb", content);
    const Run run = startIn(folder);
    QCOMPARE(run.status, 1);
    QVERIFY(!run.window);
    QCOMPARE(run.boxes.size(), 1);
    QVERIFY2(run.boxes.first().contains(reason), qPrintable(run.boxes.first()));
    // The refused file must keep every byte, and no journal may be left beside it, so that it can
    // still be rescued by other means.
    QCOMPARE(folder.readFile("data.mdb"), content);
    QVERIFY(!QFileInfo::exists(folder.file("data.mdb-journal")));
}

// Apart from the path that does not exist, the first column holds keywords which the test turns
// into real folders. "app" means that the value must name the program's folder afterwards,
// "unchanged" that it stays as it was.
void StartupTest::earlierFolderWithoutDatabase_data() {
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("valueAfter");
    QTest::newRow("folder that does not exist") << "/nonexistent/old/"
                                                << "app";
    QTest::newRow("folder without data.mdb") << "empty"
                                             << "app";
    QTest::newRow("folder holding a folder named data.mdb") << "folder named data.mdb"
                                                            << "app";
    // A value that differs from this folder's path only in letter case counts as this folder, so
    // nothing is restored and the value is not rewritten.
    QTest::newRow("this folder in other letter case") << "APP-UPPER"
                                                      << "unchanged";
}

void StartupTest::earlierFolderWithoutDatabase() {
    QFETCH(QString, earlier);
    QFETCH(QString, valueAfter);
    TestFolder folder;
    folder.installDatabase();
    markDatabase(folder.file("data.mdb"), QStringLiteral("本地药店"));
    TestFolder other;
    QString value = earlier;
    if (earlier == "empty") value = other.path();
    if (earlier == "folder named data.mdb") {
        value = other.path();
        // The folder inside makes data.mdb a folder with content, which a plain remove or rename
        // does not clear away.
        QVERIFY(QDir().mkpath(other.file("data.mdb/inside")));
    }
    if (earlier == "APP-UPPER") value = folder.path().toUpper();
    MachineSetting::writeDataDirectory(value);

    const Run run = startIn(folder);
    // A value that leads to no register is no error: the program starts without a box and keeps
    // its local data.
    QCOMPARE(run.status, std::nullopt);
    QVERIFY(run.boxes.isEmpty());
    QCOMPARE(MachineSetting::readDataDirectory(), valueAfter == "app" ? folder.path() : value);
    QCOMPARE(corpNameIn(folder.file("data.mdb")), QStringLiteral("本地药店"));
}

// The restore is a move: the earlier register replaces the delivered one, its old file disappears
// while its folder stays, and the value now names this folder. The second start therefore finds
// nothing to restore and keeps the data.
void StartupTest::earlierDatabaseIsRestoredOnce() {
    TestFolder folder, earlier;
    folder.installDatabase();
    installEarlier(earlier);

    Run run = startIn(folder);
    QCOMPARE(run.status, std::nullopt);
    QVERIFY(run.boxes.isEmpty());
    QCOMPARE(corpNameIn(folder.file("data.mdb")), QStringLiteral("以前的药店"));
    QCOMPARE(MachineSetting::readDataDirectory(), folder.path());
    QVERIFY(!QFileInfo::exists(earlier.file("data.mdb")));
    QVERIFY(QFileInfo(earlier.path()).isDir());
    QVERIFY(!QFileInfo::exists(DatabaseRestore::temporaryPath(folder.file("data.mdb"))));

    run = startIn(folder);
    QCOMPARE(run.status, std::nullopt);
    QCOMPARE(corpNameIn(folder.file("data.mdb")), QStringLiteral("以前的药店"));
}

void StartupTest::earlierDatabaseInUse() {
    TestFolder folder, earlier;
    folder.installDatabase();
    installEarlier(earlier);
    // Taken before the start, to show that the local register is not touched when the restore is
    // refused.
    const QByteArray local = folder.readFile("data.mdb");

    // Has to hold its lock before the program starts, and keeps it until the test ends.
    LockHolder otherInstance(earlier.file("data.mdb"));
    MessageRecorder boxes;
    Program program({folder.path()}, Startup::CreateWindows);
    QCOMPARE(program.start(), 1);
    QVERIFY(!program.mainWindow());
    QCOMPARE(boxes.texts(), QStringList{inUseText(earlier.path() + "data.mdb")});
    QCOMPARE(boxes.boxes().first().caption, QStringLiteral("失败"));
    QCOMPARE(boxes.boxes().first().icon, QMessageBox::Warning);
    QCOMPARE(folder.readFile("data.mdb"), local);
    // The value goes on naming the earlier folder, so a later start can try the restore again.
    QCOMPARE(MachineSetting::readDataDirectory(), earlier.path());
    QVERIFY(QFileInfo::exists(earlier.file("data.mdb")));
}

// The local data.mdb was left by a crash with a hot journal beside it.
void StartupTest::restoreReplacesALocalHotJournal() {
    TestFolder folder, earlier, scratch;
    scratch.installDatabase();
    sqlite3* crashed = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(scratch.file("data.mdb")).constData(), &crashed),
             SQLITE_OK);
    // With a cache of only 5 pages SQLite must write changed pages to the file before any commit.
    // That leaves a half-changed database with a journal holding the old pages, as a crash would.
    sqlite3_exec(crashed, "PRAGMA cache_size = 5; BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < 2000; ++i)
        sqlite3_exec(crashed,
                     "INSERT INTO S_license (ID, CORP_NAME) VALUES (hex(randomblob(16)), "
                     "hex(randomblob(100)))",
                     nullptr, nullptr, nullptr);
    // Both files are copied while the transaction is open, because closing the connection rolls it
    // back and removes the journal.
    QVERIFY(QFile::copy(scratch.file("data.mdb"), folder.file("data.mdb")));
    QVERIFY(QFile::copy(scratch.file("data.mdb-journal"), folder.file("data.mdb-journal")));
    sqlite3_close(crashed);
    installEarlier(earlier);

    const Run run = startIn(folder);
    QCOMPARE(run.status, std::nullopt);
    QVERIFY(run.boxes.isEmpty());
    // A journal left here would be played back into the restored file at its next opening and put
    // pages of the old database into it.
    QVERIFY(!QFileInfo::exists(folder.file("data.mdb-journal")));
    QCOMPARE(corpNameIn(folder.file("data.mdb")), QStringLiteral("以前的药店"));
}

void StartupTest::copyFailureLeavesEverythingAsItWas_data() {
    // Each keyword names one obstacle: a folder at the temporary path, a lock on the local file,
    // or a folder in the place of the local file.
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("a folder where the temporary copy must go") << "temporary";
    QTest::newRow("local data.mdb used by another running copy") << "local in use";
    QTest::newRow("a folder named data.mdb") << "local folder";
}

void StartupTest::copyFailureLeavesEverythingAsItWas() {
    QFETCH(QString, obstacle);
    TestFolder folder, earlier;
    installEarlier(earlier);
    if (obstacle == "local folder") {
        // In this case no database is installed, since the folder takes its name.
        QVERIFY(QDir().mkpath(folder.file("data.mdb/inside")));
    } else {
        folder.installDatabase();
    }
    // The folder gets content so that it cannot simply be removed to make way for the copy.
    if (obstacle == "temporary")
        QVERIFY(QDir().mkpath(DatabaseRestore::temporaryPath(folder.file("data.mdb")) + "/x"));
    const QByteArray local = folder.readFile("data.mdb");
    const QByteArray earlierBytes = earlier.readFile("data.mdb");

    // Declared outside the block so that it can be checked after the program and the lock holder
    // are gone.
    std::optional<int> status;
    MessageRecorder boxes;
    {
        // Created before the program, and so destroyed after it: the lock lasts through the whole
        // start.
        std::unique_ptr<LockHolder> holder;
        if (obstacle == "local in use")
            holder = std::make_unique<LockHolder>(folder.file("data.mdb"));
        Program program({folder.path()}, Startup::CreateWindows);
        status = program.start();
        QVERIFY(!program.mainWindow());
    }
    QCOMPARE(status, 1);
    QCOMPARE(boxes.texts(), QStringList{kCopyFailed});
    QCOMPARE(boxes.boxes().first().caption, QStringLiteral("失败"));
    QCOMPARE(folder.readFile("data.mdb"), local);
    QCOMPARE(earlier.readFile("data.mdb"), earlierBytes);
    // The value still names the earlier folder and the earlier file is unchanged, so nothing is
    // lost and the restore can be repeated.
    QCOMPARE(MachineSetting::readDataDirectory(), earlier.path());
    // With the obstacle "temporary" something does exist at that path, namely the folder put there
    // by the test.
    if (obstacle != "temporary")
        QVERIFY(!QFileInfo::exists(DatabaseRestore::temporaryPath(folder.file("data.mdb"))));

    // Once the obstacle is gone, the next start restores.
    if (obstacle == "local in use") {
        const Run run = startIn(folder);
        QCOMPARE(run.status, std::nullopt);
        QCOMPARE(corpNameIn(folder.file("data.mdb")), QStringLiteral("以前的药店"));
    }
}

// The machine-wide value names the application folder, written another way.
void StartupTest::thisFolderByAnotherPath_data() {
    // The keywords are turned into a spelling of the folder's path in the test, as that path is
    // known only there.
    QTest::addColumn<QString>("spelling");
    QTest::newRow("through a symbolic link") << "link";
    QTest::newRow("with a doubled separator") << "//";
    QTest::newRow("with a /./ inside") << "/./";
    QTest::newRow("with a parent step inside") << "/../";
    QTest::newRow("through a bind mount") << "mount";
}

void StartupTest::thisFolderByAnotherPath() {
    QFETCH(QString, spelling);
    TestFolder folder, elsewhere;
    folder.installDatabase();
    markDatabase(folder.file("data.mdb"), QStringLiteral("本地药店"));
    const QString app = folder.path();
    // chopped(1) takes off the closing slash, without which QFileInfo would see an empty file
    // name: /tmp/abc/ splits into the parent /tmp/ and the name abc.
    const QString parent = QFileInfo(app.chopped(1)).path() + QLatin1Char('/');
    const QString name = QFileInfo(app.chopped(1)).fileName();
    QString value;
    if (spelling == "link") {
        value = elsewhere.file("moved");
        QVERIFY(QFile::link(app.chopped(1), value));
        value += QLatin1Char('/');
    } else if (spelling == "mount") {
        value = elsewhere.file("mounted");
        QVERIFY(QDir().mkpath(value));
        // A bind mount is no link, so resolving the path does not lead back to the first folder;
        // only the identity of the folder itself shows that both are the same.
        if (QProcess::execute("mount", {"--bind", app, value}) != 0)
            QSKIP("bind mounts need the rights of root");
        value += QLatin1Char('/');
    } else if (spelling == "//") {
        // For /tmp/abc/ the three spellings are /tmp//abc/, then /tmp/./abc/, and last
        // /tmp/abc/../abc/.
        value = parent + QLatin1Char('/') + name + QLatin1Char('/');
    } else if (spelling == "/./") {
        value = parent + QStringLiteral("./") + name + QLatin1Char('/');
    } else {
        value = parent + name + QStringLiteral("/../") + name + QLatin1Char('/');
    }
    // Before the folders go: removing the mount point's content would remove this folder's.
    const auto unmount = qScopeGuard([&] {
        if (spelling == "mount") QProcess::execute("umount", {value});
    });
    MachineSetting::writeDataDirectory(value);

    const Run run = startIn(folder);
    QCOMPARE(run.status, std::nullopt);
    QVERIFY(run.window);
    QCOMPARE(run.boxes, QStringList());
    // Had the folder been taken for an earlier installation, its register would have been restored
    // onto itself and then removed as the old one.
    QCOMPARE(corpNameIn(folder.file("data.mdb")), QStringLiteral("本地药店"));
    // The value keeps its own spelling, since it already leads to this folder.
    QCOMPARE(MachineSetting::readDataDirectory(), value);
}

// Only an absolute folder names an earlier installation.
void StartupTest::valueNamingNoFolder_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("startedInBackupFolder");
    QTest::newRow("empty, started from its own folder") << "" << false;
    QTest::newRow("dot, started from its own folder") << "./" << false;
    // Here the working folder really contains old/data.mdb, so a start that resolved the relative
    // value would find a register and take it.
    QTest::newRow("relative, started beside a backup") << "old/" << true;
}

// None of the three values may lead to a restore. The local register stays, the backup keeps its
// bytes, and the value is replaced by the program's own folder.
void StartupTest::valueNamingNoFolder() {
    QFETCH(QString, value);
    QFETCH(bool, startedInBackupFolder);
    TestFolder folder, backups;
    folder.installDatabase();
    markDatabase(folder.file("data.mdb"), QStringLiteral("本地药店"));
    QVERIFY(QDir().mkpath(backups.file("old")));
    backups.installDatabase("old/data.mdb");
    markDatabase(backups.file("old/data.mdb"), QStringLiteral("备份药店"));
    const QByteArray backup = backups.readFile("old/data.mdb");
    MachineSetting::writeDataDirectory(value);

    const QString workingFolder = QDir::currentPath();
    // Puts the working folder back even when a check fails. Declared after the test folders, it
    // runs before they are removed, so the process is not left in a folder that no longer exists.
    const auto back = qScopeGuard([&] { QDir::setCurrent(workingFolder); });
    QVERIFY(QDir::setCurrent(startedInBackupFolder ? backups.path() : folder.path()));
    const Run run = startIn(folder);
    QCOMPARE(run.status, std::nullopt);
    QCOMPARE(run.boxes, QStringList());
    QCOMPARE(corpNameIn(folder.file("data.mdb")), QStringLiteral("本地药店"));
    QCOMPARE(backups.readFile("old/data.mdb"), backup);
    QCOMPARE(MachineSetting::readDataDirectory(), folder.path());
}

void StartupTest::unusableEarlierDatabaseIsNotRestored_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    const QByteArray delivered = deliveredDatabase();
    // A sound SQLite file with data of some other kind: only the check for the register's tables
    // can turn it away.
    const QByteArray otherTables =
        databaseMadeBy("CREATE TABLE notes (line TEXT); INSERT INTO notes VALUES ('x')");
    // SQLite takes an empty file for an empty database.
    QTest::newRow("empty file") << QByteArray() << "no such table: S_license";
    QTest::newRow("SQLite file without the register's tables")
        << otherTables << "no such table: S_license";
    QTest::newRow("text file") << QByteArray("not a database at all") << "file is not a database";
    QTest::newRow("truncated") << delivered.left(delivered.size() / 2) << "malformed";
}

// An unusable earlier register does not stop the program, unlike an unusable local one. It gives
// one warning with the path and the reason, the local register is used, and the earlier file stays
// as it is.
void StartupTest::unusableEarlierDatabaseIsNotRestored() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    TestFolder folder, earlier;
    folder.installDatabase();
    markDatabase(folder.file("data.mdb"), QStringLiteral("本地药店"));
    earlier.writeFile("data.mdb", content);
    MachineSetting::writeDataDirectory(earlier.path());

    MessageRecorder boxes;
    DialogDriver dialogs;
    {
        Program program({folder.path()}, Startup::CreateWindows);
        QCOMPARE(program.start(), std::nullopt);
        QVERIFY(program.mainWindow());
    }
    QCOMPARE(boxes.boxes().size(), 1);
    const QString prefix = QStringLiteral("以前安装的数据文件无法使用，未还原：\r\n") +
                           earlier.file("data.mdb") + "\r\n";
    const QString text = boxes.boxes().first().text;
    // The reason is looked for only behind the prefix, so that the fixed text or the path cannot
    // supply it by chance.
    QVERIFY2(text.startsWith(prefix) && text.mid(prefix.size()).contains(reason), qPrintable(text));
    QCOMPARE(boxes.boxes().first().caption, QStringLiteral("失败"));
    QCOMPARE(boxes.boxes().first().icon, QMessageBox::Warning);
    QCOMPARE(corpNameIn(folder.file("data.mdb")), QStringLiteral("本地药店"));
    QCOMPARE(earlier.readFile("data.mdb"), content);
    QVERIFY(!QFileInfo::exists(DatabaseRestore::temporaryPath(folder.file("data.mdb"))));
    // The value now names this folder although nothing was restored; that is why the second start
    // below shows no box.
    QCOMPARE(MachineSetting::readDataDirectory(), folder.path());

    // Later starts do not stumble on it again.
    const Run again = startIn(folder);
    QCOMPARE(again.status, std::nullopt);
    QCOMPARE(again.boxes, QStringList());
}

// The earlier installation crashed while writing: its file alone fails the
// checks, and only with its journal played back is it the register again.
void StartupTest::earlierHotJournalIsPlayedBack() {
    TestFolder folder, earlier, scratch;
    folder.installDatabase();
    scratch.installDatabase();
    // Marked before the transaction begins, so the name survives when the journal undoes
    // everything after it.
    markDatabase(scratch.file("data.mdb"), QStringLiteral("以前的药店"));
    sqlite3* crashed = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(scratch.file("data.mdb")).constData(), &crashed),
             SQLITE_OK);
    // Dropping S_zone inside the open transaction makes the copied file fail the check for its
    // tables, while the journal can bring the table back. The small cache forces these changes
    // into the file before any commit.
    sqlite3_exec(crashed, "PRAGMA cache_size = 5; BEGIN; DROP TABLE S_zone", nullptr, nullptr,
                 nullptr);
    // Enough rows to overflow the cache many times; played back, the journal removes them all
    // again.
    for (int i = 0; i < 2000; ++i)
        sqlite3_exec(crashed,
                     "INSERT INTO S_license (ID, CORP_NAME) VALUES (hex(randomblob(16)), "
                     "hex(randomblob(100)))",
                     nullptr, nullptr, nullptr);
    // The database and its journal are copied before the connection closes, as closing rolls back
    // and deletes the journal.
    QVERIFY(QFile::copy(scratch.file("data.mdb"), earlier.file("data.mdb")));
    QVERIFY(QFile::copy(scratch.file("data.mdb-journal"), earlier.file("data.mdb-journal")));
    sqlite3_close(crashed);
    MachineSetting::writeDataDirectory(earlier.path());

    const Run run = startIn(folder);
    QCOMPARE(run.status, std::nullopt);
    QCOMPARE(run.boxes, QStringList());
    // The name read is the committed one, so the inserted random rows were undone before the
    // register was taken over.
    QCOMPARE(corpNameIn(folder.file("data.mdb")), QStringLiteral("以前的药店"));
    QCOMPARE(MachineSetting::readDataDirectory(), folder.path());
    QVERIFY(!QFileInfo::exists(earlier.file("data.mdb")));
}

// A start with a delivered database gives a window with title, icon and desktop file name, records
// the folder in the machine-wide value and keeps the database marked as in use for as long as the
// program exists.
void StartupTest::firstStartRunsAndHoldsItsDatabase() {
    TestFolder folder;
    folder.installDatabase();
    MessageRecorder boxes;
    DialogDriver dialogs;
    {
        Program program({folder.path()}, Startup::CreateWindows);
        QCOMPARE(program.start(), std::nullopt);
        QVERIFY(program.mainWindow());
        QCOMPARE(program.mainWindow()->windowTitle(), QStringLiteral("Pelvaris"));
        // The menu entry the package installs.
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.pelvaris.Pelvaris"));
        // The name must belong to a desktop file in the source tree, because desktops use it to
        // match a window with its menu entry.
        QVERIFY(QFileInfo::exists(QStringLiteral(PELVARIS_SOURCE_DIR "/assets/desktop/") +
                                  QGuiApplication::desktopFileName() + ".desktop"));
        const QImage icon = program.mainWindow()->windowIcon().pixmap(48).toImage();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon, QIcon(QStringLiteral(":/assets/pelvaris.png")).pixmap(48).toImage());
        QCOMPARE(MachineSetting::readDataDirectory(), folder.path());
        QVERIFY(TShare::instance().IsFileInUse(folder.file("data.mdb")));
        // Another process may still read and write the file while it runs.
        QProcess reader;
        // Asks for a shared lock (-s) without waiting (-n). The exit code 0 shows that the program
        // holds no exclusive lock, which would have refused it.
        reader.start(QStringLiteral("flock"), {QStringLiteral("-s"), QStringLiteral("-n"),
                                               folder.file("data.mdb"), QStringLiteral("true")});
        QVERIFY(reader.waitForFinished());
        QCOMPARE(reader.exitCode(), 0);
    }
    // The lock goes with the Program object, so another copy can use the file afterwards.
    QVERIFY(!TShare::instance().IsFileInUse(folder.file("data.mdb")));
}

// A portable folder in a folder shared by a group (setgid, another group
// than the operator's) takes over an earlier register: the other operators of
// the group can still write it.
void StartupTest::restoredRegisterIsTheSharedFolderGroups_data() {
    QTest::addColumn<bool>("localRegister");
    QTest::newRow("replacing the delivered register") << true;
    QTest::newRow("where there was none") << false;
}

void StartupTest::restoredRegisterIsTheSharedFolderGroups() {
    QFETCH(bool, localRegister);
    // Skipped rather than failed without root, as an ordinary user can give a folder only to a
    // group of their own.
    if (geteuid() != 0) QSKIP("giving a folder to another group needs the rights of root");
    const group* users = getgrnam("users");
    if (!users) QSKIP("no group users here");
    TestFolder folder, earlier;
    const QByteArray shared = QFile::encodeName(folder.path());
    QCOMPARE(chown(shared.constData(), 0, users->gr_gid), 0);
    // The leading 2 in 02775 is the setgid bit, by which files created in the folder take its
    // group; 775 lets that group write there.
    QCOMPARE(chmod(shared.constData(), 02775), 0);
    // Without a local register there is no existing file whose group and mode could be taken over.
    if (localRegister) folder.installDatabase();
    installEarlier(earlier);

    const Run run = startIn(folder);
    QCOMPARE(run.status, std::nullopt);
    QCOMPARE(run.boxes, QStringList());
    QCOMPARE(corpNameIn(folder.file("data.mdb")), QStringLiteral("以前的药店"));
    struct stat restored;
    QCOMPARE(stat(QFile::encodeName(folder.file("data.mdb")).constData(), &restored), 0);
    // The group must be the folder's, and both its read and its write bit must be set; either one
    // alone would fail the comparison.
    QCOMPARE(restored.st_gid, users->gr_gid);
    QCOMPARE(restored.st_mode & (S_IRGRP | S_IWGRP), mode_t(S_IRGRP | S_IWGRP));
}

// The installed program's data folder is fixed: whatever the machine-wide
// value names, it starts with the register it holds and writes no value.
void StartupTest::installedProgramKeepsItsRegister_data() {
    // The keywords choose what the machine-wide value names before the start; "portable in use"
    // also puts a lock on the register there.
    QTest::addColumn<QString>("earlier");
    QTest::newRow("no machine-wide value") << "none";
    QTest::newRow("value naming a portable folder with a register") << "portable";
    QTest::newRow("value naming a portable register in use") << "portable in use";
    QTest::newRow("value naming a portable folder without one") << "empty";
}

void StartupTest::installedProgramKeepsItsRegister() {
    QFETCH(QString, earlier);
    TestFolder installed, portable;
    installed.installDatabase();
    markDatabase(installed.file("data.mdb"), QStringLiteral("本地药店"));
    if (earlier.startsWith("portable")) installEarlier(portable);
    if (earlier == "empty") MachineSetting::writeDataDirectory(portable.path());
    // Read after the preparations and just before the start, so the comparison at the end covers
    // only what the program did.
    const auto valueBefore = MachineSetting::readDataDirectory();
    const QByteArray portableBytes = portable.readFile("data.mdb");
    std::unique_ptr<LockHolder> holder;
    // A portable start would stop at this lock with the in-use box; here the value must not even
    // lead to a look at that register.
    if (earlier == "portable in use")
        holder = std::make_unique<LockHolder>(portable.file("data.mdb"));

    // Passing the same folder as the installed data folder makes this a start of the installed
    // program.
    const Run run = startIn(installed, installed.path());
    QCOMPARE(run.status, std::nullopt);
    QVERIFY(run.window);
    QCOMPARE(run.boxes, QStringList());
    QCOMPARE(corpNameIn(installed.file("data.mdb")), QStringLiteral("本地药店"));
    QCOMPARE(portable.readFile("data.mdb"), portableBytes);
    QCOMPARE(MachineSetting::readDataDirectory(), valueBefore);
}

// An earlier version of the installed program wrote its folder into the
// machine-wide value; a portable folder started then keeps its own register
// and leaves the installed one to its operators.
void StartupTest::installedRegisterStaysInstalled_data() {
    QTest::addColumn<QString>("spelling");
    // With the lock held, a program that took this register for an earlier one would end with the
    // in-use box instead of starting.
    QTest::addColumn<bool>("inUse");
    QTest::newRow("by its name") << "name" << false;
    QTest::newRow("by its name, the installed program running") << "name" << true;
    QTest::newRow("by a link to the folder") << "link" << false;
    QTest::newRow("through a folder whose data.mdb links to it") << "file link" << false;
}

// The value leads to the installed register by several routes, and the portable start must
// recognise it each time: nothing is moved or copied, no box appears, and the value is changed to
// the portable folder.
void StartupTest::installedRegisterStaysInstalled() {
    QFETCH(QString, spelling);
    QFETCH(bool, inUse);
    TestFolder folder, installed, elsewhere;
    folder.installDatabase();
    markDatabase(folder.file("data.mdb"), QStringLiteral("本地药店"));
    // Also writes the installed folder into the value; the other spellings overwrite that below.
    installEarlier(installed);
    QString value = installed.path();
    if (spelling == "link") {
        value = elsewhere.file("pelvaris");
        QVERIFY(QFile::link(installed.path().chopped(1), value));
        value += QLatin1Char('/');
    } else if (spelling == "file link") {
        value = elsewhere.path();
        // The value names a quite different folder here, and only the file in it is a link, so
        // comparing folders is not enough to recognise the register.
        QVERIFY(QFile::link(installed.file("data.mdb"), elsewhere.file("data.mdb")));
    }
    MachineSetting::writeDataDirectory(value);
    const QByteArray installedBytes = installed.readFile("data.mdb");
    std::unique_ptr<LockHolder> holder;
    if (inUse) holder = std::make_unique<LockHolder>(installed.file("data.mdb"));

    // The program runs in the portable folder and is told separately where the installed data
    // lies.
    const Run run = startIn(folder, installed.path());
    QCOMPARE(run.status, std::nullopt);
    QVERIFY(run.window);
    QCOMPARE(run.boxes, QStringList());
    QCOMPARE(corpNameIn(folder.file("data.mdb")), QStringLiteral("本地药店"));
    QCOMPARE(installed.readFile("data.mdb"), installedBytes);
    // Now that the value names the portable folder, its next start no longer meets the installed
    // one.
    QCOMPARE(MachineSetting::readDataDirectory(), folder.path());
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
