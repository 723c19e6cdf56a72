#include "exchange/workbook/WorkbookReader.h"

#include "tests/support/WorkbookBytes.h"

#include <QStringEncoder>
#include <QTest>

using namespace WorkbookBytes;

namespace {

constexpr std::uint16_t kLabel = 0x0204, kRString = 0x00D6, kBoolErr = 0x0205, kBlank = 0x0201,
                        kMulBlank = 0x00BE, kMulRk = 0x00BD, kFormula = 0x0006, kString = 0x0207,
                        kShrFmla = 0x04BC, kSst = 0x00FC, kContinue = 0x003C, kXf = 0x00E0,
                        kFormat = 0x041E, kDateMode = 0x0022, kCodePage = 0x0042,
                        kFilePass = 0x002F, kWsBool = 0x0081, kArray = 0x0221, kTable = 0x0236;

QByteArray cell(int row, int column, int xf = 0) { return u16(row) + u16(column) + u16(xf); }

QByteArray formula(int row, int column, const QByteArray& result, int xf = 0) {
    return record(kFormula, cell(row, column, xf) + result + u16(0) + u32(0) + u16(3) +
                                QByteArray("\x1e\x01\x00", 3));
}

QByteArray specialResult(int type, int value = 0) {
    return u8(type) + u8(0) + u8(value) + u8(0) + u16(0) + u16(0xFFFF);
}

// An XF record naming a number format (the rest of the record left zero).
QByteArray xf(int format, int version = 8) {
    return record(kXf, u16(0) + u16(format) + QByteArray(version == 8 ? 16 : 12, '\0'));
}

QByteArray sst(const QByteArray& strings, std::uint32_t total, std::uint32_t unique) {
    return record(kSst, u32(total) + u32(unique) + strings);
}

WorkbookReadResult readCells(const QByteArray& cells, const QByteArray& globals = {},
                             const QByteArray& afterSheets = {}) {
    return readFirstWorksheetFromBytes(xlsWithCells(cells, globals, afterSheets));
}

WorkbookReadResult readBiff5(const QByteArray& globals, const QByteArray& cells,
                             const QByteArray& sheetName = "Sheet1") {
    BiffWorkbook workbook;
    workbook.version = 5;
    workbook.globals = globals;
    workbook.sheets << BiffSheet{QString(), sheetName, 0, 0x0010, cells};
    return readFirstWorksheetFromBytes(xlsFile(workbook));
}

QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

}  // namespace

class BiffReaderTest : public QObject {
    Q_OBJECT

private slots:
    void cellRecords();
    void formulaResults();
    void datesThroughXfAndFormat();
    void elapsedTimesPastADay();
    void sharedStrings_data();
    void sharedStrings();
    void stringsSplitAsExcelSplitsThem();
    void sheetInWorkbookOrder_data();
    void sheetInWorkbookOrder();
    void refusals_data();
    void refusals();
    void biff5CodePages_data();
    void biff5CodePages();
    void biff5CellsAndFormats();
};

