/*
 * Reads the structure version that SQLite keeps in user_version, brings an older register up to
 * date and words the refusal to write a newer one. SQLite errors leave as DatabaseError.
 */
#include "core/RegisterSchema.h"

#include "core/SchemaSteps.h"
#include "core/SqliteHandle.h"

namespace {

void execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied into a QString before sqlite3_free() releases the message.
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        throw DatabaseError(text);
    }
}

}  // namespace

namespace RegisterSchema {

int versionOf(QSqlDatabase& database) {
    sqlite3* db = sqliteHandleOf(database);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) != SQLITE_OK)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
    const int step = sqlite3_step(statement);
    const int version = step == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    // Finalized before the result is judged, so the throw below leaves no statement open.
    sqlite3_finalize(statement);
    if (step != SQLITE_ROW) throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
    return version;
}

void upgrade(QSqlDatabase& database) {
    // This first look spares a current or newer database the write lock; the second, made under
    // the lock, decides.
    if (versionOf(database) >= kVersion) return;
    sqlite3* db = sqliteHandleOf(database);
    execute(db, "BEGIN IMMEDIATE");
    try {
        // Another program may have upgraded it meanwhile.
        if (versionOf(database) < kVersion) execute(db, SchemaSteps::kHistory);
        execute(db, "COMMIT");
    } catch (...) {
        // Called directly, because execute() would throw on a failed rollback and hide the first
        // error.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

QString newerMessage(int found) {
    return QStringLiteral(
               "数据库 data.mdb 的结构版本为 %1，本程序只能处理版本 %2 及以前的数据库。\n"
               "数据库以只读方式打开：可以查询、打印和导出，不能修改。")
        .arg(found)
        .arg(kVersion);
}

QString writeRefusal(QSqlDatabase& database) {
    const int version = versionOf(database);
    // An empty text means writing is allowed, which includes older versions that upgrade() has yet
    // to raise.
    return version > kVersion ? newerMessage(version) : QString();
}

}  // namespace RegisterSchema
