#pragma once

#include <QString>

class QComboBox;
class QHBoxLayout;
class QLineEdit;

// The controls of the main window's search row.
namespace SearchRow {

// A search box with its label before it, at the end of the row.
QLineEdit* addSearchBox(QHBoxLayout* row, const char* name, const QString& caption);
// The choice of licences by their expiry mark (cbxExpiry), with its label
// before it and the legend of the marks' colours after it, at the end of the row.
QComboBox* addExpiryChoice(QHBoxLayout* row);

}  // namespace SearchRow
