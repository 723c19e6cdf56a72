#pragma once

#include <QSqlDatabase>
#include <QString>

#include <vector>

#include "licence/LicenseHistory.h"

// What undoing a batch would do, asked before it runs.
struct UndoPlan {
    HistoryBatch batch;
    int records = 0;        // the records the batch changed
    int uploadedSince = 0;  // of them, sent to the bureau after the batch
    QString refusal;        // why it may not be undone; empty when it may
};

// A record the undo left as it is.
struct LeftRecord {
    QString licenseNum, corpName, reason;
};

struct UndoOutcome {
    HistoryBatch batch;
    qint64 undoBatch = 0;  // the undo's own batch in the history
    int undone = 0;
    std::vector<LeftRecord> left;
    QString refusal;  // set when nothing was done
};

// "撤销此次操作": takes one batch of the history back in one transaction,
// itself recorded as a batch. Records changed or gone since the batch, and
// deleted records whose licence number another record now holds, are left
// as they are and named in the outcome.
class HistoryUndo {
public:
    explicit HistoryUndo(QSqlDatabase& database);

    static QString commandCaption();  // "撤销此次操作"

    UndoPlan plan(qint64 batchId) const;
    // The question before the undo, asked in a box titled "确认".
    static QString confirmation(const UndoPlan& plan);
    static QString confirmationTitle();

    // DatabaseError when the register refused a write: then nothing changed.
    UndoOutcome run(qint64 batchId);
    // The box after the undo.
    static QString closing(const UndoOutcome& outcome);

private:
    QSqlDatabase database_;
};
