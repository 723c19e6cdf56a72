#pragma once

#include <vector>

class LicenseList;
class LicenseWriter;

// What became of the rows of list records the operator chose to delete.
struct ListedRemoval {
    std::vector<int> removed;       // the fetched records whose rows are gone
    bool changedElsewhere = false;  // stopped at a row another program changed or deleted
    bool failed = false;            // stopped at a delete the database refused
};

// Deletes the table rows of the fetched `records`, in order, each only while
// it still holds the ID and LAST_UPDATE_TIME the list read with it (also when
// SQLite has given its rowid to a new row). Stops at the first row another
// program changed or deleted, or whose delete failed: the rows deleted before
// it stay deleted.
ListedRemoval removeListed(LicenseWriter& writer, const LicenseList& list,
                           const std::vector<int>& records);
