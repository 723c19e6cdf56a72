/*
 * Runs plain SQL against a fresh register while a ChangeBatch is alive, then checks what landed in
 * S_license_history. The batch supplies the action, source and batch number of each row, and the
 * statements themselves know nothing of the history. Covered are inserts, updates and deletes, a
 * change with no batch, a statement that fails, and the exact JSON text kept for a deleted record.
 * Each test makes its own TestRegister, so no rows pass from one to the next.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTest>

#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Share.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseColumns.h"
#include "tests/support/HistoryRows.h"
#include "tests/support/TestFolder.h"

// The history rows the connection writes for every change of a licence.
class ChangeHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void eachChangeIsRecordedWithItsValues();
    void uploadMarkingKeepsOnlyTheStatus();
    void changeOutsideABatchFails();
    void failedChangeLeavesNoHistory();
    void recordingOutlivesAChangeOfTemporaryStorage();
    void rowValuesAreWrittenAsJsonObjectWritesThem_data();
    void rowValuesAreWrittenAsJsonObjectWritesThem();
};

namespace {

// Goes through ExecuteStatement, so a failing statement surfaces as the DatabaseError that the
// tests below expect.
void exec(QSqlQuery& query, const QString& sql) { TShare::instance().ExecuteStatement(query, sql); }

}  // namespace

// Two inserts, one real update and one delete give four rows; the update that changes nothing adds
// none.
void ChangeHistoryTest::eachChangeIsRecordedWithItsValues() {
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    qint64 first = 0;
    {
        // The braces end this batch before the next one starts, so each statement belongs to
        // exactly one batch.
        ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Import, "a.xls");
        first = batch.id();
        exec(query,
             "INSERT INTO S_license (ID, LICENSE_NUM, CORP_NAME, STATUS) "
             "VALUES ('1', 'N1', '甲', 0), ('2', 'N2', '乙', 1)");
        exec(query, "UPDATE S_license SET CORP_NAME = '丙', STATUS = 0 WHERE ID = '2'");
        // Record 1 already has this name, so the statement touches the row without changing a
        // value.
        exec(query, "UPDATE S_license SET CORP_NAME = '甲' WHERE ID = '1'");  // no change
    }
    {
        ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Delete, ChangeBatch::listSource());
        exec(query, "DELETE FROM S_license WHERE ID = '1'");
    }
    const QList<HistoryRow> rows = historyRows(store.dm().adoConn);
    // Rows 0 and 1 are the inserts, row 2 the update of record 2, row 3 the delete.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0].action, QStringLiteral("导入新增"));
    QCOMPARE(rows[0].source, QStringLiteral("a.xls"));
    QCOMPARE(rows[0].batch, first);
    QVERIFY(rows[0].before.isEmpty());
    // An insert reports all 21 columns, also those the statement left out; the delete's old values
    // below have the same size.
    QCOMPARE(rows[0].after.size(), 21);
    QCOMPARE(rows[0].after["CORP_NAME"].toString(), QStringLiteral("甲"));
    QCOMPARE(rows[2].action, QStringLiteral("导入覆盖"));
    QCOMPARE(rows[2].batch, first);
    // An update keeps just the columns that differ, here two of the 21.
    QCOMPARE(rows[2].before, (QJsonObject{{"CORP_NAME", "乙"}, {"STATUS", 1}}));
    QCOMPARE(rows[2].after, (QJsonObject{{"CORP_NAME", "丙"}, {"STATUS", 0}}));
    QCOMPARE(rows[3].action, QStringLiteral("删除"));
    QVERIFY(rows[3].batch != first);
    // The delete names the same row as the insert of record 1, which ties the two entries
    // together.
    QCOMPARE(rows[3].rowId, rows[0].rowId);
    QCOMPARE(rows[3].before.size(), 21);
    QVERIFY(rows[3].after.isEmpty());
}

// An upload marking gets its own action name and carries the licence number, although its values
// hold nothing but the status.
void ChangeHistoryTest::uploadMarkingKeepsOnlyTheStatus() {
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    {
        ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Editor,
                          ChangeBatch::editorSource());
        exec(query, "INSERT INTO S_license (ID, LICENSE_NUM, STATUS) VALUES ('1', 'N1', 0)");
    }
    {
        ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::UploadMarking,
                          ChangeBatch::uploadSource());
        exec(query, "UPDATE S_license SET STATUS = 1");
    }
    // The marking is the newest entry; the insert's comes before it.
    const HistoryRow marking = historyRows(store.dm().adoConn).last();
    QCOMPARE(marking.action, QStringLiteral("上传标记"));
    QCOMPARE(marking.licenseNum, QStringLiteral("N1"));
    QCOMPARE(marking.before, (QJsonObject{{"STATUS", 0}}));
    QCOMPARE(marking.after, (QJsonObject{{"STATUS", 1}}));
}

// A batch is opened and closed first, so the insert meets a connection that has recorded before
// but has no batch now. It must fail and leave the table empty, so that no change can go
// unrecorded.
void ChangeHistoryTest::changeOutsideABatchFails() {
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    { ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Editor, "x"); }
    QVERIFY_THROWS_EXCEPTION(DatabaseError, exec(query, "INSERT INTO S_license (ID) VALUES ('1')"));
    QCOMPARE(TShare::instance().QueryCount(query, "SELECT count(*) FROM S_license"), 0);
}

// The first row of the statement would succeed and the second is refused. ABORT takes back the
// whole statement, so 'good' must vanish together with any history written for it.
void ChangeHistoryTest::failedChangeLeavesNoHistory() {
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    // The trigger must exist before the insert, and it fires for ID 'bad' alone.
    exec(query,
         "CREATE TRIGGER refuse BEFORE INSERT ON S_license WHEN NEW.ID = 'bad' BEGIN "
         "SELECT RAISE(ABORT, 'refused'); END");
    ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Import, "a.xls");
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             exec(query, "INSERT INTO S_license (ID) VALUES ('good'), ('bad')"));
    QCOMPARE(TShare::instance().QueryCount(query, "SELECT count(*) FROM S_license_history"), 0);
    QCOMPARE(TShare::instance().QueryCount(query, "SELECT count(*) FROM S_license"), 0);
}

// SQLite throws the connection's temporary schema away when temp_store
// changes; the next batch records all the same.
void ChangeHistoryTest::recordingOutlivesAChangeOfTemporaryStorage() {
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    { ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Editor, "x"); }
    // The batch above comes first, so that its temporary objects exist and are lost here.
    exec(query, "PRAGMA temp_store = FILE");
    ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Editor, "x");
    exec(query, "INSERT INTO S_license (ID) VALUES ('1')");
    QCOMPARE(TShare::instance().QueryCount(query, "SELECT count(*) FROM S_license_history"), 1);
}

// The values are SQL expressions, not bound strings: they are pasted into the insert, so quotes
// belong to them and NULL or 1.5 keep their SQL meaning.
void ChangeHistoryTest::rowValuesAreWrittenAsJsonObjectWritesThem_data() {
    // Values for CORP_NAME and STATUS, as SQL.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("status");
    QTest::newRow("plain") << "'康泰医药'"
                           << "0";
    QTest::newRow("quotes and backslashes") << "'O\"Brien\\药房'"
                                            << "1";
    QTest::newRow("control characters") << "'a' || char(10, 9, 13, 8, 12, 1, 31, 0) || 'b'"
                                        << "NULL";
    // The smallest 64-bit integer; the largest stands in the last row.
    QTest::newRow("numbers") << "-9223372036854775808"
                             << "1.5";
    QTest::newRow("large and small numbers") << "1e300"
                                             << "-0.000001";
    QTest::newRow("no name") << "NULL"
                             << "9223372036854775807";
}

// What a delete records of a row is what json_object makes of it, and the
// insert's values, held by the record itself, read the same.
void ChangeHistoryTest::rowValuesAreWrittenAsJsonObjectWritesThem() {
    QFETCH(QString, name);
    QFETCH(QString, status);
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Import, "a.xls");
    exec(query, QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, STATUS, WORKING_SCOPE) "
                               "VALUES ('1', %1, %2, '中成药')")
                    .arg(name, status));
    // Builds the arguments of json_object as name and column in turn: 'ID', ID, 'CORP_NAME',
    // CORP_NAME and so on. The order of LicenseColumns::all() matters, since the texts are
    // compared as strings.
    QStringList pairs;
    for (const QString& column : LicenseColumns::all())
        pairs << QStringLiteral("'%1', %1").arg(column);
    QVERIFY(
        query.exec(QStringLiteral("SELECT json_object(%1) FROM S_license").arg(pairs.join(", "))));
    QVERIFY(query.next());
    // Must be fetched before the delete below, while the record is still there to ask.
    const QString expected = query.value(0).toString();
    const QJsonObject inserted = historyRows(store.dm().adoConn).first().after;
    exec(query, "DELETE FROM S_license");
    // The first result row is the insert's new values, the second the delete's old values.
    QVERIFY(
        query.exec("SELECT NEW_VALUES FROM S_license_history WHERE ACTION = '导入新增' "
                   "UNION ALL SELECT OLD_VALUES FROM S_license_history WHERE ACTION = '删除'"));
    QVERIFY(query.next());
    // The insert's entry stores no values of its own: NULL here, yet historyRows still reports
    // them.
    QVERIFY(query.value(0).isNull());
    QVERIFY(query.next());
    // Compared as text, so escapes, number format and column order must all agree, not just the
    // parsed values.
    QCOMPARE(query.value(0).toString(), expected);
    const QJsonObject stored = QJsonDocument::fromJson(expected.toUtf8()).object();
    QCOMPARE(inserted, stored);
    // With the record gone, the insert's values must still come out the same as while it was
    // stored.
    QCOMPARE(historyRows(store.dm().adoConn).first().after, stored);
}

// Starts a QCoreApplication without a GUI, which Qt needs to load its SQL driver plugins.
QTEST_GUILESS_MAIN(ChangeHistoryTest)
#include "change_history_test.moc"
