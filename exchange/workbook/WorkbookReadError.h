#pragma once

#include <QString>

// Raised inside the workbook readers when a file cannot be read as a
// workbook; readFirstWorksheet turns it into its result.
struct WorkbookReadError {
    enum Kind { Unreadable, NoWorksheet };
    Kind kind;
    QString reason;
};

[[noreturn]] inline void refuseWorkbook(const QString& reason) {
    throw WorkbookReadError{WorkbookReadError::Unreadable, reason};
}
