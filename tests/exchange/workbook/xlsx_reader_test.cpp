/*
 * Assembles .xlsx packages in memory from XML snippets and reads them, mostly through
 * readFirstWorksheetFromBytes. The helpers wrap rows and string items into whole parts, so a test
 * shows just the markup it is about. Some tests write out the relationships by hand to vary part
 * names and targets, and a few drive ZipPackage, readXlsxFirstWorksheet and WorksheetBuilder
 * directly to set limits that the plain entry point does not offer. There a refusal arrives as a
 * WorkbookReadError, whereas the entry point turns it into a status with a reason.
 */
#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorkbookReader.h"
#include "exchange/workbook/WorksheetBuilder.h"
#include "exchange/workbook/XlsxReader.h"
#include "exchange/workbook/ZipPackage.h"

#include "tests/support/WorkbookBytes.h"

#include <QBuffer>
#include <QTest>

using namespace WorkbookBytes;

namespace {

const QByteArray kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The rows go in unchecked, so a test can also pass broken markup. The namespace is a parameter
// for the strict variant of the format.
QByteArray sheetXml(const QByteArray& rows, const QByteArray& ns = kMain) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + ns + "\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

QByteArray sharedStringsXml(const QByteArray& items, const QByteArray& ns = kMain) {
    return "<?xml version=\"1.0\"?><sst xmlns=\"" + ns + "\">" + items + "</sst>";
}

// Takes the bare <si> items, not a whole part; they are wrapped only when there are some. Styles
// and workbookPr are passed on as given.
WorkbookReadResult readSheet(const QByteArray& rows, const QByteArray& sharedStrings = {},
                             const QByteArray& styles = {}, const QByteArray& workbookPr = {}) {
    return readFirstWorksheetFromBytes(
        xlsxPackage({{"Sheet1", "xl/worksheets/sheet1.xml", "worksheet", sheetXml(rows)}},
                    sharedStrings.isEmpty() ? QByteArray() : sharedStringsXml(sharedStrings),
                    styles, workbookPr));
}

// Runs to the sheet's column count, so comparing the list also checks the sheet's width.
QStringList rowTexts(const WorksheetCells& sheet, int row) {
    QStringList texts;
    for (int column = 0; column < sheet.columnCount(); ++column) texts << sheet.text(row, column);
    return texts;
}

}  // namespace

class XlsxReaderTest : public QObject {
    Q_OBJECT

private slots:
    void cellTypes();
    void rowsAndCellsWithoutReferences();
    void cellsInAnyOrder();
    void sharedStrings();
    void numberFormatsThroughStyles();
    void date1904_data();
    void date1904();
    void strictNamespaces();
    void partNamesIgnoreAsciiCase();
    void relationshipTargets_data();
    void relationshipTargets();
    void firstWorksheetInWorkbookOrder_data();
    void firstWorksheetInWorkbookOrder();
    void longCells();
    void largeSharedStringsTable();
    void refusals_data();
    void refusals();
    void inflationIsBoundedByBytesRead();
    void packageReadFromADevice_data();
    void packageReadFromADevice();
    void everyAttributeOfACell();
    void emptyInlineStringCell();
    void timesWithoutADate_data();
    void timesWithoutADate();
    void conditionalFormatsLeaveTheWorkbooksFormats();
    void referencesInAttributes_data();
    void referencesInAttributes();
    void sheetOfMoreThanSixteenMillionCells();
    void readingPastItsMemoryIsRefused_data();
    void readingPastItsMemoryIsRefused();
};

void XlsxReaderTest::cellTypes() {
    // One cell for each way to state a value. Shared string indexes count from 0, so 1 gives
    // "one"; for cells with a formula the stored result is read, not the formula.
    const WorkbookReadResult result = readSheet(
        "<row r=\"1\">"
        "<c r=\"A1\" t=\"s\"><v>1</v></c>"
        "<c r=\"B1\" t=\"str\"><f>A1</f><v>formula text</v></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
        "<c r=\"D1\" t=\"b\"><v>1</v></c>"
        "<c r=\"E1\" t=\"b\"><v>0</v></c>"
        "<c r=\"F1\" t=\"e\"><v>#DIV/0!</v></c>"
        "<c r=\"G1\" t=\"n\"><v>1.5</v></c>"
        "<c r=\"H1\"><v>-2E-7</v></c>"
        "<c r=\"I1\" t=\"d\"><v>2024-01-15T10:30:00</v></c>"
        "<c r=\"J1\" t=\"d\"><v>2024-01-15</v></c>"
        "<c r=\"K1\"><f>1+1</f><v>2</v></c>"
        "<c r=\"L1\" s=\"0\"/>"
        "<c r=\"M1\"><v></v></c>"
        "</row>",
        "<si><t>zero</t></si><si><t>one</t></si>");
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    // Eleven texts for thirteen cells: L1 has only a style and M1 an empty value, and neither
    // widens the sheet. The error in F1 reads as empty but keeps its column, and the exponent of
    // H1 comes out with two digits.
    QCOMPARE(rowTexts(result.sheet, 0),
             QStringList({"one", "formula text", "inline", "TRUE", "FALSE", "", "1.5", "-2E-07",
                          "2024-01-15 10:30:00", "2024-01-15", "2"}));
}

