// The compound-document reader on arbitrary bytes, then every stream it finds.
#include "exchange/workbook/CompoundFileReader.h"
#include "exchange/workbook/WorkbookReadError.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const CompoundFileReader reader(bytes);
        for (const QString& name : reader.rootEntryNames()) reader.stream(name);
    } catch (const WorkbookReadError&) {
    }
    return 0;
}
