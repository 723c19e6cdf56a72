#include "exchange/workbook/WorkbookReader.h"

WorkbookReadResult readFirstWorksheet(const QString& path, const KeepAlive& keepAlive) {
    Q_UNUSED(path);
    Q_UNUSED(keepAlive);
    WorkbookReadResult result;
    result.reason = QStringLiteral("not built yet");
    return result;
}

WorkbookReadResult readFirstWorksheetFromBytes(const QByteArray& bytes,
                                               const KeepAlive& keepAlive) {
    Q_UNUSED(bytes);
    Q_UNUSED(keepAlive);
    WorkbookReadResult result;
    result.reason = QStringLiteral("not built yet");
    return result;
}
