#pragma once

#include <QString>

class QSqlDatabase;

// The register's schema is numbered by PRAGMA user_version. Registers of an
// earlier version (those of earlier installations, restored ones, backups)
// are brought to this version when opened; a register of a newer version is
// only read, never changed.
namespace RegisterSchema {

// 2: the licence history.
inline constexpr int kVersion = 2;

int versionOf(QSqlDatabase& database);
// Brings a register of an earlier version to kVersion in one transaction:
// all of it or nothing. Nothing to do at kVersion. DatabaseError on failure.
void upgrade(QSqlDatabase& database);
// The operator's message for a register of the newer version `found`.
QString newerMessage(int found);
// Why `database` may not be changed (newerMessage of its version); empty
// when it may. DatabaseError when its version cannot be read.
QString writeRefusal(QSqlDatabase& database);

}  // namespace RegisterSchema
