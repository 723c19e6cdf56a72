#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Independent readers of a written workbook: xlrd (Debian's python3-xlrd,
// through /usr/bin/python3) and LibreOffice's headless conversion to CSV.
// Rows come back without their trailing empty cells.
struct SheetRead {
    bool ok = false;
    QString error;
    QStringList sheetNames;
    QList<QStringList> rows;
    // "row,column:type" of every cell that is neither a text nor empty.
    QStringList notText;
};

// The sheet of that index (from 0); sheetNames names them all.
SheetRead readWithXlrd(const QString& path, int sheet = 0);

bool libreOfficeAvailable();
// The first sheet as LibreOffice converts it to UTF-8 CSV.
SheetRead readWithLibreOffice(const QString& path);

// Parses CSV as LibreOffice writes it (comma, double quotes).
QList<QStringList> parseCsv(const QString& text);
