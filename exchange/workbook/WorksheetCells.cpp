#include "exchange/workbook/WorksheetCells.h"

#include "exchange/workbook/CellText.h"

const WorksheetCells::Cell* WorksheetCells::find(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0) return nullptr;
    const Cell* begin = cells_.data() + rowStart_[row];
    const Cell* end = cells_.data() + rowStart_[row + 1];
    for (const Cell* cell = begin; cell != end; ++cell)
        if (cell->column == column) return cell;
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
            const auto begin = stringStart_[cell.string];
            const auto length = stringStart_[cell.string + 1] - begin;
            return QString(reinterpret_cast<const QChar*>(stringChars_.data() + begin),
                           static_cast<qsizetype>(length));
        }
        case Kind::Number:
            return CellText::fromNumber(cell.number, cell.shape, dates1904_);
        case Kind::Boolean:
            return CellText::fromBoolean(cell.boolean);
        default:
            return QString();
    }
}

bool WorksheetCells::hasValue(const Cell& cell) const {
    switch (cell.kind) {
        case Kind::String:
            return stringStart_[cell.string + 1] != stringStart_[cell.string];
        case Kind::Number:
        case Kind::Boolean:
            return true;
        default:
            return false;
    }
}