void XlsxReaderTest::rowsAndCellsWithoutReferences() {
    // A missing reference means one past the previous row or cell. The second row is thus row 2,
    // where the cell after C2 is D2; the row after row 5 is row 6, and a row's first cell without
    // a reference stands in column A.
    const WorkbookReadResult result = readSheet(
        "<row><c><v>1</v></c><c><v>2</v></c></row>"
        "<row><c r=\"C2\"><v>3</v></c><c><v>4</v></c></row>"
        "<row r=\"5\"><c><v>5</v></c><c r=\"c5\"><v>7</v></c></row>"
        "<row><c t=\"inlineStr\"><is><t>6</t></is></c></row>");
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    const WorksheetCells& sheet = result.sheet;
    QCOMPARE(sheet.rowCount(), 6);
    QCOMPARE(sheet.text(0, 0), QStringLiteral("1"));
    QCOMPARE(sheet.text(0, 1), QStringLiteral("2"));
    QCOMPARE(sheet.text(1, 2), QStringLiteral("3"));
    QCOMPARE(sheet.text(1, 3), QStringLiteral("4"));
    QCOMPARE(sheet.text(4, 0), QStringLiteral("5"));
    QCOMPARE(sheet.text(4, 2), QStringLiteral("7"));  // a reference in lower case
    QCOMPARE(sheet.text(5, 0), QStringLiteral("6"));
    // Rows 3 and 4 are not in the file at all, yet they count among the six, without a value.
    QVERIFY(!sheet.rowHasValue(2));
}

// Rows and cells as a writer may put them: out of order, a position twice
// (the later stands), a row split, blank rows at the end.
void XlsxReaderTest::cellsInAnyOrder() {
    // The digits of a value name its row and column, 31 being row 3, column 1; 120 is the second
    // writing of B1 and replaces 12.
    const WorkbookReadResult result = readSheet(
        "<row r=\"3\"><c r=\"C3\"><v>33</v></c><c r=\"A3\"><v>31</v></c></row>"
        "<row r=\"1\"><c r=\"B1\"><v>12</v></c><c r=\"B1\"><v>120</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>21</v></c></row>"
        "<row r=\"1\"><c r=\"A1\"><v>11</v></c></row>"
        "<row r=\"5\"><c r=\"D5\"/></row><row r=\"4\"><c r=\"B4\"/></row>");
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    const WorksheetCells& sheet = result.sheet;
    // D5 and B4 hold nothing and come after the last value, so they add neither rows 4 and 5 nor a
    // fourth column.
    QCOMPARE(sheet.rowCount(), 3);
    QCOMPARE(sheet.columnCount(), 3);
    QCOMPARE(rowTexts(sheet, 0), (QStringList{"11", "120", ""}));
    QCOMPARE(rowTexts(sheet, 1), (QStringList{"21", "", ""}));
    QCOMPARE(rowTexts(sheet, 2), (QStringList{"31", "", "33"}));
    // A1, B1, A2, A3 and C3; the position written twice counts once.
    QCOMPARE(sheet.cellCount(), std::size_t(5));
}

// The five items cover what a string may be made of: formatted runs that are joined with their
// spaces kept, a phonetic reading that is left out, escapes of the form _xHHHH_, an empty text,
// and XML references.
void XlsxReaderTest::sharedStrings() {
    const WorkbookReadResult result = readSheet(
        "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c>"
        "<c t=\"s\"><v>3</v></c><c t=\"s\"><v>4</v></c></row>",
        "<si><r><rPr><b/></rPr><t>康宁</t></r><r><t xml:space=\"preserve\"> 药业</t></r></si>"
        "<si><t>东京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr "
        "fontId=\"1\"/></si>"
        "<si><t>line_x000D__x000A_break _x005F_x0041_ _x0041_</t></si>"
        "<si><t/></si>"
        "<si><t>&lt;&amp;&gt;&#x4E2D;</t></si>");
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(rowTexts(result.sheet, 0),
             QStringList({"康宁 药业", "东京", "line\r\nbreak _x0041_ A", "", "<&>中"}));
}

