/*
 * Copies a whole register from SQLite to PostgreSQL in one server transaction. copy() locks and
 * checks data.mdb, then for each table sends the rows through copyTable() and reads them back
 * through digestOnServer(); differing counts or digests undo everything. Both sides list a table's
 * columns in the server's order, without which equal rows would give different digests. The mark
 * in data.mdb is written before the server commits but committed after it, so a failed server
 * commit leaves no mark.
 */
#include "core/RegisterCopy.h"

#include "core/DatabaseCheck.h"
#include "core/DatabaseReason.h"
#include "core/Failure.h"
#include "core/FileLock.h"
#include "core/RegisterSchema.h"
#include "core/ServerConnection.h"
#include "core/ServerSchema.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {

// Counts and digests the rows of a table independently of their order: each
// row's values, NULL told from empty, hashed; the sorted row hashes hashed.
class TableDigest {
public:
    // Each text carries its length in UTF-8 bytes, so neighbouring values cannot run together:
    // "ab", "c" becomes T2:abT1:c, while "a", "bc" becomes T1:aT2:bc. NULL gives N; and an empty
    // text T0:, so these differ too.
    void add(const QStringList& values) {
        QByteArray row;
        for (const QString& value : values) {
            if (value.isNull()) {
                row += "N;";
            } else {
                const QByteArray text = value.toUtf8();
                row += 'T' + QByteArray::number(text.size()) + ':' + text;
            }
        }
        rows_ << QCryptographicHash::hash(row, QCryptographicHash::Sha256);
    }
    qlonglong rows() const { return rows_.size(); }
    QByteArray digest() const {
        QList<QByteArray> sorted = rows_;
        // digestOnServer() reads without ORDER BY, so the order of rows means nothing and sorting
        // takes it out. Duplicate rows stay in the list and each one counts.
        std::sort(sorted.begin(), sorted.end());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QByteArray& row : sorted) hash.addData(row);
        return hash.result();
    }

private:
    QList<QByteArray> rows_;
};

// The register's own SQLite connection to data.mdb, closed when it goes.
class Source {
public:
    explicit Source(const QString& path)
        : name_(QStringLiteral("pelvaris-register-copy-%1").arg(quintptr(this))) {
        // addDatabase() replaces a connection of the same name; the object's address in the name
        // keeps two Sources alive together apart.
        database_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        database_.setDatabaseName(path);
        if (!database_.open())
            throw Failure(
                QStringLiteral("无法打开 %1。\n%2").arg(path, database_.lastError().text()));
    }
    ~Source() {
        database_.close();
        // The member has to let go of the connection before removeDatabase(), or Qt warns that it
        // is still in use.
        database_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase& database() { return database_; }
    QSqlQuery run(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery query(database_);
        query.setForwardOnly(true);
        bool ok = query.prepare(sql);
        for (const QVariant& value : values) query.addBindValue(value);
        ok = ok && query.exec();
        if (!ok)
            throw Failure(QStringLiteral("读取 data.mdb 失败。\n%1").arg(query.lastError().text()));
        return query;
    }

private:
    QString name_;
    QSqlDatabase database_;
};

// A value of data.mdb as the server receives it: NULL stays NULL, an empty
// text stays an empty text.
QString serverText(const QVariant& value) {
    // A null QString stands for NULL, as in TableDigest::add(). A value that is not NULL must
    // therefore never leave here as a null text, or it would be digested as NULL.
    if (value.isNull()) return {};
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

QStringList serverColumns(ServerConnection& server, const QString& table) {
    QStringList columns;
    for (const QStringList& row :
         server.rows(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                    "WHERE table_schema = 'public' AND table_name = lower($1) "
                                    "ORDER BY ordinal_position"),
                     {table}))
        columns << row.first();
    return columns;
}

// PostgreSQL numbers its parameters from 1: a count of 3 gives "$1, $2, $3".
QString placeholders(qsizetype count) {
    QStringList marks;
    for (qsizetype i = 1; i <= count; ++i) marks << QStringLiteral("$%1").arg(i);
    return marks.join(QStringLiteral(", "));
}

// Rows in S_zone are allowed, since copy() deletes them before copying; rows in another table
// refuse the copy, so existing records are not mixed with copied ones.
void refuseUnlessEmpty(ServerConnection& server) {
    const ServerSchema::Summary summary = ServerSchema::check(server);
    if (summary.version != RegisterSchema::kVersion)
        throw Failure(QStringLiteral("服务“%1”的登记册结构版本为 %2，本程序只能复制到版本 %3。")
                          .arg(server.service())
                          .arg(summary.version)
                          .arg(RegisterSchema::kVersion));
    QStringList held;
    for (const ServerSchema::TableCount& table : summary.tables) {
        if (table.table != QLatin1String("S_zone") && table.rows > 0)
            held << QStringLiteral("%1 %2 条").arg(table.table).arg(table.rows);
    }
    if (!held.isEmpty())
        throw Failure(
            QStringLiteral("服务“%1”的登记册中已有记录（%2），只能复制到新建的空登记册中。")
                .arg(server.service(), held.join(QStringLiteral("，"))));
}

void refuseMoved(Source& source) {
    QSqlQuery moved = source.run(QStringLiteral("SELECT CVALUE FROM S_config WHERE CNAME = ?"),
                                 {QString::fromLatin1(RegisterCopy::kMovedSetting)});
    if (moved.next())
        throw Failure(QStringLiteral("data.mdb 中的登记册已迁移到服务“%1”，不再复制。")
                          .arg(moved.value(0).toString()));
}

// Copies one table and returns the digest of what it sent.
TableDigest copyTable(Source& source, ServerConnection& server, const QString& table,
                      QList<RegisterCopy::ChangedRecord>& changed) {
    const QStringList columns = serverColumns(server, table);
    const QString list = columns.join(QStringLiteral(", "));
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, list, placeholders(columns.size()));
    TableDigest digest;
    QSqlQuery rows =
        source.run(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(list, table));
    while (rows.next()) {
        QStringList values;
        QStringList cleaned;
        for (int column = 0; column < columns.size(); ++column) {
            QString value = serverText(rows.value(column));
            // The NUL goes before the value is sent or digested, so the comparison uses the
            // cleaned text: A, NUL, B is sent and hashed as AB. The record's key is its first
            // value, itself already cleaned.
            if (value.contains(QChar(0))) {
                value.remove(QChar(0));
                cleaned << columns.at(column).toUpper();
            }
            values << value;
        }
        if (!cleaned.isEmpty())
            changed << RegisterCopy::ChangedRecord{table, values.first(), cleaned};
        server.execute(insert, values);
        digest.add(values);
    }
    return digest;
}

