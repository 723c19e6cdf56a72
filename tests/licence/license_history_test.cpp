/*
 * Makes real changes in a fresh test register (import, editor save, upload mark, deletion, undo)
 * and reads them back through LicenseHistory. The helpers return the id of the batch they
 * recorded, and the tests use it to ask for that batch's records or to undo it. Covered are the
 * list of batches, the fields of a record, the history of one licence and the text of one field
 * change.
 */
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "core/Dm.h"
#include "licence/ChangeHistory.h"
#include "licence/HistoryUndo.h"
#include "licence/LicenseEntry.h"
#include "licence/LicenseHistory.h"
#include "licence/LicenseWriter.h"
#include "tests/support/HistoryFixture.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/TestFolder.h"

using namespace HistoryFixture;

// The history as the history window and the editor's "历史记录..." read it.
class LicenseHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void batchesNewestFirst();
    void recordsOfABatchWithTheirFields();
    void licenceFollowedAcrossDeleteAndRestore();
    void insertShowsTheValuesItWrote_data();
    void insertShowsTheValuesItWrote();
    void changeText_data();
    void changeText();
};

namespace {

// Returns a reference to the register's own connection, so the store has to outlive its use.
QSqlDatabase& db(TestRegister& store) { return store.dm().adoConn; }

// Gives a pointer into change.fields, valid as long as the change is, or null when the column is
// not listed. The tests use the null to check that a field was left out.
const FieldChange* fieldOf(const HistoryChange& change, const QString& column) {
    for (const FieldChange& field : change.fields)
        if (field.column == column) return &field;
    return nullptr;
}

}  // namespace

void LicenseHistoryTest::batchesNewestFirst() {
    TestRegister store;
    insertLicenseRow(db(store), 1, {{"LICENSE_NUM", "N1"}, {"CORP_NAME", QStringLiteral("甲")}});
    // N2 is new and N1 is already stored, so one import both adds and overwrites; that is why its
    // batch carries two action names below.
    const qint64 import =
        importWorkbook(db(store), store.folder().path(),
                       {{QStringLiteral("乙"), "N2", {}}, {QStringLiteral("甲"), "N1", {}}});
    const qint64 upload = markUploaded(db(store), {"N1", "N2"});
    const qint64 removal = deleteListed(db(store), {"N2"});
    // An undo is recorded as a batch of its own, hence four batches from three changes and one
    // undo. The row put in by insertLicenseRow makes none.
    const qint64 undo = HistoryUndo(db(store)).run(removal).undoBatch;

    const std::vector<HistoryBatch> batches = LicenseHistory(db(store)).batches();
    QCOMPARE(int(batches.size()), 4);
    QCOMPARE(batches[0].id, undo);
    QCOMPARE(batches[0].actions, QStringLiteral("恢复"));
    // The undo batch points at the batch it took back and cannot itself be undone.
    QCOMPARE(batches[0].undoes, removal);
    QVERIFY(!batches[0].undoable);
    QCOMPARE(batches[1].id, removal);
    QCOMPARE(batches[1].source, ChangeBatch::listSource());
    // Once undone, the deletion is flagged so and is no longer offered for undoing.
    QVERIFY(batches[1].undone);
    QVERIFY(!batches[1].undoable);
    QCOMPARE(batches[2].id, upload);
    QCOMPARE(batches[2].actions, QStringLiteral("上传标记"));
    QCOMPARE(batches[2].records, 2);
    // An upload mark cannot be undone, even though nothing has undone it yet.
    QVERIFY(!batches[2].undoable);
    QCOMPARE(batches[3].id, import);
    QCOMPARE(batches[3].actions, QStringLiteral("导入新增、导入覆盖"));
    QCOMPARE(batches[3].source, QStringLiteral("import.xls"));
    QCOMPARE(batches[3].operatorName, ChangeBatch::operatorName());
    QCOMPARE(batches[3].records, 2);
    QVERIFY(!batches[3].undone);
    // The import can still be undone, although later batches touched its records: both were marked
    // as uploaded, and N2 was deleted and restored.
    QVERIFY(batches[3].undoable);
    // 19 characters is the length of a full stamp such as 2026-01-01 00:00:00.
    QCOMPARE(batches[3].time.size(), 19);
}