// A cell's s attribute is an index into cellXfs, and that entry names the number format. The entry
// in cellStyleXfs is a date format and must not be counted, or the indexes would shift by one.
void XlsxReaderTest::numberFormatsThroughStyles() {
    const QByteArray styles =
        "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + kMain +
        "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" "
        "formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot;d&quot;\"/></numFmts>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
        "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
        "<xf numFmtId=\"165\"/><xf numFmtId=\"21\"/><xf numFmtId=\"22\"/></cellXfs></styleSheet>";
    QByteArray row = "<row>";
    // Runs to 6 although cellXfs has only the entries 0 to 5, to cover a style that does not
    // exist.
    for (int s = 0; s < 7; ++s) row += "<c s=\"" + QByteArray::number(s) + "\"><v>45306.5</v></c>";
    row += "</row>";
    const WorkbookReadResult result = readSheet(row, {}, styles);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    // Format 164 shows year and month, yet the text is the whole date. The d of format 165 is
    // quoted and so makes no date. Formats 21 and 22 bring out the .5 as 12:00:00, and the missing
    // style 6 leaves a plain number.
    QCOMPARE(rowTexts(result.sheet, 0),
             QStringList({"45306.5", "2024-01-15", "2024-01-15", "45306.5", "12:00:00",
                          "2024-01-15 12:00:00", "45306.5"}));
}

// Serial number 1 is 1904-01-02 in the 1904 system, whose first day is 0, and 1900-01-01 in the
// other. The attribute is an XML boolean, so "1" and "true" must mean the same.
void XlsxReaderTest::date1904_data() {
    QTest::addColumn<QByteArray>("workbookPr");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << QByteArray("<workbookPr date1904=\"1\"/>") << "1904-01-02";
    QTest::newRow("true") << QByteArray("<workbookPr date1904=\"true\"/>") << "1904-01-02";
    QTest::newRow("false") << QByteArray("<workbookPr date1904=\"false\"/>") << "1900-01-01";
    QTest::newRow("absent") << QByteArray("<workbookPr/>") << "1900-01-01";
}

void XlsxReaderTest::date1904() {
    QFETCH(QByteArray, workbookPr);
    QFETCH(QString, text);
    const QByteArray styles = "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + kMain +
                              "\"><cellXfs><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    const WorkbookReadResult result =
        readSheet("<row><c><v>1</v></c></row>", {}, styles, workbookPr);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheet.text(0, 0), text);
}

// The strict variant uses other namespace names for the same elements. Sheet, shared strings and
// the date system must be recognised under them, or the cells would come out empty.
void XlsxReaderTest::strictNamespaces() {
    const QByteArray strictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    const QByteArray file = xlsxPackage(
        {{"Strict", "xl/worksheets/sheet1.xml", "worksheet",
          sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>7</v></c></row>",
                   strictMain)}},
        sharedStringsXml("<si><t>严格</t></si>", strictMain), {}, "<workbookPr date1904=\"true\"/>",
        true);
    const WorkbookReadResult result = readFirstWorksheetFromBytes(file);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheetName, QStringLiteral("Strict"));
    QCOMPARE(result.sheet.text(0, 0), QStringLiteral("严格"));
    QCOMPARE(result.sheet.text(0, 1), QStringLiteral("7"));
    QVERIFY(result.sheet.uses1904Dates());
}

// Names differ in case at each step: the archive has _RELS/.RELS, the workbook's target is
// XL/Workbook.XML for the entry xl/workbook.xml, and Sheets/One.xml, taken relative to xl/, must
// find xl/sheets/one.xml.
void XlsxReaderTest::partNamesIgnoreAsciiCase() {
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray packageRel = "http://schemas.openxmlformats.org/package/2006/relationships";
    const QByteArray file = zipArchive({
        {"_RELS/.RELS", "<Relationships xmlns=\"" + packageRel +
                            "\"><Relationship Id=\"r\" Type=\"" + rel +
                            "/officeDocument\" Target=\"XL/Workbook.XML\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + rel +
             "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"a\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + packageRel + "\"><Relationship Id=\"a\" Type=\"" + rel +
             "/worksheet\" Target=\"Sheets/One.xml\"/></Relationships>"},
        {"xl/sheets/one.xml", sheetXml("<row><c t=\"inlineStr\"><is><t>found</t></is></c></row>")},
    });
    const WorkbookReadResult result = readFirstWorksheetFromBytes(file);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheet.text(0, 0), QStringLiteral("found"));
}

