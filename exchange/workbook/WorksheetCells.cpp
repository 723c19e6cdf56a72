/*
 * Looks up the cells of a finished worksheet by zero-based row and column and makes their text on
 * request. A position leads through rowStart_ to the row's stretch of cells_, and the cell's index
 * leads on to the string pool or the numbers. Nothing here changes the sheet, and a position
 * without a cell reads as empty text.
 */
#include "exchange/workbook/WorksheetCells.h"

#include "exchange/workbook/CellText.h"

const WorksheetCells::Cell* WorksheetCells::find(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0) return nullptr;
    // The extra last entry of rowStart_ closes the last row, so row + 1 is a valid index here.
    for (auto i = rowStart_[row]; i < rowStart_[row + 1]; ++i)
        if (cells_[i].column == column) return &cells_[i];
    return nullptr;
}

QStringView WorksheetCells::string(std::uint32_t index) const {
    const StringRef& string = strings_[index];
    const std::vector<char16_t>& block = stringBlocks_[string.block];
    // No length is stored: with strings at offsets 0 and 5 of a block of 9 characters, the first
    // ends at 5 and the second at the block's end, 9.
    const bool nextInBlock =
        index + 1 < strings_.size() && strings_[index + 1].block == string.block;
    const std::size_t end = nextInBlock ? strings_[index + 1].offset : block.size();
    return QStringView(block.data() + string.offset, static_cast<qsizetype>(end - string.offset));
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
        case Kind::String:
            return string(cell.string).toString();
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
            return !string(cell.string).isEmpty();
        case Kind::Number:
        case Kind::Boolean:
            return true;
        default:
            return false;
    }
}
