/*
 * Runs one statement through the SQLite C interface and returns a single number.
 */
#include "exchange/SqliteNumber.h"

#include <QString>

#include <sqlite3.h>

#include "core/Failure.h"

qint64 sqliteNumber(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
    const int result = sqlite3_step(statement);
    // Read before the finalize, which ends the row. The 0 is never returned, since a missing row
    // throws below.
    const qint64 value = result == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (result != SQLITE_ROW) throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
    return value;
}
