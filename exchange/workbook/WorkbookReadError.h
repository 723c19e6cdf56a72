#pragma once

#include <QString>

// Raised inside the workbook readers when a file cannot be read as a
// workbook; readFirstWorksheet turns it into its result.
struct WorkbookReadError {
    enum Kind { Unreadable, NoWorksheet };
    Kind kind;
    QString reason;
};

// Why a workbook of Excel 2.x to 4.0 is refused, in or outside a compound document.
inline const QString kOldBiffReason =
    QStringLiteral("an Excel 2.x-4.0 workbook (BIFF2-4), an old format that is not read");

[[noreturn]] inline void refuseWorkbook(const QString& reason) {
    throw WorkbookReadError{WorkbookReadError::Unreadable, reason};
}