void LicenseHistoryTest::recordsOfABatchWithTheirFields() {
    TestRegister store;
    insertLicenseRow(db(store), 1, {{"LICENSE_NUM", "N1"}, {"CORP_NAME", QStringLiteral("甲")}});
    // Saves the same name with a new number, so that one field differs and the other must stay out
    // of the record.
    const qint64 save =
        saveInEditor(db(store), licenseRowId(1), entry(QStringLiteral("甲"), "N1-1"));
    const qint64 removal = deleteListed(db(store), {"N1-1"});
    const LicenseHistory history(db(store));

    const std::vector<HistoryChange> saved = history.changesOfBatch(save);
    QCOMPARE(int(saved.size()), 1);
    QCOMPARE(saved[0].action, QStringLiteral("修改"));
    // The record is headed by the number after the change, not by the old N1.
    QCOMPARE(saved[0].licenseNum, QStringLiteral("N1-1"));
    QCOMPARE(saved[0].corpName, QStringLiteral("甲"));
    QCOMPARE(saved[0].id, licenseRowId(1));
    const FieldChange* number = fieldOf(saved[0], "LICENSE_NUM");
    QVERIFY(number);
    QCOMPARE(number->title, QStringLiteral("许可证号"));
    QCOMPARE(LicenseHistory::changeText(*number), QStringLiteral("N1 → N1-1"));
    QVERIFY(!fieldOf(saved[0], "CORP_NAME"));  // unchanged
    // A modification keeps its ID and so does not list it; the deletion below does.
    QVERIFY(!fieldOf(saved[0], "ID"));

    const std::vector<HistoryChange> removed = history.changesOfBatch(removal);
    QCOMPARE(int(removed.size()), 1);
    QCOMPARE(removed[0].action, QStringLiteral("删除"));
    const FieldChange* name = fieldOf(removed[0], "CORP_NAME");
    QVERIFY(name);
    QCOMPARE(name->title, QStringLiteral("企业名称"));
    // A deletion shows each listed value going to empty.
    QCOMPARE(LicenseHistory::changeText(*name), QStringLiteral("甲 → （空）"));
    QVERIFY(fieldOf(removed[0], "ID"));
    QVERIFY(!fieldOf(removed[0], "LICENSE_START_DATE"));  // the editor stores it empty
}

void LicenseHistoryTest::licenceFollowedAcrossDeleteAndRestore() {
    TestRegister store;
    insertLicenseRow(db(store), 1, {{"LICENSE_NUM", "N1"}});
    // This row must be the last one inserted: SQLite gives a new row the highest rowid plus one,
    // so deleting this one frees its rowid for the next insert.
    const qint64 rowId = insertLicenseRow(db(store), 2, {{"LICENSE_NUM", "N2"}});
    saveInEditor(db(store), licenseRowId(2), entry(QStringLiteral("乙"), "N2"));
    const qint64 removal = deleteListed(db(store), {"N2"});
    {
        // The inner block ends the batch and its query before the register is read again.
        ChangeBatch editor(db(store), ChangeBatch::Kind::Editor, ChangeBatch::editorSource());
        QSqlQuery query(db(store));
        LicenseWriter(query, editor)
            .insert(entry(QStringLiteral("丙"), "N3"), "NEW", "2026-01-01 00:00:00");
    }
    QCOMPARE(scalar(db(store), "SELECT rowid FROM S_license WHERE ID = 'NEW'").toLongLong(), rowId);
    // NEW now holds the old rowid, so the restored licence has to take another one.
    HistoryUndo(db(store)).run(removal);
    const qint64 restored =
        scalar(db(store), "SELECT rowid FROM S_license WHERE ID = ?", {licenseRowId(2)})
            .toLongLong();
    QVERIFY(restored != rowId);

    // The query starts from the new rowid, yet must also find the modification and the deletion
    // recorded under the old one, newest first. The insert of NEW, which shared that old rowid,
    // must not appear among them.
    QStringList actions;
    for (const HistoryChange& change : LicenseHistory(db(store)).changesOfLicense(restored))
        actions << change.action + '/' + change.id;
    QCOMPARE(actions, (QStringList{"恢复/" + licenseRowId(2), "删除/" + licenseRowId(2),
                                   "修改/" + licenseRowId(2)}));
    QCOMPARE(int(LicenseHistory(db(store)).changesOfLicense(rowId).size()), 1);  // 新增 of NEW
}

