#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A PostgreSQL 15 server of the test's own: a cluster in a temporary folder
// owned by the postgres system user (initdb refuses root), listening only on
// a Unix socket in that folder, with trust authentication there. A
// pg_service.conf in the folder names its services, and PGSERVICEFILE points
// the test process (and the programs it starts) at it. The server is stopped
// and the folder removed when the object goes, also after a failed test.
class TestPostgres {
public:
    // Why no server can be started on this machine; empty when one can.
    static QString unavailableReason();

    TestPostgres() = default;
    ~TestPostgres();
    TestPostgres(const TestPostgres&) = delete;
    TestPostgres& operator=(const TestPostgres&) = delete;

    // Makes and starts the cluster with the tests' role and one empty
    // database reached by the service "pelvaris_test". False with the reason.
    bool start(QString* error);
    static QString service() { return QStringLiteral("pelvaris_test"); }
    // One more empty database owned by the tests' role; its service has the
    // same name, which is returned.
    QString createDatabase(const QString& name);
    // A service naming a socket where no server listens.
    QString addUnreachableService(const QString& name);
    QString folder() const { return dir_.path(); }

private:
    bool run(const QString& program, const QStringList& arguments, QString* error) const;
    void addService(const QString& name, const QString& socketFolder, const QString& database,
                    const QString& user);
    void stop();

    QTemporaryDir dir_;
    int port_ = 0;
    bool running_ = false;
    QString services_;
    QByteArray previousServiceFile_;
    bool hadServiceFile_ = false;
};
