/*
 * Builds .xls files byte by byte in memory, writes each to a temporary directory and reads it back
 * with readFirstWorksheet. Small helpers make single BIFF records, which are wrapped into a
 * workbook; two further helpers patch the finished compound file to bend its sector chains. One
 * data-driven test expects given cells and, where its row asks for it, compares the whole sheet
 * with what xlrd reads. The other gives files with related but real damage and expects a refusal
 * with a reason.
 */
#include "exchange/workbook/WorkbookReader.h"

#include "tests/support/WorkbookBytes.h"
#include "tests/support/WorkbookReaders.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace WorkbookBytes;

// Intact .xls files as other programs write them, each in a way of its own
// that the references (xlrd, LibreOffice) read: they read here too. Their
// damaged counterparts are still refused.
namespace {

constexpr std::uint16_t kLabel = 0x0204, kFormula = 0x0006, kOlderFormula = 0x0406,
                        kString = 0x0207, kSst = 0x00FC, kContinue = 0x003C, kXf = 0x00E0,
                        kFormat = 0x041E;

QByteArray cell(int row, int column, int xf = 0) { return u16(row) + u16(column) + u16(xf); }

QByteArray label(int row, int column, const QString& text) {
    return record(kLabel, cell(row, column) + biff8String(text, true));
}

// The result takes eight bytes, either a double or stringResult(). The u16(3) is the length of the
// three formula bytes after it and must change with them.
QByteArray formula(std::uint16_t type, int row, int column, const QByteArray& result) {
    return record(type, cell(row, column) + result + u16(0) + u32(0) + u16(3) +
                            QByteArray("\x1e\x01\x00", 3));
}

// The closing 0xFFFF says that these eight bytes are no double, and the leading 0 that the result
// is text, which a kString record right after the formula carries.
QByteArray stringResult() { return u8(0) + u8(0) + u8(0) + u8(0) + u16(0) + u16(0xFFFF); }

QByteArray xf(int format) { return record(kXf, u16(0) + u16(format) + QByteArray(16, '\0')); }

// Writes little-endian whatever the host's byte order; offset + 4 must not pass the end of bytes.
void patch32(QByteArray& bytes, qint64 offset, std::uint32_t value) {
    qToLittleEndian<std::uint32_t>(value, bytes.data() + offset);
}

// A sheet large enough for regular sectors: a title, then a number a row.
const int kNumberRows = 300;
// A row's number equals its index, so row 300 reads "300". At 18 bytes a record, 300 numbers take
// 5,400 bytes, past the 4,096 below which a compound file keeps a stream in mini sectors.
QByteArray titleAndNumbers() {
    QByteArray cells = label(0, 0, QStringLiteral("许可证号"));
    for (int row = 1; row <= kNumberRows; ++row) cells += number(row, 0, row);
    return cells;
}

QByteArray workbookStream(const QByteArray& cells) {
    BiffWorkbook workbook;
    workbook.sheets << BiffSheet{QStringLiteral("Sheet1"), {}, 0, 0x0010, cells};
    return workbook.build();
}

// The workbook stream's sector chain runs one sector past what its size
// needs: the stream is written with one sector (or mini sector) of padding
// more, then its size is set back.
QByteArray chainOneSectorLonger(const QByteArray& cells, int sectorSize, bool loopingTail) {
    const QByteArray stream = workbookStream(cells);
    CompoundBuilder builder;
    builder.addStream(QStringLiteral("Workbook"), stream + QByteArray(sectorSize, '\0'));
    QByteArray file = builder.build();
    // Entry 0 is the root and entry 1 the workbook, the first stream added; a directory entry
    // holds the stream's size at 0x78. Only the size goes back, so the chain keeps its extra
    // sector.
    patch32(file, builder.directoryEntryOffset(1) + 0x78, std::uint32_t(stream.size()));
    if (loopingTail) {
        const std::uint32_t first = builder.firstSector(QStringLiteral("Workbook"));
        // Counts on the builder laying the stream in consecutive sectors. For 6,000 bytes and a
        // sector of 512, (6000 + 512 + 511) / 512 is 13, so the last sector is first + 12. Its FAT
        // entry then leads back to the first instead of ending the chain.
        const auto last = first + std::uint32_t((stream.size() + sectorSize + 511) / 512 - 1);
        patch32(file, builder.fatEntryOffset(last), first);
    }
    return file;
}

// A summary stream beside the workbook lives in the mini stream, whose own
// chain is broken.
QByteArray brokenMiniStream(const QByteArray& cells) {
    CompoundBuilder builder;
    builder.addStream(QStringLiteral("Workbook"), workbookStream(cells));
    // At 200 bytes this stream falls below the cutoff, so the file has a mini stream even when the
    // workbook lies in regular sectors.
    builder.addStream(QStringLiteral("\x05SummaryInformation"), QByteArray(200, '\x01'));
    QByteArray file = builder.build();
    patch32(file, builder.directoryEntryOffset(0) + 0x74, 0x00FFFFF0);  // the root's first sector
    return file;
}

QByteArray twoStrings() { return u32(2) + u32(2); }

struct Cell {
    int row, column;
    QString text;
};

}  // namespace

