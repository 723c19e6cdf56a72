#pragma once

#include <QString>
#include <QtGlobal>

#include "exchange/WorkEntry.h"

class JobProgress;

// How much a package may unpack to: the real bytes written, over all
// entries, and the number of entries.
struct UnpackLimits {
    qint64 maxTotalBytes = 0;
    qint64 maxEntries = 0;
    // The byte limit is the room left on the disk, not a bound of its own.
    bool setByFreeSpace = false;
};

// 4 GiB, or the free space of the folder's disk less 256 MiB when that is
// smaller (then never below 0, and set by the free space); 10,000 entries.
UnpackLimits DefaultUnpackLimits(const QString& folder);

struct UnpackResult {
    // tmp.xml in the run's folder (a missing file when the package held no
    // XML file at its top level); empty when the package was not unpacked.
    QString dataFile;
    // Not unpacked for want of room on the disk: the package is larger than
    // the room, it unpacks to more, or a write found the disk full.
    bool diskFull = false;
};

// Unpacks every entry of the package into the run's own, empty folder and
// renames the first XML file at its top level to "tmp.xml". Entries that
// could leave the folder, and links, are skipped with a line in the progress
// log.
UnpackResult UnpackDataFile(const QString& packagePath, const QString& runFolder,
                            JobProgress& progress, const UnpackLimits& limits);

// The work folder: the application folder + "tempdir". It holds one folder
// for each package import that is running.
QString PackageWorkFolder();

// One package import's own folder inside the work folder, locked while the
// import runs and removed with all its content when it ends, so that copies
// of the program importing at the same time never meet. What other imports
// left there and no running import holds is removed first; a file or link
// in the work folder's place is removed. path() is empty when the folder
// cannot be made.
class PackageRunFolder {
public:
    PackageRunFolder();
    const QString& path() const { return folder_.path(); }

private:
    WorkEntry folder_;
};
