#pragma once

#include <QByteArray>
#include <QString>

class QSqlDatabase;

// Checks a database file before anything is written to it. A file that fails
// is reported with the database layer's own text and never touched again.
namespace DatabaseCheck {

// The first bytes of the file must be SQLite's header (an empty file is not a database).
void verifyHeader(const QByteArray& head);
// The open database passes SQLite's quick check and holds the register's tables.
void verifyContents(QSqlDatabase& database);
// Both checks on a file no one else uses (a copy being made), opened read-only.
void verifyFile(const QString& path);

}  // namespace DatabaseCheck
