/*
 * Runs both import commands against a temporary register and reads the history rows they leave.
 * One test imports the same file twice with an office edit in between, to tell added records from
 * overridden ones and one batch from the next. The other makes the history refuse its rows and
 * checks that the licences stay out as well. The clock is set by hand, so that update times can be
 * compared exactly.
 */
#include <QSqlQuery>
#include <QTest>

#include <memory>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/JobWindow.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportSetup.h"
#include "exchange/PackageImport.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseColumns.h"
#include "tests/support/HistoryRows.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/TestFolder.h"

// What the two import commands leave in the licence history.
class ImportHistoryTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each data row, even a failed one, so a fixed time cannot leak into
    // the next.
    void cleanup() { Clock::useSystemTime(); }
    void newAndOverriddenRecordsAreOneBatch_data();
    void newAndOverriddenRecordsAreOneBatch();
    void unrecordableImportStoresNothing_data() { newAndOverriddenRecordsAreOneBatch_data(); }
    void unrecordableImportStoresNothing();
};

namespace {

using Command = void (*)(const ImportSetup&);

// Valid only while a TestRegister is alive, since it refers to the connection of the opened
// register.
QSqlDatabase& connection() { return TfrmDm::opened().adoConn; }

// The command runs on the file, every clash overridden.
void runImport(Command command, const QString& file) {
    ImportSetup setup;
    setup.database = connection();
    setup.chooseFile = [file](const FileDialogRequest&) { return file; };
    // An empty pointer will do: nothing in this test needs holding or releasing.
    setup.holdStill = [] { return std::shared_ptr<void>(); };
    setup.openWindow = [] { return std::make_unique<QuietWindow>(); };
    setup.reopenList = [] {};
    // The answer 1 overrides the stored record; the 导入覆盖 rows of the second run depend on it.
    setup.askConflict = [](const THickeyInfo&) { return 1; };
    command(setup);
}

int storedRows() {
    QSqlQuery query(connection());
    query.exec(QStringLiteral("SELECT count(*) FROM S_license"));
    query.next();
    return query.value(0).toInt();
}

void importExcel(const ImportSetup& setup) { ImportExcel(setup); }

}  // namespace

void ImportHistoryTest::newAndOverriddenRecordsAreOneBatch_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("file");
    QTest::newRow("workbook") << Command(importExcel)
                              << QStringLiteral(PELVARIS_SOURCE_DIR
                                                "/tests/exchange/fixtures/licences.xls");
    QTest::newRow("package") << Command(PackageImport::Execute)
                             << QStringLiteral(PELVARIS_SOURCE_DIR
                                               "/tests/exchange/package/fixtures/enterprises.unc");
}