void BiffReaderTest::cellRecords() {
    QByteArray cells;
    cells += number(0, 0, 3.5);
    cells += rk(0, 1, (42u << 2) | 0x02);    // integer
    cells += rk(0, 2, (1234u << 2) | 0x03);  // integer / 100
    cells += rk(0, 3, 0x3FF80000u);          // 1.5 as the top of a double
    cells += rk(0, 4, 0x405EC000u | 0x01);   // 123 / 100
    cells += rk(0, 5, static_cast<std::uint32_t>(-5 << 2) | 0x02);
    cells += record(kMulRk, cell(1, 1).left(4) + u16(0) + u32((7u << 2) | 2) + u16(0) +
                                u32((8u << 2) | 2) + u16(2));
    cells += record(kLabel, cell(2, 0) + biff8String(QStringLiteral("café"), false));
    cells += record(kLabel, cell(2, 1) + biff8String(QStringLiteral("企业名称"), true));
    cells += record(kRString, cell(2, 2) + biff8String(QStringLiteral("rich"), false) + u16(1) +
                                  u16(0) + u16(1));
    cells += record(kBoolErr, cell(3, 0) + u8(1) + u8(0));
    cells += record(kBoolErr, cell(3, 1) + u8(0) + u8(0));
    cells += record(kBoolErr, cell(3, 2) + u8(0x07) + u8(1));  // #DIV/0!
    cells += record(kBlank, cell(4, 0));
    cells += record(kMulBlank, cell(4, 1).left(4) + u16(0) + u16(0) + u16(2));
    cells += number(6, 0, 0);
    const WorkbookReadResult result = readCells(cells);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    const WorksheetCells& sheet = result.sheet;
    const QStringList row0 = {"3.5", "42", "12.34", "1.5", "1.23", "-5"};
    for (int column = 0; column < row0.size(); ++column)
        QCOMPARE(sheet.text(0, column), row0[column]);
    QCOMPARE(sheet.text(1, 0), QString());
    QCOMPARE(sheet.text(1, 1), QStringLiteral("7"));
    QCOMPARE(sheet.text(1, 2), QStringLiteral("8"));
    QCOMPARE(sheet.text(2, 0), QStringLiteral("café"));
    QCOMPARE(sheet.text(2, 1), QStringLiteral("企业名称"));
    QCOMPARE(sheet.text(2, 2), QStringLiteral("rich"));
    QCOMPARE(sheet.text(3, 0), QStringLiteral("TRUE"));
    QCOMPARE(sheet.text(3, 1), QStringLiteral("FALSE"));
    QCOMPARE(sheet.text(3, 2), QString());
    QVERIFY(!sheet.rowHasValue(4));
    QVERIFY(!sheet.rowHasValue(5));
    QCOMPARE(sheet.rowCount(), 7);
    QCOMPARE(sheet.columnCount(), 6);
}

void BiffReaderTest::formulaResults() {
    QByteArray cells;
    cells += formula(0, 0, f64(2.5));
    cells += formula(0, 1, specialResult(1, 1));
    cells += formula(0, 2, specialResult(2, 0x07));
    cells += formula(0, 3, specialResult(3));
    // A string result follows in a STRING record, shared formulas may stand between.
    cells += formula(1, 0, specialResult(0));
    cells += record(kShrFmla, QByteArray(10, '\0'));
    cells += record(kString, biff8String(QStringLiteral("cached"), false));
    // A long result continues in a CONTINUE record with a fresh option byte.
    const QString longText = QStringLiteral("x").repeated(10) + QStringLiteral("中文");
    cells += formula(1, 1, specialResult(0));
    cells += record(kString, u16(static_cast<int>(longText.size())) + u8(0) + QByteArray(10, 'x'));
    cells += record(kContinue, u8(1) + utf16(QStringLiteral("中文")));
    // Array and table formulas may stand between too.
    cells += formula(2, 0, specialResult(0));
    cells += record(kArray, QByteArray(14, '\0'));
    cells += record(kString, biff8String(QStringLiteral("array"), false));
    cells += formula(2, 1, specialResult(0));
    cells += record(kTable, QByteArray(16, '\0'));
    cells += record(kString, biff8String(QStringLiteral("table"), false));
    // A STRING without its formula is nobody's, also after a cell between.
    cells += record(kString, biff8String(QStringLiteral("stray"), false));
    cells += formula(3, 0, specialResult(0));
    cells += number(3, 1, 1);
    cells += record(kString, biff8String(QStringLiteral("stray"), false));
    const WorkbookReadResult result = readCells(cells);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    const WorksheetCells& sheet = result.sheet;
    QCOMPARE(sheet.text(0, 0), QStringLiteral("2.5"));
    QCOMPARE(sheet.text(0, 1), QStringLiteral("TRUE"));
    QCOMPARE(sheet.text(0, 2), QString());
    QCOMPARE(sheet.text(0, 3), QString());
    QCOMPARE(sheet.text(1, 0), QStringLiteral("cached"));
    QCOMPARE(sheet.text(1, 1), longText);
    QCOMPARE(sheet.text(2, 0), QStringLiteral("array"));
    QCOMPARE(sheet.text(2, 1), QStringLiteral("table"));
    QCOMPARE(sheet.text(3, 0), QString());
    QCOMPARE(sheet.text(3, 1), QStringLiteral("1"));
    QCOMPARE(sheet.columnCount(), 2);
}

