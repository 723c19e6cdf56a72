#include "exchange/workbook/WorksheetBuilder.h"

#include "exchange/workbook/WorkbookReadError.h"

#include <QHash>

#include <algorithm>
#include <cstring>

std::uint32_t WorksheetBuilder::addString(QStringView text) {
    return addString(reinterpret_cast<const char16_t*>(text.utf16()),
                     static_cast<std::size_t>(text.size()));
}

std::uint32_t WorksheetBuilder::addString(const char16_t* text, std::size_t length) {
    auto& blocks = cells_.stringBlocks_;
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < length) {
        // Small at first, so a small sheet takes little; twice the last up to the cap.
        const std::size_t size = blocks.empty()
                                     ? kFirstStringBlock
                                     : std::min(kStringBlock, 2 * blocks.back().capacity());
        blocks.emplace_back();
        blocks.back().reserve(std::max(size, length));
        poolBytes_ += blocks.back().capacity() * sizeof(char16_t);
        refusePastBudget();
    }
    std::vector<char16_t>& block = blocks.back();
    cells_.strings_.push_back({static_cast<std::uint32_t>(blocks.size() - 1),
                               static_cast<std::uint32_t>(block.size()),
                               static_cast<std::uint32_t>(length)});
    block.insert(block.end(), text, text + length);
    return stringCount() - 1;
}

bool WorksheetBuilder::isPooled(std::uint32_t string, const char16_t* text,
                                std::size_t length) const {
    const WorksheetCells::StringRef& pooled = cells_.strings_[string];
    return pooled.length == length &&
           std::memcmp(cells_.stringBlocks_[pooled.block].data() + pooled.offset, text,
                       length * sizeof(char16_t)) == 0;
}

std::uint32_t WorksheetBuilder::addCellString(const char16_t* text, std::size_t length) {
    if (recentTexts_.empty()) recentTexts_.assign(kRecentTexts, kNone);
    const std::size_t hash =
        qHash(QStringView(text, static_cast<qsizetype>(length))) & (kRecentTexts - 1);
    std::uint32_t& recent = recentTexts_[hash];
    if (recent != kNone && isPooled(recent, text, length)) return recent;
    recent = addString(text, length);
    return recent;
}

void WorksheetBuilder::refusePastBudget() const {
    const std::size_t bytes = heldBytes_ + poolBytes_ + cells_.cells_.size() * sizeof(Cell) +
                              cells_.numbers_.size() * sizeof(double) +
                              cells_.strings_.size() * sizeof(WorksheetCells::StringRef);
    if (bytes > kMaxReadingBytes)
        refuseWorkbook(
            QStringLiteral("the reading takes more than %1 MiB").arg(kMaxReadingBytes >> 20));
}

void WorksheetBuilder::dropStringsFrom(std::uint32_t count) {
    auto& strings = cells_.strings_;
    if (count >= strings.size()) return;
    const WorksheetCells::StringRef first = strings[count];
    auto& blocks = cells_.stringBlocks_;
    blocks.resize(first.block + 1);
    blocks.back().resize(first.offset);
    strings.resize(count);
    poolBytes_ = 0;
    for (const auto& block : blocks) poolBytes_ += block.capacity() * sizeof(char16_t);
    recentTexts_.clear();
}

bool WorksheetBuilder::add(std::uint32_t row, std::uint32_t column, Kind kind, NumberShape shape) {
    // Bounds first: the column is narrowed to 16 bits when stored.
    if (row >= kMaxRows || column >= kMaxColumns) return false;
    // Now and then rather than at every cell: the budget is far above a step.
    if (cells_.cells_.size() % 4096 == 0) refusePastBudget();
    const Cell cell{row, static_cast<std::uint16_t>(column), kind, shape, {}};
    auto& cells = cells_.cells_;
    if (!cells.empty()) {
        const Cell& last = cells.back();
        if (row < last.row || (row == last.row && cell.column <= last.column)) ordered_ = false;
    }
    cells.push_back(cell);
    return true;
}

bool WorksheetBuilder::addStringCell(std::uint32_t row, std::uint32_t column,
                                     std::uint32_t string) {
    if (string >= stringCount() || !add(row, column, Kind::String, NumberShape::Plain))
        return false;
    cells_.cells_.back().string = string;
    return true;
}

bool WorksheetBuilder::addNumberCell(std::uint32_t row, std::uint32_t column, double value,
                                     NumberShape shape) {
    if (!add(row, column, Kind::Number, shape)) return false;
    cells_.cells_.back().number = static_cast<std::uint32_t>(cells_.numbers_.size());
    cells_.numbers_.push_back(value);
    return true;
}

bool WorksheetBuilder::addBooleanCell(std::uint32_t row, std::uint32_t column, bool value) {
    if (!add(row, column, Kind::Boolean, NumberShape::Plain)) return false;
    cells_.cells_.back().boolean = value;
    return true;
}

bool WorksheetBuilder::addErrorCell(std::uint32_t row, std::uint32_t column) {
    return add(row, column, Kind::Error, NumberShape::Plain);
}

bool WorksheetBuilder::addBlankCell(std::uint32_t row, std::uint32_t column) {
    return add(row, column, Kind::Blank, NumberShape::Plain);
}

WorksheetCells WorksheetBuilder::finish() {
    auto& cells = cells_.cells_;
    if (!ordered_) {
        std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
    }
    // Of several cells at one position the last read stands.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (kept > 0 && cells[kept - 1].row == cells[i].row &&
            cells[kept - 1].column == cells[i].column)
            cells[kept - 1] = cells[i];
        else
            cells[kept++] = cells[i];
    }
    cells.resize(kept);

    int rowCount = 0;
    int columnCount = 0;
    for (const Cell& cell : cells) {
        if (!cells_.hasValue(cell)) continue;
        rowCount = std::max(rowCount, static_cast<int>(cell.row) + 1);
        columnCount = std::max(columnCount, static_cast<int>(cell.column) + 1);
    }
    cells.erase(
        std::find_if(cells.begin(), cells.end(),
                     [rowCount](const Cell& c) { return c.row >= std::uint32_t(rowCount); }),
        cells.end());
    cells.shrink_to_fit();
    cells_.rowCount_ = rowCount;
    cells_.columnCount_ = columnCount;
    cells_.rowStart_.assign(static_cast<std::size_t>(rowCount) + 1, 0);
    std::size_t next = 0;
    for (int row = 0; row <= rowCount; ++row) {
        while (next < cells.size() && cells[next].row < std::uint32_t(row)) ++next;
        cells_.rowStart_[row] = static_cast<std::uint32_t>(next);
    }
    if (!cells_.stringBlocks_.empty()) cells_.stringBlocks_.back().shrink_to_fit();

    WorksheetCells result = std::move(cells_);
    cells_ = WorksheetCells();
    poolBytes_ = 0;
    recentTexts_.clear();
    ordered_ = true;
    return result;
}
