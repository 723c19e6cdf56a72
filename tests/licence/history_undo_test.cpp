/*
 * Stores two records, lets an action such as an import, a delete or an editor save change them as
 * one history batch, and then undoes that batch through HistoryUndo. plan() tells beforehand how
 * many records are concerned or why the undo is refused, and run() carries it out and reports what
 * was undone and what was left. The tests compare snapshots of the register from before and after.
 * They also check that an undo is recorded as a batch itself, that records changed since are left
 * alone, and that a failed undo changes nothing.
 */
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <functional>

#include "core/Dm.h"
#include "core/Failure.h"
#include "licence/ChangeHistory.h"
#include "licence/HistoryUndo.h"
#include "licence/LicenseEntry.h"
#include "licence/LicenseWriter.h"
#include "tests/support/HistoryFixture.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/TestFolder.h"

using namespace HistoryFixture;

// "撤销此次操作" on a batch of the history, against a real register file.
class HistoryUndoTest : public QObject {
    Q_OBJECT

private slots:
    void undoGivesBackTheRegisterBefore_data();
    void undoGivesBackTheRegisterBefore();
    void undoIsABatchOfItsOwn();
    void recordChangedSinceIsLeft_data();
    void recordChangedSinceIsLeft();
    void deletedRecordWhoseNumberIsTakenIsLeft();
    void uploadedRecordIsSentAgain();
    void undoIsRefused_data();
    void undoIsRefused();
    void failureHalfWayChangesNothing();
};

namespace {

using Action = std::function<qint64(TestRegister&)>;

// A reference to the register's own connection, so the fixtures, the undo and the checks work on
// the same database.
QSqlDatabase& db(TestRegister& store) { return store.dm().adoConn; }

// Two stored records, uploaded, before any history: N1 甲 and N2 乙.
void storeTwo(TestRegister& store) {
    // Written straight to the table without a ChangeBatch, so the action under test makes the
    // first history. STATUS 1 matters to uploadedRecordIsSentAgain, which expects 0 after the
    // undo.
    insertLicenseRow(db(store), 1,
                     {{"LICENSE_NUM", "N1"}, {"CORP_NAME", QStringLiteral("甲")}, {"STATUS", 1}});
    insertLicenseRow(db(store), 2,
                     {{"LICENSE_NUM", "N2"}, {"CORP_NAME", QStringLiteral("乙")}, {"STATUS", 1}});
}

QString folderOf(TestRegister& store) { return store.folder().path(); }

}  // namespace

// Each action returns the number of the batch to undo; the second column is how many records that
// batch concerns, which may be fewer than the changes it made.
void HistoryUndoTest::undoGivesBackTheRegisterBefore_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("records");
    // N1 is stored already and gets a new address, N3 is new: undoing means one record changed
    // back and one removed.
    QTest::newRow("import: one new, one overridden") << Action([](TestRegister& store) {
        return importWorkbook(db(store), folderOf(store),
                              {{QStringLiteral("甲"), "N1", QStringLiteral("新地址")},
                               {QStringLiteral("丙"), "N3", QStringLiteral("丙地址")}});
    }) << 2;
    // Both lines name 丙, so the second overrides the record the first has just created. Two
    // changes in one batch fall on a single record, hence 1, and undoing them must remove it
    // altogether.
    QTest::newRow("import: a record overriding one imported before it")
        << Action([](TestRegister& store) {
               return importWorkbook(db(store), folderOf(store),
                                     {{QStringLiteral("丙"), "N3", QStringLiteral("一号")},
                                      {QStringLiteral("丙"), "N4", QStringLiteral("二号")}});
           })
        << 1;
    QTest::newRow("delete of a selection") << Action([](TestRegister& store) {
        return deleteListed(db(store), {"N1", "N2"});
    }) << 2;
    QTest::newRow("editor save") << Action([](TestRegister& store) {
        return saveInEditor(db(store), licenseRowId(1), entry(QStringLiteral("甲"), "N1-1"));
    }) << 1;
    // Concerns both stored records: one entry takes the number of the first and the name of the
    // second.
    QTest::newRow("editor override") << Action([](TestRegister& store) {
        return overrideInEditor(db(store), licenseRowId(1), licenseRowId(2),
                                entry(QStringLiteral("乙"), "N1"));
    }) << 2;
}

