#pragma once

// Registers of realistic size and content for the benchmarks, filled with
// RealisticLicences.
#include <QFile>
#include <QSqlDatabase>
#include <QString>

#include <sqlite3.h>

#include <filesystem>

#include "bench/RealisticLicences.h"

namespace bench {

// An empty register with the delivered tables and indexes, open.
inline sqlite3* newRegister(const QString& path) {
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path();
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) qFatal("open");
    for (const char* step : {"schema.sql", "schema-history.sql"}) {
        QFile schemaFile(QString::fromStdString((root / "core" / step).string()));
        if (!schemaFile.open(QIODevice::ReadOnly)) qFatal("%s not found", step);
        if (sqlite3_exec(db, schemaFile.readAll().constData(), nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            qFatal("schema: %s", sqlite3_errmsg(db));
    }
    return db;
}

// A register of `rows` realistic licences; with allPending every one waits
// for the upload (STATUS 0), otherwise about half do.
inline void fillRealisticRegister(const QString& path, int rows, bool allPending) {
    sqlite3* db = newRegister(path);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO S_license VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    RealisticLicences licences;
    for (int row = 0; row < rows; ++row) {
        QStringList values = licences.next(row);
        if (allPending) values[14] = QStringLiteral("0");
        for (int c = 0; c < values.size(); ++c) {
            const QByteArray bytes = values[c].toUtf8();
            if (c == 14 || c == 19)
                sqlite3_bind_int(insert, c + 1, values[c].toInt());
            else
                sqlite3_bind_text(insert, c + 1, bytes.constData(), int(bytes.size()),
                                  SQLITE_TRANSIENT);
        }
        if (sqlite3_step(insert) != SQLITE_DONE) qFatal("insert: %s", sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A realistic register of `rows` records at `path`, opened as the connection "bench".
inline QSqlDatabase openRealisticRegister(const QString& path, int rows) {
    fillRealisticRegister(path, rows, false);
    QSqlDatabase connection =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    connection.setDatabaseName(path);
    if (!connection.open()) qFatal("cannot open the register");
    return connection;
}

}  // namespace bench
