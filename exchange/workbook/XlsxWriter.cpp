/*
 * Turns rows of texts into sheets by escaping each cell, encoding it as UTF-8 and handing it to
 * libxlsxwriter. The constructor opens the workbook with its first sheet, addRow() fills the
 * current sheet, and addSheet() moves on to a new one with the row count back at zero. A non-null
 * workbook_ marks a workbook still open: close() clears it, after which addRow() and addSheet()
 * throw and the destructor leaves the finished file alone.
 */
#include "exchange/workbook/XlsxWriter.h"

#include <QFile>

#include <algorithm>

#include <xlsxwriter.h>

#include "exchange/workbook/WorkbookError.h"

namespace {

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Code points, as libxlsxwriter counts a text's length.
qsizetype codePoints(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())) ++count;
    return count;
}

// Steps back one unit when the cut would fall between the two halves of a surrogate pair, so the
// result can be one unit shorter than asked.
QString cutAtCharacter(const QString& text, qsizetype units) {
    if (units > 0 && units < text.size() && text[units - 1].isHighSurrogate() &&
        text[units].isLowSurrogate())
        --units;
    return text.left(units);
}

WorkbookError libraryError(const char* what, lxw_error error) {
    return WorkbookError(QStringLiteral("%1：%2").arg(QString::fromLatin1(what),
                                                      QString::fromUtf8(lxw_strerror(error))));
}

// NUL would end libxlsxwriter's C string, and XML holds neither NUL nor the
// two non-characters, which libxlsxwriter passes on as they are.
bool needsCodeEscape(QChar c) { return c == QChar(0) || c == QChar(0xFFFE) || c == QChar(0xFFFF); }

// The literal takes seven units, `at` to `at + 6`; the size is tested first, so none of the index
// accesses runs past the end.
bool isCodeLiteralAt(const QString& text, qsizetype at) {
    return at + 7 <= text.size() && text[at] == u'_' && text[at + 1] == u'x' &&
           text[at + 6] == u'_' && isHexDigit(text[at + 2]) && isHexDigit(text[at + 3]) &&
           isHexDigit(text[at + 4]) && isHexDigit(text[at + 5]);
}

}  // namespace

QString XlsxWriter::escapeCodeLiterals(const QString& text) {
    const bool any = text.contains(QLatin1String("_x")) ||
                     std::any_of(text.cbegin(), text.cend(), needsCodeEscape);
    if (!any) return text;
    QString out;
    out.reserve(text.size() + 16);
    // Only the underscore of a literal is replaced; the next turns copy its remaining six units.
    // "_x0041_" thus becomes "_x005F_x0041_", which reads back as the original text.
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        if (needsCodeEscape(c))
            out += QLatin1String("_x") +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0') +
                   QLatin1Char('_');
        else if (isCodeLiteralAt(text, at))
            out += QLatin1String("_x005F_");
        else
            out += c;
    }
    return out;
}

XlsxWriter::XlsxWriter(const QString& path, const QString& tempFolder, const QString& sheetName)
    : path_(path) {
    // options.tmpdir only points into these bytes, so they need a variable that lives through
    // workbook_new_opt().
    QByteArray folder = QFile::encodeName(tempFolder);
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    workbook_ = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!workbook_) throw WorkbookError(QStringLiteral("无法创建工作簿 %1").arg(path));
    sheet_ = workbook_add_worksheet(workbook_, sheetName.toUtf8().constData());
    if (!sheet_) {
        // The destructor does not run for a constructor that throws, so the workbook is freed
        // here.
        lxw_workbook_free(workbook_);
        workbook_ = nullptr;
        throw WorkbookError(QStringLiteral("无法创建工作表 %1").arg(sheetName));
    }
}

XlsxWriter::~XlsxWriter() {
    if (!workbook_) return;
    lxw_workbook_free(workbook_);
    QFile::remove(path_);
}

void XlsxWriter::addRow(std::span<const QString> cells) {
    if (!workbook_) throw WorkbookError(QStringLiteral("工作簿已写完"));
    if (rows_ >= kMaxRows) throw WorkbookError(QStringLiteral("工作表最多 %1 行").arg(kMaxRows));
    if (cells.size() > size_t(kMaxColumns))
        throw WorkbookError(QStringLiteral("工作表最多 %1 列").arg(kMaxColumns));
    for (size_t column = 0; column < cells.size(); ++column) {
        const QString& text = cells[column];
        if (text.isEmpty()) continue;
        if (text.size() > kMaxTextUnits)
            throw WorkbookError(QStringLiteral("单元格最多 %1 个字符").arg(kMaxTextUnits));
        QString written = escapeCodeLiterals(text);
        // The escapes count towards libxlsxwriter's limit: the text gives way.
        if (written.size() > kMaxTextUnits) {
            // Each round cuts the original text, not the escaped one, so no escape is split. For
            // 32,767 plain letters with one NUL among the first, the escaped form has 32,773 code
            // points: the excess of 6 leaves 32,761 units, which escape to exactly 32,767. Where
            // surrogate pairs are cut, two units remove one code point, and another round may
            // follow.
            for (qsizetype kept = text.size(), excess = codePoints(written) - kMaxTextUnits;
                 excess > 0; excess = codePoints(written) - kMaxTextUnits) {
                kept -= excess;
                written = escapeCodeLiterals(cutAtCharacter(text, kept));
            }
        }
        // requiredSpace() is an upper bound for the encoded size; appendToBuffer() returns the end
        // of what it wrote, where the terminating NUL goes.
        utf8_.resize(utf8Encoder_.requiredSpace(written.size()) + 1);
        *utf8Encoder_.appendToBuffer(utf8_.data(), written) = '\0';
        const lxw_error error = worksheet_write_string(sheet_, lxw_row_t(rows_), lxw_col_t(column),
                                                       utf8_.constData(), nullptr);
        if (error != LXW_NO_ERROR) throw libraryError("worksheet_write_string", error);
    }
    // Reached only when every cell was accepted; a row of empty texts counts too and leaves a
    // blank row.
    ++rows_;
}

void XlsxWriter::addSheet(const QString& name) {
    if (!workbook_) throw WorkbookError(QStringLiteral("工作簿已写完"));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook_, name.toUtf8().constData());
    if (!sheet) throw WorkbookError(QStringLiteral("无法创建工作表 %1").arg(name));
    // Assigned only after success, so a refused name leaves the current sheet and its row count in
    // use.
    sheet_ = sheet;
    rows_ = 0;
}

void XlsxWriter::close() {
    if (!workbook_) return;
    lxw_workbook* workbook = workbook_;
    // workbook_close() frees the workbook even when it fails, so the member is cleared first;
    // otherwise the destructor would free it again.
    workbook_ = nullptr;
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR) {
        QFile::remove(path_);
        throw libraryError("workbook_close", error);
    }
}