void BiffReaderTest::datesThroughXfAndFormat() {
    QByteArray globals = record(kDateMode, u16(0));
    globals +=
        record(kFormat, u16(164) + biff8String(QStringLiteral("yyyy\"年\"m\"月\"d\"日\""), true));
    globals += record(kFormat, u16(165) + biff8String(QStringLiteral("0.00"), false));
    globals += record(kFormat, u16(166) + biff8String(QStringLiteral("yyyy-mm-dd hh:mm"), false));
    globals += xf(0) + xf(14) + xf(164) + xf(165) + xf(21) + xf(31) + xf(166) + xf(22);
    QByteArray cells;
    for (int i = 0; i < 8; ++i) cells += number(0, i, 45306.5, i);
    cells += number(0, 8, 45306.5, 100);  // an XF index past the list: plain
    const WorkbookReadResult result = readCells(cells, globals);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    const QStringList expected = {
        "45306.5",    "2024-01-15",          "2024-01-15",          "45306.5", "12:00:00",
        "2024-01-15", "2024-01-15 12:00:00", "2024-01-15 12:00:00", "45306.5"};
    for (int column = 0; column < expected.size(); ++column)
        QCOMPARE(result.sheet.text(0, column), expected[column]);

    const WorkbookReadResult in1904 =
        readCells(number(0, 0, 0, 1), record(kDateMode, u16(1)) + xf(0) + xf(14));
    QCOMPARE(in1904.sheet.text(0, 0), QStringLiteral("1904-01-01"));
}

// 10 days, 15:10:10 under the built-in [h]:mm:ss and codes of its kind.
void BiffReaderTest::elapsedTimesPastADay() {
    QByteArray globals = record(kFormat, u16(164) + biff8String(QStringLiteral("[h]:mm"), false));
    globals += record(kFormat, u16(165) + biff8String(QStringLiteral("[mm]:ss"), false));
    globals += xf(0) + xf(46) + xf(164) + xf(165) + xf(21);
    const double value = (255 * 3600 + 10 * 60 + 10) / 86400.0;
    QByteArray cells;
    for (int i = 1; i <= 4; ++i) cells += number(0, i - 1, value, i);
    const WorkbookReadResult result = readCells(cells, globals);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    const QStringList expected = {"255:10:10", "255:10:10", "15310:10", "15:10:10"};
    for (int column = 0; column < expected.size(); ++column)
        QCOMPARE(result.sheet.text(0, column), expected[column]);
}

void BiffReaderTest::sharedStrings_data() {
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<QStringList>("strings");
    const QByteArray two = u32(2) + u32(2);
    QTest::newRow("plain") << sst(biff8String("ab", false) + biff8String("中", true), 2, 2)
                           << QStringList{"ab", "中"};
    QTest::newRow("compressed as Latin-1")
        << sst(u16(3) + u8(0) + QByteArray("caf\xE9", 4).left(3) + u16(1) + u8(0) +
                   QByteArray("\xE9", 1),
               2, 2)
        << QStringList{"caf", "é"};
    QTest::newRow("narrow characters go on wide")
        << record(kSst, two + u16(6) + u8(0) + "abc") +
               record(kContinue, u8(1) + utf16("中文字") + biff8String("z", false))
        << QStringList{"abc中文字", "z"};
    QTest::newRow("wide characters go on narrow")
        << record(kSst, two + u16(4) + u8(1) + utf16("中文")) +
               record(kContinue, u8(0) + "ab" + biff8String("z", false))
        << QStringList{"中文ab", "z"};
    QTest::newRow("header ends at the boundary")
        << record(kSst, two + u16(2) + u8(0)) +
               record(kContinue, u8(1) + utf16("中文") + biff8String("z", false))
        << QStringList{"中文", "z"};
    QTest::newRow("string starts a record") << record(kSst, two + biff8String("ab", false)) +
                                                   record(kContinue, biff8String("cd", false))
                                            << QStringList{"ab", "cd"};
    QTest::newRow("rich-text runs go on without an option byte")
        << record(kSst, two + u16(2) + u8(0x08) + u16(2) + "ab" + u16(0) + u16(1) + u16(1)) +
               record(kContinue, u16(2) + biff8String("z", false))
        << QStringList{"ab", "z"};
    QTest::newRow("phonetic data goes on without an option byte")
        << record(kSst, two + u16(1) + u8(0x05) + u32(6) + utf16("中") + "\x01\x02") +
               record(kContinue, QByteArray("\x03\x04\x05\x06") + biff8String("z", false))
        << QStringList{"中", "z"};
    QTest::newRow("rich text and phonetic data, wide")
        << sst(u16(2) + u8(0x0D) + u16(1) + u32(2) + utf16("中文") + u32(0) + "\x01\x02" +
                   biff8String("z", false),
               2, 2)
        << QStringList{"中文", "z"};
    QTest::newRow("counts too small")
        << sst(biff8String("a", false) + biff8String("b", false) + biff8String("c", false), 1, 1)
        << QStringList{"a", "b", "c"};
    QTest::newRow("counts too large")
        << sst(biff8String("a", false), 1000000, 1000000) << QStringList{"a"};
    QTest::newRow("empty string") << sst(biff8String("", false) + biff8String("b", false), 2, 2)
                                  << QStringList{"", "b"};
}

