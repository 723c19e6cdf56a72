#pragma once

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

#include <span>

struct lxw_workbook;
struct lxw_worksheet;

// Writes an Office Open XML workbook of sheets whose cells are all texts,
// through libxlsxwriter in constant-memory mode: rows strictly in order from
// the first, each row written out when the next begins, one sheet after another.
class XlsxWriter {
public:
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    static constexpr int kMaxTextUnits = 32767;

    // libxlsxwriter writes only to a file name: the workbook goes to `path`,
    // its temporary files to `tempFolder`. Throws WorkbookError when
    // libxlsxwriter gives no workbook.
    XlsxWriter(const QString& path, const QString& tempFolder,
               const QString& sheetName = QStringLiteral("Sheet1"));
    // A workbook not closed is dropped, its file removed.
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // The next row, from column 0 on; an empty text leaves its cell out.
    // Throws WorkbookError past the last row or column, or when libxlsxwriter
    // refuses a cell.
    void addRow(std::span<const QString> cells);
    int rowCount() const { return rows_; }
    // Starts the next sheet: the rows that follow go to it, from its first.
    // Throws WorkbookError when libxlsxwriter refuses the name.
    void addSheet(const QString& name);

    // Finishes the file; throws WorkbookError when it cannot be written.
    void close();

    // A spreadsheet program reads "_x" + four hex digits + "_" in a text as
    // the character of that code: such a literal is written with its
    // underscore escaped ("_x005F_"), and NUL, U+FFFE and U+FFFF, which XML
    // cannot hold, as their codes ("_x0000_").
    static QString escapeCodeLiterals(const QString& text);

private:
    QString path_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    int rows_ = 0;
    // Each cell's UTF-8 form, in one buffer used again and again.
    QStringEncoder utf8Encoder_{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
    QByteArray utf8_;
};
