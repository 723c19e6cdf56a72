// The compound-document reader on arbitrary bytes, then every stream it finds,
// and the first of them taken in place of the bytes.
#include "exchange/workbook/CompoundFileReader.h"
#include "exchange/workbook/WorkbookReadError.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const CompoundFileReader reader(bytes);
        const QStringList names = reader.rootEntryNames();
        for (const QString& name : names) reader.stream(name);
        CompoundFileReader::takeStream(QByteArray(bytes.constData(), bytes.size()), names);
    } catch (const WorkbookReadError&) {
    }
    return 0;
}
