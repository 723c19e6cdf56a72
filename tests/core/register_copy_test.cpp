/*
 * Fills a data.mdb with awkward values, copies it to a PostgreSQL server started for this test and
 * compares both sides. initTestCase starts the one server that all cases share, and emptyRegister
 * gives each case a database of its own, so rows of one can't disturb another. The refusal cases
 * go through copyRefusal, then check that the server got no licences and that data.mdb carries no
 * mark of having moved.
 */
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include "core/Failure.h"
#include "core/RegisterCopy.h"
#include "core/ServerConnection.h"
#include "core/ServerSchema.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TestPostgres.h"

#include <memory>

// A register copied from a real data.mdb into a real PostgreSQL server of the
// test's own: every value arrives, or nothing does and data.mdb stays as it was.
class RegisterCopyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void copiesEveryValueAndMarksDataMdbAsMoved();
    void refusedWhileAProgramHoldsDataMdb();
    void refusedWhenTheServerHoldsLicences();
    void copyThatDiffersFromItsSourceIsUndone();

private:
    // An empty register on the server, in a database of its own.
    QString emptyRegister(const QString& name);

    // Stays null when the tests are skipped for want of PostgreSQL.
    std::unique_ptr<TestPostgres> server_;
};

namespace {

const QString kNul = QString(QChar(0));

// data.mdb with two licences (Chinese texts, NULLs and empty texts, a NUL
// character), the office's settings, a zone list of its own and history.
void runStatements(const QString& path) {
    // The connection is named after the file, and fillRegister removes it by that same name.
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
    database.setDatabaseName(path);
    QVERIFY(database.open());
    QSqlQuery query(database);
    const QStringList statements = {
        "INSERT INTO S_license (ID, CORP_NAME, REG_ADDRESS, WORKING_SCOPE, STOREHOUSE_ADDRESS, "
        "LICENSE_NUM, STATUS, LAST_UPDATE_TIME, IS_LOGOUT, LOGOUT_DATE) VALUES ("
        "'A1', '北京同仁堂药店', '东城区前门大街1号', '中成药\n化学药制剂', '一库$$二库', "
        "'京AA0100001', 1, '2026-12-01 09:30:00', 0, '')",
        "INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, LAST_UPDATE_TIME, IS_LOGOUT) "
        "VALUES ('B2', '康泰' || char(0) || '大药房', '京BB0200002', 0, '2026-12-02 10:00:00', 1)",
        "INSERT INTO S_config (CNAME, CVALUE) VALUES ('ZONE_CODE', '11010100'), "
        "('MONITOR_ORG_NAME', '北京市东城区药品监督管理局'), ('Ip', NULL)",
        "DELETE FROM S_zone WHERE ZONE_CODE LIKE '12%'",
        "INSERT INTO S_zone (ZONE_CODE, ZONE_NAME) VALUES ('11019900', '开发区')",
        "INSERT INTO S_license_history (BATCH_ID, CHANGE_TIME, ACTION, SOURCE, OPERATOR, "
        "LICENSE_ROWID, ID, LICENSE_NUM, CORP_NAME, OLD_VALUES, NEW_VALUES) VALUES "
        "(1, '2026-12-01 09:30:00', 'insert', 'editor', '张三', 1, 'A1', '京AA0100001', "
        "'北京同仁堂药店', NULL, NULL), "
        "(2, '2026-12-02 10:00:00', 'update', 'import', '李四', 2, 'B2', '京BB0200002', "
        "'康泰大药房', '{\"STATUS\":1}', '{\"STATUS\":0}')",
    };
    for (const QString& statement : statements)
        QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
}

// The connection is removed here rather than in runStatements, because that function's database
// and query objects must be gone first. This holds even when one of its checks returns early.
void fillRegister(const QString& path) {
    runStatements(path);
    QSqlDatabase::removeDatabase(path);
}

// The rows of a data.mdb statement, each value as text, NULL as a null QString.

QList<QStringList> localRows(const QString& path, const QString& sql) {
    QList<QStringList> rows;
    {
        // The inner block ends the life of the database and query before removeDatabase. The name
        // is then free again for the next call on the same path.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        database.setDatabaseName(path);
        database.open();
        QSqlQuery query(database);
        query.exec(sql);
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << (query.isNull(i) ? QString() : query.value(i).toString());
            rows << row;
        }
    }
    QSqlDatabase::removeDatabase(path);
    return rows;
}

