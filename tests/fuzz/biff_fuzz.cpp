// The BIFF reader on an arbitrary workbook stream, then every cell as text.
#include "exchange/workbook/BiffReader.h"
#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorksheetBuilder.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const QByteArray stream =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        WorksheetBuilder builder;
        readBiffFirstWorksheet(stream, builder, {});
        const WorksheetCells sheet = builder.finish();
        // Rows without a value hold nothing to turn into text (and a hostile
        // file's last row may lie a million rows down).
        for (int row = 0; row < sheet.rowCount(); ++row) {
            if (!sheet.rowHasValue(row)) continue;
            for (int column = 0; column < std::min(sheet.columnCount(), 64); ++column)
                sheet.text(row, column);
        }
    } catch (const WorkbookReadError&) {
    }
    return 0;
}
