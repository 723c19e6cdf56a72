// The .xlsx reader. An input starting with "PK" is taken as the package
// itself; any other input is split at the byte 0x01 into the parts of a package
// (workbook, workbook relationships, shared strings, styles, worksheet),
// which are zipped here so the mutations reach the XML readers.
#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorksheetBuilder.h"
#include "exchange/workbook/XlsxReader.h"

#include <QList>

#include <algorithm>

#include <zip.h>

namespace {

QByteArray zipped(const QList<QPair<const char*, QByteArray>>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    for (const auto& part : parts) {
        zip_source_t* source = zip_source_buffer(archive, part.second.constData(),
                                                 static_cast<zip_uint64_t>(part.second.size()), 0);
        const zip_int64_t index = zip_file_add(archive, part.first, source, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    QByteArray bytes;
    zip_stat_t stat;
    if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
        bytes.resize(static_cast<qsizetype>(stat.size));
        zip_source_read(target, bytes.data(), stat.size);
        zip_source_close(target);
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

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
