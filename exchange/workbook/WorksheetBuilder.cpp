/*
 * Collects a worksheet's cells, numbers and strings while a reader runs, and hands them over as an
 * indexed WorksheetCells. Cells lie in one sequence in the order they were added, and runs_ notes
 * the row and first cell of each stretch in one row. add() clears ordered_ when a cell arrives out
 * of order or twice, and finish() sorts only then, before indexRows() builds the row index. The
 * memory counted on the way is held under a budget, past which the reading is refused with a
 * WorkbookReadError.
 */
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
    // A string is never split over two blocks. When it does not fit, the rest of the last block
    // stays unused, and a string longer than the usual size gets a block reserved for its own
    // length.
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < length) {
        // Small at first, so a small sheet takes little; twice the last up to the cap.
        const std::size_t size = blocks.empty()
                                     ? kFirstStringBlock
                                     : std::min(kStringBlock, 2 * blocks.back().capacity());
        blocks.emplace_back();
        blocks.back().reserve(std::max(size, length));
        // Capacity is counted, not use. The insert below fits the reserved room, so the block does
        // not reallocate and the figure stays right.
        poolBytes_ += blocks.back().capacity() * sizeof(char16_t);
        refusePastBudget();
    }
    std::vector<char16_t>& block = blocks.back();
    // The offset is taken before the text goes in: with 5 units in the block, the new string
    // starts at 5.
    cells_.strings_.push_back(
        {static_cast<std::uint32_t>(blocks.size() - 1), static_cast<std::uint32_t>(block.size())});
    block.insert(block.end(), text, text + length);
    return stringCount() - 1;
}

bool WorksheetBuilder::isPooled(std::uint32_t string, const char16_t* text,
                                std::size_t length) const {
    const QStringView pooled = cells_.string(string);
    // The lengths are compared first, so memcmp() does not read past the shorter text.
    return static_cast<std::size_t>(pooled.size()) == length &&
           std::memcmp(pooled.utf16(), text, length * sizeof(char16_t)) == 0;
}

// Returns the index of an equal string if its slot still holds one, else pools the text. Another
// text with the same slot replaces the entry, so a text can be pooled twice; that costs memory but
// changes no cell.
std::uint32_t WorksheetBuilder::addCellString(const char16_t* text, std::size_t length) {
    if (recentTexts_.empty()) recentTexts_.assign(kRecentTexts, kNone);
    // The mask works only while kRecentTexts is a power of two: with 8 slots, a hash of 29 & 7
    // would give slot 5.
    const std::size_t hash =
        qHash(QStringView(text, static_cast<qsizetype>(length))) & (kRecentTexts - 1);
    std::uint32_t& recent = recentTexts_[hash];
    if (recent != kNone && isPooled(recent, text, length)) return recent;
    recent = addString(text, length);
    return recent;
}

// Sums the input bytes held by the caller, the reserved string blocks and the elements stored so
// far; exactly the limit is still accepted.
void WorksheetBuilder::refusePastBudget() const {
    const std::size_t bytes = heldBytes_ + poolBytes_ + cells_.cells_.size() * sizeof(Cell) +
                              runs_.size() * sizeof(RowRun) +
                              cells_.numbers_.size() * sizeof(double) +
                              cells_.strings_.size() * sizeof(WorksheetCells::StringRef);
    if (bytes > kMaxReadingBytes)
        refuseWorkbook(
            QStringLiteral("the reading takes more than %1 MiB").arg(kMaxReadingBytes >> 20));
}

// Cuts the pool back to its first count strings. Cells are not looked at, so none may refer to a
// dropped string.
void WorksheetBuilder::dropStringsFrom(std::uint32_t count) {
    auto& strings = cells_.strings_;
    if (count >= strings.size()) return;
    const WorksheetCells::StringRef first = strings[count];
    auto& blocks = cells_.stringBlocks_;
    // If the first dropped string starts at offset 40 of block 2, blocks 0 to 2 stay and block 2
    // is cut to 40 units. Its capacity remains, hence the recount below.
    blocks.resize(first.block + 1);
    blocks.back().resize(first.offset);
    strings.resize(count);
    poolBytes_ = 0;
    for (const auto& block : blocks) poolBytes_ += block.capacity() * sizeof(char16_t);
    // The slots may hold indices of dropped strings, which would later stand for other texts.
    recentTexts_.clear();
}

// Appends a cell without its value; the callers fill that in through cells_.cells_.back(). Returns
// false and stores nothing for a position out of bounds.
bool WorksheetBuilder::add(std::uint32_t row, std::uint32_t column, Kind kind, NumberShape shape) {
    // Bounds first: the column is narrowed to 16 bits when stored.
    if (row >= kMaxRows || column >= kMaxColumns) return false;
    auto& cells = cells_.cells_;
    // Now and then rather than at every cell: the budget is far above a step.
    if (cells.size() % 4096 == 0) refusePastBudget();
    const Cell cell{static_cast<std::uint16_t>(column), kind, shape, {}};
    if (runs_.empty() || runs_.back().row != row) {
        // A row may come back later: rows 3, 5, 3 make three runs, and the third clears ordered_.
        if (!runs_.empty() && row < runs_.back().row) ordered_ = false;
        runs_.push_back({row, static_cast<std::uint32_t>(cells.size())});
    } else if (cell.column <= cells.back().column) {
        // An equal column counts as out of order too, since only sortCells() resolves two cells at
        // one position.
        ordered_ = false;
    }
    cells.push_back(cell);
    return true;
}

