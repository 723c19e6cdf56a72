/*
 * Runs a short Python script that has xlrd dump the first sheet of an .xls as JSON, reads the same
 * file with readFirstWorksheet and compares cell by cell. The files are the .xls fixtures and one
 * generated here with long strings. The comparison goes one way: cells that the script leaves out
 * are not looked at. Without xlrd the tests are skipped.
 */
#include "exchange/workbook/WorkbookReader.h"

#include "tests/support/WorkbookBytes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// xlrd, an independent reader, reads the same .xls files: every text, number,
// date and boolean cell it sees must read the same here.
namespace {

// Prints a list of [row, column, type, value] for types 1 to 4: text, number, date and boolean.
// Dates become yyyy-mm-dd only from 61 on; xlrd refuses to convert earlier ones in the 1900 system
// as ambiguous, so they stay numbers.
const char* const kDumpScript = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
cells = []
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        value = cell.value
        if cell.ctype == xlrd.XL_CELL_DATE and value >= 61:
            value = "%04d-%02d-%02d" % xlrd.xldate_as_tuple(value, book.datemode)[:3]
        if cell.ctype in (1, 2, 3, 4):
            cells.append([r, c, cell.ctype, value])
print(json.dumps(cells))
)";

// A timeout or a failed script gives an empty array, which sameCells treats as a failure.
QJsonArray xlrdCells(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kDumpScript), path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

}  // namespace

class XlrdCrossCheckTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameCells_data();
    void sameCells();

private:
    QTemporaryDir dir_;
};

// A skip in initTestCase skips the tests of the whole class.
void XlrdCrossCheckTest::initTestCase() {
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QStringLiteral("import xlrd")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        QSKIP("xlrd is not installed (python3-xlrd, see tools/setup.sh)");
}

void XlrdCrossCheckTest::sameCells_data() {
    QTest::addColumn<QString>("path");
    for (const QString& name : QDir(QFINDTESTDATA("../fixtures")).entryList({"*.xls"}))
        QTest::newRow(qPrintable(name)) << QFINDTESTDATA(QStringLiteral("../fixtures/") + name);
    // Strings as Excel splits them over CONTINUE records, in both widths.
    QList<QStringList> rows;
    // The lengths vary so that strings meet record ends at many places. For i = 128 the wide text
    // is 5 characters repeated 897 times, 8,970 bytes, more than the 8,224 that one BIFF8 record
    // holds.
    for (int i = 0; i < 300; ++i)
        rows << QStringList{QStringLiteral("企业%1").arg(i).repeated(1 + i * 7 % 900),
                            QStringLiteral("narrow %1 ").arg(i).repeated(1 + i % 500)};
    const QString generated = dir_.filePath(QStringLiteral("strings.xls"));
    QFile file(generated);
    file.open(QIODevice::WriteOnly);
    file.write(WorkbookBytes::xlsWithTextRows(rows));
    // Closing flushes the file, which both readers open later by its path.
    file.close();
    QTest::newRow("strings across records") << generated;
}

void XlrdCrossCheckTest::sameCells() {
    QFETCH(QString, path);
    const QJsonArray cells = xlrdCells(path);
    QVERIFY(!cells.isEmpty());
    const WorkbookReadResult result = readFirstWorksheet(path);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    for (const QJsonValue& value : cells) {
        const QJsonArray cell = value.toArray();
        const int row = cell[0].toInt(), column = cell[1].toInt(), type = cell[2].toInt();
        const QString ours = result.sheet.text(row, column);
        switch (type) {
            case 1:
                QCOMPARE(ours, cell[3].toString());
                break;
            case 2: {
                const double theirs = cell[3].toDouble();
                // The tolerance is relative, as the number has gone through text: 45306.5 may
                // differ by about 4.5e-10, while 0 has to match exactly.
                QVERIFY2(std::fabs(ours.toDouble() - theirs) <= 1e-14 * std::fabs(theirs),
                         qPrintable(QStringLiteral("%1,%2: %3").arg(row).arg(column).arg(ours)));
                break;
            }
            case 3:
                // The script gives only the day, while the text here may go on with a time, hence
                // the prefix. Dates before 61 come as numbers and are passed over.
                if (cell[3].isString()) QVERIFY(ours.startsWith(cell[3].toString()));
                break;
            case 4:
                QCOMPARE(ours, cell[3].toInt() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                break;
        }
    }
}

QTEST_GUILESS_MAIN(XlrdCrossCheckTest)
#include "xlrd_cross_check_test.moc"