void BiffReaderTest::sharedStrings() {
    QFETCH(QByteArray, records);
    QFETCH(QStringList, strings);
    QByteArray cells;
    for (int i = 0; i < strings.size(); ++i) cells += labelSst(i, 0, i);
    const WorkbookReadResult result = readCells(cells, {}, records);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    for (int i = 0; i < strings.size(); ++i) QCOMPARE(result.sheet.text(i, 0), strings[i]);
}

// Headers never split, characters split anywhere: long and short, narrow
// and wide strings over many CONTINUE records.
void BiffReaderTest::stringsSplitAsExcelSplitsThem() {
    QList<QStringList> rows;
    for (int i = 0; i < 400; ++i) {
        const QString narrow = QStringLiteral("n%1-").arg(i).repeated(1 + (i * 37) % 300);
        const QString wide = QStringLiteral("宽%1").arg(i).repeated(1 + (i * 53) % 2000);
        rows << QStringList{narrow, wide, QString(), QStringLiteral("é").repeated(i)};
    }
    const QByteArray file = xlsWithTextRows(rows);
    QVERIFY(file.size() > 20 * 8224);
    const WorkbookReadResult result = readFirstWorksheetFromBytes(file);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    for (int row = 0; row < rows.size(); ++row)
        for (int column = 0; column < 4; ++column)
            QCOMPARE(result.sheet.text(row, column), rows[row][column]);
}

void BiffReaderTest::sheetInWorkbookOrder_data() {
    QTest::addColumn<QList<BiffSheet>>("sheets");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    const QByteArray text = record(kLabel, cell(0, 0) + biff8String("x", false));
    const BiffSheet worksheet{"Data", {}, 0, 0x0010, text};
    const BiffSheet chart{"Chart", {}, 2, 0x0020, {}};
    const BiffSheet macro{"Macro", {}, 1, 0x0040, text};
    const BiffSheet dialog{"Dialog", {}, 0, 0x0010, record(kWsBool, u16(0x0411)) + text};
    // A dialog sheet known as one only after some of its cells.
    const BiffSheet lateDialog{
        "Late", {}, 0, 0x0010, number(3, 3, 1) + record(kWsBool, u16(0x0411)) + text};
    const BiffSheet chartBehindWorksheetEntry{"Odd", {}, 0, 0x0020, {}};
    // An embedded chart's substream inside a worksheet: its records are not cells.
    const BiffSheet withEmbeddedChart{"Embedded",
                                      {},
                                      0,
                                      0x0010,
                                      record(0x0809, u16(0x0600) + u16(0x0020) + u32(0) + u32(0)) +
                                          number(5, 5, 1) + record(0x000A, {}) + text};
    QTest::newRow("first of two") << QList<BiffSheet>{worksheet, chart} << 0 << "Data";
    QTest::newRow("chart skipped") << QList<BiffSheet>{chart, worksheet} << 0 << "Data";
    QTest::newRow("macro sheet skipped") << QList<BiffSheet>{macro, worksheet} << 0 << "Data";
    QTest::newRow("dialog sheet skipped") << QList<BiffSheet>{dialog, worksheet} << 0 << "Data";
    QTest::newRow("dialog sheet known late")
        << QList<BiffSheet>{lateDialog, worksheet} << 0 << "Data";
    QTest::newRow("chart substream skipped")
        << QList<BiffSheet>{chartBehindWorksheetEntry, worksheet} << 0 << "Data";
    QTest::newRow("embedded chart") << QList<BiffSheet>{withEmbeddedChart} << 0 << "Embedded";
    QTest::newRow("only charts") << QList<BiffSheet>{chart, chart}
                                 << int(WorkbookReadResult::NoWorksheet) << "";
    QTest::newRow("no sheets") << QList<BiffSheet>{} << int(WorkbookReadResult::NoWorksheet) << "";
}

