#pragma once

#include "exchange/workbook/WorkbookReader.h"

#include <QByteArray>

class WorksheetBuilder;

// Reads the first worksheet of an Office Open XML workbook (transitional or
// strict) held in memory into the builder and returns the sheet's name.
// Raises WorkbookReadError for what cannot be read and when the workbook holds
// no worksheet.
QString readXlsxFirstWorksheet(const QByteArray& bytes, WorksheetBuilder& builder,
                               const KeepAlive& keepAlive);
