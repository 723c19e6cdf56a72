#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>

#include "licence/LicenseEntry.h"

class ChangeBatch;
class QSqlQuery;
struct sqlite3;
struct sqlite3_stmt;

// Every INSERT, UPDATE and DELETE of S_license passes here: the editor's
// insert, update and override, the main window's deletes, the upload's mark
// and, through a Batch, the import's prepared inserts and overrides. A rule
// that must hold for every change of a licence is written here once.
// Every write is recorded in the licence history by `changes`, the open
// batch of the operator's action on the same connection. Failures reach the
// caller as DatabaseError.
class LicenseWriter {
public:
    // The statements run through `query`, in whatever transaction is open.
    // DatabaseError when `changes` is not open on the query's connection.
    LicenseWriter(QSqlQuery& query, const ChangeBatch& changes);

    // A new row: STATUS 0, LICENSE_START_DATE empty, LAST_UPDATE_TIME `updateTime`.
    void insert(const LicenseEntry& entry, const QString& id, const QString& updateTime);
    // Every column but ID of the row `id`, with the same fixed values as the insert.
    void update(const LicenseEntry& entry, const QString& updateTime, const QString& id);

    // Each returns the number of rows removed.
    int removeById(const QString& id);
    // The table row `rowId` while it still holds the ID and update time the
    // list read (NULL as NULL): 0 when another program changed or removed it.
    int removeAsListed(const QVariant& rowId, const QVariant& id, const QVariant& lastUpdateTime);
    int removeAll();

    // STATUS 1 for the table rows `rowIds`, in one statement (a statement per
    // row would have the history keep a statement journal for each). Returns
    // the number of rows marked.
    int markUploaded(const QList<qint64>& rowIds);

    class Batch;

    // The undo's writes; each statement is prepared once for a run of the same writes.
    // Removes the table rows `rowIds` in one statement; returns the number of rows removed.
    int removeRows(const QList<qint64>& rowIds);
    // A deleted row back with every value of `values` (column to value),
    // on `rowId`, or on a new rowid when `rowId` is null.
    void restoreRow(const QVariant& rowId, const QVariantMap& values);
    // The columns of `values` back to those values in the table row `rowId`;
    // returns the number of rows changed.
    int putBack(const QVariant& rowId, const QVariantMap& values);

private:
    void prepareOnce(const QString& sql);
    // Runs the prepared statement over the rowids, bound as one JSON array.
    int runOverRows(const QList<qint64>& rowIds);

    QSqlQuery& query_;
};

// The import's writes, prepared once on the connection for a whole run and
// run through the sqlite3 API. The caller binds a statement's parameters
// (`boundColumns` in order, then those of its WHERE), then runs it.
class LicenseWriter::Batch {
public:
    enum class Write {
        Insert,                  // STATUS 0, the other 20 columns bound
        Override,                // every row holding the licence number or company name
        OverrideRow,             // the row of the rowid bound last
        OverrideRowLeavingKeys,  // the same, its licence number and name as stored
    };

    // DatabaseError when a statement cannot be prepared, or when `changes`
    // is not open on `db`.
    Batch(sqlite3* db, const ChangeBatch& changes);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    static QString sql(Write write);
    // The record's columns a write binds, in parameter order.
    static const QStringList& boundColumns(Write write);
    // The two columns of an override's WHERE, and those an override by row leaves as stored.
    static const QStringList& keyColumns();

    sqlite3_stmt* statement(Write write) const { return statements_[size_t(write)]; }
    // Runs the bound statement, resets it and clears its bindings; SQLite's result code.
    int run(Write write);

private:
    std::array<sqlite3_stmt*, 4> statements_{};
};