// Three spellings of one part. A relative target starts from the folder of the workbook part, xl/;
// a leading slash starts from the root of the package. In the last one "./" stays in xl/, "../"
// goes up to the root, and the rest leads down again.
void XlsxReaderTest::relationshipTargets_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("relative") << "worksheets/sheet1.xml";
    QTest::newRow("absolute") << "/xl/worksheets/sheet1.xml";
    QTest::newRow("with dot segments") << "./../xl/worksheets/./sheet1.xml";
}

// Only the worksheet's relationship takes the target under test. The one to the workbook is fixed,
// so a failure points to the sheet's target.
void XlsxReaderTest::relationshipTargets() {
    QFETCH(QString, target);
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray packageRel = "http://schemas.openxmlformats.org/package/2006/relationships";
    const QByteArray file = zipArchive({
        {"_rels/.rels", "<Relationships xmlns=\"" + packageRel +
                            "\"><Relationship Id=\"r\" Type=\"" + rel +
                            "/officeDocument\" Target=\"/xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + rel +
             "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"a\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + packageRel + "\"><Relationship Id=\"a\" Type=\"" + rel +
             "/worksheet\" Target=\"" + target.toUtf8() + "\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheetXml("<row><c><v>1</v></c></row>")},
    });
    const WorkbookReadResult result = readFirstWorksheetFromBytes(file);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheet.text(0, 0), QStringLiteral("1"));
}

// Rows that expect success write 0, so Ok has to stay the enumerator with that value. A workbook
// without a worksheet is not damaged: it gets a status of its own, not OpenFailed.
void XlsxReaderTest::firstWorksheetInWorkbookOrder_data() {
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::newRow("first") << QStringList({"worksheet", "worksheet"}) << 0 << "S0";
    QTest::newRow("chart sheet skipped") << QStringList({"chartsheet", "worksheet"}) << 0 << "S1";
    QTest::newRow("dialog sheet skipped") << QStringList({"dialogsheet", "worksheet"}) << 0 << "S1";
    QTest::newRow("macro sheet skipped")
        << QStringList({"xlMacrosheet", "chartsheet", "worksheet"}) << 0 << "S2";
    QTest::newRow("only chart sheets")
        << QStringList({"chartsheet", "chartsheet"}) << int(WorkbookReadResult::NoWorksheet) << "";
    QTest::newRow("no sheets") << QStringList() << int(WorkbookReadResult::NoWorksheet) << "";
}

void XlsxReaderTest::firstWorksheetInWorkbookOrder() {
    QFETCH(QStringList, types);
    QFETCH(int, status);
    QFETCH(QString, name);
    QList<XlsxSheet> sheets;
    // Sheet i is named S followed by i and holds the number i. The chart, dialog and macro sheets
    // get such rows too, so reading the wrong part would show as a wrong number.
    for (int i = 0; i < types.size(); ++i)
        sheets << XlsxSheet{QStringLiteral("S%1").arg(i),
                            QStringLiteral("xl/sheets/s%1.xml").arg(i), types[i],
                            sheetXml("<row><c><v>" + QByteArray::number(i) + "</v></c></row>")};
    const WorkbookReadResult result = readFirstWorksheetFromBytes(xlsxPackage(sheets));
    QCOMPARE(int(result.status), status);
    if (status == WorkbookReadResult::Ok) {
        QCOMPARE(result.sheetName, name);
        // "S2" without its first letter is "2", the number in that sheet's cell.
        QCOMPARE(result.sheet.text(0, 0), name.mid(1));
    }
}

// Excel itself stops at 32,767 characters a cell. Both ways to store a text must bring back all
// 100,000, without a cut.
void XlsxReaderTest::longCells() {
    const QString longText = QStringLiteral("经营范围").repeated(25000);  // 100,000 characters
    const WorkbookReadResult result =
        readSheet("<row><c t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is><t>" + longText.toUtf8() +
                      "</t></is></c></row>",
                  "<si><t>" + longText.toUtf8() + "</t></si>");
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheet.text(0, 0), longText);
    QCOMPARE(result.sheet.text(0, 1), longText);
}

// A table of several megabytes, as real workbooks have, is read in pieces.
void XlsxReaderTest::largeSharedStringsTable() {
    QByteArray items, rows;
    for (int i = 0; i < 60000; ++i) {
        items += "<si><t>南京市康泰大药房第" + QByteArray::number(i) + "分店</t></si>";
        // Every 997th string gets a cell, 61 in all from 0 to 59,820. String i goes to row i + 1
        // of the file, which is row i here, so a table out of step would show as a wrong number in
        // the name.
        if (i % 997 == 0)
            rows += "<row r=\"" + QByteArray::number(i + 1) + "\"><c t=\"s\"><v>" +
                    QByteArray::number(i) + "</v></c></row>";
    }
    // The shift binds tighter than the comparison, so this asks for more than 3 MiB. It fails if
    // the strings are shortened so far that the table is no longer large.
    QVERIFY(items.size() > 3 << 20);
    const WorkbookReadResult result = readSheet(rows, items);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    for (int i = 0; i < 60000; i += 997)
        QCOMPARE(result.sheet.text(i, 0), QStringLiteral("南京市康泰大药房第%1分店").arg(i));
}

