#pragma once

#include <QtGlobal>

struct sqlite3;

// The number a statement reads in its first row and column (a pragma, a
// count); DatabaseError when the statement cannot be run.
qint64 sqliteNumber(sqlite3* db, const char* sql);