// Gives the text of the Failure that stopped the copy, or a null string if the copy went through,
// so a test can compare the refusal like any other value.
QString copyRefusal(const QString& path, const QString& service) {
    ServerConnection server(service);
    try {
        RegisterCopy::copy(path, server);
    } catch (const Failure& failure) {
        return failure.text();
    }
    return {};
}

// The row that a finished copy leaves in data.mdb, holding the service's name. No row means that
// the file is not marked as moved.
const QString kMoved =
    QStringLiteral("SELECT CVALUE FROM S_config WHERE CNAME = 'RegisterMovedTo'");

}  // namespace

void RegisterCopyTest::initTestCase() {
    const QString unavailable = TestPostgres::unavailableReason();
    // A skip in initTestCase skips all the test functions, so none of them runs without a server.
    if (!unavailable.isEmpty()) QSKIP(qPrintable(unavailable));
    server_ = std::make_unique<TestPostgres>();
    QString error;
    QVERIFY2(server_->start(&error), qPrintable(error));
}

void RegisterCopyTest::cleanupTestCase() { server_.reset(); }

// The returned name also serves as the service name for later connections, and it is the value a
// finished copy writes into data.mdb.
QString RegisterCopyTest::emptyRegister(const QString& name) {
    ServerConnection server(server_->createDatabase(name));
    ServerSchema::create(server);
    return name;
}

void RegisterCopyTest::copiesEveryValueAndMarksDataMdbAsMoved() {
    TestFolder folder;
    folder.installDatabase();
    const QString path = folder.file(QStringLiteral("data.mdb"));
    fillRegister(path);
    const QString zones = QStringLiteral("SELECT ZONE_CODE, ZONE_NAME FROM S_zone ORDER BY 1");
    // Read before the copy, so the expected zones come from the untouched source. They include the
    // added '11019900' and lack the deleted codes starting with 12.
    const QList<QStringList> storedZones = localRows(path, zones);

    ServerConnection server(emptyRegister(QStringLiteral("copied")));
    const RegisterCopy::Result result = RegisterCopy::copy(path, server);

    // PostgreSQL text can't hold a NUL character, so B2's name arrives without it, as "康泰大药房".
    // This is the one value that differs, and the result has to report it by table, key and
    // column.
    QCOMPARE(result.changed.size(), 1);
    QCOMPARE(result.changed.first().table, QStringLiteral("S_license"));
    QCOMPARE(result.changed.first().key, QStringLiteral("B2"));
    QCOMPARE(result.changed.first().columns, QStringList{QStringLiteral("CORP_NAME")});
    // The tables come as S_license, S_config, S_zone and S_license_history. S_config counts its 3
    // inserted rows, so the mark written to data.mdb is not among the copied ones.
    QCOMPARE(result.tables.size(), 4);
    QCOMPARE(result.tables.at(0).rows, 2);
    QCOMPARE(result.tables.at(1).rows, 3);
    QCOMPARE(result.tables.at(2).rows, storedZones.size());
    QCOMPARE(result.tables.at(3).rows, 2);

    QCOMPARE(server.rows(QStringLiteral("SELECT ID, CORP_NAME, REG_ADDRESS, WORKING_SCOPE, "
                                        "STOREHOUSE_ADDRESS, STATUS, IS_LOGOUT, LOGOUT_DATE "
                                        "FROM S_license ORDER BY ID")),
             (QList<QStringList>{
                 {"A1", "北京同仁堂药店", "东城区前门大街1号", "中成药\n化学药制剂", "一库$$二库",
                  "1", "0", ""},
                 {"B2", "康泰大药房", QString(), QString(), QString(), "0", "1", QString()}}));
    QCOMPARE(server.rows(QStringLiteral("SELECT CNAME, CVALUE FROM S_config ORDER BY CNAME")),
             (QList<QStringList>{{"Ip", QString()},
                                 {"MONITOR_ORG_NAME", "北京市东城区药品监督管理局"},
                                 {"ZONE_CODE", "11010100"}}));
    // The same statement runs on both sides, sorted by code, so the lists can be compared row by
    // row.
    QCOMPARE(server.rows(zones), storedZones);
    QCOMPARE(server.rows(QStringLiteral("SELECT HISTORY_ID, OPERATOR, OLD_VALUES FROM "
                                        "S_license_history ORDER BY HISTORY_ID")),
             (QList<QStringList>{{"1", "张三", QString()}, {"2", "李四", "{\"STATUS\":1}"}}));
    // New history rows follow the copied ones.
    QCOMPARE(server.rows(QStringLiteral("INSERT INTO S_license_history (ACTION) VALUES ('undo') "
                                        "RETURNING HISTORY_ID")),
             QList<QStringList>{{"3"}});

    // The mark names the service that received the register, here "copied".
    QCOMPARE(localRows(path, kMoved), QList<QStringList>{{"copied"}});
    // The source keeps its licence after the move. The pattern stops before the NUL character in
    // the stored name.
    QVERIFY(localRows(path, QStringLiteral("SELECT ID FROM S_license WHERE CORP_NAME LIKE '康泰%'"))
                .size() == 1);
    // The second target is new and empty, so the mark in data.mdb alone causes this refusal, and
    // the message names the first service.
    QVERIFY(copyRefusal(path, emptyRegister(QStringLiteral("copied_again")))
                .contains(QStringLiteral("已迁移到服务“copied”")));
}

