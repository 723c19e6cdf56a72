#include "exchange/workbook/WorksheetCells.h"

const WorksheetCells::Cell* WorksheetCells::find(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0) return nullptr;
    const auto begin = cells_.begin() + rowStart_[row];
    const auto end = cells_.begin() + rowStart_[row + 1];
    for (auto it = begin; it != end; ++it)
        if (it->column == column) return &*it;
    return nullptr;
}

QString WorksheetCells::text(int row, int column) const {
    const Cell* cell = find(row, column);
    return cell ? cellText(*cell) : QString();
}

bool WorksheetCells::rowHasValue(int row) const {
    if (row < 0 || row >= rowCount_) return false;
    for (auto i = rowStart_[row]; i < rowStart_[row + 1]; ++i)
        if (hasValue(cells_[i])) return true;
    return false;
}

QString WorksheetCells::cellText(const Cell&) const { return QString(); }

bool WorksheetCells::hasValue(const Cell&) const { return false; }