void HistoryUndoTest::undoGivesBackTheRegisterBefore() {
    QFETCH(Action, action);
    QFETCH(int, records);
    TestRegister store;
    storeTwo(store);
    const QList<QStringList> before = registerRows(db(store));
    const qint64 batch = action(store);
    // Without this check, an action that did nothing would let the final comparison pass for no
    // reason.
    QVERIFY(registerRows(db(store)) != before);

    HistoryUndo undo(db(store));
    const UndoPlan plan = undo.plan(batch);
    // An empty refusal means the batch may be undone; run() below uses the same convention.
    QCOMPARE(plan.refusal, QString());
    QCOMPARE(plan.records, records);
    QCOMPARE(plan.uploadedSince, 0);
    const UndoOutcome outcome = undo.run(batch);
    QCOMPARE(outcome.refusal, QString());
    QCOMPARE(outcome.undone, records);
    QVERIFY(outcome.left.empty());
    // The snapshots cover the rows of the register, so a value not given back shows up even if the
    // counts are right.
    QCOMPARE(registerRows(db(store)), before);
}

// The undo must be the newest batch, name the batch it undoes in UNDOES_BATCH, and give each
// record an action of its own.
void HistoryUndoTest::undoIsABatchOfItsOwn() {
    TestRegister store;
    storeTwo(store);
    const qint64 batch = overrideInEditor(db(store), licenseRowId(1), licenseRowId(2),
                                          entry(QStringLiteral("乙"), "N1"));
    const UndoOutcome outcome = HistoryUndo(db(store)).run(batch);
    QVERIFY(outcome.undoBatch != 0);
    QCOMPARE(newestBatch(db(store)), outcome.undoBatch);
    // Joins the action and the undone batch in one string, so undoing batch 7 gives "恢复/7" for
    // record 1 and "撤销/7" for record 2.
    const auto actionOf = [&](const QString& id) {
        return scalar(db(store),
                      "SELECT ACTION || '/' || UNDOES_BATCH FROM S_license_history "
                      "WHERE BATCH_ID = ? AND ID = ?",
                      {outcome.undoBatch, id})
            .toString();
    };
    QCOMPARE(actionOf(licenseRowId(1)), QStringLiteral("恢复/%1").arg(batch));
    QCOMPARE(actionOf(licenseRowId(2)), QStringLiteral("撤销/%1").arg(batch));
    // The source of the undo holds the source of the batch it undoes, so a reader of the history
    // can see what was taken back.
    QVERIFY(scalar(db(store), "SELECT SOURCE FROM S_license_history WHERE BATCH_ID = ?",
                   {outcome.undoBatch})
                .toString()
                .contains(ChangeBatch::editorSource()));
}

void HistoryUndoTest::recordChangedSinceIsLeft_data() {
    QTest::addColumn<Action>("meanwhile");
    QTest::addColumn<QString>("reason");
    QTest::newRow("saved in the editor") << Action([](TestRegister& store) {
        return saveInEditor(db(store), licenseRowId(1), entry(QStringLiteral("甲"), "N1-2"));
    }) << QStringLiteral("此后已被修改");
    QTest::newRow("deleted") << Action([](TestRegister& store) {
        return deleteListed(db(store), {"N1"});
    }) << QStringLiteral("此后已被删除");
    // A second connection writes to the same file without recording, so no history entry tells of
    // the change. The undo can notice it just by comparing the record's present values with those
    // the batch left.
    QTest::newRow("changed by a copy that keeps no history") << Action([](TestRegister& store) {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other copy");
        other.setDatabaseName(db(store).databaseName());
        other.open();
        scalar(other, "UPDATE S_license SET PRINCIPAL = '赵六' WHERE LICENSE_NUM = 'N1'");
        other.close();
        // The handle must be emptied before removeDatabase, or Qt warns that the connection is
        // still in use.
        other = {};
        QSqlDatabase::removeDatabase("other copy");
        // No batch was made here; the caller does not use the value.
        return qint64(0);
    }) << QStringLiteral("此后已被修改");
}

