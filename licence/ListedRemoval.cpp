/*
 * Deletes the chosen list records one at a time through LicenseWriter::removeAsListed and reports
 * how far it came, with a refused delete returned as a flag and not as an exception.
 */
#include "licence/ListedRemoval.h"

#include "core/Failure.h"
#include "licence/LicenseList.h"
#include "licence/LicenseWriter.h"

ListedRemoval removeListed(LicenseWriter& writer, const LicenseList& list,
                           const std::vector<int>& records) {
    ListedRemoval removal;
    try {
        for (int record : records) {
            if (writer.removeAsListed(
                    list.recordRowId(record), list.recordRead(record, LicenseList::ID),
                    list.recordRead(record, LicenseList::LAST_UPDATE_TIME)) == 0) {
                removal.changedElsewhere = true;
                break;
            }
            removal.removed.push_back(record);
        }
    } catch (const SilentAbort&) {
        // Passed on unchanged, since the handler below would turn it into a failed delete.
        throw;
    } catch (...) {
        removal.failed = true;
    }
    return removal;
}
