/*
 * Covers deleting licences and marking them as uploaded through a writer that is tied to one batch
 * of changes. A delete the database refuses must reach the writer's caller as an exception, while
 * the removal of listed records reports it in its result. That removal compares each record with
 * the list as it was opened and stops at the first row that differs or cannot be deleted, leaving
 * the rows after it alone. Each test opens its own register.
 */
#include <QSqlQuery>
#include <QTest>

#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Share.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseList.h"
#include "licence/LicenseWriter.h"
#include "licence/ListedRemoval.h"
#include "tests/support/TestFolder.h"

// The one writer of S_license, and the deletion of the records chosen in the list.
class LicenseWriterTest : public QObject {
    Q_OBJECT

private slots:
    void refusedRemovalLeavesTheRow();
    void markUploadedMarksEachRow();
    void removalOfListedRecords_data();
    void removalOfListedRecords();
};

namespace {

int count(QSqlQuery& query, const QString& where = QStringLiteral("1")) {
    return TShare::instance().QueryCount(query, "SELECT count(*) FROM S_license WHERE " + where);
}

void exec(QSqlQuery& query, const QString& sql) { TShare::instance().ExecuteStatement(query, sql); }

}  // namespace

void LicenseWriterTest::refusedRemovalLeavesTheRow() {
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    exec(query, "INSERT INTO S_license (ID) VALUES ('X')");
    exec(query,
         "CREATE TRIGGER refuse BEFORE DELETE ON S_license BEGIN "
         "SELECT RAISE(ABORT, 'locked'); END");
    const ChangeBatch changes(store.dm().adoConn, ChangeBatch::Kind::Delete,
                              ChangeBatch::listSource());
    LicenseWriter writer(query, changes);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, writer.removeById(QStringLiteral("X")));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, writer.removeAll());
    QCOMPARE(count(query), 1);
}

void LicenseWriterTest::markUploadedMarksEachRow() {
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    exec(query, "INSERT INTO S_license (rowid, ID, STATUS) VALUES (1, 'A', 0), (2, 'B', 0)");
    QSqlQuery marks(store.dm().adoConn);
    const ChangeBatch changes(store.dm().adoConn, ChangeBatch::Kind::UploadMarking,
                              ChangeBatch::uploadSource());
    LicenseWriter writer(marks, changes);
    // Rowid 7 does not exist, so the result is 1, the rows marked and not the rowids passed; an
    // empty list marks nothing and is no error.
    QCOMPARE(writer.markUploaded({1, 7}), 1);
    QCOMPARE(writer.markUploaded({}), 0);
    QCOMPARE(writer.markUploaded({2}), 1);
    QCOMPARE(count(query, "STATUS = 1"), 2);
}

void LicenseWriterTest::removalOfListedRecords_data() {
    // What another program does to the second of three listed rows before the delete.
    QTest::addColumn<QStringList>("meanwhile");
    QTest::addColumn<int>("removed");
    QTest::addColumn<bool>("changedElsewhere");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("left");
    QTest::newRow("nothing") << QStringList() << 3 << false << false << 0;
    // A has been deleted by the time B is found changed, so 1 is removed and B and the third row
    // are left.
    QTest::newRow("changed")
        << QStringList{"UPDATE S_license SET LAST_UPDATE_TIME = '2007-04-01' WHERE ID = 'B'"} << 1
        << true << false << 2;
    // The new row has B's rowid and even its update time, so the two together do not prove that it
    // is the listed row; its ID is different.
    QTest::newRow("deleted and its rowid taken")
        << QStringList{"DELETE FROM S_license WHERE ID = 'B'",
                       "INSERT INTO S_license (rowid, ID, LAST_UPDATE_TIME) "
                       "VALUES (2, 'N', '2007-03-02')"}
        << 1 << true << false << 2;
    QTest::newRow("refused") << QStringList{"CREATE TRIGGER refuse BEFORE DELETE ON S_license "
                                            "WHEN old.ID = 'B' BEGIN SELECT RAISE(ABORT, "
                                            "'locked'); END"}
                             << 1 << false << true << 2;
}

void LicenseWriterTest::removalOfListedRecords() {
    QFETCH(QStringList, meanwhile);
    QFETCH(int, removed);
    QFETCH(bool, changedElsewhere);
    QFETCH(bool, failed);
    QFETCH(int, left);
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    // The third row has neither ID nor update time, so the first case, where all three go, shows
    // that removal does not depend on either being filled.
    exec(query,
         "INSERT INTO S_license (rowid, ID, LAST_UPDATE_TIME) VALUES "
         "(1, 'A', '2007-03-01'), (2, 'B', '2007-03-02'), (3, NULL, NULL)");
    LicenseList list;
    list.open(store.dm().adoConn);
    std::vector<int> records;
    for (int row = 0; row < list.count(); ++row) records.push_back(list.recordOf(row));
    // The list may show its rows in another order; sorting by rowid puts B second, so that exactly
    // A has been dealt with when the trouble comes.
    std::sort(records.begin(), records.end(),
              [&](int a, int b) { return list.recordRowId(a) < list.recordRowId(b); });
    // These run after the list is opened, so its records still hold the old values.
    for (const QString& statement : meanwhile) exec(query, statement);

    const ChangeBatch changes(store.dm().adoConn, ChangeBatch::Kind::Delete,
                              ChangeBatch::listSource());
    LicenseWriter writer(query, changes);
    const ListedRemoval removal = removeListed(writer, list, records);
    QCOMPARE(int(removal.removed.size()), removed);
    QCOMPARE(removal.changedElsewhere, changedElsewhere);
    QCOMPARE(removal.failed, failed);
    QCOMPARE(count(query), left);
}

QTEST_MAIN(LicenseWriterTest)
#include "license_writer_test.moc"
