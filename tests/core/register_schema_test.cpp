/*
 * Opens registers of different schema versions through TfrmDm and checks what happens to the file.
 * Versions 0 and 1 must come out with the same history table and indexes as the delivered
 * database, a failed upgrade must change nothing, and a version above the program's own must be
 * readable but not writable. The files are prepared and inspected with the sqlite3 command, so the
 * results do not depend on the connection under test.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

#include "core/Dm.h"
#include "core/Failure.h"
#include "core/RegisterSchema.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "tests/support/TestFolder.h"

// The schema version of data.mdb: earlier registers are upgraded when
// opened, newer ones are only read.
class RegisterSchemaTest : public QObject {
    Q_OBJECT

private slots:
    void earlierRegisterGainsTheHistory_data();
    void earlierRegisterGainsTheHistory();
    void failedUpgradeLeavesTheRegisterAsItWas();
    void newerRegisterIsOnlyRead();
};

namespace {

// data.mdb as an installation before the history delivered it.
void makeEarlierRegister(const TestFolder& folder, int version, const QString& extra = {}) {
    const QString schema = QStringLiteral(PELVARIS_SOURCE_DIR "/core/schema.sql");
    QFile schemaFile(schema);
    QVERIFY(schemaFile.open(QIODevice::ReadOnly));
    QProcess sqlite;
    sqlite.start("sqlite3", {folder.file("data.mdb")});
    QVERIFY(sqlite.waitForStarted());
    sqlite.write(schemaFile.readAll());
    // The version is set after the schema script, so it overrides one the script may have set.
    // Record N1 shows later whether existing data survives the upgrade. The extra SQL follows a
    // complete statement and must be complete itself.
    sqlite.write(QStringLiteral("PRAGMA user_version = %1;"
                                "INSERT INTO S_license (ID, LICENSE_NUM) VALUES ('1', 'N1');%2")
                     .arg(version)
                     .arg(extra)
                     .toUtf8());
    // sqlite3 reads its input until the end and exits only then; with the channel left open,
    // waitForFinished would time out.
    sqlite.closeWriteChannel();
    QVERIFY(sqlite.waitForFinished());
    QCOMPARE(sqlite.exitCode(), 0);
}

QByteArray digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Reads from the file in a separate process. Errors go to standard error, so a failed query gives
// an empty string.
QString scalar(const QString& path, const QString& sql) {
    QProcess sqlite;
    sqlite.start("sqlite3", {path, sql});
    sqlite.waitForFinished();
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}

}  // namespace

void RegisterSchemaTest::earlierRegisterGainsTheHistory_data() {
    QTest::addColumn<int>("version");
    // 0 is what SQLite reports for a file whose user_version was never set.
    QTest::newRow("delivered before versions were numbered") << 0;
    QTest::newRow("version 1") << 1;
}

void RegisterSchemaTest::earlierRegisterGainsTheHistory() {
    QFETCH(int, version);
    TestFolder folder;
    makeEarlierRegister(folder, version);
    TSystemInfo::instance().SetAppFolder(folder.path());
    {
        // The block closes the register before sqlite3 reads it below.
        TfrmDm dm;
        dm.OpenConnection(folder.file("data.mdb"));
        QVERIFY(dm.readOnlyReason().isEmpty());
        QCOMPARE(RegisterSchema::versionOf(dm.adoConn), RegisterSchema::kVersion);
    }
    const QString delivered = QStringLiteral(PELVARIS_DELIVERED_DB);
    // Joins the stored CREATE statements of the history table and its indexes in name order. The
    // upgraded register must match the delivered one in their exact text, so a change to the
    // wording in one place needs the same change in the other.
    const QString schemaOf =
        "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master "
        "WHERE name LIKE 'S_license_history%' ORDER BY name)";
    QCOMPARE(scalar(folder.file("data.mdb"), schemaOf), scalar(delivered, schemaOf));
    QCOMPARE(scalar(folder.file("data.mdb"), "SELECT LICENSE_NUM FROM S_license"),
             QStringLiteral("N1"));
}

void RegisterSchemaTest::failedUpgradeLeavesTheRegisterAsItWas() {
    TestFolder folder;
    // A name the upgrade's last index needs is taken, so the step fails after its table.
    makeEarlierRegister(folder, 1,
                        "CREATE INDEX S_license_history_UNDOES_BATCH ON S_license (ID);");
    TSystemInfo::instance().SetAppFolder(folder.path());
    const QByteArray before = digestOf(folder.file("data.mdb"));
    {
        TfrmDm dm;
        QVERIFY_THROWS_EXCEPTION(DatabaseError, dm.OpenConnection(folder.file("data.mdb")));
    }
    // The table was created before the index failed, so version 1 and no history table together
    // show that the step was rolled back as a whole.
    QCOMPARE(scalar(folder.file("data.mdb"), "PRAGMA user_version"), QStringLiteral("1"));
    QCOMPARE(scalar(folder.file("data.mdb"),
                    "SELECT count(*) FROM sqlite_master WHERE name = 'S_license_history'"),
             QStringLiteral("0"));
    QCOMPARE(digestOf(folder.file("data.mdb")), before);
}

void RegisterSchemaTest::newerRegisterIsOnlyRead() {
    TestFolder folder;
    folder.installDatabase();
    QCOMPARE(scalar(folder.file("data.mdb"), "PRAGMA user_version = 99; PRAGMA user_version"),
             QStringLiteral("99"));
    TSystemInfo::instance().SetAppFolder(folder.path());
    // Taken after the version was written, so that change does not count as a difference.
    const QByteArray before = digestOf(folder.file("data.mdb"));
    {
        TfrmDm dm;
        dm.OpenConnection(folder.file("data.mdb"));
        // The reason must name both versions, the file's 99 and the newest this program knows.
        QVERIFY(dm.readOnlyReason().contains("99"));
        QVERIFY(dm.readOnlyReason().contains(QString::number(RegisterSchema::kVersion)));
        QCOMPARE(TShare::instance().QueryCount(dm.adoqryTmp, "SELECT count(*) FROM S_zone") > 0,
                 true);
        // Reading S_zone just worked on this same connection; only the write must fail.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 TShare::instance().ExecuteStatement(
                                     dm.adoqryTmp, "INSERT INTO S_config (CNAME) VALUES ('x')"));
    }
    QCOMPARE(digestOf(folder.file("data.mdb")), before);
}

QTEST_GUILESS_MAIN(RegisterSchemaTest)
#include "register_schema_test.moc"
