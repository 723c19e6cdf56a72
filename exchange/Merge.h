#pragma once

#include <QString>

#include <functional>

#include "exchange/ConflictQuestion.h"
#include "exchange/ImportBatch.h"

class ChangeBatch;
class JobProgress;
class QSqlDatabase;

// The outcome counts of one import run.
struct ImportCounters {
    int overridden = 0;  // "覆盖记录"
    int ignored = 0;     // "忽略记录"
    int imported = 0;    // "成功导入", overrides included
    int failed = 0;      // "导入失败"
};

// The empty text for "NULL" in any ASCII letter case; any other text unchanged.
QString NullToEmpty(const QString& text);

// One import run's merge of incoming records into S_license. Creating it
// starts the run: ImportRecord is cleared and the run-wide answers
// (OverrideAll, IgnoreAll) are reset. Per-record outcomes go to the
// progress log; failed statements also to the daily log (a log that cannot
// be written stops nothing: it is reported once, after the summary).
// Whatever is merged is committed before every question, at the summary, and
// when the run unwinds, unless a database error stopped the run.
class ImportMerge {
public:
    // `changes` records the run's writes in the licence history; it stays
    // open on `database` for the whole run. `reopenList` re-reads the main
    // list after the summary; `askConflict` is asked about a clash the
    // run-wide answers do not decide.
    ImportMerge(QSqlDatabase& database, const ChangeBatch& changes, JobProgress& progress,
                std::function<void()> reopenList, ConflictQuestion askConflict);

    // Merges ImportRecord: stores it as a new row, overrides the stored rows
    // it clashes with, or ignores it, asking the operator when the run-wide
    // answers do not decide. A failing insert or override is counted and
    // logged; a failing clash test ends the run (DatabaseError).
    void MergeImportedRecord(int& overridden, int& ignored, int& imported, int& failed);
    void MergeImportedRecord(ImportCounters& counters) {
        MergeImportedRecord(counters.overridden, counters.ignored, counters.imported,
                            counters.failed);
    }

    // True when a stored row holds the licence number or the company name.
    bool RecordClashes(const QString& licenseNum, const QString& corpName);

    // Ends the run after a database error from MergeImportedRecord: the
    // records not yet committed are taken back and counted failed, together
    // with the record being merged, and the operator is told why before the
    // summary, which then says that the run stopped.
    void StopOnDatabaseError(ImportCounters& counters, const QString& engineText);

    // The closing lines of the log, the bar full, the box with the counts,
    // then the main list re-read. `total` is the number of source records;
    // a run stopped before its end (by the operator or a database error)
    // says so and how many were not read.
    void ShowImportSummary(int overridden, int ignored, int imported, int failed, qint64 total);
    void ShowImportSummary(const ImportCounters& counters, qint64 total) {
        ShowImportSummary(counters.overridden, counters.ignored, counters.imported, counters.failed,
                          total);
    }

    // Commits what has been merged so far (e.g. when the run stops).
    void Commit() { batch_.commit(); }

private:
    // Now as the rows' LAST_UPDATE_TIME, formatted once a second.
    const QString& nowText();
    void failed(const QString& what, const QString& sql, const QVariantList& values);
    void takeBackUncommitted(ImportCounters& counters, int recordsBeingMerged,
                             const QString& engineText);

    ImportBatch batch_;
    JobProgress& progress_;
    std::function<void()> reopenList_;
    ConflictQuestion askConflict_;
    qint64 nowSecond_ = -1;
    QString nowText_;
    bool stoppedByDatabase_ = false;
    QString logFailure_;  // why the daily log could not be written, the first time
};
