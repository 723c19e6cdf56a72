#pragma once

class LicenseList;
class QTableView;
class QWidget;

// actPrintList: the list as shown (its filter and order) in the grid's
// visible columns, in their order and with their widths, as a report in its
// preview, from which the operator prints it or saves it as PDF.
void PrintList(const LicenseList& list, const QTableView& grid, QWidget* parent);
