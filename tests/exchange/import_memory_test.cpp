/*
 * Imports a generated workbook of 100000 records four times through the main window and measures
 * the resident memory of the process around the last three runs. The first import fills the
 * register and sets the baseline; the later ones override every record. Both the rise within a run
 * and the rise since the baseline have to stay under the same limit. File choice and conflict
 * dialog are answered by helpers that must be primed before each import.
 */
#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include "bench/ImportSheetColumns.h"
#include "bench/ProcessMemory.h"
#include "bench/RealisticLicences.h"
#include "core/Clock.h"
#include "core/SystemInfo.h"
#include "register/Main.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WorkbookBytes.h"

namespace {

constexpr int kRecords = 100000;
constexpr double kAllowedRiseMiB = 100;

// Text goes into the XML as element content, where a bare & or < would break the file.
QByteArray escaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

// Column counts from 0 and row from 1, so (2, 5) gives C5. A single letter reaches only to Z,
// column 25.
QByteArray cellReference(int column, int row) {
    return QByteArray(1, char('A' + column)) + QByteArray::number(row);
}

// A workbook of realistic records with every text in the shared strings, as
// office programs write it.
QByteArray largeWorkbook(int records) {
    RealisticLicences licences;
    QByteArray strings;
    QByteArray sheet =
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
        "spreadsheetml/2006/main\"><sheetData>";
    // Index of the next shared string. Cells refer to strings by position, so each numbered cell
    // must append exactly one entry, in the same order.
    int count = 0;
    // Row 0 holds the titles, so the sheet has records + 1 rows.
    for (int row = 0; row <= records; ++row) {
        const QStringList values = row == 0 ? ImportSheetColumns::kTitles : [&] {
            QStringList columns = licences.next(row);
            // Gives each record a value of its own that is the same in every import: row 42 gets
            // 京AA0000042.
            columns[9] = QStringLiteral("京AA%1").arg(row, 7, 10, QLatin1Char('0'));
            return ImportSheetColumns::cellsOf(columns);
        }();
        sheet += "<row r=\"" + QByteArray::number(row + 1) + "\">";
        for (int c = 0; c < values.size(); ++c) {
            // An empty cell is left out and uses up no index; the r attribute of the next cell
            // still names its column.
            if (values[c].isEmpty()) continue;
            sheet += "<c r=\"" + cellReference(c, row + 1) + "\" t=\"s\"><v>" +
                     QByteArray::number(count++) + "</v></c>";
            strings += "<si><t>" + escaped(values[c]) + "</t></si>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    // Repeated texts are not merged, so the total and the unique count are the same number.
    const QByteArray sharedStrings =
        "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
        "2006/main\" count=\"" +
        QByteArray::number(count) + "\" uniqueCount=\"" + QByteArray::number(count) + "\">" +
        strings + "</sst>";
    return WorkbookBytes::xlsxPackage(
        {{QStringLiteral("Sheet1"), QStringLiteral("xl/worksheets/sheet1.xml"),
          QStringLiteral("worksheet"), sheet}},
        sharedStrings);
}

}  // namespace

class ImportMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void largeImportsGiveTheirMemoryBack();
};

// Several large imports in one run of the program: after each, the process
// holds little more than it held before it.
void ImportMemoryTest::largeImportsGiveTheirMemoryBack() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator holds freed memory in quarantine, not the C library");
#endif
    TestRegister reg;
    FileChooser files;
    DialogDriver dialogs;
    MessageRecorder boxes;
    TSystemInfo& info = TSystemInfo::instance();
    info.SetIp(info.DefaultUploadUrl());
    info.SetZoneCode(QStringLiteral("11010500"));
    info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
    const QString path = reg.folder().file(QStringLiteral("large.xlsx"));
    reg.folder().writeFile(QStringLiteral("large.xlsx"), largeWorkbook(kRecords));
    TfrmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const auto import = [&] {
        // Primed first, because triggering the action asks for the file and runs the whole import
        // within the call.
        files.answerNext(path);
        control<QAction>(main, "actImportExcel")->trigger();
    };
    // The first run fills the register; the later ones override every record.
    import();
    QVERIFY(boxes.texts().last().contains(QStringLiteral("成功导入：%1 条").arg(kRecords)));
    // Taken after the first import, so what the program sets up once and then keeps does not count
    // as a rise.
    const double beforeTheRuns = bench::residentMiB();
    for (int run = 1; run <= 3; ++run) {
        // Registered before the import, which waits for its conflict dialog to be answered.
        dialogs.then([](QDialog& dialog) {
            click(control<QPushButton>(dialog, "BitBtn1"));
            return dialog.result();
        });
        const double before = bench::residentMiB();
        import();
        const double after = bench::residentMiB();
        qInfo("run %d: %.0f MiB before, %.0f MiB after", run, before, after);
        QVERIFY(boxes.texts().last().contains(QStringLiteral("覆盖记录：%1 条").arg(kRecords)));
        // This alone would let a steady leak through: three runs that each keep 60 MiB pass here,
        // but the check against the baseline fails at 120 MiB after the second.
        QVERIFY2(after - before < kAllowedRiseMiB,
                 qPrintable(QStringLiteral("run %1 kept %2 MiB more than before it")
                                .arg(run)
                                .arg(after - before)));
        // Nor does what is kept add up from run to run.
        QVERIFY2(after - beforeTheRuns < kAllowedRiseMiB,
                 qPrintable(QStringLiteral("after run %1, %2 MiB more than before the first")
                                .arg(run)
                                .arg(after - beforeTheRuns)));
    }
}

QTEST_MAIN(ImportMemoryTest)
#include "import_memory_test.moc"
