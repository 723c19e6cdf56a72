#pragma once

#include <QString>
#include <QtGlobal>

class JobProgress;

// How much a package may unpack to: the real bytes written, over all
// entries, and the number of entries.
struct UnpackLimits {
    qint64 maxTotalBytes = 0;
    qint64 maxEntries = 0;
};

// 4 GiB, or the free space of the folder's disk less 256 MiB when that is
// smaller; 10,000 entries.
UnpackLimits DefaultUnpackLimits(const QString& folder);

// Empties the work folder "tempdir" of the application folder, unpacks every
// entry of the package into it and renames the first XML file at its top
// level to "tmp.xml". Returns the path of tmp.xml (which names a missing file
// when the package held no XML file at its top level), or an empty text when
// the package could not be unpacked. Entries that could leave the work
// folder, and links, are skipped with a line in the progress log.
QString UnpackDataFile(const QString& packagePath, JobProgress& progress,
                       const UnpackLimits& limits);
QString UnpackDataFile(const QString& packagePath, JobProgress& progress);

// The work folder: the application folder + "tempdir".
QString PackageWorkFolder();
