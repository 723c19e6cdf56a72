#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class ServerConnection;

// Copies a register from data.mdb into an empty register on a PostgreSQL
// server (made by ServerSchema::create): licences, settings, the zone list
// as stored and the history, in one transaction. The record counts and a
// digest of every value are compared on both sides before it commits; then
// data.mdb is marked as moved (S_config RegisterMovedTo, the service's name).
namespace RegisterCopy {

// The S_config setting that marks a data.mdb whose register moved to a server.
inline constexpr const char* kMovedSetting = "RegisterMovedTo";

// A record whose texts held NUL characters, which the server cannot store:
// they are dropped from the named columns.
struct ChangedRecord {
    QString table;
    QString key;  // the record's first column: ID, CNAME, ZONE_CODE, HISTORY_ID
    QStringList columns;
};

struct TableCopy {
    QString table;
    qlonglong rows = 0;
};

struct Result {
    QList<TableCopy> tables;
    QList<ChangedRecord> changed;
};

// Failure with the reason when data.mdb is in use by a running program, is
// not a register or has moved already, when the server's register holds
// records, or when the copy does not match its source.
Result copy(const QString& databasePath, ServerConnection& server);

}  // namespace RegisterCopy