// Lets a list of cells be a column of test data.
Q_DECLARE_METATYPE(QList<Cell>)

class UnusualXlsTest : public QObject {
    Q_OBJECT

private slots:
    void readAsTheReferencesReadThem_data();
    void readAsTheReferencesReadThem();
    void damagedStillRefused_data();
    void damagedStillRefused();

private:
    QString written(const QByteArray& bytes);
    QTemporaryDir dir_;
    int files_ = 0;
};

// The counter gives each data row a file of its own. A failure ends the run through qFatal, as
// QVERIFY cannot be used in a function that returns a value. The file is closed, and so flushed,
// on return.
QString UnusualXlsTest::written(const QByteArray& bytes) {
    const QString path = dir_.filePath(QStringLiteral("book%1.xls").arg(++files_));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("no file");
    return path;
}

void UnusualXlsTest::readAsTheReferencesReadThem_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<Cell>>("cells");
    QTest::addColumn<bool>("xlrdReadsIt");

    // With zero characters stated, the middle record ends where the option byte would stand; the
    // label after it shows that reading goes on.
    QTest::newRow("empty label without its option byte")
        << xlsWithCells(label(0, 0, QStringLiteral("企业名称")) +
                        record(kLabel, cell(0, 1) + u16(0)) + label(0, 2, QStringLiteral("后面")))
        << QList<Cell>{{0, 0, "企业名称"}, {0, 1, ""}, {0, 2, "后面"}} << true;

    // Format 165 states 40 characters and holds three. The cell with xf 2 uses it and reads as a
    // plain number, while xf 1 still turns 45306 into a date through format 164.
    const QByteArray formats =
        record(kFormat, u16(164) + biff8String(QStringLiteral("yyyy-mm-dd"), false)) +
        record(kFormat, u16(165) + u16(40) + u8(0) + "0.0") + xf(0) + xf(164) + xf(165);
    QTest::newRow("one malformed number format")
        << xlsWithCells(
               number(0, 0, 45306, 1) + number(0, 1, 45306.5, 2) + label(0, 2, QStringLiteral("x")),
               formats)
        << QList<Cell>{{0, 0, "2024-01-15"}, {0, 1, "45306.5"}, {0, 2, "x"}} << true;

    QTest::newRow("formulas with the older record id")
        << xlsWithCells(formula(kOlderFormula, 0, 0, f64(2.5)) +
                        formula(kOlderFormula, 0, 1, stringResult()) +
                        record(kString, biff8String(QStringLiteral("缓存"), true)) +
                        formula(kFormula, 0, 2, f64(3)))
        << QList<Cell>{{0, 0, "2.5"}, {0, 1, "缓存"}, {0, 2, "3"}} << true;

    // The first record ends one byte into the second character.
    QTest::newRow("shared string continued after half a wide character")
        << xlsWithCells(
               labelSst(0, 0, 0) + labelSst(0, 1, 1), {},
               record(kSst, twoStrings() + u16(3) + u8(1) + utf16(QStringLiteral("中")) + "\x87") +
                   record(kContinue, u8(1) + utf16(QStringLiteral("文字")) +
                                         biff8String(QStringLiteral("z"), false)))
        << QList<Cell>{{0, 0, "中文字"}, {0, 1, "z"}} << true;

    // The last number lies near the end of the stream, so its text shows that the chain was
    // followed that far.
    const QList<Cell> titleAndLast{{0, 0, "许可证号"}, {kNumberRows, 0, "300"}};
    QTest::newRow("workbook chain one sector longer")
        << chainOneSectorLonger(titleAndNumbers(), 512, false) << titleAndLast << false;
    QTest::newRow("small workbook's chain one mini sector longer")
        << chainOneSectorLonger(label(0, 0, QStringLiteral("许可证号")), 64, false)
        << QList<Cell>{{0, 0, "许可证号"}} << true;
    QTest::newRow("broken mini stream the workbook does not use")
        << brokenMiniStream(titleAndNumbers()) << titleAndLast << false;
}

