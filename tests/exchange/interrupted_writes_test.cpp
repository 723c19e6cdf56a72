/*
 * Starts the interrupted_writer program on a temporary register, kills it in the middle of a write
 * transaction and opens the register again to count licences and history rows. The data rows
 * choose the job and the output line to wait for, so the kill lands early, between commits or
 * late. SQLite's journal file serves as the sign that a transaction is open, both before and after
 * the kill.
 */
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <signal.h>

#include "core/Dm.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "tests/support/TestFolder.h"

// Another copy of the program is killed while it imports or deletes
// licences. Opened again, the register holds each change together with its
// history row, or neither.
class InterruptedWritesTest : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLeavesChangesWithTheirHistory_data();
    void killedWriterLeavesChangesWithTheirHistory();
};

namespace {

// Well above the last kill point of 90000, so the writer still has work left when it is killed.
constexpr int kImported = 100000;
constexpr int kStored = 50000;

// `count` licences stored before any history is kept.
void storeLicences(const QString& path, int count) {
    {
        // A named connection leaves the default one alone. The inner block destroys the connection
        // and query objects before removeDatabase, which warns if the connection is still in use.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "fill");
        database.setDatabaseName(path);
        if (!database.open()) qFatal("register not opened");
        QSqlQuery fill(database);
        // The recursive query counts from 1 to count, so a count of 3 stores R1, R2 and R3. One
        // statement is one transaction, which keeps 50000 rows quick.
        if (!fill.exec(
                QStringLiteral(
                    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                    "INSERT INTO S_license (ID, LICENSE_NUM, CORP_NAME, STATUS, WORKING_SCOPE) "
                    "SELECT 'R' || x, '津AA' || x, '第' || x || '药店', 0, '中成药、化学药制剂' "
                    "FROM n")
                    .arg(count)))
            qFatal("not stored: %s", qPrintable(fill.lastError().text()));
    }
    QSqlDatabase::removeDatabase("fill");
}

int number(QSqlQuery& query, const QString& sql) {
    return TShare::instance().QueryCount(query, sql);
}

}  // namespace

void InterruptedWritesTest::killedWriterLeavesChangesWithTheirHistory_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<QByteArray>("killAfter");  // the line the writer has said first
    QTest::newRow("import, its first transaction") << "import" << QByteArray("merged 1000");
    QTest::newRow("import, after commits") << "import" << QByteArray("merged 40000");
    QTest::newRow("import, near its end") << "import" << QByteArray("merged 90000");
    // With no line to wait for, the writer is killed as soon as its journal appears.
    QTest::newRow("delete of every licence") << "delete-all" << QByteArray();
}

void InterruptedWritesTest::killedWriterLeavesChangesWithTheirHistory() {
    QFETCH(QString, job);
    QFETCH(QByteArray, killAfter);
    TestFolder folder;
    folder.installDatabase();
    const QString path = folder.file(QStringLiteral("data.mdb"));
    // SQLite names the rollback journal after the database file and, in its default mode, deletes
    // it on commit.
    const QString journal = path + QStringLiteral("-journal");
    // Must be finished before the writer starts, so that the deletion finds all the rows.
    if (job == QLatin1String("delete-all")) storeLicences(path, kStored);

    QProcess writer;
    // Errors of the writer go to the test's own output, while its standard output stays readable
    // here for the progress lines.
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The count is passed for both jobs, but delete-all does not read it.
    writer.start(QStringLiteral(PELVARIS_TEST_BINARY_DIR "/interrupted_writer"),
                 {path, job, QString::number(kImported)});
    QVERIFY(writer.waitForStarted());
    if (!killAfter.isEmpty()) {
        for (;;) {
            while (!writer.canReadLine()) QVERIFY(writer.waitForReadyRead(120000));
            // Trimmed, because the line arrives with its newline and is compared with the bare
            // text.
            const QByteArray line = writer.readLine().trimmed();
            QVERIFY2(line != "done", "the writer finished before it was killed");
            if (line == killAfter) break;
        }
    }
    // Killed while a write transaction is open.
    while (!QFileInfo::exists(journal)) QVERIFY(!writer.waitForFinished(0));
    ::kill(pid_t(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished());
    // SIGKILL leaves the writer no chance to tidy up, so a journal that is still there shows that
    // the transaction was not committed.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(journal));

    TSystemInfo::instance().SetAppFolder(folder.path());
    TfrmDm dm;
    // SQLite rolls the unfinished transaction back from the leftover journal when the register is
    // next read, so the counts below see only committed work.
    dm.OpenConnection(path);
    QSqlQuery& query = dm.adoqryTmp;
    const int rows = number(query, QStringLiteral("SELECT count(*) FROM S_license"));
    const int history = number(query, QStringLiteral("SELECT count(*) FROM S_license_history"));
    if (job == QLatin1String("import")) {
        // Every row with the history row of its insert, and no history row more.
        QCOMPARE(history, rows);
        // Equal totals could still hide mismatched pairs, so each row is joined to the history row
        // of its own insert. IS also matches two null IDs, which = would not.
        QCOMPARE(number(query,
                        QStringLiteral("SELECT count(*) FROM S_license s JOIN S_license_history h "
                                       "ON h.LICENSE_ROWID = s.rowid AND h.ID IS s.ID AND "
                                       "h.ACTION = '导入新增'")),
                 rows);
        // Shows that the import really was cut short.
        QVERIFY(rows < kImported);
    } else {
        // The deletion is all or nothing: 50000 rows with no history or no rows with 50000 history
        // rows pass, while 30000 and 20000 fail.
        QVERIFY2((rows == kStored && history == 0) || (rows == 0 && history == kStored),
                 qPrintable(QStringLiteral("%1 rows, %2 history rows").arg(rows).arg(history)));
    }
}

QTEST_GUILESS_MAIN(InterruptedWritesTest)
#include "interrupted_writes_test.moc"
