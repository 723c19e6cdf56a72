#pragma once

#include <QString>
#include <QStringList>

#include <memory>

struct pg_conn;
struct pg_result;

// One libpq connection to the register's server, reached by a connection
// service name (host, port, database and user in pg_service.conf; the
// password only where libpq itself finds it). Failures are Failure with the
// operator's Chinese text, the server's own text on the following line.
class ServerConnection {
public:
    explicit ServerConnection(const QString& service);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    const QString& service() const { return service_; }
    // Runs one statement with its parameters, or without any a script of several.
    void execute(const QString& sql, const QStringList& parameters = {});
    // The rows of one statement, each value as text: a NULL as a null QString,
    // an empty text as an empty one.
    QList<QStringList> rows(const QString& sql, const QStringList& parameters = {});
    // The first value of the first row as a number.
    qlonglong number(const QString& sql, const QStringList& parameters = {});

    void begin() { execute(QStringLiteral("BEGIN")); }
    void commit() { execute(QStringLiteral("COMMIT")); }
    // Never fails: a broken connection has no transaction left to end.
    void rollback();

private:
    struct ResultDeleter {
        void operator()(pg_result* result) const;
    };
    using Result = std::unique_ptr<pg_result, ResultDeleter>;
    Result run(const QString& sql, const QStringList& parameters);

    QString service_;
    pg_conn* connection_ = nullptr;
};