void UnusualXlsTest::readAsTheReferencesReadThem() {
    QFETCH(QByteArray, file);
    QFETCH(QList<Cell>, cells);
    QFETCH(bool, xlrdReadsIt);
    const QString path = written(file);
    const WorkbookReadResult result = readFirstWorksheet(path);
    QVERIFY2(result.status == WorkbookReadResult::Ok, qPrintable(result.reason));
    for (const Cell& expected : cells)
        QCOMPARE(result.sheet.text(expected.row, expected.column), expected.text);
    // For rows marked false only the listed cells are checked.
    if (!xlrdReadsIt) return;

    const SheetRead xlrd = readWithXlrd(path);
    // Only a missing module skips the row; another failure of xlrd fails it at the next check.
    if (!xlrd.ok && xlrd.error.contains(QLatin1String("No module named")))
        QSKIP("xlrd is not installed (python3-xlrd, see tools/setup.sh)");
    QVERIFY2(xlrd.ok, qPrintable(xlrd.error));
    QCOMPARE(xlrd.rows.size(), result.sheet.rowCount());
    for (int row = 0; row < xlrd.rows.size(); ++row)
        for (int column = 0; column < xlrd.rows[row].size(); ++column) {
            const QString theirs = xlrd.rows[row][column];
            const QString ours = result.sheet.text(row, column);
            const QString at = QStringLiteral("%1,%2:").arg(row).arg(column);
            // An entry such as "0,1:2" means row 0, column 1, type 2, a number. Numbers are
            // compared by value, since the two readers may spell them differently.
            if (xlrd.notText.contains(at + QLatin1Char('2')))
                QCOMPARE(ours.toDouble(), theirs.toDouble());
            else if (!xlrd.notText.contains(at + QLatin1Char('3')))  // dates: ours above
                QCOMPARE(ours, theirs);
        }
}

void UnusualXlsTest::damagedStillRefused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("a label with characters but no option byte")
        << xlsWithCells(record(kLabel, cell(0, 0) + u16(3)));
    QTest::newRow("half a wide character at the end of the table") << xlsWithCells(
        labelSst(0, 0, 0), {},
        record(kSst, u32(1) + u32(1) + u16(2) + u8(1) + utf16(QStringLiteral("中")) + "\x87"));
    QTest::newRow("the longer chain loops") << chainOneSectorLonger(titleAndNumbers(), 512, true);
    // The same patch as in the row that reads, but a single label keeps the workbook itself in the
    // mini stream.
    QTest::newRow("broken mini stream the workbook lives in")
        << brokenMiniStream(label(0, 0, QStringLiteral("许可证号")));
}

void UnusualXlsTest::damagedStillRefused() {
    QFETCH(QByteArray, file);
    const WorkbookReadResult result = readFirstWorksheet(written(file));
    QCOMPARE(result.status, WorkbookReadResult::OpenFailed);
    QVERIFY(!result.reason.isEmpty());
}

QTEST_GUILESS_MAIN(UnusualXlsTest)
#include "unusual_xls_test.moc"