TableDigest digestOnServer(ServerConnection& server, const QString& table) {
    TableDigest digest;
    const QString list = serverColumns(server, table).join(QStringLiteral(", "));
    for (const QStringList& row : server.rows(QStringLiteral("SELECT %1 FROM %2").arg(list, table)))
        digest.add(row);
    return digest;
}

}  // namespace

namespace RegisterCopy {

Result copy(const QString& databasePath, ServerConnection& server) {
    if (!QFileInfo(databasePath).isFile())
        throw Failure(QStringLiteral("找不到数据库文件 %1。").arg(databasePath));
    // Declared before source, so it is destroyed only after the SQLite connection has closed.
    FileLock onlyUser;
    QString lockError;
    if (!onlyUser.lockExclusive(databasePath, &lockError))
        throw Failure(QStringLiteral(
                          "%1 正在被使用（程序正在运行？）：请先关闭所有使用它的程序，再复制。\n%2")
                          .arg(databasePath, lockError));
    Source source(databasePath);
    try {
        DatabaseCheck::verifyHeader(onlyUser.readHead(16));
        DatabaseCheck::verifyContents(source.database());
        // upgrade() simply returns for a newer version, so that case has to be refused first. The
        // upgrade commits by itself and stays in data.mdb even when a later step fails.
        const QString refusal = RegisterSchema::writeRefusal(source.database());
        if (!refusal.isEmpty()) throw Failure(refusal);
        RegisterSchema::upgrade(source.database());
    } catch (const DatabaseError& error) {
        throw Failure(DatabaseReason::message(
            QStringLiteral("%1 不是可以复制的登记册。").arg(databasePath), error.text()));
    }
    refuseMoved(source);

    Result result;
    server.begin();
    try {
        refuseUnlessEmpty(server);
        // The zones already there go, so that the source's list replaces them instead of adding to
        // them.
        server.execute(QStringLiteral("DELETE FROM S_zone"));
        for (const QString& table : ServerSchema::tables()) {
            const TableDigest sent = copyTable(source, server, table, result.changed);
            const TableDigest stored = digestOnServer(server, table);
            if (sent.rows() != stored.rows() || sent.digest() != stored.digest())
                throw Failure(
                    QStringLiteral(
                        "复制后 %1 的记录与 data.mdb 不一致（data.mdb %2 条，服务器 %3 条），"
                        "已撤销复制。")
                        .arg(table)
                        .arg(sent.rows())
                        .arg(stored.rows()));
            result.tables << TableCopy{table, sent.rows()};
        }
        // The inserts gave HISTORY_ID explicitly, which does not advance its sequence. With false,
        // setval makes the given value itself the next id: after a highest id of 41 comes 42, and
        // an empty table starts at 0 + 1 = 1.
        server.execute(QStringLiteral(
            "SELECT setval(pg_get_serial_sequence('s_license_history', 'history_id'), "
            "coalesce(max(HISTORY_ID), 0) + 1, false) FROM S_license_history"));
        // The mark waits in data.mdb's transaction until the server has committed.
        source.run(QStringLiteral("BEGIN IMMEDIATE"));
        // A refused insert shows here, while the server can still roll back; SQLite drops the
        // uncommitted transaction when source closes.
        source.run(QStringLiteral("INSERT INTO S_config (CNAME, CVALUE) VALUES (?, ?)"),
                   {QString::fromLatin1(kMovedSetting), server.service()});
        try {
            server.commit();
        } catch (...) {
            source.run(QStringLiteral("ROLLBACK"));
            throw;
        }
    } catch (...) {
        server.rollback();
        throw;
    }
    // The server has committed and rollback() could undo nothing, so this stands outside the block
    // above. On failure the message says that the copy exists but the mark is missing.
    try {
        source.run(QStringLiteral("COMMIT"));
    } catch (const Failure& failure) {
        throw Failure(
            QStringLiteral("登记册已复制到服务“%1”，但未能在 data.mdb 中标记为已迁移：\n%2")
                .arg(server.service(), failure.text()));
    }
    return result;
}

}  // namespace RegisterCopy
