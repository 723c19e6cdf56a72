/*
 * Creates the register's schema on a temporary PostgreSQL server and compares it with the
 * delivered SQLite file. initTestCase creates it once in the default database, and the tests of
 * tables, zones and indexes read that shared result through connections of their own. The tests of
 * refusal and failure each create a separate database, because they need one in a particular
 * state. Names are compared in lower case, as PostgreSQL stores unquoted names that way.
 */
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "core/Failure.h"
#include "core/ServerConnection.h"
#include "core/ServerSchema.h"
#include "tests/support/TestPostgres.h"

#include <memory>

// The register's schema on a real PostgreSQL server of the test's own: the
// tables, columns and indexes of data.mdb, made whole or not at all.
class ServerSchemaTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void createMakesTheTablesOfDataMdb_data();
    void createMakesTheTablesOfDataMdb();
    void createStoresTheDeliveredZonesAndTheVersion();
    void caseFoldedIndexesFoldAsciiLettersOnly();
    void createRefusesADatabaseHoldingATable();
    void failedCreateLeavesNothingBehind();
    void checkRefusesADatabaseNotOurs();

private:
    std::unique_ptr<TestPostgres> server_;
    // Service whose database holds the finished schema, set only once create has succeeded.
    // Several tests share it, so they must only read from it: an added record would break the
    // expected counts of 0.
    QString made_;
};

namespace {

// The delivered data.mdb, read through Qt's SQLite driver.
QSqlDatabase deliveredDatabase() {
    const QString name = QStringLiteral("delivered");
    // The connection stays registered under its name, so later calls reuse it instead of opening
    // the file again.
    if (QSqlDatabase::contains(name)) return QSqlDatabase::database(name);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    database.setDatabaseName(QStringLiteral(PELVARIS_DELIVERED_DB));
    // Has to be set before open() to take effect. It keeps the tests from altering the delivered
    // file.
    database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    database.open();
    return database;
}

QStringList firstColumn(const QList<QStringList>& rows) {
    QStringList values;
    // Each row must have at least one column, because first() may not be called on an empty list.
    for (const QStringList& row : rows) values << row.first();
    return values;
}

QStringList deliveredList(const QString& sql) {
    QSqlQuery query(deliveredDatabase());
    QStringList values;
    // On failure the error text becomes the only value, so the comparison that follows fails and
    // shows the reason.
    if (!query.exec(sql)) return {query.lastError().text()};
    while (query.next()) values << query.value(0).toString().toLower();
    return values;
}

}  // namespace

void ServerSchemaTest::initTestCase() {
    const QString unavailable = TestPostgres::unavailableReason();
    if (!unavailable.isEmpty()) QSKIP(qPrintable(unavailable));
    server_ = std::make_unique<TestPostgres>();
    QString error;
    QVERIFY2(server_->start(&error), qPrintable(error));
    ServerConnection server(TestPostgres::service());
    ServerSchema::create(server);
    made_ = TestPostgres::service();
}

void ServerSchemaTest::cleanupTestCase() { server_.reset(); }

void ServerSchemaTest::createMakesTheTablesOfDataMdb_data() {
    QTest::addColumn<QString>("table");
    // One data row for each table the program names, so a table added to that list is compared
    // without a change here.
    for (const QString& table : ServerSchema::tables()) QTest::newRow(qPrintable(table)) << table;
}

void ServerSchemaTest::createMakesTheTablesOfDataMdb() {
    QFETCH(QString, table);
    ServerConnection server(made_);
    // Ordered by position on both sides, so a column in the wrong place fails as well as a missing
    // one. lower($1) turns S_license into s_license, the name the server stores.
    const QStringList columns = firstColumn(
        server.rows(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                   "WHERE table_schema = 'public' AND table_name = lower($1) "
                                   "ORDER BY ordinal_position"),
                    {table}));
    QCOMPARE(columns, deliveredList(QStringLiteral("SELECT name FROM pragma_table_info('%1') "
                                                   "ORDER BY cid")
                                        .arg(table)));
    // Indexes made for primary keys are left out on both sides, as each database names them in its
    // own way: PostgreSQL ends the name in _pkey, and SQLite keeps no SQL text for those it makes
    // itself.
    const QStringList indexes = firstColumn(
        server.rows(QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = 'public' "
                                   "AND tablename = lower($1) AND indexname NOT LIKE '%_pkey' "
                                   "ORDER BY indexname"),
                    {table}));
    QCOMPARE(indexes, deliveredList(QStringLiteral("SELECT name FROM sqlite_master "
                                                   "WHERE type = 'index' AND tbl_name = '%1' "
                                                   "AND sql IS NOT NULL ORDER BY lower(name)")
                                        .arg(table)));
}