void RegisterCopyTest::refusedWhileAProgramHoldsDataMdb() {
    TestFolder folder;
    folder.installDatabase();
    const QString path = folder.file(QStringLiteral("data.mdb"));
    fillRegister(path);
    const QString service = emptyRegister(QStringLiteral("while_held"));

    // A running program holds data.mdb with a shared lock, as the program's start does.
    QProcess holder;
    // "held" is printed once the lock is taken, so waiting for output makes sure the copy meets
    // it. After that cat keeps the command alive until its input is closed.
    holder.start(QStringLiteral("flock"), {"--shared", path, "-c", "echo held; exec cat"});
    QVERIFY(holder.waitForReadyRead(-1));
    const QString refusal = copyRefusal(path, service);
    // Closing the input ends cat and with it the lock. This comes before the checks, because a
    // failing one returns from the test at once.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(-1));

    QVERIFY2(refusal.contains(QStringLiteral("正在被使用")), qPrintable(refusal));
    // The refusal must come before anything is kept: no licence on the server and no mark in the
    // file.
    QCOMPARE(ServerConnection(service).number(QStringLiteral("SELECT count(*) FROM S_license")), 0);
    QCOMPARE(localRows(path, kMoved), QList<QStringList>{});
}

void RegisterCopyTest::refusedWhenTheServerHoldsLicences() {
    TestFolder folder;
    folder.installDatabase();
    const QString path = folder.file(QStringLiteral("data.mdb"));
    fillRegister(path);
    const QString service = emptyRegister(QStringLiteral("holding_licences"));
    // A single licence is enough to make the register count as used; the message below gives its
    // table and the count of 1.
    ServerConnection(service).execute(QStringLiteral("INSERT INTO S_license (ID) VALUES ('C3')"));

    QCOMPARE(copyRefusal(path, service),
             QStringLiteral("服务“holding_licences”的登记册中已有记录（S_license 1 条），"
                            "只能复制到新建的空登记册中。"));
    // The source stays unmarked, so it can still be copied to another, empty register.
    QCOMPARE(localRows(path, kMoved), QList<QStringList>{});
}

void RegisterCopyTest::copyThatDiffersFromItsSourceIsUndone() {
    TestFolder folder;
    folder.installDatabase();
    const QString path = folder.file(QStringLiteral("data.mdb"));
    fillRegister(path);
    const QString service = emptyRegister(QStringLiteral("altering"));
    // The server changes a text on its way in.
    ServerConnection(service).execute(
        QStringLiteral("CREATE FUNCTION alter_name() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$BEGIN NEW.CORP_NAME := NEW.CORP_NAME || '!'; RETURN NEW; END$$;"
                       "CREATE TRIGGER alter_name BEFORE INSERT ON S_license FOR EACH ROW "
                       "EXECUTE FUNCTION alter_name();"));

    const QString refusal = copyRefusal(path, service);
    QVERIFY2(refusal.startsWith(QStringLiteral("复制后 S_license 的记录与 data.mdb 不一致")),
             qPrintable(refusal));
    ServerConnection server(service);
    // The altered licences had already been inserted when the difference was found, so a count of
    // 0 shows that they were taken back.
    QCOMPARE(server.number(QStringLiteral("SELECT count(*) FROM S_license")), 0);
    // Undoing the copy must not leave the server without its zone list.
    QVERIFY(server.number(QStringLiteral("SELECT count(*) FROM S_zone")) > 3000);
    QCOMPARE(localRows(path, kMoved), QList<QStringList>{});
}

QTEST_GUILESS_MAIN(RegisterCopyTest)
#include "register_copy_test.moc"