// The import gives both records a new address, then something else touches N1. The undo must go on
// with N2 and leave N1 as it is, with the reason.
void HistoryUndoTest::recordChangedSinceIsLeft() {
    QFETCH(Action, meanwhile);
    QFETCH(QString, reason);
    TestRegister store;
    storeTwo(store);
    const qint64 batch = importWorkbook(db(store), folderOf(store),
                                        {{QStringLiteral("甲"), "N1", QStringLiteral("新地址")},
                                         {QStringLiteral("乙"), "N2", QStringLiteral("新地址")}});
    meanwhile(store);
    // Taken after the meanwhile action, so it shows N1 in the state the undo has to respect, not
    // the state before the import.
    const QList<QStringList> before = registerRows(db(store));

    const UndoOutcome outcome = HistoryUndo(db(store)).run(batch);
    QCOMPARE(outcome.undone, 1);
    QCOMPARE(int(outcome.left.size()), 1);
    QCOMPARE(outcome.left[0].licenseNum, QStringLiteral("N1"));
    QCOMPARE(outcome.left[0].corpName, QStringLiteral("甲"));
    QCOMPARE(outcome.left[0].reason, reason);
    const QList<QStringList> after = registerRows(db(store));
    // Picks the rows that hold the ID of record 1. If it was deleted in the meantime both lists
    // are empty, which checks that the undo did not bring it back.
    const auto recordOne = [](const QList<QStringList>& rows) {
        QList<QStringList> found;
        for (const QStringList& row : rows)
            if (row.contains(licenseRowId(1))) found << row;
        return found;
    };
    QCOMPARE(recordOne(after), recordOne(before));
    // N2 has the address it was stored with, not the 新地址 of the import.
    QCOMPARE(scalar(db(store), "SELECT REG_ADDRESS FROM S_license WHERE LICENSE_NUM = 'N2'"),
             QVariant("REG_ADDRESS 2"));
    const QString closing = HistoryUndo::closing(outcome);
    QVERIFY2(closing.contains(QStringLiteral("撤销记录：1 条")), qPrintable(closing));
    QVERIFY2(closing.contains(QStringLiteral("许可证号：N1   企业名称：甲   ") + reason),
             qPrintable(closing));
}

// Both records are deleted, then a new one takes the number "n1". It differs from N1 in case
// alone, yet counts as the same number, so N1 cannot come back while N2 can.
void HistoryUndoTest::deletedRecordWhoseNumberIsTakenIsLeft() {
    TestRegister store;
    storeTwo(store);
    const qint64 batch = deleteListed(db(store), {"N1", "N2"});
    {
        // The braces close this batch before the undo starts one of its own.
        ChangeBatch editor(db(store), ChangeBatch::Kind::Editor, ChangeBatch::editorSource());
        QSqlQuery query(db(store));
        LicenseWriter(query, editor).insert(entry(QStringLiteral("丁"), "n1"), "NEW",
                                    "2026-01-01 00:00:00");
    }
    const UndoOutcome outcome = HistoryUndo(db(store)).run(batch);
    QCOMPARE(outcome.undone, 1);
    QCOMPARE(int(outcome.left.size()), 1);
    QCOMPARE(outcome.left[0].licenseNum, QStringLiteral("N1"));
    QCOMPARE(outcome.left[0].reason, QStringLiteral("许可证号已被其他记录使用"));
    // "n1" comes before "N2" just when the order ignores case; plain byte order would put the
    // capital first.
    QCOMPARE(scalar(db(store),
                    "SELECT group_concat(LICENSE_NUM, ',') FROM "
                    "(SELECT LICENSE_NUM FROM S_license ORDER BY LICENSE_NUM)"),
             QVariant("n1,N2"));
}

