/*
 * Reads ready-made fixture workbooks through readFirstWorksheet and compares cells, sheet names
 * and sizes with fixed expectations. Most tests run twice, once for .xls and once for .xlsx, so
 * both readers are held to the same results. The remaining tests look at how the file itself is
 * treated: which paths are refused, whether the descriptor is closed afterwards, how long an .xlsx
 * stays open and how large a file may be. Those that look into /proc/self/fd need Linux.
 */
#include "exchange/workbook/WorkbookReader.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// The workbooks LibreOffice made (tools/make_workbook_fixtures.py), read in
// both formats.
class WorkbookReaderTest : public QObject {
    Q_OBJECT

private slots:
    void cellsAsText_data() { formats(); }
    void cellsAsText();
    void mergedAreaInItsTopLeftCell_data() { formats(); }
    void mergedAreaInItsTopLeftCell();
    void hiddenFirstSheetCounts_data() { formats(); }
    void hiddenFirstSheetCounts();
    void dates1904_data() { formats(); }
    void dates1904();
    void stringsAcrossContinueRecords_data() { formats(); }
    void stringsAcrossContinueRecords();
    void licenceSheet_data() { formats(); }
    void licenceSheet();
    void keepAliveIsCalled();
    void onlyRegularFilesAreRead();
    void fileIsClosedAfterReading_data() { formats(); }
    void fileIsClosedAfterReading();
    void xlsxIsReadFromItsFile();
    void sizeIsBounded();

private:
    // Shared by the _data functions: two rows, and so two runs of the test with the same
    // expectations.
    static void formats() {
        QTest::addColumn<QString>("extension");
        QTest::newRow("xls") << QStringLiteral("xls");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
    }
    // Fetches the extension from the current data row, so it works only in tests whose _data
    // function calls formats(). "cells" in the xls row becomes ../fixtures/cells.xls.
    static WorkbookReadResult read(const QString& name) {
        QFETCH(QString, extension);
        const QString path =
            QFINDTESTDATA(QStringLiteral("../fixtures/%1.%2").arg(name, extension));
        return readFirstWorksheet(path);
    }
};

// Each row of the sheet holds a cell and, beside it, the text expected of it.
void WorkbookReaderTest::cellsAsText() {
    const WorkbookReadResult result = read(QStringLiteral("cells"));
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheetName, QStringLiteral("数值与文本"));
    QCOMPARE(result.sheet.rowCount(), 26);
    QCOMPARE(result.sheet.columnCount(), 2);
    for (int row = 0; row < result.sheet.rowCount(); ++row)
        QCOMPARE(result.sheet.text(row, 0), result.sheet.text(row, 1));
    // The loop above would also pass if both columns read as empty; this fixed text rules that
    // out.
    QCOMPARE(result.sheet.text(0, 0), QStringLiteral("text as stored"));
    // Positions outside the 26 rows and 2 columns give an empty text and no failure.
    QCOMPARE(result.sheet.text(100, 0), QString());
    QCOMPARE(result.sheet.text(0, 5), QString());
}

void WorkbookReaderTest::mergedAreaInItsTopLeftCell() {
    const WorkbookReadResult result = read(QStringLiteral("merged"));
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    const WorksheetCells& sheet = result.sheet;
    QCOMPARE(sheet.text(0, 0), QStringLiteral("merged"));
    // The area covers rows 0 and 1 of columns 0 and 1. Its three other cells read as empty; the
    // value is not repeated in them.
    QCOMPARE(sheet.text(0, 1), QString());
    QCOMPARE(sheet.text(1, 0), QString());
    QCOMPARE(sheet.text(1, 1), QString());
    QCOMPARE(sheet.text(0, 2), QStringLiteral("right"));
    QCOMPARE(sheet.text(2, 2), QStringLiteral("below"));
    // Row 1 holds nothing but covered cells, so it counts as a row without a value.
    QVERIFY(!sheet.rowHasValue(1));
    QVERIFY(sheet.rowHasValue(2));
}

void WorkbookReaderTest::hiddenFirstSheetCounts() {
    const WorkbookReadResult result = read(QStringLiteral("hidden_first"));
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheetName, QStringLiteral("Hidden"));
    QCOMPARE(result.sheet.text(0, 0), QStringLiteral("hidden sheet"));
}

void WorkbookReaderTest::dates1904() {
    const WorkbookReadResult result = read(QStringLiteral("dates1904"));
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    // The date system must reach the cells too: each row has a date and, beside it, the text
    // expected of it.
    QVERIFY(result.sheet.uses1904Dates());
    for (int row = 0; row < 2; ++row)
        QCOMPARE(result.sheet.text(row, 0), result.sheet.text(row, 1));
}

