#pragma once

#include "exchange/workbook/WorksheetCells.h"

#include <QStringView>

#include <cstdint>
#include <deque>
#include <vector>

// Collects one worksheet's cells in any order while a reader walks the file.
class WorksheetBuilder {
public:
    // The limits of any workbook format: 1,048,576 rows and 16,384 columns.
    static constexpr std::uint32_t kMaxRows = 1u << 20;
    static constexpr std::uint32_t kMaxColumns = 1u << 14;
    // The most memory a reading takes, what it holds of the file and the
    // sheet's cells and strings: the export's 1,048,575 records of a real
    // register take about 1,125 MiB (an .xlsx is not held), texts 15% longer
    // still fit, and the process stays under 1.5 GB. More is refused.
    static constexpr std::size_t kMaxReadingBytes = 1300u << 20;

    // `heldBytes`: what the reading holds besides the builder (a .xls file).
    explicit WorksheetBuilder(std::size_t heldBytes = 0) : heldBytes_(heldBytes) {}

    // Pools a string and returns its index. Strings pooled before any cell
    // (a shared-strings table) keep their order: index n is the n-th.
    std::uint32_t addString(QStringView text);
    std::uint32_t addString(const char16_t* text, std::size_t length);
    // Pools a cell's own text (an inline string, a formula's result): a text
    // equal to a recent one is pooled once, as the dates, names and modes
    // repeated down a register's columns.
    std::uint32_t addCellString(const char16_t* text, std::size_t length);
    std::uint32_t stringCount() const { return static_cast<std::uint32_t>(cells_.strings_.size()); }
    // Forgets the strings pooled since there were the given number.
    void dropStringsFrom(std::uint32_t count);

    // Each returns false when the position is out of bounds. Raises a
    // WorkbookReadError when the reading would take more than kMaxReadingBytes.
    bool addStringCell(std::uint32_t row, std::uint32_t column, std::uint32_t string);
    bool addNumberCell(std::uint32_t row, std::uint32_t column, double value, NumberShape shape);
    bool addBooleanCell(std::uint32_t row, std::uint32_t column, bool value);
    bool addErrorCell(std::uint32_t row, std::uint32_t column);
    bool addBlankCell(std::uint32_t row, std::uint32_t column);

    std::size_t cellCount() const { return cells_.cells_.size(); }
    // Forgets the cells added since there were the given number (those of a
    // sheet that turned out not to be a worksheet).
    void dropCellsFrom(std::size_t count);

    void setDates1904(bool dates1904) { cells_.dates1904_ = dates1904; }

    // Orders the cells (a later cell at the same position replaces the
    // earlier), drops what lies past the last row holding a value, and hands
    // the sheet over; the builder is empty afterwards.
    WorksheetCells finish();

private:
    using Cell = WorksheetCells::Cell;
    using Kind = WorksheetCells::Kind;
    bool add(std::uint32_t row, std::uint32_t column, Kind kind, NumberShape shape);
    void refusePastBudget() const;
    void sortCells();
    void indexRows();
    bool isPooled(std::uint32_t string, const char16_t* text, std::size_t length) const;

    // Characters per block of the string pool, growing from the first to the
    // cap (a longer string gets a block of its own).
    static constexpr std::size_t kFirstStringBlock = 4096;
    static constexpr std::size_t kStringBlock = 1u << 20;

    // Recent cell texts by a hash of their characters; kNone when empty.
    static constexpr std::size_t kRecentTexts = 1u << 16;
    static constexpr std::uint32_t kNone = ~0u;
    std::vector<std::uint32_t> recentTexts_;

    // The cells of one row, one after another from `first` on; a row comes
    // again when its cells are not together.
    struct RowRun {
        std::uint32_t row;
        std::uint32_t first;
    };
    std::deque<RowRun> runs_;

    WorksheetCells cells_;
    std::size_t heldBytes_;
    std::size_t poolBytes_ = 0;  // the characters' blocks, as reserved
    bool ordered_ = true;
};