// Unlike other later changes, an upload marking does not keep a record from being undone. The plan
// counts it instead, so the user can be told that data already sent stays where it was sent.
void HistoryUndoTest::uploadedRecordIsSentAgain() {
    TestRegister store;
    storeTwo(store);
    const qint64 batch =
        saveInEditor(db(store), licenseRowId(1), entry(QStringLiteral("甲"), "N1-1"));
    markUploaded(db(store), {"N1-1"});

    HistoryUndo undo(db(store));
    const UndoPlan plan = undo.plan(batch);
    QCOMPARE(plan.records, 1);
    QCOMPARE(plan.uploadedSince, 1);
    const QString question = HistoryUndo::confirmation(plan);
    QVERIFY2(question.contains(QStringLiteral("其中 1 条记录此后已上传，国家局保留已接收的数据。")),
             qPrintable(question));
    QVERIFY2(question.contains(ChangeBatch::editorSource()), qPrintable(question));
    QCOMPARE(undo.run(batch).undone, 1);
    // The number goes back to N1, but the status becomes 0 although the record was stored with 1:
    // the upload since then carried N1-1, so the old values have to be sent once more.
    QCOMPARE(scalar(db(store), "SELECT LICENSE_NUM || '/' || STATUS FROM S_license WHERE ID = ?",
                    {licenseRowId(1)}),
             QVariant("N1/0"));
}

// Each action returns a batch that must be refused: one undone before, one that marks an upload,
// and one that is itself an undo.
void HistoryUndoTest::undoIsRefused_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("undone already") << Action([](TestRegister& store) {
        const qint64 batch = deleteListed(db(store), {"N1"});
        // The first undo succeeds; the batch it has used up is returned for a second try.
        HistoryUndo(db(store)).run(batch);
        return batch;
    }) << QStringLiteral("此次操作已经撤销，不能再次撤销。");
    QTest::newRow("an upload marking") << Action([](TestRegister& store) {
        saveInEditor(db(store), licenseRowId(1), entry(QStringLiteral("甲"), "N1"));
        return markUploaded(db(store), {"N1"});
    }) << QStringLiteral("此次操作不能撤销。");
    QTest::newRow("an undo") << Action([](TestRegister& store) {
        return HistoryUndo(db(store)).run(deleteListed(db(store), {"N1"})).undoBatch;
    }) << QStringLiteral("此次操作不能撤销。");
}

// plan() and run() must give the same refusal, and closing() shows that text alone. Neither the
// register nor the history may change, so a refused attempt leaves no batch behind.
void HistoryUndoTest::undoIsRefused() {
    QFETCH(Action, action);
    QFETCH(QString, refusal);
    TestRegister store;
    storeTwo(store);
    const qint64 batch = action(store);
    const QList<QStringList> before = registerRows(db(store));
    const int history = historyRowCount(db(store));
    HistoryUndo undo(db(store));
    QCOMPARE(undo.plan(batch).refusal, refusal);
    const UndoOutcome outcome = undo.run(batch);
    QCOMPARE(outcome.refusal, refusal);
    QCOMPARE(HistoryUndo::closing(outcome), refusal);
    QCOMPARE(registerRows(db(store)), before);
    QCOMPARE(historyRowCount(db(store)), history);
}

// The undo has to remove N3 and N4 and change N1 back, and the trigger stops it at N4. Whatever
// was done by then must be rolled back, in the register and in the history alike.
void HistoryUndoTest::failureHalfWayChangesNothing() {
    TestRegister store;
    storeTwo(store);
    const qint64 batch = importWorkbook(db(store), folderOf(store),
                                        {{QStringLiteral("丙"), "N3", {}},
                                         {QStringLiteral("甲"), "N1", QStringLiteral("新地址")},
                                         {QStringLiteral("丁"), "N4", {}}});
    // Created after the import, since it has to stand in the way of the undo, not of the action.
    scalar(db(store),
           "CREATE TRIGGER refuse BEFORE DELETE ON S_license WHEN OLD.LICENSE_NUM = 'N4' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const QList<QStringList> before = registerRows(db(store));
    const int history = historyRowCount(db(store));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, HistoryUndo(db(store)).run(batch));
    QCOMPARE(registerRows(db(store)), before);
    QCOMPARE(historyRowCount(db(store)), history);
    // A failed attempt does not mark the batch as undone, so it can be tried again.
    QCOMPARE(HistoryUndo(db(store)).plan(batch).refusal, QString());
}

QTEST_GUILESS_MAIN(HistoryUndoTest)
#include "history_undo_test.moc"