void WorkbookReaderTest::stringsAcrossContinueRecords() {
    const WorkbookReadResult result = read(QStringLiteral("many_strings"));
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    const WorksheetCells& sheet = result.sheet;
    QCOMPARE(sheet.rowCount(), 603);
    // Narrow and wide strings alternate, "string 0000" then "字符串0001", so the reader has to switch
    // between one and two bytes a character.
    for (int i = 0; i < 600; ++i) {
        const QString expected = i % 2
                                     ? QStringLiteral("字符串%1").arg(i, 4, 10, QLatin1Char('0'))
                                     : QStringLiteral("string %1").arg(i, 4, 10, QLatin1Char('0'));
        QCOMPARE(sheet.text(i, 0), expected);
    }
    // 1 + 10 * 900 is 9,001 characters of one byte. A BIFF8 record holds at most 8,224 bytes, so
    // in the .xls this string has to cross into a CONTINUE record.
    QCOMPARE(sheet.text(600, 0), QStringLiteral("L") + QStringLiteral("abcdefghij").repeated(900));
    QCOMPARE(sheet.text(601, 0),
             QStringLiteral("长") + QStringLiteral("中文字符串跨记录边界").repeated(700));
    // A string after the two long ones, which reads right only if their ends were found exactly.
    QCOMPARE(sheet.text(602, 0), QStringLiteral("end"));
}

void WorkbookReaderTest::licenceSheet() {
    const WorkbookReadResult result = read(QStringLiteral("licences"));
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    const WorksheetCells& sheet = result.sheet;
    QCOMPARE(sheet.rowCount(), 5);
    QCOMPARE(sheet.columnCount(), 17);
    QCOMPARE(sheet.text(0, 0), QStringLiteral("企业名称"));
    QCOMPARE(sheet.text(0, 16), QStringLiteral("注销日期"));
    QCOMPARE(sheet.text(1, 5), QStringLiteral("批发(非法人)"));
    QCOMPARE(sheet.text(1, 7), QStringLiteral("2020-05-01"));
    // Values are handed over as they stand: the "$$" is not split here, and the full-width letters
    // and digits below stay full-width.
    QCOMPARE(sheet.text(1, 10), QStringLiteral("仓库一$$仓库二"));
    QCOMPARE(sheet.text(2, 11), QStringLiteral("鲁ＣＢ５３１０００２"));
    QVERIFY(sheet.rowHasValue(2));
    // A blank row between filled ones keeps its place, so the row after it is still row 4 and the
    // count is 5.
    QVERIFY(!sheet.rowHasValue(3));
    QCOMPARE(sheet.text(4, 0), QStringLiteral("NULL"));
}

void WorkbookReaderTest::keepAliveIsCalled() {
    int calls = 0;
    // The callback runs during the read, in this call, so capturing the local counter by reference
    // is fine.
    const WorkbookReadResult result =
        readFirstWorksheet(QFINDTESTDATA("../fixtures/many_strings.xlsx"), [&] { ++calls; });
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QVERIFY(calls > 0);
}

void WorkbookReaderTest::onlyRegularFilesAreRead() {
    QTemporaryDir dir;
    QCOMPARE(readFirstWorksheet(dir.path()).status, WorkbookReadResult::OpenFailed);
    QCOMPARE(readFirstWorksheet(dir.filePath(QStringLiteral("missing.xls"))).status,
             WorkbookReadResult::OpenFailed);
    // A named pipe would block a reader that opened it.
    const QString pipe = dir.filePath(QStringLiteral("pipe.xls"));
    // The pipe must exist for the next check to mean anything; with mkfifo failed, the path would
    // just be missing.
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QCOMPARE(readFirstWorksheet(pipe).status, WorkbookReadResult::OpenFailed);
}

void WorkbookReaderTest::fileIsClosedAfterReading() {
    // Listing the directory may itself open a descriptor, but it does so in both counts, so the
    // comparison holds.
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    const auto before = openFiles();
    QCOMPARE(read(QStringLiteral("licences")).status, WorkbookReadResult::Ok);
    QCOMPARE(openFiles(), before);
}

// The .xlsx is not held in memory: the file stays open until its last part
// has been parsed.
void WorkbookReaderTest::xlsxIsReadFromItsFile() {
    const QString path =
        QFileInfo(QFINDTESTDATA("../fixtures/many_strings.xlsx")).canonicalFilePath();
    const auto isOpen = [&path] {
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
            if (fd.symLinkTarget() == path) return true;
        return false;
    };
    bool openAtLastCall = false;
    // Each call overwrites the flag, so after the read it holds what the last call saw.
    const WorkbookReadResult result = readFirstWorksheet(path, [&] { openAtLastCall = isOpen(); });
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QVERIFY(openAtLastCall);
    QVERIFY(!isOpen());
}

// A file past the bound is refused before a byte of it is read (the file
// here is sparse: it takes no room on the disk).
void WorkbookReaderTest::sizeIsBounded() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.xls"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One byte past the bound is the smallest size that must be refused.
    QVERIFY(file.resize(kMaxWorkbookFileSize + 1));
    file.close();
    const WorkbookReadResult result = readFirstWorksheet(path);
    QCOMPARE(result.status, WorkbookReadResult::OpenFailed);
    // The file holds only zeros and is no workbook either, so the reason has to show that it was
    // the size that counted.
    QVERIFY(result.reason.contains(QLatin1String("too large")));
}

QTEST_GUILESS_MAIN(WorkbookReaderTest)
#include "workbook_reader_test.moc"