void LicenseHistoryTest::insertShowsTheValuesItWrote_data() {
    // The steps done after the import, in the order they are run. "restore" undoes the deletion
    // made by "delete", so it has to come after it.
    QTest::addColumn<QStringList>("since");
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("uploaded") << QStringList{"upload"};
    QTest::newRow("edited twice") << QStringList{"edit", "upload", "edit again"};
    QTest::newRow("edited and deleted") << QStringList{"edit", "delete"};
    QTest::newRow("deleted, restored and edited") << QStringList{"delete", "restore", "edit again"};
}

// An insert's values are the record's own: whatever happened to the record
// since, the import's record shows what the import wrote.
void LicenseHistoryTest::insertShowsTheValuesItWrote() {
    QFETCH(QStringList, since);
    TestRegister store;
    const qint64 import = importWorkbook(db(store), store.folder().path(),
                                         {{QStringLiteral("乙"), "N2", QStringLiteral("东路1号")}});
    // The import chose the ID itself, so it is read back; the table holds this one row.
    const QString id = scalar(db(store), "SELECT ID FROM S_license").toString();
    qint64 removal = 0;
    for (const QString& step : since) {
        if (step == "upload") markUploaded(db(store), {"N2"});
        if (step == "edit") saveInEditor(db(store), id, entry(QStringLiteral("丙"), "N2"));
        if (step == "edit again") saveInEditor(db(store), id, entry(QStringLiteral("丁"), "N2"));
        if (step == "delete") removal = deleteListed(db(store), {"N2"});
        if (step == "restore") HistoryUndo(db(store)).run(removal);
    }
    const std::vector<HistoryChange> records = LicenseHistory(db(store)).changesOfBatch(import);
    QCOMPARE(int(records.size()), 1);
    const auto after = [&](const char* column) {
        const FieldChange* field = fieldOf(records[0], column);
        return field ? field->after.toString() : QStringLiteral("<none>");
    };
    // Still the imported name, though the edit steps have since written 丙 or 丁 over it.
    QCOMPARE(after("CORP_NAME"), QStringLiteral("乙"));
    QCOMPARE(after("REG_ADDRESS"), QStringLiteral("东路1号"));
    QCOMPARE(after("LICENSE_NUM"), QStringLiteral("N2"));
    QCOMPARE(after("ID"), id);
    // The status at the time of the import, also in the runs where an upload mark followed.
    QCOMPARE(after("STATUS"), QStringLiteral("0"));
    QCOMPARE(after("GSP_NUM"), QStringLiteral("<none>"));  // empty: not listed
}

void LicenseHistoryTest::changeText_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<QString>("text");
    // A null value and an empty text both read as （空）.
    QTest::newRow("new value") << "GSP_NUM" << QVariant() << QVariant("A-1")
                               << QStringLiteral("（空） → A-1");
    QTest::newRow("emptied") << "GSP_NUM" << QVariant("A-1") << QVariant("")
                             << QStringLiteral("A-1 → （空）");
    // Status numbers are shown as words, 0 as 待上传 and 1 as 已上传.
    QTest::newRow("uploaded") << "STATUS" << QVariant(0) << QVariant(1)
                              << QStringLiteral("待上传 → 已上传");
}

void LicenseHistoryTest::changeText() {
    QFETCH(QString, column);
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);
    QFETCH(QString, text);
    QCOMPARE(
        LicenseHistory::changeText({column, LicenseHistory::fieldTitle(column), before, after}),
        text);
}

// Runs without a GUI application, as nothing here needs a window.
QTEST_GUILESS_MAIN(LicenseHistoryTest)
#include "license_history_test.moc"
