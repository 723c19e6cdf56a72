// The .xlsx reader. An input starting with "PK" is taken as the package
// itself; any other input is split at the byte 0x01 into the parts of a package
// (workbook, workbook relationships, shared strings, styles, worksheet),
// which are zipped here so the mutations reach the XML readers.
#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorksheetBuilder.h"
#include "exchange/workbook/XlsxReader.h"
#include "tests/fuzz/ZippedParts.h"

#include <QList>

#include <algorithm>

namespace {

const char* const kPackageRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray package;
    if (input.startsWith("PK")) {
        package = input;
    } else {
        const QList<QByteArray> pieces = input.split('\x01');
        const char* const names[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                     "xl/sharedStrings.xml", "xl/styles.xml",
                                     "xl/worksheets/sheet1.xml"};
        QList<QPair<const char*, QByteArray>> parts{{"_rels/.rels", kPackageRelationships}};
        for (int i = 0; i < 5 && i < pieces.size(); ++i) parts.append({names[i], pieces[i]});
        package = zipped(parts);
    }
    try {
        WorksheetBuilder builder;
        readXlsxFirstWorksheet(package, builder, {});
        const WorksheetCells sheet = builder.finish();
        for (int row = 0; row < sheet.rowCount(); ++row) {
            if (!sheet.rowHasValue(row)) continue;
            for (int column = 0; column < std::min(sheet.columnCount(), 64); ++column)
                sheet.text(row, column);
        }
    } catch (const WorkbookReadError&) {
    }
    return 0;
}
