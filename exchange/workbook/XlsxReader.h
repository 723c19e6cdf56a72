#pragma once

#include "exchange/workbook/WorkbookReader.h"

#include <QByteArray>

class WorksheetBuilder;
class ZipPackage;

// Reads the first worksheet of an Office Open XML workbook (transitional or
// strict) into the builder and returns the sheet's name. Raises
// WorkbookReadError for what cannot be read and when the workbook holds no
// worksheet.
QString readXlsxFirstWorksheet(ZipPackage& package, WorksheetBuilder& builder,
                               const KeepAlive& keepAlive);
// The same for a workbook held in memory.
QString readXlsxFirstWorksheet(const QByteArray& bytes, WorksheetBuilder& builder,
                               const KeepAlive& keepAlive);