void XlsxReaderTest::refusals_data() {
    QTest::addColumn<QByteArray>("file");
    // For files that are sound except for the sheet part, whose XML the caller gives whole.
    const auto withSheet = [](const QByteArray& xml) {
        return xlsxPackage({{"S", "xl/worksheets/sheet1.xml", "worksheet", xml}});
    };
    // The document type alone is reason to refuse; here it declares an entity that the cell then
    // uses.
    QTest::newRow("DOCTYPE in the sheet") << withSheet(
        "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaa\">]>"
        "<worksheet xmlns=\"" +
        kMain +
        "\"><sheetData><row><c t=\"inlineStr\"><is><t>&a;"
        "</t></is></c></row></sheetData></worksheet>");
    QTest::newRow("external entity") << withSheet(
        "<?xml version=\"1.0\"?><!DOCTYPE worksheet SYSTEM \"http://127.0.0.1:1/x.dtd\">"
        "<worksheet xmlns=\"" +
        kMain + "\"/>");
    // XML itself knows only five named entities, and nbsp is not one of them.
    QTest::newRow("undeclared entity")
        << withSheet(sheetXml("<row><c t=\"inlineStr\"><is><t>&nbsp;</t></is></c></row>"));
    QTest::newRow("not well-formed") << withSheet(sheetXml("<row><c><v>1</v></row>"));
    // The two closing tags take 24 characters. Cutting 20 leaves "</sh", so the row is complete
    // but the document is not.
    QTest::newRow("cut short") << withSheet(sheetXml("<row><c><v>1</v></c></row>").chopped(20));
    QTest::newRow("shared string index out of range")
        << xlsxPackage({{"S", "xl/worksheets/sheet1.xml", "worksheet",
                         sheetXml("<row><c t=\"s\"><v>1</v></c></row>")}},
                       sharedStringsXml("<si><t>only</t></si>"));
    // Even index 0 is out of range when the package has no strings.
    QTest::newRow("shared string index without a table")
        << withSheet(sheetXml("<row><c t=\"s\"><v>0</v></c></row>"));
    QTest::newRow("shared string index not a number")
        << xlsxPackage({{"S", "xl/worksheets/sheet1.xml", "worksheet",
                         sheetXml("<row><c t=\"s\"><v>x</v></c></row>")}},
                       sharedStringsXml("<si><t>only</t></si>"));
    QTest::newRow("number that is none") << withSheet(sheetXml("<row><c><v>1,5</v></c></row>"));
    // XFD, the 16,384th, is the last column and XFE the one after it; the next row does the same
    // with 1,048,577, one past the last row.
    QTest::newRow("column out of range")
        << withSheet(sheetXml("<row><c r=\"XFE1\"><v>1</v></c></row>"));
    QTest::newRow("row out of range")
        << withSheet(sheetXml("<row><c r=\"A1048577\"><v>1</v></c></row>"));
    // Rows count from 1 in the file, so 0 would land before the first one.
    QTest::newRow("row number out of range")
        << withSheet(sheetXml("<row r=\"0\"><c><v>1</v></c></row>"));
    QTest::newRow("sheet part missing") << zipArchive({{"_rels/.rels", "<Relationships/>"}});
    {
        const QByteArray xlsx =
            xlsxPackage({{"S", "xl/worksheets/sheet1.xml", "worksheet", sheetXml("")}});
        // A zip archive has its directory at the end, so half a package has none.
        QTest::newRow("truncated package") << xlsx.left(xlsx.size() / 2);
    }
    QTest::newRow("not a workbook package") << zipArchive({{"readme.txt", "hello"}});
}

void XlsxReaderTest::refusals() {
    QFETCH(QByteArray, file);
    const WorkbookReadResult result = readFirstWorksheetFromBytes(file);
    // These files must end as OpenFailed, with a reason to show. The reason is logged too, so that
    // its wording can be read in the test output.
    QCOMPARE(result.status, WorkbookReadResult::OpenFailed);
    QVERIFY(!result.reason.isEmpty());
    qInfo().noquote() << result.reason;
}

