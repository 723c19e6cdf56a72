#pragma once

#include <QString>

#include <cstddef>
#include <functional>

class WorksheetBuilder;
class ZipPackage;

struct SharedStringsReading {
    // A large table is cut between its items into pieces of about this size,
    // parsed side by side.
    std::size_t pieceBytes = 1u << 20;
    // Worker threads; 0 for one fewer than the machine's cores, at most 6.
    int threads = 0;
};

// Pools a workbook's shared strings in the builder, in their order: the runs
// of an item joined, phonetic runs left out, _xHHHH_ escapes decoded. The
// result is that of one parse of the whole part; when a piece cannot stand
// alone (markup the cut could not see into), the part is read once more in
// one piece. Raises WorkbookReadError for what cannot be read.
void readSharedStrings(ZipPackage& package, const QString& partName, WorksheetBuilder& builder,
                       const std::function<void()>& keepAlive,
                       const SharedStringsReading& reading = {});
