/*
 * Reads a workbook back through another program and turns that program's output into rows of
 * strings. One path runs a Python script that prints JSON and decodes its hexadecimal cells; the
 * other has the file converted to CSV in a temporary directory and hands the text to parseCsv.
 * Both pass each row through trimmed and set ok only at the end, so an early return leaves it
 * false, with the child's output in error.
 */
#include "tests/support/WorkbookReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Texts travel as hexadecimal UTF-16, so that NUL and lone surrogates
// arrive as they are.
const char* const kXlrdScript = R"(
import json, sys, xlrd
def text(value):
    return value.encode('utf-16-le', 'surrogatepass').hex()
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(int(sys.argv[2]))
rows, odd = [], []
for r in range(sheet.nrows):
    row = []
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_TEXT:
            row.append(text(cell.value))
        elif cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
            row.append('')
        else:
            odd.append('%d,%d:%d' % (r, c, cell.ctype))
            row.append(text(str(cell.value)))
    rows.append(row)
json.dump({'sheets': book.sheet_names(), 'rows': rows, 'odd': odd}, sys.stdout)
)";

// Only cells at the end go: "a", "", "b", "" becomes "a", "", "b". A row of empty cells becomes an
// empty list, which the callers still append, so row indexes keep matching the sheet.
QStringList trimmed(QStringList row) {
    while (!row.isEmpty() && row.last().isEmpty()) row.removeLast();
    return row;
}

}  // namespace

SheetRead readWithXlrd(const QString& path, int sheet) {
    SheetRead read;
    QProcess python;
    // The arguments go as a list without a shell, so a path with spaces arrives whole as
    // sys.argv[1].
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QString::fromUtf8(kXlrdScript), path, QString::number(sheet)});
    // The wait, at most five minutes, also returns false when Python cannot be started; error may
    // then be empty.
    if (!python.waitForFinished(300000) || python.exitCode() != 0) {
        read.error = QString::fromUtf8(python.readAllStandardError());
        return read;
    }
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const QJsonValue& name : result.value(QStringLiteral("sheets")).toArray())
        read.sheetNames << name.toString();
    for (const QJsonValue& row : result.value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray()) {
            const QByteArray bytes = QByteArray::fromHex(cell.toString().toLatin1());
            QString units;
            // Each UTF-16 unit comes low byte first: "3dd8" is 0x3D | 0xD8 << 8 = 0xD83D.
            // Appending units one by one keeps a lone surrogate, which a decoder would replace.
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
                units += QChar(char16_t(uchar(bytes[i]) | uchar(bytes[i + 1]) << 8));
            cells << units;
        }
        read.rows << trimmed(cells);
    }
    for (const QJsonValue& odd : result.value(QStringLiteral("odd")).toArray())
        read.notText << odd.toString();
    read.ok = true;
    return read;
}

bool libreOfficeAvailable() {
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
}

SheetRead readWithLibreOffice(const QString& path) {
    SheetRead read;
    // The directory is deleted on return, so the CSV has to be read before that.
    QTemporaryDir work;
    // A profile of its own, so that runs side by side do not meet.
    const QString profile =
        QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString();
    QProcess office;
    office.setProcessChannelMode(QProcess::MergedChannels);
    // 44 and 34 are the character codes of the comma and the double quote, the two marks parseCsv
    // splits on.
    office.start(
        QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
         QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
         QStringLiteral("--outdir"), work.path(), path});
    if (!office.waitForFinished(300000) || office.exitCode() != 0) {
        read.error = QString::fromUtf8(office.readAll());
        return read;
    }
    // Only the last suffix is replaced: "list.v2.xls" is looked for as "list.v2.csv".
    QFile csv(work.filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".csv")));
    if (!csv.open(QIODevice::ReadOnly)) {
        read.error = QStringLiteral("no CSV: ") + QString::fromUtf8(office.readAll());
        return read;
    }
    for (const QStringList& row : parseCsv(QString::fromUtf8(csv.readAll())))
        read.rows << trimmed(row);
    read.ok = true;
    return read;
}

// Goes through the text once, with quoted telling whether commas and line breaks are data. The
// line a,"b,""c""" gives the cells a and b,"c": a doubled quote inside quotes yields one, a single
// one closes them.
QList<QStringList> parseCsv(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // True once a character has been read since the last row ended. A final row without a line
    // break is thus kept, while a closing line break or an empty text adds no row.
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        any = true;
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << cell;
            cell.clear();
        } else if (c == u'\n' || c == u'\r') {
            // CR LF counts as one break; otherwise the LF would add a row with one empty cell.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
        }
    }
    if (any) {
        row << cell;
        rows << row;
    }
    return rows;
}