// A part is counted as it inflates: what the archive states is not trusted.
void XlsxReaderTest::inflationIsBoundedByBytesRead() {
    const QByteArray zeros(3 << 20, ' ');
    const QByteArray file = zipArchive({{"big.xml", zeros}, {"small.xml", "<a/>"}});
    // The second argument limits a single part to 1 MiB; big.xml inflates to three times that,
    // although its spaces compress to very little.
    ZipPackage package(file, 1 << 20, 4 << 20);
    qint64 seen = 0;
    try {
        package.read(QStringLiteral("big.xml"), [&](const char*, std::size_t n) { seen += n; });
        QFAIL("the part was read whole");
    } catch (const WorkbookReadError& error) {
        QVERIFY(error.reason.contains(QLatin1String("inflates")));
    }
    QVERIFY(seen <= (1 << 20));
    package.read(QStringLiteral("SMALL.XML"), [&](const char*, std::size_t n) { seen += n; });
}

void XlsxReaderTest::packageReadFromADevice_data() {
    const QByteArray file = xlsxPackage(
        {{"S", "xl/worksheets/sheet1.xml", "worksheet",
          sheetXml("<row><c r=\"A1\" t=\"inlineStr\"><is><t>企业</t></is></c><c r=\"B1\" "
                   "t=\"s\"><v>0</v></c></row><row><c r=\"A2\"><v>12</v></c></row>")}},
        sharedStringsXml("<si><t>共享</t></si>"));
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("statedSize");
    QTest::addColumn<bool>("read");
    QTest::newRow("whole") << file << qint64(file.size()) << true;
    // The file cut short while it is read: its end, the directory, is missing.
    QTest::newRow("shorter than stated")
        << file.left(file.size() - 30) << qint64(file.size()) << false;
    // A byte of a part changed after the directory was read.
    QByteArray changed = file;
    // The name is 24 characters long, so + 40 is the 17th byte after it. XOR with a value other
    // than 0 is certain to change the byte.
    changed[changed.indexOf("xl/worksheets/sheet1.xml") + 40] ^= 0x55;
    QTest::newRow("part changed") << changed << qint64(file.size()) << false;
}

// The package read from a device as its parts are read, as from a file.
void XlsxReaderTest::packageReadFromADevice() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, statedSize);
    QFETCH(bool, read);
    // The buffer reads from bytes itself, and the package reads from the buffer later, so both
    // have to outlive the package.
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    try {
        ZipPackage package(device, statedSize);
        WorksheetBuilder builder;
        // In the rows marked false an error has to come no later than this call; otherwise the
        // next line fails them.
        QCOMPARE(readXlsxFirstWorksheet(package, builder, {}), QStringLiteral("S"));
        QVERIFY(read);
        const WorksheetCells sheet = builder.finish();
        QCOMPARE(rowTexts(sheet, 0), (QStringList{"企业", "共享"}));
        // The second row has one cell, but the list is as wide as the sheet, hence the empty text.
        QCOMPARE(rowTexts(sheet, 1), (QStringList{"12", ""}));
    } catch (const WorkbookReadError& error) {
        QVERIFY2(!read, qPrintable(error.reason));
    }
}

// Writers may add attributes of their own: the type stands after 40 of them.
void XlsxReaderTest::everyAttributeOfACell() {
    QByteArray extra;
    // Gives x0="" to x39="", forty attributes with distinct names, as XML allows no attribute
    // twice in an element.
    for (int i = 0; i < 40; ++i) extra += " x" + QByteArray::number(i) + "=\"" + "\"";
    // In the second cell the reference stands behind the extra attributes as well. If it were
    // lost, the cell would land in B1; if the type were lost, it would read as the number 0.
    const WorkbookReadResult result =
        readSheet("<row><c r=\"A1\"" + extra + " t=\"inlineStr\"><is><t>企业</t></is></c>" + "<c" +
                      extra + " r=\"C1\" t=\"s\"><v>0</v></c></row>",
                  "<si><t>共享</t></si>");
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(rowTexts(result.sheet, 0), QStringList({"企业", "", "共享"}));
}

void XlsxReaderTest::emptyInlineStringCell() {
    // The two cells in the middle are of the inline type but have no text, once as an empty
    // element and once with a closing tag. They must not take over the text of the cell before
    // them.
    const WorkbookReadResult result = readSheet(
        "<row><c t=\"inlineStr\"><is><t>前一个</t></is></c><c t=\"inlineStr\"/>"
        "<c t=\"inlineStr\"></c><c t=\"inlineStr\"><is><t>后</t></is></c></row>");
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(rowTexts(result.sheet, 0), QStringList({"前一个", "", "", "后"}));
}

