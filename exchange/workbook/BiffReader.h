#pragma once

#include "exchange/workbook/WorkbookReader.h"

#include <QByteArray>

class WorksheetBuilder;

// Reads the first worksheet of a BIFF8 ("Workbook") or BIFF5 ("Book")
// workbook stream into the builder and returns the sheet's name. Raises
// WorkbookReadError for what cannot be read (BIFF2-4, password protection,
// records running past the stream, string indexes out of range) and when
// the workbook holds no worksheet.
QString readBiffFirstWorksheet(const QByteArray& stream, WorksheetBuilder& builder,
                               const KeepAlive& keepAlive);
