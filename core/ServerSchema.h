#pragma once

#include <QList>
#include <QString>

class ServerConnection;

// The register's tables on a PostgreSQL server: those of data.mdb with the
// history, the delivered zone list and a schema version numbered as data.mdb's.
namespace ServerSchema {

struct TableCount {
    QString table;
    qlonglong rows = 0;
};

struct Summary {
    int version = 0;
    QList<TableCount> tables;
};

// The tables in the order check reports them.
QStringList tables();
// Makes the schema in one transaction, all of it or nothing, and returns the
// number of zones stored. Failure, naming the service, when the database
// already holds a table or the server refuses.
int create(ServerConnection& server);
// The schema version and the rows of each table. Failure when the database
// does not hold this register's schema.
Summary check(ServerConnection& server);

}  // namespace ServerSchema