// Style 0 is the general format and style 1 a date format. The rows cover times, durations and,
// for contrast, a full date and time, all in cells of type d.
void XlsxReaderTest::timesWithoutADate_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("text");
    QTest::newRow("time") << QByteArray("10:10:10") << 0 << "10:10:10";
    QTest::newRow("time with a long fraction")
        << QByteArray("11:12:01.000000000002393") << 0 << "11:12:01";
    QTest::newRow("hours and minutes") << QByteArray("23:59") << 0 << "23:59:00";
    QTest::newRow("duration") << QByteArray("PT0H11M0.000S") << 0 << "00:11:00";
    // Only the part below a day is shown: one day, two hours and thirty minutes read as 02:30:00.
    QTest::newRow("duration of days") << QByteArray("P1DT2H30M") << 0 << "02:30:00";
    // Twelve hours are half a day with no whole days, and a date format shows day 0 of the 1900
    // system as 1900-01-00.
    QTest::newRow("duration under a date format") << QByteArray("PT12H") << 1 << "1900-01-00";
    QTest::newRow("date and time")
        << QByteArray("2024-01-15T10:30:00") << 0 << "2024-01-15 10:30:00";
    // A value that is no time gives an empty cell and the sheet is still read, unlike a malformed
    // number, which has the file refused. A duration in months is treated the same way, having no
    // fixed length.
    QTest::newRow("not a time") << QByteArray("25:00:00") << 0 << "";
    QTest::newRow("duration of months") << QByteArray("P1M") << 0 << "";
}

void XlsxReaderTest::timesWithoutADate() {
    QFETCH(QByteArray, value);
    QFETCH(int, style);
    QFETCH(QString, text);
    const QByteArray styles =
        "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + kMain +
        "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    // The second cell keeps a value in the row even where the first one reads as empty.
    const WorkbookReadResult result =
        readSheet("<row><c t=\"d\" s=\"" + QByteArray::number(style) + "\"><v>" + value +
                      "</v></c><c><v>1</v></c></row>",
                  {}, styles);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheet.text(0, 0), text);
}

// The dxf entry belongs to conditional formatting and gives the id 164 a second meaning, 0.00. It
// must not replace the one in numFmts, or 45306 would read as a number instead of a date.
void XlsxReaderTest::conditionalFormatsLeaveTheWorkbooksFormats() {
    const QByteArray styles =
        "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + kMain +
        "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
        "</numFmts><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>"
        "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"164\" formatCode=\"0.00\"/></dxf></dxfs>"
        "</styleSheet>";
    const WorkbookReadResult result =
        readSheet("<row><c s=\"1\"><v>45306</v></c></row>", {}, styles);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheet.text(0, 0), QStringLiteral("2024-01-15"));
}

// Three spellings of the same character, which an XML reader has to resolve to a plain ampersand.
void XlsxReaderTest::referencesInAttributes_data() {
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("entity") << QByteArray("&amp;");
    QTest::newRow("decimal reference") << QByteArray("&#38;");
    QTest::newRow("hexadecimal reference") << QByteArray("&#x26;");
}

// Part and sheet names with an ampersand, however the attribute writes it.
void XlsxReaderTest::referencesInAttributes() {
    QFETCH(QByteArray, written);
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray packageRel = "http://schemas.openxmlformats.org/package/2006/relationships";
    // The spelling goes into the workbook's target, the sheet's name, the relationship id on both
    // sides and the sheet's target, while the archive's own names have a plain &. The parts are
    // found only if each attribute is decoded before it is compared or looked up.
    const QByteArray file = zipArchive({
        {"_rels/.rels",
         "<Relationships xmlns=\"" + packageRel + "\"><Relationship Id=\"r\" Type=\"" + rel +
             "/officeDocument\" Target=\"xl/book" + written + "1.xml\"/></Relationships>"},
        {"xl/book&1.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + rel +
                              "\"><sheets><sheet name=\"R" + written +
                              "D &lt;&#x4E2D;&gt;\" "
                              "sheetId=\"1\" r:id=\"a" +
                              written + "b\"/></sheets></workbook>"},
        {"xl/_rels/book&1.xml.rels", "<Relationships xmlns=\"" + packageRel +
                                         "\"><Relationship Id=\"a" + written + "b\" Type=\"" + rel +
                                         "/worksheet\" Target=\"r" + written +
                                         "d.xml\"/></Relationships>"},
        {"xl/r&d.xml", sheetXml("<row><c t=\"inlineStr\"><is><t>found</t></is></c></row>")},
    });
    const WorkbookReadResult result = readFirstWorksheetFromBytes(file);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheetName, QStringLiteral("R&D <中>"));
    QCOMPARE(result.sheet.text(0, 0), QStringLiteral("found"));
}