// Takes back the cells added last, along with the runs that began among them, so the last run left
// still holds a cell, as add() expects. Their numbers stay in numbers_, and ordered_ is not set
// again, which at worst costs a needless sort.
void WorksheetBuilder::dropCellsFrom(std::size_t count) {
    auto& cells = cells_.cells_;
    if (count >= cells.size()) return;
    cells.resize(count);
    while (!runs_.empty() && runs_.back().first >= count) runs_.pop_back();
}

bool WorksheetBuilder::addStringCell(std::uint32_t row, std::uint32_t column,
                                     std::uint32_t string) {
    // The index is checked before add(), so an unknown string leaves no cell behind.
    if (string >= stringCount() || !add(row, column, Kind::String, NumberShape::Plain))
        return false;
    cells_.cells_.back().string = string;
    return true;
}

bool WorksheetBuilder::addNumberCell(std::uint32_t row, std::uint32_t column, double value,
                                     NumberShape shape) {
    if (!add(row, column, Kind::Number, shape)) return false;
    // The index is the size before the push, so it names the value added next.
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

// Orders the cells by row, then column; of several cells at one position the
// last added stands. The cells move over one by one, so they are held once
// and the sort's own room.
void WorksheetBuilder::sortCells() {
    struct Placed {
        std::uint32_t row;
        Cell cell;
    };
    auto& cells = cells_.cells_;
    std::vector<Placed> placed;
    placed.reserve(cells.size());
    std::size_t next = 0;  // the index cells.front() was added at
    for (std::size_t run = 0; run < runs_.size(); ++run) {
        // The last run ends at the cells already moved plus those left: with runs at 0 and 3 and
        // five cells, the ends are 3 and 3 + 2 = 5.
        const std::size_t end = run + 1 < runs_.size() ? runs_[run + 1].first : next + cells.size();
        for (; next < end; ++next) {
            placed.push_back({runs_[run].row, cells.front()});
            cells.pop_front();
        }
    }
    runs_.clear();
    // The sort must be stable: cells at one position keep the order they were added in, so the
    // overwrite below leaves the last one.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.row != b.row ? a.row < b.row : a.cell.column < b.cell.column;
    });
    for (const Placed& cell : placed) {
        if (runs_.empty() || runs_.back().row != cell.row) {
            runs_.push_back({cell.row, static_cast<std::uint32_t>(cells.size())});
        } else if (cells.back().column == cell.cell.column) {
            cells.back() = cell.cell;
            continue;
        }
        cells.push_back(cell.cell);
    }
}

// Counts the rows and columns up to the last cell holding a value, drops the
// cells past that row, and notes where the cells of each row begin.
void WorksheetBuilder::indexRows() {
    // Relies on ascending rows with one run each, which sortCells() or an untouched ordered_
    // ensures. Cells without a value in the rows kept are not dropped, so a cell's column can lie
    // at or beyond columnCount_.
    auto& cells = cells_.cells_;
    int rowCount = 0;
    int columnCount = 0;
    for (std::size_t run = 0; run < runs_.size(); ++run) {
        const std::size_t end = run + 1 < runs_.size() ? runs_[run + 1].first : cells.size();
        for (std::size_t i = runs_[run].first; i < end; ++i) {
            if (!cells_.hasValue(cells[i])) continue;
            rowCount = std::max(rowCount, static_cast<int>(runs_[run].row) + 1);
            columnCount = std::max(columnCount, static_cast<int>(cells[i].column) + 1);
        }
    }
    const auto past = std::find_if(runs_.begin(), runs_.end(), [rowCount](const RowRun& run) {
        return run.row >= static_cast<std::uint32_t>(rowCount);
    });
    if (past != runs_.end()) {
        cells.resize(past->first);
        runs_.erase(past, runs_.end());
    }
    cells.shrink_to_fit();
    cells_.rowCount_ = rowCount;
    cells_.columnCount_ = columnCount;
    // One entry more than rows, so the cells of row r run from rowStart_[r] up to rowStart_[r +
    // 1]. Two cells in row 0 and one in row 2 give 0, 2, 2, 3; a sheet without values gives a
    // single 0.
    cells_.rowStart_.assign(static_cast<std::size_t>(rowCount) + 1, 0);
    std::size_t run = 0;
    for (int row = 0; row <= rowCount; ++row) {
        while (run < runs_.size() && runs_[run].row < static_cast<std::uint32_t>(row)) ++run;
        cells_.rowStart_[row] =
            run < runs_.size() ? runs_[run].first : static_cast<std::uint32_t>(cells.size());
    }
}

WorksheetCells WorksheetBuilder::finish() {
    if (!ordered_) sortCells();
    indexRows();
    // Earlier blocks were closed when a string did not fit; the last one may still have much of
    // its room free.
    if (!cells_.stringBlocks_.empty()) cells_.stringBlocks_.back().shrink_to_fit();

    WorksheetCells result = std::move(cells_);
    // Leaves the builder empty for further use; heldBytes_ keeps counting.
    cells_ = WorksheetCells();
    runs_.clear();
    poolBytes_ = 0;
    recentTexts_.clear();
    ordered_ = true;
    return result;
}
