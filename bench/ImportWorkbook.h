/*
 * Generates register rows, turns them into a spreadsheet by way of a CSV and LibreOffice, and
 * times the plain SQLite work of merging such rows. makeRows feeds the workbook, which is kept
 * beside the executable and handed out again by later calls. mergeFloorSeconds takes rows of the
 * same shape and a handle from handleOf, with no workbook to parse. Rows are addressed by position
 * throughout, so the indexes must follow the column order of S_license.
 */
#pragma once

// The .xls workbook of the Excel import benchmark and its merge floor, shared
// with the benchmarks that start from that import.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "bench/RealisticLicences.h"
#include "core/Share.h"

namespace bench {

// With the title row this makes 65,536 rows, the most an .xls sheet can hold.
inline constexpr int kXlsRecords = 65535;

// The titles of the sheet: the 17 the import needs and the start of validity,
// which it ignores.
inline const QStringList kTitles = {
    "企业名称",   "许可证号",    "注册地址",    "法定代表人",      "企业负责人", "质量负责人",
    "经营方式",   "经营范围",    "仓库地址",    "发证机关",        "发证日期",   "许可期限起",
    "许可期限至", "GSP证书编号", "GSP认证日期", "GSP证书有效期至", "是否注销",   "注销日期"};
// The S_license column of each title.
inline constexpr int kColumnOfTitle[] = {1,  9,  2,  3,  4,  5,  6,  7,  8,
                                         10, 11, 12, 13, 16, 17, 18, 19, 20};

// The generator starts from its default seed on every call, so a repeat gives the same rows except
// for the id and the time. Rows 0, 50, 100 and so on are marked cancelled, but their column 20
// stays empty.
inline QList<QStringList> makeRows(int count) {
    QList<QStringList> list;
    RealisticLicences licences;
    const QString now = TShare::instance().NowText();
    for (int row = 0; row < count; ++row) {
        QStringList values = licences.next(row);
        values[0] = TShare::instance().NewId();
        values[15] = now;
        values[19] = row % 50 == 0 ? QStringLiteral("1") : QStringLiteral("0");
        list << values;
    }
    return list;
}

// Quotes a field that holds a comma or a quote and doubles the quotes inside: a"b becomes "a""b".
inline QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))) return text;
    return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// A workbook of the first `records` rows, made by LibreOffice from CSV once.
inline QString workbook(int records, const char* suffix, const char* filter) {
    const QString folder =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_workbooks");
    QDir().mkpath(folder);
    const QString name = QStringLiteral("licences_%1").arg(records);
    const QString path = folder + QLatin1Char('/') + name + QLatin1Char('.') + suffix;
    // A workbook already there is returned as it is, so a change to the generator, the titles or
    // the column order shows only after the old file is deleted.
    if (QFileInfo::exists(path)) return path;
    QFile csv(folder + QLatin1Char('/') + name + QStringLiteral(".csv"));
    if (!csv.open(QIODevice::WriteOnly)) qFatal("cannot write the CSV");
    const QList<QStringList> rows = makeRows(records);
    csv.write(kTitles.join(QLatin1Char(',')).toUtf8() + "\n");
    for (int row = 0; row < records; ++row) {
        QStringList fields;
        for (int column : kColumnOfTitle) {
            QString value = rows[row][column];
            if (column == 19)
                value = value == QLatin1String("1") ? QStringLiteral("是") : QStringLiteral("否");
            fields << csvField(value);
        }
        csv.write(fields.join(QLatin1Char(',')).toUtf8() + "\n");
    }
    // soffice reads this file, so it must be flushed and closed first. It names its output after
    // the CSV, which is why both share the base name.
    csv.close();
    QTemporaryDir profile;
    QProcess office;
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("--headless"),
                  QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                  QStringLiteral("--infilter=CSV:44,34,76,1"), QStringLiteral("--convert-to"),
                  QString::fromLatin1(filter), QStringLiteral("--outdir"), folder, csv.fileName()});
    // Success is judged by the file at path, so suffix must be the extension that filter yields.
    if (!office.waitForFinished(20 * 60 * 1000) || !QFileInfo::exists(path))
        qFatal("LibreOffice could not make %s", qPrintable(path));
    QFile::remove(csv.fileName());
    return path;
}

inline QString xlsWorkbook() { return workbook(kXlsRecords, "xls", "xls:MS Excel 97"); }

// The connection as the import sets it up: a 64 MB page cache.
inline sqlite3* handleOf(const QSqlDatabase& connection) {
    // The driver's handle is a QVariant holding a sqlite3 pointer, so the connection must be open
    // on the SQLite driver. The connection still owns the handle; the caller must not close it.
    sqlite3* db = *static_cast<sqlite3* const*>(connection.driver()->handle().constData());
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    return db;
}

// SQLITE_STATIC makes SQLite read the strings in place, so values must stay alive and unchanged
// until the insert has been stepped. Parameters count from 1, hence c + 1.
inline void bindRow(sqlite3_stmt* insert, const QStringList& values) {
    for (int c = 0; c < values.size(); ++c) {
        if (c == 14 || c == 19)
            sqlite3_bind_int(insert, c + 1, values[c].toInt());
        else
            sqlite3_bind_text16(insert, c + 1, values[c].utf16(),
                                int(values[c].size() * sizeof(char16_t)), SQLITE_STATIC);
    }
}

// A prepared clash count and insert per row, committed as the import does:
// the time of merging `rows` into the register of `db`.
inline double mergeFloorSeconds(sqlite3* db, const QList<QStringList>& rows) {
    const int records = int(rows.size());
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* clash = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO S_license VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "SELECT count(*) FROM S_license WHERE LICENSE_NUM = ? OR CORP_NAME = ?",
                       -1, &clash, nullptr);
    QElapsedTimer batch;
    int inBatch = 0;
    bool open = false;
    for (int row = 0; row < records; ++row) {
        const QStringList& values = rows[row];
        sqlite3_bind_text16(clash, 1, values[9].utf16(), int(values[9].size() * 2), SQLITE_STATIC);
        sqlite3_bind_text16(clash, 2, values[1].utf16(), int(values[1].size() * 2), SQLITE_STATIC);
        sqlite3_step(clash);
        // The count is read and dropped: a clash changes nothing about the insert below.
        benchmark::DoNotOptimize(sqlite3_column_int(clash, 0));
        sqlite3_reset(clash);
        if (!open) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            open = true;
            inBatch = 0;
            batch.start();
        }
        bindRow(insert, values);
        if (sqlite3_step(insert) != SQLITE_DONE) qFatal("insert: %s", sqlite3_errmsg(db));
        sqlite3_reset(insert);
        // A batch ends at 10,000 rows or after a second, whichever comes first. If the time limit
        // is never hit, 65,535 rows make six full batches and one of 5,535.
        if (++inBatch >= 10000 || batch.elapsed() >= 1000) {
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            open = false;
        }
    }
    if (open) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    sqlite3_finalize(clash);
    return double(clock.nsecsElapsed()) / 1e9;
}

}  // namespace bench
