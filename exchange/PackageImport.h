#pragma once

#include <QString>

#include <functional>

#include "exchange/ConflictQuestion.h"
#include "exchange/Merge.h"
#include "exchange/package/PackageUnpack.h"

class JobProgress;
class TXMLForImportDATAType;
class QSqlDatabase;
struct ImportSetup;

// The package import, "导入&Unc...": a ZIP package holding the enterprise
// document, one record per CorpDetail through the import merge.
namespace PackageImport {

// The open dialog's filters: packages, then all files.
QString fileFilter();
// The warning when the package's document cannot be read.
QString readFailedText(const QString& packagePath);
// The warning when the data folder's disk has no room for the package.
QString diskFullText(const QString& packagePath);

// The command from the open dialog to the summary; runs inside the
// command's Dispatch. A cancel, or a choice that is not an existing file,
// ends it without a word.
void Execute(const ImportSetup& setup);

// With the progress window shown: unpacks the package into a folder of this
// import's own inside the work folder, reads its document and merges every
// item (asking `askConflict` about clashes), then shows the summary. SilentAbort after the warning
// when the disk has no room for the package or the document cannot be read. The import's folder is
// gone afterwards, whichever way the import ends.
void ImportPackage(const QString& packagePath, JobProgress& progress, QSqlDatabase& database,
                   std::function<void()> reopenList, const ConflictQuestion& askConflict,
                   const UnpackLimits& limits);

// Merges every item of the document in order, reporting to `progress` and
// stopping before the next item once it is aborted, or after a database
// error (ImportMerge::StopOnDatabaseError); then the summary. An
// item without licence number or company name is ignored without the merge.
// The document is let go before the summary, so that the main list read
// again after it never shares the memory with it.
ImportCounters ImportPackageItems(TXMLForImportDATAType data, JobProgress& progress,
                                  ImportMerge& merge);

}  // namespace PackageImport
