#pragma once

#include <QString>

// Brings an earlier installation's database into this folder without ever
// leaving a half-copied file: SQLite's backup API (which honours a hot
// journal) writes a temporary copy beside the target, the copy is checked as
// the local file would be, and only then is it renamed over the target, and
// only while no other running program uses the target. In a folder its group
// shares (setgid), the copy is the folder group's and group-writable.
namespace DatabaseRestore {

enum class Outcome {
    Restored,
    // The earlier file is no usable register; the error names the reason.
    Unusable,
    // The copy could not be made or put in place.
    Failed,
};

// The temporary copy's name beside the target.
QString temporaryPath(const QString& target);
// Unless restored, the target is unchanged and no temporary copy is left behind.
Outcome copyOver(const QString& earlier, const QString& target, QString* error);

// True when both names lead to the one file, however they are written
// (links, bind mounts, "//", "/./"). False when either does not exist.
bool isSameFile(const QString& first, const QString& second);

}  // namespace DatabaseRestore