void BiffReaderTest::sheetInWorkbookOrder() {
    QFETCH(QList<BiffSheet>, sheets);
    QFETCH(int, status);
    QFETCH(QString, name);
    BiffWorkbook workbook;
    workbook.sheets = sheets;
    const WorkbookReadResult result = readFirstWorksheetFromBytes(xlsFile(workbook));
    QCOMPARE(int(result.status), status);
    if (result.status != WorkbookReadResult::Ok) return;
    QCOMPARE(result.sheetName, name);
    QCOMPARE(result.sheet.text(0, 0), QStringLiteral("x"));
    QCOMPARE(result.sheet.rowCount(), 1);
}

void BiffReaderTest::refusals_data() {
    QTest::addColumn<QByteArray>("file");
    const QByteArray text = record(kLabel, cell(0, 0) + biff8String("x", false));
    QTest::newRow("password-protected")
        << xlsWithCells(text, record(kFilePass, u16(1) + QByteArray(52, '\0')));
    for (const int bof : {0x0009, 0x0209, 0x0409}) {
        CompoundBuilder builder;
        builder.addStream("Workbook",
                          record(bof, u16(0) + u16(0x0010)) + text + record(0x000A, {}));
        QTest::addRow("BIFF BOF %04x", bof) << builder.build();
    }
    {
        BiffWorkbook workbook;
        workbook.version = 8;
        workbook.sheets << BiffSheet{"Sheet1", {}, 0, 0x0010, text};
        QByteArray stream = workbook.build();
        stream[4] = 0x00;  // BOF version 0x0400
        stream[5] = 0x04;
        CompoundBuilder builder;
        builder.addStream("Workbook", stream);
        QTest::newRow("BIFF4 version in a BIFF8 BOF") << builder.build();
    }
    QTest::newRow("string index out of range")
        << xlsWithCells(labelSst(0, 0, 1), {}, sst(biff8String("a", false), 2, 2));
    QTest::newRow("string index without a table") << xlsWithCells(labelSst(0, 0, 0));
    QTest::newRow("string running past its record") << xlsWithCells(
        labelSst(0, 0, 0), {}, record(kSst, u32(1) + u32(1) + u16(10) + u8(0) + "abc"));
    QTest::newRow("label running past its record")
        << xlsWithCells(record(kLabel, cell(0, 0) + u16(10) + u8(0) + "abc"));
    QTest::newRow("record too short") << xlsWithCells(record(0x0203, cell(0, 0) + "\x01\x02"));
    QTest::newRow("column out of range") << xlsWithCells(number(0, 20000, 1));
    {
        BiffWorkbook workbook;
        workbook.sheets << BiffSheet{"Sheet1", {}, 0, 0x0010, text};
        QByteArray stream = workbook.build();
        stream.append(u16(0x0203) + u16(200) + QByteArray(10, '\0'));  // past the stream
        QByteArray cut = workbook.build();
        cut.chop(4);  // the sheet's EOF
        cut.append(u16(0x0203) + u16(200) + QByteArray(10, '\0'));
        CompoundBuilder builder;
        builder.addStream("Workbook", cut);
        QTest::newRow("record running past its stream") << builder.build();
        QByteArray noEof = workbook.build();
        noEof.chop(4);
        CompoundBuilder second;
        second.addStream("Workbook", noEof);
        QTest::newRow("no EOF") << second.build();
        QByteArray badOffset = workbook.build();
        const int boundSheet = badOffset.indexOf(QByteArray("\x85\x00", 2));
        badOffset[boundSheet + 4] = 0x7F;
        badOffset[boundSheet + 5] = 0x7F;
        CompoundBuilder third;
        third.addStream("Workbook", badOffset);
        QTest::newRow("sheet offset outside the stream") << third.build();
    }
    QTest::newRow("empty workbook stream") << [] {
        CompoundBuilder builder;
        builder.addStream("Workbook", QByteArray());
        return builder.build();
    }();
}

