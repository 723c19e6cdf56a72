#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>
#include <vector>

class QIODevice;

// Writes an Excel 97-2003 workbook (BIFF8 in a compound document) of one
// sheet whose cells are all texts in the shared string table. Rows are given
// in order from the first; the workbook is written when all rows are known,
// because the sheet's position depends on the size of the string table.
class BiffWriter {
public:
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;
    static constexpr int kMaxTextUnits = 32767;
    // Data bytes of one record; longer string tables go on in CONTINUE records.
    static constexpr int kMaxRecordData = 8224;

    // Record types written.
    enum Record : std::uint16_t {
        kBof = 0x0809,
        kEof = 0x000A,
        kCodepage = 0x0042,
        kWindow1 = 0x003D,
        kFont = 0x0031,
        kXf = 0x00E0,
        kStyle = 0x0293,
        kBoundsheet = 0x0085,
        kSst = 0x00FC,
        kContinue = 0x003C,
        kExtsst = 0x00FF,
        kDimensions = 0x0200,
        kRow = 0x0208,
        kLabelSst = 0x00FD,
        kWindow2 = 0x023E,
    };
    static constexpr int kFontCount = 5;
    static constexpr int kStyleXfCount = 15;
    static constexpr std::uint16_t kCellXf = kStyleXfCount;  // the XF every cell uses

    explicit BiffWriter(QString sheetName = QStringLiteral("Sheet1"));

    // The next row, from column 0 on; an empty text leaves its cell out.
    // Throws WorkbookError past the last row or column, or for a text longer
    // than kMaxTextUnits.
    void addRow(std::span<const QString> cells);
    int rowCount() const { return rows_; }

    // Ends the rows (no row can be added afterwards) and gives the workbook
    // stream as pieces to be written one after another.
    QList<QByteArray> stream();
    // Ends the rows and writes the compound document; throws WorkbookError
    // when the device fails.
    void write(QIODevice& device);

private:
    struct Cell {
        std::uint16_t column;
        std::uint32_t string;
    };
    struct Bucket {
        std::uint32_t offset;        // of the string in the table's bytes
        std::uint16_t recordOffset;  // from the start of its record's header
    };

    std::uint32_t addString(const QString& text);
    void appendChars(QStringView text, bool wide);
    void startContinue();
    void closeRecord();
    void flushBlock();
    void finish();
    QByteArray globals(std::uint32_t sheetOffset) const;
    QByteArray extsst(std::uint32_t sstOffset) const;
    QByteArray sheetHead() const;
    QByteArray sheetTail() const;

    QString sheetName_;
    int rows_ = 0;
    bool finished_ = false;

    // The string table: SST and CONTINUE records as written.
    QByteArray sst_;
    qsizetype recordStart_ = 0;
    int recordData_ = 0;
    std::uint32_t uniqueStrings_ = 0;
    std::uint32_t totalStrings_ = 0;
    std::vector<Bucket> buckets_;  // every kBucketStep-th string
    QHash<QString, std::uint32_t> known_;

    // The sheet: blocks of ROW records followed by their cells.
    QByteArray sheetBody_;
    std::vector<std::vector<Cell>> block_;
    int blockFirstRow_ = 0;
    int firstRow_ = -1;
    int lastRow_ = -1;
    int firstColumn_ = kMaxColumns;
    int lastColumn_ = -1;
};
