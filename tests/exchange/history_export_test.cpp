/*
 * Builds a small licence history, exports it to .xlsx workbooks and checks the cells LibreOffice
 * reads back; a second test checks that a failed export leaves the target file alone. Both start
 * from makeHistory, whose import and editor save give two batches, and feed what LicenseHistory
 * returns through HistoryExport's row builders. The round trip is skipped where LibreOffice is
 * missing, while the failure cases need no reader.
 */
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTest>

#include "core/Dm.h"
#include "exchange/HistoryExport.h"
#include "exchange/workbook/WorkbookError.h"
#include "licence/LicenseEntry.h"
#include "licence/LicenseHistory.h"
#include "tests/support/HistoryFixture.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WorkbookReaders.h"

using namespace HistoryFixture;

// The history window's lists written to an .xlsx workbook, read back by LibreOffice.
class HistoryExportTest : public QObject {
    Q_OBJECT

private slots:
    void batchesAndChangesAreWritten();
    void busyTargetIsLeftAsItWas_data();
    void busyTargetIsLeftAsItWas();
};

namespace {

QSqlDatabase& db(TestRegister& store) { return store.dm().adoConn; }

// One import over a stored record, one editor save.
void makeHistory(TestRegister& store) {
    // N1 has to be in the register before the import, so that the import overrides one record and
    // adds the other, N2. This insert makes no batch of its own.
    insertLicenseRow(db(store), 1,
                     {{"LICENSE_NUM", "N1"},
                      {"CORP_NAME", QStringLiteral("甲")},
                      {"REG_ADDRESS", QStringLiteral("旧地址")}});
    importWorkbook(db(store), store.folder().path(),
                   {{QStringLiteral("甲"), "N1", QStringLiteral("新地址")},
                    {QStringLiteral("乙"), "N2", QStringLiteral("乙地址")}});
    // Saved after the import, so this is the newer batch and comes first in batches().
    saveInEditor(db(store), licenseRowId(1), entry(QStringLiteral("甲"), "N1"));
}

}  // namespace

void HistoryExportTest::batchesAndChangesAreWritten() {
    if (!libreOfficeAvailable()) QSKIP("LibreOffice is not installed");
    TestRegister store;
    makeHistory(store);
    const LicenseHistory history(db(store));
    const std::vector<HistoryBatch> batches = history.batches();
    const QString workFolder = store.folder().file("exporttemp");

    const QString batchFile = store.folder().file("batches.xlsx");
    HistoryExport::write(batchFile, HistoryExport::batchTitles(), HistoryExport::batchRows(batches),
                         workFolder);
    const SheetRead batchSheet = readWithLibreOffice(batchFile);
    QVERIFY2(batchSheet.ok, qPrintable(batchSheet.error));
    // One title row and two batches, newest first: the editor save, then the import.
    QCOMPARE(batchSheet.rows.size(), 3);
    QCOMPARE(batchSheet.rows[0], (QStringList{"时间", "操作", "来源", "操作员", "记录数"}));
    QCOMPARE(batchSheet.rows[1].mid(1),
             (QStringList{"修改", "许可证编辑窗口", batches[0].operatorName, "1"}));
    // One batch can hold two kinds of action: N1 was overridden and N2 added, so the cell joins
    // both names and the count is 2.
    QCOMPARE(batchSheet.rows[2].mid(1),
             (QStringList{"导入覆盖、导入新增", "import.xls", batches[1].operatorName, "2"}));
    QCOMPARE(batchSheet.rows[2][0], batches[1].time);

    const QString changeFile = store.folder().file("changes.xlsx");
    HistoryExport::write(changeFile, HistoryExport::changeTitles(),
                         HistoryExport::changeRows(history.changesOfBatch(batches[1].id)),
                         workFolder);
    const SheetRead changeSheet = readWithLibreOffice(changeFile);
    QVERIFY2(changeSheet.ok, qPrintable(changeSheet.error));
    QCOMPARE(changeSheet.rows[0], (QStringList{"时间", "操作", "来源", "操作员", "许可证编号",
                                               "企业名称", "字段", "原值", "新值"}));
    QStringList fields;
    // Skips the title row and the four batch columns, which leaves number, company, field, old and
    // new value. The order of the changes is left open.
    for (const QStringList& row : changeSheet.rows.mid(1)) fields << row.mid(4).join('|');
    QVERIFY2(fields.contains(QStringLiteral("N1|甲|注册地址|旧地址|新地址")),
             qPrintable(fields.join('\n')));
    // N2 had no earlier address, and the export spells that out as （空） instead of leaving the cell
    // blank.
    QVERIFY2(fields.contains(QStringLiteral("N2|乙|注册地址|（空）|乙地址")),
             qPrintable(fields.join('\n')));
    // The export has to remove its work folder once the workbook is written.
    QVERIFY(!QFileInfo::exists(workFolder));
}

void HistoryExportTest::busyTargetIsLeftAsItWas_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("open in LibreOffice") << "lockfile";
    QTest::newRow("work folder blocked by a file") << "workfolder";
}

void HistoryExportTest::busyTargetIsLeftAsItWas() {
    QFETCH(QString, obstacle);
    TestRegister store;
    makeHistory(store);
    const TestFolder& folder = store.folder();
    // Plain text is enough here, since the test only compares the bytes afterwards.
    folder.writeFile("history.xlsx", "earlier workbook");
    // LibreOffice keeps a lock file of this name beside a document it has open. In the other case
    // a plain file occupies the path where the work folder should go.
    if (obstacle == "lockfile")
        folder.writeFile(".~lock.history.xlsx#", ",someone,host,01.01.2007;");
    else
        folder.writeFile("exporttemp", "in the way");
    QVERIFY_THROWS_EXCEPTION(
        WorkbookError,
        HistoryExport::write(folder.file("history.xlsx"), HistoryExport::batchTitles(),
                             HistoryExport::batchRows(LicenseHistory(db(store)).batches()),
                             folder.file("exporttemp")));
    QCOMPARE(folder.readFile("history.xlsx"), QByteArray("earlier workbook"));
}

QTEST_GUILESS_MAIN(HistoryExportTest)
#include "history_export_test.moc"