void BiffReaderTest::refusals() {
    QFETCH(QByteArray, file);
    const WorkbookReadResult result = readFirstWorksheetFromBytes(file);
    QCOMPARE(result.status, WorkbookReadResult::OpenFailed);
    QVERIFY(!result.reason.isEmpty());
    qInfo().noquote() << result.reason;
}

void BiffReaderTest::biff5CodePages_data() {
    QTest::addColumn<QByteArray>("globals");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("936 GBK") << record(kCodePage, u16(936)) << gbk("企业名称") << "企业名称";
    QTest::newRow("no code page: GBK") << QByteArray() << gbk("许可证号") << "许可证号";
    QTest::newRow("1252") << record(kCodePage, u16(1252)) << QByteArray("caf\xE9 \x80") << "café €";
    QTest::newRow("Mac Roman 10000")
        << record(kCodePage, u16(10000)) << QByteArray("caf\x8E") << "café";
    QTest::newRow("Mac Roman 32768") << record(kCodePage, u16(32768)) << QByteArray("\x8E") << "é";
    QTest::newRow("other Windows code page")
        << record(kCodePage, u16(1251)) << QByteArray("\xC0") << "А";
}

void BiffReaderTest::biff5CodePages() {
    QFETCH(QByteArray, globals);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QByteArray cells = record(kLabel, cell(0, 0) + biff5String(bytes));
    cells += record(kRString, cell(0, 1) + biff5String(bytes) + u8(0));
    const WorkbookReadResult result = readBiff5(globals, cells, bytes);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheet.text(0, 0), text);
    QCOMPARE(result.sheet.text(0, 1), text);
    QCOMPARE(result.sheetName, text);
}

void BiffReaderTest::biff5CellsAndFormats() {
    QByteArray globals = record(kCodePage, u16(936)) + record(kDateMode, u16(0));
    globals += record(kFormat, u16(164) + biff5ShortString(gbk("yyyy年m月d日")));
    globals += record(kFormat, u16(165) + biff5ShortString(gbk("0.0\"年\"")));
    globals += xf(0, 5) + xf(164, 5) + xf(165, 5) + xf(14, 5);
    QByteArray cells;
    cells += number(0, 0, 45306, 1);
    cells += number(0, 1, 45306, 2);
    cells += rk(0, 2, (45306u << 2) | 2, 3);
    cells += formula(1, 0, specialResult(0));
    cells += record(kString, biff5String(gbk("公式结果")));
    cells += formula(1, 1, f64(7));
    cells += record(kBoolErr, cell(1, 2) + u8(1) + u8(0));
    const WorkbookReadResult result = readBiff5(globals, cells);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheet.text(0, 0), QStringLiteral("2024-01-15"));
    QCOMPARE(result.sheet.text(0, 1), QStringLiteral("45306"));
    QCOMPARE(result.sheet.text(0, 2), QStringLiteral("2024-01-15"));
    QCOMPARE(result.sheet.text(1, 0), QStringLiteral("公式结果"));
    QCOMPARE(result.sheet.text(1, 1), QStringLiteral("7"));
    QCOMPARE(result.sheet.text(1, 2), QStringLiteral("TRUE"));
}

QTEST_GUILESS_MAIN(BiffReaderTest)
#include "biff_reader_test.moc"
