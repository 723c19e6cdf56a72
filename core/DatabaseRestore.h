#pragma once

#include <QString>

// Brings an earlier installation's database into this folder without ever
// leaving a half-copied file: SQLite's backup API (which honours a hot
// journal) writes a temporary copy beside the target, which is then renamed
// over it, and only while no other running program uses the target.
namespace DatabaseRestore {

// The temporary copy's name beside the target.
QString temporaryPath(const QString& target);
// On failure the target is unchanged and no temporary copy is left behind.
bool copyOver(const QString& earlier, const QString& target, QString* error);

}  // namespace DatabaseRestore
