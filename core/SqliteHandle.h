/*
 * Gives code that calls the sqlite3 API directly the handle behind a Qt connection, or throws
 * DatabaseError when the connection is closed or of another kind.
 */
#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include "core/Failure.h"

// The sqlite3 connection under an open QSQLITE connection.
inline sqlite3* sqliteHandleOf(const QSqlDatabase& connection) {
    const QVariant handle = connection.isOpen() ? connection.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DatabaseError(QStringLiteral("not an SQLite connection"));
    // The variant holds the pointer itself, so constData() is the address of a sqlite3*; the type
    // name check above is what permits this cast. Qt keeps ownership: callers must not close the
    // handle.
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    if (!db) throw DatabaseError(QStringLiteral("not an SQLite connection"));
    return db;
}