void ServerSchemaTest::createStoresTheDeliveredZonesAndTheVersion() {
    ServerConnection server(made_);
    const ServerSchema::Summary summary = ServerSchema::check(server);
    QCOMPARE(summary.version, 2);
    QCOMPARE(summary.tables.size(), 4);
    const qlonglong deliveredZones =
        deliveredList(QStringLiteral("SELECT count(*) FROM S_zone")).first().toLongLong();
    // If the count could not be read, its error text would convert to 0. The lower bound keeps
    // such a 0 from being taken as the expected number of zones.
    QVERIFY(deliveredZones > 3000);
    // Create fills only S_zone; the other three tables must start empty.
    for (const ServerSchema::TableCount& table : summary.tables)
        QCOMPARE(table.rows, table.table == QLatin1String("S_zone") ? deliveredZones : 0);
    // One known zone shows that codes and Chinese names arrived intact, which a count alone would
    // not.
    QCOMPARE(server.rows(QStringLiteral("SELECT ZONE_NAME FROM S_zone WHERE ZONE_CODE = $1"),
                         {QStringLiteral("11010100")}),
             QList<QStringList>{{QStringLiteral("东城区")}});
}

void ServerSchemaTest::caseFoldedIndexesFoldAsciiLettersOnly() {
    ServerConnection server(made_);
    // Only A and B change, to a and b. The full-width digits and letters and Ä stay as they are,
    // which is also how SQLite's NOCASE compares.
    QCOMPARE(
        server.rows(QStringLiteral("SELECT fold_ascii($1)"), {QStringLiteral("京ABxy０１ＡＢÄ")}),
        QList<QStringList>{{QStringLiteral("京abxy０１ＡＢÄ")}});
    const QStringList definitions = firstColumn(server.rows(QStringLiteral(
        "SELECT indexdef FROM pg_indexes WHERE indexname = 's_license_license_num'")));
    // Checked before first() is used, since a missing index would give an empty list.
    QCOMPARE(definitions.size(), 1);
    QVERIFY2(definitions.first().contains(QLatin1String("fold_ascii(license_num)")),
             qPrintable(definitions.first()));
    // The index serves searching only; two records may carry the same license number.
    QVERIFY(!definitions.first().contains(QLatin1String("UNIQUE")));
}

void ServerSchemaTest::createRefusesADatabaseHoldingATable() {
    // createDatabase returns the service name under which the new database is reached.
    ServerConnection server(server_->createDatabase(QStringLiteral("occupied")));
    server.execute(QStringLiteral("CREATE TABLE notes (line text)"));
    try {
        ServerSchema::create(server);
        QFAIL("created in a database holding a table");
    } catch (const Failure& failure) {
        QVERIFY2(failure.text().contains(QStringLiteral("服务“occupied”的数据库中已有数据表")),
                 qPrintable(failure.text()));
    }
    // Only the notes table is there, so the refusal came before anything was created.
    QCOMPARE(server.number(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = "
                                          "'public'")),
             1);
}

void ServerSchemaTest::failedCreateLeavesNothingBehind() {
    // A type of the zone table's name stops the script after the first tables.
    ServerConnection server(server_->createDatabase(QStringLiteral("half")));
    // PostgreSQL gives every table a row type of the same name, so this type blocks CREATE TABLE
    // S_zone. It is not listed in pg_tables, so the count below can still be 0.
    server.execute(QStringLiteral("CREATE TYPE s_zone AS (code text)"));
    QVERIFY_THROWS_EXCEPTION(Failure, ServerSchema::create(server));
    QCOMPARE(server.number(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = "
                                          "'public'")),
             0);
    // Functions do not appear in pg_tables and are counted separately. Both counts at 0 show that
    // the whole script was undone, not just its tables.
    QCOMPARE(server.number(QStringLiteral("SELECT count(*) FROM pg_proc WHERE proname = "
                                          "'fold_ascii'")),
             0);
}

void ServerSchemaTest::checkRefusesADatabaseNotOurs() {
    ServerConnection server(server_->createDatabase(QStringLiteral("foreign_register")));
    // One table of the right name is not enough to pass for a register. The message must list the
    // other four and leave out S_license, which is found although the server stores it as
    // s_license.
    server.execute(QStringLiteral("CREATE TABLE S_license (ID text)"));
    try {
        ServerSchema::check(server);
        QFAIL("checked a database that is not a register");
    } catch (const Failure& failure) {
        QCOMPARE(failure.text(),
                 QStringLiteral("服务“foreign_register”的数据库不是本程序的登记册：没有数据表 "
                                "S_config、S_zone、S_license_history、S_schema_version。"));
    }
}

QTEST_GUILESS_MAIN(ServerSchemaTest)
#include "server_schema_test.moc"
