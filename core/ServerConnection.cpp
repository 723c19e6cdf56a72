/*
 * Wraps one libpq connection so that callers deal in QString and Failure rather than C pointers
 * and status codes. The constructor either connects or throws. Statements from execute(), rows()
 * and number() all pass through run(), which sends them as UTF-8, checks the outcome and hands
 * back a result that frees itself. rollback() goes round run() because it must not throw.
 */
#include "core/ServerConnection.h"

#include "core/Failure.h"

#include <libpq-fe.h>

#include <vector>

namespace {

QString serverText(const char* text) { return QString::fromUtf8(text).trimmed(); }

}  // namespace

ServerConnection::ServerConnection(const QString& service) : service_(service) {
    const QByteArray name = service.toUtf8();
    // Two parallel lists, each ended by a null pointer as libpq expects. With client_encoding at
    // UTF8, the toUtf8() and fromUtf8() conversions in this class match what the server sends and
    // reads.
    const char* keywords[] = {"service", "client_encoding", nullptr};
    const char* values[] = {name.constData(), "UTF8", nullptr};
    connection_ = PQconnectdbParams(keywords, values, 0);
    if (connection_ && PQstatus(connection_) == CONNECTION_OK) return;
    // The message belongs to the connection, so it is copied before PQfinish. The constructor must
    // close the connection itself: after a throw from here the destructor does not run.
    const QString reason = serverText(connection_ ? PQerrorMessage(connection_) : "out of memory");
    PQfinish(connection_);
    connection_ = nullptr;
    if (reason.contains(QStringLiteral("definition of service")))
        throw Failure(QStringLiteral("找不到连接服务“%1”：pg_service.conf 中没有这个服务。\n%2")
                          .arg(service, reason));
    throw Failure(QStringLiteral("无法连接服务“%1”的数据库服务器。\n%2").arg(service, reason));
}

ServerConnection::~ServerConnection() { PQfinish(connection_); }

void ServerConnection::ResultDeleter::operator()(pg_result* result) const { PQclear(result); }

ServerConnection::Result ServerConnection::run(const QString& sql, const QStringList& parameters) {
    // Owns the UTF-8 bytes that `values` points into, so it has to live until the statement has
    // been sent.
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    texts.reserve(parameters.size());
    for (const QString& parameter : parameters) {
        texts.push_back(parameter.toUtf8());
        // A null QString is sent as SQL NULL, an empty one as an empty text.
        values.push_back(parameter.isNull() ? nullptr : texts.back().constData());
    }
    const QByteArray statement = sql.toUtf8();
    // PQexec accepts several statements in one string, PQexecParams only one; a script must
    // therefore come without parameters. The null arrays leave the parameter types to the server
    // and mark the values as text, and the final 0 asks for text results.
    Result result(parameters.isEmpty()
                      ? PQexec(connection_, statement.constData())
                      : PQexecParams(connection_, statement.constData(), int(values.size()),
                                     nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw Failure(QStringLiteral("数据库服务器执行失败（服务“%1”）。\n%2")
                          .arg(service_, serverText(PQerrorMessage(connection_))));
    return result;
}

void ServerConnection::execute(const QString& sql, const QStringList& parameters) {
    run(sql, parameters);
}

QList<QStringList> ServerConnection::rows(const QString& sql, const QStringList& parameters) {
    const Result result = run(sql, parameters);
    QList<QStringList> rows;
    const int columns = PQnfields(result.get());
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        QStringList values;
        for (int column = 0; column < columns; ++column) {
            // PQgetvalue gives an empty string for NULL as well, so only this test can tell the
            // two apart.
            if (PQgetisnull(result.get(), row, column)) {
                values << QString();
                continue;
            }
            const QString value = QString::fromUtf8(PQgetvalue(result.get(), row, column),
                                                    PQgetlength(result.get(), row, column));
            values << (value.isNull() ? QStringLiteral("") : value);
        }
        rows << values;
    }
    return rows;
}

qlonglong ServerConnection::number(const QString& sql, const QStringList& parameters) {
    const QList<QStringList> found = rows(sql, parameters);
    // No row, a NULL and a text that is not a whole number all give 0.
    return found.isEmpty() || found.first().isEmpty() ? 0 : found.first().first().toLongLong();
}

// The result is dropped unread, so a refused ROLLBACK cannot replace the failure that the caller
// is handling; PQclear accepts null.
void ServerConnection::rollback() { PQclear(PQexec(connection_, "ROLLBACK")); }