// Past the 16,777,216 cells a reading once held at most: 17 cells in each
// of 986,896 rows, the last row's own text at its end.
void XlsxReaderTest::sheetOfMoreThanSixteenMillionCells() {
    // 17 * 986,896 is 16,777,232, just 16 cells past the old number; one row fewer would not reach
    // it.
    constexpr int kRows = 986896;
    const QByteArray row = "<row><c t=\"inlineStr\"><is><t>许可证</t></is></c>" +
                           QByteArray("<c/>").repeated(16) + "</row>";
    QByteArray rows;
    // A row takes 121 bytes, so the text grows to about 119 million. Reserving it at once avoids
    // repeated copying, and the extra 200 bytes leave room for the longer last row.
    rows.reserve(qsizetype(kRows) * row.size() + 200);
    for (int i = 1; i < kRows; ++i) rows += row;
    rows += "<row><c t=\"inlineStr\"><is><t>许可证</t></is></c>" + QByteArray("<c/>").repeated(15) +
            "<c t=\"inlineStr\"><is><t>最后一行</t></is></c></row>";
    const QByteArray file =
        xlsxPackage({{"Sheet1", "xl/worksheets/sheet1.xml", "worksheet", sheetXml(rows)}});
    // The package is built by now, so the text is released before the read needs memory of its
    // own.
    rows.clear();
    const WorkbookReadResult result = readFirstWorksheetFromBytes(file);
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QVERIFY(17ULL * kRows > 16ULL << 20);
    QCOMPARE(result.sheet.rowCount(), kRows);
    // Blank cells count here as well: 17 for each row, though the rows before the last have only
    // one text.
    QCOMPARE(result.sheet.cellCount(), std::size_t(17) * kRows);
    QCOMPARE(result.sheet.text(0, 0), QStringLiteral("许可证"));
    QCOMPARE(result.sheet.text(kRows - 1, 16), QStringLiteral("最后一行"));
}

// The memory a reading may take is bounded, whatever holds it: here a file
// said to hold nearly the whole allowance, then a table of strings or a
// sheet of numbers, each about a megabyte when read.
void XlsxReaderTest::readingPastItsMemoryIsRefused_data() {
    QByteArray items, texts, numbers;
    for (int i = 0; i < 20000; ++i) {
        // Starts a new row at every 500th item, 40 rows in all. The first one also writes a
        // closing tag with nothing to close; the remove(0, 6) calls below take its six characters
        // off, and the last row is closed when the sheet is built.
        const QByteArray row = i % 500 == 0 ? "</row><row>" : "";
        items += "<si><t>南京市康泰大药房第" + QByteArray::number(i) + "分店</t></si>";
        texts += row + "<c t=\"s\"><v>" + QByteArray::number(i) + "</v></c>";
        // Two cells an item, one with a fraction and one whole, which makes 40,000 numbers and
        // 1,000 columns.
        numbers += row + "<c><v>" + QByteArray::number(i) + ".5</v></c><c><v>1</v></c>";
    }
    texts.remove(0, 6);
    numbers.remove(0, 6);
    const QByteArray withStrings =
        xlsxPackage({{"S", "xl/worksheets/sheet1.xml", "worksheet", sheetXml(texts + "</row>")}},
                    sharedStringsXml(items));
    const QByteArray withNumbers =
        xlsxPackage({{"S", "xl/worksheets/sheet1.xml", "worksheet", sheetXml(numbers + "</row>")}});
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("allowedKiB");
    QTest::addColumn<bool>("read");
    // The same two files are read with 8 MiB and with 256 KiB left over, so only the allowance
    // decides between the outcomes.
    QTest::newRow("strings within") << withStrings << 8192 << true;
    QTest::newRow("strings past") << withStrings << 256 << false;
    QTest::newRow("numbers within") << withNumbers << 8192 << true;
    QTest::newRow("numbers past") << withNumbers << 256 << false;
}

void XlsxReaderTest::readingPastItsMemoryIsRefused() {
    QFETCH(QByteArray, file);
    QFETCH(int, allowedKiB);
    QFETCH(bool, read);
    // The builder starts as if all but allowedKiB were in use, so the limit is reached without a
    // file of that size.
    WorksheetBuilder builder(WorksheetBuilder::kMaxReadingBytes - std::size_t(allowedKiB) * 1024);
    try {
        readXlsxFirstWorksheet(file, builder, {});
        QVERIFY(read);
        // 20,000 items at 500 a row.
        QCOMPARE(builder.finish().rowCount(), 40);
    } catch (const WorkbookReadError& error) {
        QVERIFY2(!read, qPrintable(error.reason));
        // The reason must name the memory bound in MiB; an error of another kind would not count
        // as the expected refusal.
        QVERIFY2(error.reason.contains(QLatin1String("MiB")), qPrintable(error.reason));
    }
}

QTEST_GUILESS_MAIN(XlsxReaderTest)
#include "xlsx_reader_test.moc"
