#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <vector>

// Byte-level builders for workbook files, so tests can make the cases that no
// office program writes (Excel 95 files, strings split at chosen places,
// damaged containers).
namespace WorkbookBytes {

QByteArray u8(int value);
QByteArray u16(int value);
QByteArray u32(std::uint32_t value);
QByteArray f64(double value);
QByteArray utf16(const QString& text);

// One BIFF record: type, length, data.
QByteArray record(std::uint16_t type, const QByteArray& data);

// BIFF8 strings: XLUnicodeString (16-bit count), compressed (Latin-1) or wide.
QByteArray biff8String(const QString& text, bool wide);
// BIFF8 ShortXLUnicodeString (8-bit count), as in BOUNDSHEET.
QByteArray biff8ShortString(const QString& text, bool wide);
// BIFF5 strings: 8-bit characters in the workbook's code page.
QByteArray biff5String(const QByteArray& bytes);       // 16-bit count
QByteArray biff5ShortString(const QByteArray& bytes);  // 8-bit count

// Cell records (row, column, XF index, value).
QByteArray number(int row, int column, double value, int xf = 0);
QByteArray rk(int row, int column, std::uint32_t rkValue, int xf = 0);
QByteArray labelSst(int row, int column, std::uint32_t index, int xf = 0);

// A workbook stream: BOF of the globals, the globals' records, one
// BOUNDSHEET per sheet, records after them (e.g. the SST), EOF, then each
// sheet's BOF, records and EOF. Offsets are filled in.
struct BiffSheet {
    QString name;
    QByteArray rawName;    // BIFF5: the name's bytes (name is then unused)
    int kind = 0;          // BOUNDSHEET: 0 worksheet/dialog, 1 macro, 2 chart
    int bofType = 0x0010;  // the sheet's BOF: 0x0010 worksheet, 0x0020 chart
    QByteArray records;    // between the sheet's BOF and EOF
};
struct BiffWorkbook {
    int version = 8;         // 8 or 5
    QByteArray globals;      // before the BOUNDSHEETs
    QByteArray afterSheets;  // after them (SST, ...)
    QList<BiffSheet> sheets;
    QByteArray build() const;
};

// A compound document holding the given streams at its root. Streams under
// 4096 bytes go to the mini stream, larger ones to regular sectors.
class CompoundBuilder {
public:
    explicit CompoundBuilder(int sectorSize = 512) : sectorSize_(sectorSize) {}
    void addStream(const QString& name, const QByteArray& data);
    QByteArray build();

    // After build(): where things are, so tests can damage them.
    std::uint32_t firstSector(const QString& name) const;  // regular or mini sector
    qint64 fatEntryOffset(std::uint32_t sector) const;     // file offset of FAT[sector]
    qint64 miniFatEntryOffset(std::uint32_t miniSector) const;
    qint64 directoryEntryOffset(int entry) const;

private:
    int sectorSize_;
    QList<QPair<QString, QByteArray>> streams_;
    std::vector<std::uint32_t> firstSectors_;
    std::vector<std::uint32_t> fatSectors_, miniFatSectors_, directorySectors_;
};

// The shared-strings table as Excel writes it: an SST record and CONTINUE
// records of at most 8224 bytes each; a string's characters that cross a
// boundary go on with a fresh option byte, headers are never split.
QByteArray sstRecords(const QStringList& strings);
// A BIFF8 worksheet of text cells: every cell a LABELSST into one table.
QByteArray xlsWithTextRows(const QList<QStringList>& rows);

// A .xls file: the workbook stream in a compound document.
QByteArray xlsFile(const BiffWorkbook& workbook);
// A BIFF8 workbook with one worksheet holding the given cell records.
QByteArray xlsWithCells(const QByteArray& cellRecords, const QByteArray& globals = {},
                        const QByteArray& afterSheets = {});

// A ZIP archive of the given parts (deflated).
QByteArray zipArchive(const QList<QPair<QString, QByteArray>>& parts);

// A minimal .xlsx: the package and workbook relationships, a workbook with
// the sheets given (name, relationship type suffix, part), plus extra parts.
struct XlsxSheet {
    QString name;
    QString part;  // e.g. "xl/worksheets/sheet1.xml"
    QString type = QStringLiteral("worksheet");
    QByteArray xml;
};
QByteArray xlsxPackage(const QList<XlsxSheet>& sheets, const QByteArray& sharedStrings = {},
                       const QByteArray& styles = {}, const QByteArray& workbookPr = {},
                       bool strict = false);

}  // namespace WorkbookBytes
