#pragma once

#include <QString>

// The file a window's "save" command writes, as the operator names it in the
// save dialog; empty when the dialog is cancelled.
namespace SaveTarget {

// A PDF, offered in the program's folder; ".pdf" added to a name without a suffix.
QString choosePdf();
// An .xlsx workbook; ".xlsx" added to a name that does not end with it.
QString chooseXlsx(const QString& caption);

}  // namespace SaveTarget
