// The BIFF reader on an arbitrary workbook stream, then every cell as text.
#include <algorithm>
#include "exchange/workbook/BiffReader.h"

#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorksheetBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const QByteArray stream =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        WorksheetBuilder builder;
        readBiffFirstWorksheet(stream, builder, {});
        const WorksheetCells sheet = builder.finish();
        for (int row = 0; row < sheet.rowCount(); ++row) {
            sheet.rowHasValue(row);
            for (int column = 0; column < std::min(sheet.columnCount(), 64); ++column)
                sheet.text(row, column);
        }
    } catch (const WorkbookReadError&) {
    }
    return 0;
}
