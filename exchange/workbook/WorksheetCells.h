#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <deque>
#include <vector>

// How a number cell is shown, as decided by its number format. An elapsed
// time ([h]:mm:ss, [mm]:ss, [ss]) counts its first unit on past its wrap.
enum class NumberShape : std::uint8_t {
    Plain,
    Date,
    DateTime,
    Time,
    ElapsedHours,
    ElapsedMinutes,
    ElapsedSeconds
};

// The cells of one worksheet, held compactly: strings once in a pool, numbers
// as doubles, turned into text only when asked.
class WorksheetCells {
public:
    // The last row holding a cell with non-empty text, plus one (0 when none).
    int rowCount() const { return rowCount_; }
    // The last column holding a cell with non-empty text, plus one.
    int columnCount() const { return columnCount_; }
    // The cell's text (see CellText); empty for a missing, blank or error cell.
    QString text(int row, int column) const;
    // Whether any cell of the row has non-empty text.
    bool rowHasValue(int row) const;
    // Every stored cell, blanks included.
    std::size_t cellCount() const { return cells_.size(); }
    bool uses1904Dates() const { return dates1904_; }

private:
    friend class WorksheetBuilder;

    enum class Kind : std::uint8_t { Blank, String, Number, Boolean, Error };
    // Its row is that of the range of rowStart_ it lies in.
    struct Cell {
        std::uint16_t column;
        Kind kind;
        NumberShape shape;
        union {
            std::uint32_t number;  // into numbers_
            std::uint32_t string;
            bool boolean;
        };
    };

    const Cell* find(int row, int column) const;
    QString cellText(const Cell& cell) const;
    bool hasValue(const Cell& cell) const;

    // A pooled string: its characters lie in one block, up to where the next
    // string of the block begins or to the block's end.
    struct StringRef {
        std::uint32_t block;
        std::uint32_t offset;
    };
    QStringView string(std::uint32_t index) const;

    // Deques, not vectors: a sheet of millions of cells grows without a
    // copy of what it holds and without room reserved beyond it.
    std::deque<Cell> cells_;               // ordered by row, then column
    std::deque<double> numbers_;           // apart, so a text cell takes 8 bytes
    std::vector<std::uint32_t> rowStart_;  // first cell of each row; rowCount_ + 1 entries
    // The characters in blocks that never move once filled, so the pool grows
    // without copying what it holds.
    std::vector<std::vector<char16_t>> stringBlocks_;
    std::deque<StringRef> strings_;
    int rowCount_ = 0;
    int columnCount_ = 0;
    bool dates1904_ = false;
};
