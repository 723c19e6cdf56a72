#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTest>

#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Share.h"
#include "licence/ChangeHistory.h"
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
};

namespace {

void exec(QSqlQuery& query, const QString& sql) { TShare::instance().ExecuteStatement(query, sql); }

struct HistoryRow {
    QString action, source, number;
    qint64 batch = 0, rowId = 0;
    QJsonObject before, after;
};

QList<HistoryRow> history(QSqlQuery& query) {
    QList<HistoryRow> rows;
    if (!query.exec("SELECT ACTION, SOURCE, LICENSE_NUM, BATCH_ID, LICENSE_ROWID, OLD_VALUES, "
                    "NEW_VALUES FROM S_license_history ORDER BY HISTORY_ID"))
        qFatal("history");
    while (query.next())
        rows << HistoryRow{query.value(0).toString(),
                           query.value(1).toString(),
                           query.value(2).toString(),
                           query.value(3).toLongLong(),
                           query.value(4).toLongLong(),
                           QJsonDocument::fromJson(query.value(5).toByteArray()).object(),
                           QJsonDocument::fromJson(query.value(6).toByteArray()).object()};
    return rows;
}

}  // namespace

void ChangeHistoryTest::eachChangeIsRecordedWithItsValues() {
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    qint64 first = 0;
    {
        ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Import, "a.xls");
        first = batch.id();
        exec(query,
             "INSERT INTO S_license (ID, LICENSE_NUM, CORP_NAME, STATUS) "
             "VALUES ('1', 'N1', '甲', 0), ('2', 'N2', '乙', 1)");
        exec(query, "UPDATE S_license SET CORP_NAME = '丙', STATUS = 0 WHERE ID = '2'");
        exec(query, "UPDATE S_license SET CORP_NAME = '甲' WHERE ID = '1'");  // no change
    }
    {
        ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Delete, ChangeBatch::listSource());
        exec(query, "DELETE FROM S_license WHERE ID = '1'");
    }
    const QList<HistoryRow> rows = history(query);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0].action, QStringLiteral("导入新增"));
    QCOMPARE(rows[0].source, QStringLiteral("a.xls"));
    QCOMPARE(rows[0].batch, first);
    QVERIFY(rows[0].before.isEmpty());
    QCOMPARE(rows[0].after.size(), 21);
    QCOMPARE(rows[0].after["CORP_NAME"].toString(), QStringLiteral("甲"));
    QCOMPARE(rows[2].action, QStringLiteral("导入覆盖"));
    QCOMPARE(rows[2].batch, first);
    QCOMPARE(rows[2].before, (QJsonObject{{"CORP_NAME", "乙"}, {"STATUS", 1}}));
    QCOMPARE(rows[2].after, (QJsonObject{{"CORP_NAME", "丙"}, {"STATUS", 0}}));
    QCOMPARE(rows[3].action, QStringLiteral("删除"));
    QVERIFY(rows[3].batch != first);
    QCOMPARE(rows[3].rowId, rows[0].rowId);
    QCOMPARE(rows[3].before.size(), 21);
    QVERIFY(rows[3].after.isEmpty());
}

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
    const HistoryRow marking = history(query).last();
    QCOMPARE(marking.action, QStringLiteral("上传标记"));
    QCOMPARE(marking.number, QStringLiteral("N1"));
    QCOMPARE(marking.before, (QJsonObject{{"STATUS", 0}}));
    QCOMPARE(marking.after, (QJsonObject{{"STATUS", 1}}));
}

void ChangeHistoryTest::changeOutsideABatchFails() {
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    { ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Editor, "x"); }
    QVERIFY_THROWS_EXCEPTION(DatabaseError, exec(query, "INSERT INTO S_license (ID) VALUES ('1')"));
    QCOMPARE(TShare::instance().QueryCount(query, "SELECT count(*) FROM S_license"), 0);
}

void ChangeHistoryTest::failedChangeLeavesNoHistory() {
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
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
    exec(query, "PRAGMA temp_store = FILE");
    ChangeBatch batch(store.dm().adoConn, ChangeBatch::Kind::Editor, "x");
    exec(query, "INSERT INTO S_license (ID) VALUES ('1')");
    QCOMPARE(TShare::instance().QueryCount(query, "SELECT count(*) FROM S_license_history"), 1);
}

QTEST_GUILESS_MAIN(ChangeHistoryTest)
#include "change_history_test.moc"
