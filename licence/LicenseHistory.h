#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

// One operator action as the history shows it.
struct HistoryBatch {
    qint64 id = 0;
    QString time;           // of its first change, 'yyyy-MM-dd HH:mm:ss'
    QString actions;        // its distinct actions in first-seen order, joined with "、"
    QString source;         // a window, "上传" or an import's file name
    QString operatorName;   // "user@host"
    int records = 0;        // the licence records it changed
    qint64 undoes = 0;      // on an undo: the batch it took back
    bool undone = false;    // an undo has taken it back
    bool undoable = false;  // neither an upload marking nor an undo, and not undone yet
};

// One column of a record that a change set, with its value before and after
// (a null value where the record did not exist).
struct FieldChange {
    QString column;  // as in S_license
    QString title;   // as the operator knows it
    QVariant before, after;
};

// One licence record's change in one batch.
struct HistoryChange {
    qint64 historyId = 0;
    qint64 batchId = 0;
    QString time, action, source, operatorName;
    qint64 rowId = 0;  // the S_license rowid the change was made on
    QString id, licenseNum, corpName;
    // The fields that changed: for an insert every non-empty field, for a
    // delete every field the record held.
    std::vector<FieldChange> fields;
};

// Read-only questions to S_license_history. DatabaseError on a failed read.
class LicenseHistory {
public:
    explicit LicenseHistory(const QSqlDatabase& database);

    // Every batch, newest first.
    std::vector<HistoryBatch> batches() const;
    std::optional<HistoryBatch> batch(qint64 batchId) const;
    // The records of one batch, in the order they were changed.
    std::vector<HistoryChange> changesOfBatch(qint64 batchId) const;
    // The changes of the record on that rowid, newest first, followed back
    // across a delete that an undo brought back on another rowid.
    std::vector<HistoryChange> changesOfLicense(qint64 rowId) const;

    // The operator's name of a column: the list's title, else the editor's label.
    static QString fieldTitle(const QString& column);
    // A value as a grid cell shows it: "（空）" for an empty one.
    static QString valueText(const QString& column, const QVariant& value);
    // "旧值 → 新值".
    static QString changeText(const FieldChange& change);

private:
    QSqlDatabase database_;
};
