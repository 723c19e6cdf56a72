#pragma once

#include "exchange/workbook/WorksheetCells.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct WorkbookReadResult {
    enum Status {
        Ok,           // sheet holds the first worksheet's cells
        OpenFailed,   // not a readable workbook (or not a readable file)
        NoWorksheet,  // a workbook without any worksheet (e.g. only chart sheets)
    };
    Status status = OpenFailed;
    WorksheetCells sheet;
    QString sheetName;
    QString reason;  // why it failed, for developers (never shown to the operator)
};

// Called now and then from the read loops, so a window can keep painting.
using KeepAlive = std::function<void()>;

// The largest workbook file read.
inline constexpr qint64 kMaxWorkbookFileSize = 256LL * 1024 * 1024;

// Reads a regular file of bounded size and recognises a .xls (BIFF8 or BIFF5
// in a compound file) or a .xlsx by its content: a .xls is read whole, a
// .xlsx from the file as its parts are parsed; the file is closed afterwards.
// The first worksheet in workbook order is read: hidden worksheets count,
// chart, macro and dialog sheets are skipped.
WorkbookReadResult readFirstWorksheet(const QString& path, const KeepAlive& keepAlive = {});
// The same for a workbook already in memory.
WorkbookReadResult readFirstWorksheetFromBytes(const QByteArray& bytes,
                                               const KeepAlive& keepAlive = {});
