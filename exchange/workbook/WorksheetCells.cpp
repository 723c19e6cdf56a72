#include "exchange/workbook/WorksheetCells.h"

#include "exchange/workbook/CellText.h"

const WorksheetCells::Cell* WorksheetCells::find(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0) return nullptr;
    for (auto i = rowStart_[row]; i < rowStart_[row + 1]; ++i)
        if (cells_[i].column == column) return &cells_[i];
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

QString WorksheetCells::cellText(const Cell& cell) const {
    switch (cell.kind) {
        case Kind::String: {
            const StringRef& string = strings_[cell.string];
            return QString(
                reinterpret_cast<const QChar*>(stringBlocks_[string.block].data() + string.offset),
                static_cast<qsizetype>(string.length));
        }
        case Kind::Number:
            return CellText::fromNumber(numbers_[cell.number], cell.shape, dates1904_);
        case Kind::Boolean:
            return CellText::fromBoolean(cell.boolean);
        default:
            return QString();
    }
}

bool WorksheetCells::hasValue(const Cell& cell) const {
    switch (cell.kind) {
        case Kind::String:
            return strings_[cell.string].length != 0;
        case Kind::Number:
        case Kind::Boolean:
            return true;
        default:
            return false;
    }
}