// A second import of the same file, after the office changed one of its
// licences and deleted another: the deleted one comes back new, the rest
// are overridden, all of it one batch named by the file.
void ImportHistoryTest::newAndOverriddenRecordsAreOneBatch() {
    QFETCH(Command, command);
    QFETCH(QString, file);
    const QString name = QFileInfo(file).fileName();
    const TestRegister reg;
    const MessageRecorder boxes;
    // The two imports run a day apart, so an override always changes LAST_UPDATE_TIME.
    Clock::setNow(QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0)));
    runImport(command, file);
    const int records = storedRows();
    // One record is needed to change and another to delete.
    QVERIFY(records >= 2);
    QString changedNum, deletedNum, principal;
    {
        // The block ends the life of the office's batch and its query before the second import
        // starts a batch of its own.
        ChangeBatch office(connection(), ChangeBatch::Kind::Editor, ChangeBatch::editorSource());
        QSqlQuery query(connection());
        // The first two rows by rowid are taken. The principal is read before the update, because
        // the second import has to bring that value back.
        query.exec(QStringLiteral("SELECT LICENSE_NUM, PRINCIPAL FROM S_license ORDER BY rowid"));
        query.next();
        changedNum = query.value(0).toString();
        principal = query.value(1).toString();
        query.next();
        deletedNum = query.value(0).toString();
        QVERIFY(query.exec(QStringLiteral("UPDATE S_license SET PRINCIPAL = '别人' WHERE "
                                          "LICENSE_NUM = '%1'")
                               .arg(changedNum)));
        QVERIFY(query.exec(
            QStringLiteral("DELETE FROM S_license WHERE LICENSE_NUM = '%1'").arg(deletedNum)));
    }
    // Counts the first import and whatever the office edit recorded, so mid(before) further down
    // starts at the second import's first row.
    const int before = historyRows(connection()).size();
    Clock::setNow(QDateTime(QDate(2024, 3, 2), QTime(9, 0, 0)));
    runImport(command, file);

    // History rows come oldest first, and the first import wrote one for each record.
    const QList<HistoryRow> first = historyRows(connection()).mid(0, records);
    QCOMPARE(batchesOf(first).size(), 1);
    for (const HistoryRow& row : first) {
        QCOMPARE(row.action, QStringLiteral("导入新增"));
        QCOMPARE(row.source, name);
        QVERIFY(row.before.isEmpty());
        // An added record has nothing before it and all licence columns after it.
        QCOMPARE(row.after.keys().size(), LicenseColumns::all().size());
    }
    const QList<HistoryRow> second = historyRows(connection()).mid(before);
    // One row per record again: with 5 records, 4 overrides and 1 addition.
    QCOMPARE(second.size(), records);
    QCOMPARE(batchesOf(second).size(), 1);
    // Both imports carry the same file name as source, so only the batch tells them apart.
    QVERIFY(!batchesOf(first).contains(*batchesOf(second).begin()));
    int added = 0;
    for (const HistoryRow& row : second) {
        QCOMPARE(row.source, name);
        if (row.licenseNum == deletedNum) {
            ++added;
            QCOMPARE(row.action, QStringLiteral("导入新增"));
            QCOMPARE(row.after.keys().size(), LicenseColumns::all().size());
            continue;
        }
        // An overridden record lists the same columns on both sides. The licence number is the
        // same in both and must be absent, while the update time moves from 1 March to 2 March.
        QCOMPARE(row.action, QStringLiteral("导入覆盖"));
        // Only what the override changed.
        QCOMPARE(row.before.keys(), row.after.keys());
        QVERIFY(!row.after.contains(QStringLiteral("LICENSE_NUM")));
        QCOMPARE(row.before.value(QStringLiteral("LAST_UPDATE_TIME")).toString(),
                 QStringLiteral("2024-03-01 09:00:00"));
        QCOMPARE(row.after.value(QStringLiteral("LAST_UPDATE_TIME")).toString(),
                 QStringLiteral("2024-03-02 09:00:00"));
        // The office's 别人 is the old value here, and the principal from the file is the new one.
        if (row.licenseNum == changedNum) {
            QCOMPARE(row.before.value(QStringLiteral("PRINCIPAL")).toString(),
                     QStringLiteral("别人"));
            QCOMPARE(row.after.value(QStringLiteral("PRINCIPAL")).toString(), principal);
        }
    }
    // Without this count the test would pass even if the deleted licence had no row at all.
    QCOMPARE(added, 1);
}

// A history that cannot be written takes every write of the import with it:
// each record fails as a refused write does, and the register stays as it was.
void ImportHistoryTest::unrecordableImportStoresNothing() {
    QFETCH(Command, command);
    QFETCH(QString, file);
    const TestRegister reg;
    const MessageRecorder boxes;
    // Has to come before the import, whose history rows are the ones to be refused.
    refuseHistory(connection());
    runImport(command, file);
    QCOMPARE(storedRows(), 0);
    // The refused records are summed up in the one closing message, not reported one by one.
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().first().contains(QStringLiteral("成功导入：0 条")),
             qPrintable(boxes.texts().first()));
    QCOMPARE(historyRows(connection()).size(), 0);
}

QTEST_MAIN(ImportHistoryTest)
#include "import_history_test.moc"
