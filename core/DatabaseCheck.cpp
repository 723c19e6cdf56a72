/*
 * Decides whether a file is a usable register and throws DatabaseError when it is not. verifyFile
 * looks at the header bytes first, then opens a read-only connection of its own and hands it to
 * verifyContents. The two narrower checks also serve a caller that has its own bytes or open
 * connection.
 */
#include "core/DatabaseCheck.h"

#include <QFile>

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include "core/Failure.h"

namespace {

// The length is given so that the closing zero byte counts: 15 characters and the zero make 16.
const QByteArray kHeader("SQLite format 3\0", 16);

QStringList rowsOf(QSqlQuery& query) {
    QStringList rows;
    while (query.next()) rows << query.value(0).toString();
    return rows;
}

}  // namespace

namespace DatabaseCheck {

void verifyHeader(const QByteArray& head) {
    if (!head.startsWith(kHeader))
        throw DatabaseError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB)));
}

void verifyContents(QSqlDatabase& database) {
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA quick_check"))) throw DatabaseError(query.lastError());
    const QStringList problems = rowsOf(query);
    // A sound database yields the single row "ok"; otherwise the rows describe problems and are
    // joined into one text.
    if (problems != QStringList{QStringLiteral("ok")})
        throw DatabaseError(problems.join(QLatin1Char('\n')));
    for (const char* table : {"S_license", "S_config", "S_zone"}) {
        query.prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
        query.addBindValue(QString::fromLatin1(table));
        if (!query.exec()) throw DatabaseError(query.lastError());
        if (!query.next())
            throw DatabaseError(QStringLiteral("no such table: %1").arg(QLatin1String(table)));
    }
}

}  // namespace DatabaseCheck

void DatabaseCheck::verifyFile(const QString& path) {
    {
        // The block closes this handle before SQLite opens the file, since closing it later would
        // drop the process's POSIX locks on it.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("%1: %2").arg(path, file.errorString()));
        verifyHeader(file.read(16));
    }
    const QString name = QStringLiteral("check-%1").arg(path);
    // Runs after the connection's last handle below is gone, also on a failure.
    const auto forget = qScopeGuard([&name] { QSqlDatabase::removeDatabase(name); });
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    database.setDatabaseName(path);
    database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!database.open()) throw DatabaseError(database.lastError());
    verifyContents(database);
}
