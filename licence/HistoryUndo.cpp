/*
 * Takes back one batch of licence changes record by record, leaving alone the records that have
 * moved on since. effectsOf() folds the batch's history rows into one RecordEffect per rowid and
 * compares it with the table and the later history. plan() counts these effects for the
 * confirmation, while run() works them out afresh under a write lock and has Undoing restore, put
 * back or remove records through LicenseWriter as a new batch. Where a reason or refusal is
 * returned, an empty string means that nothing stands in the way.
 */
#include "licence/HistoryUndo.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

#include <sqlite3.h>

#include "core/Failure.h"
#include "core/SqliteHandle.h"
#include "core/Transaction.h"
#include "licence/ChangeHistory.h"
#include "licence/HistoryRows.h"
#include "licence/LicenseColumns.h"
#include "licence/LicenseWriter.h"

namespace {

using HistoryRows::sameValue;

const QString kStatus = QStringLiteral("STATUS");
const QString kLicenseNum = QStringLiteral("LICENSE_NUM");

const QString kChangedSince = QStringLiteral("此后已被修改");
const QString kGoneSince = QStringLiteral("此后已被删除");
const QString kNumberTaken = QStringLiteral("许可证号已被其他记录使用");

// What the batch did to one record, its changes on one rowid taken together,
// and how the record stands now.
struct RecordEffect {
    qint64 rowId = 0;
    QString id, licenseNum, corpName;
    bool existedBefore = false, existsAfter = false;
    QVariantMap before;    // each column the batch set, as it was before the batch
    QVariant afterStatus;  // STATUS as the batch left it, when the batch set it
    qint64 lastHistoryId = 0;
    bool present = false;  // the rowid holds the record the batch left (its ID) now
    bool differs = false;  // its values but STATUS are not those the batch left
    int statusNow = 0;
    bool changedLater = false;   // a later change of the rowid, not an upload marking
    bool uploadedLater = false;  // a later upload marking of the rowid
};

QSqlQuery prepared(const QSqlDatabase& database, const QString& sql) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) throw DatabaseError(query.lastError());
    return query;
}

void run(QSqlQuery& query) {
    if (!query.exec()) throw DatabaseError(query.lastError());
}

// The number of columns, STATUS aside, whose value in the JSON object `json`
// is not the one the table's row `row` holds now (exactly: letter case counts).
QString differingColumns(const QString& json, const QString& row) {
    // Builds one CASE branch per table column, so that a key from json_each finds the current
    // value of the column it names. IS NOT takes two NULLs as equal and counts NULL against a
    // value as a difference, which <> would miss.
    QStringList cases;
    for (const QString& column : LicenseColumns::all())
        cases << QStringLiteral("WHEN '%1' THEN %2.%1").arg(column, row);
    return QStringLiteral(
               "(SELECT count(*) FROM json_each(%1) j WHERE j.key <> 'STATUS' AND j.value IS NOT "
               "(CASE j.key %2 END) COLLATE BINARY)")
        .arg(json, cases.join(' '));
}

// The same for an insert's values, every column: the row now written as the
// history writes an insert's values, its STATUS taken into the inserted ones.
QString differingRow(const QString& json, const QString& row) {
    // Two JSON texts are compared, so the result depends on the stored object having its keys in
    // the order of LicenseColumns::all(). json_object() raises an error on a blob, hence the cast
    // to text. Putting the current STATUS into the inserted values makes it equal on both sides.
    QStringList pairs;
    for (const QString& column : LicenseColumns::all())
        pairs << QStringLiteral(
                     "'%1', CASE typeof(%2.%1) WHEN 'blob' THEN CAST(%2.%1 AS TEXT) "
                     "ELSE %2.%1 END")
                     .arg(column, row);
    return QStringLiteral("(json_set(%1, '$.STATUS', %2.STATUS) IS NOT json_object(%3))")
        .arg(json, row, pairs.join(", "));
}

// One history row of the batch with the table's row on its rowid now.
struct BatchRow {
    qint64 historyId = 0, rowId = 0;
    QString id, licenseNum, corpName;
    QVariant oldValues;
    bool isDelete = false;
    bool present = false;
    int differing = 0, statusNow = 0;
    // STATUS as this change left it, null when the change did not name it; for an insert stored
    // without values it is the current STATUS.
    QVariant newStatus;
};

// sqlite3_column_text16() must come first because it converts the value to UTF-16; the byte count
// asked for afterwards then belongs to that form. Six bytes make three code units. NULL gives a
// null QString.
QString textOf(sqlite3_stmt* statement, int column) {
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, column));
    return text ? QString::fromUtf16(text, sqlite3_column_bytes16(statement, column) / 2)
                : QString();
}

// Read through the sqlite3 API: an import's batch holds every record of a workbook.
std::vector<BatchRow> batchRows(const QSqlDatabase& database, qint64 batchId) {
    // `present` needs both tests: the left join gives NULLs when the rowid is empty, and a NULL
    // history ID would then match the NULL l.ID. Rows with neither old nor new values have nothing
    // to compare and give 0, and their new status is the current one, so uploadedSince() sees no
    // change of STATUS in them. For a delete json_each(NULL) has no rows, so its count is 0.
    sqlite3* const db = sqliteHandleOf(database);
    const QByteArray sql =
        QStringLiteral(
            "SELECT h.HISTORY_ID, h.LICENSE_ROWID, h.ID, h.LICENSE_NUM, h.CORP_NAME, "
            "h.OLD_VALUES, h.NEW_VALUES IS NULL AND h.OLD_VALUES IS NOT NULL, l.ID IS h.ID "
            "COLLATE BINARY AND l.rowid IS NOT NULL, CASE WHEN h.OLD_VALUES IS NOT NULL THEN %2 "
            "WHEN h.NEW_VALUES IS NULL THEN 0 ELSE %1 END, l.STATUS, "
            "CASE WHEN h.OLD_VALUES IS NULL AND h.NEW_VALUES IS NULL THEN l.STATUS "
            "ELSE json_extract(h.NEW_VALUES, '$.STATUS') END "
            "FROM S_license_history h LEFT JOIN S_license l ON l.rowid = h.LICENSE_ROWID "
            "WHERE h.BATCH_ID = ? ORDER BY h.HISTORY_ID")
            .arg(differingRow(QStringLiteral("h.NEW_VALUES"), QStringLiteral("l")),
                 differingColumns(QStringLiteral("h.NEW_VALUES"), QStringLiteral("l")))
            .toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
    // Owns the statement from here on, so it is finalized on the throw below as well as on return.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    sqlite3_bind_int64(raw, 1, batchId);
    std::vector<BatchRow> rows;
    int result;
    while ((result = sqlite3_step(raw)) == SQLITE_ROW) {
        BatchRow row;
        row.historyId = sqlite3_column_int64(raw, 0);
        row.rowId = sqlite3_column_int64(raw, 1);
        row.id = textOf(raw, 2);
        row.licenseNum = textOf(raw, 3);
        row.corpName = textOf(raw, 4);
        if (sqlite3_column_type(raw, 5) != SQLITE_NULL) row.oldValues = textOf(raw, 5);
        row.isDelete = sqlite3_column_int(raw, 6) != 0;
        row.present = sqlite3_column_int(raw, 7) != 0;
        row.differing = sqlite3_column_int(raw, 8);
        row.statusNow = sqlite3_column_int(raw, 9);
        if (sqlite3_column_type(raw, 10) != SQLITE_NULL)
            row.newStatus = sqlite3_column_int64(raw, 10);
        rows.push_back(std::move(row));
    }
    if (result != SQLITE_DONE) throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
    return rows;
}

// Whether the record on `rowId` holds other values than `after` (STATUS aside).
bool differsNow(const QSqlDatabase& database, qint64 rowId, const QVariantMap& after) {
    // The columns are selected without a rowid in front, so LicenseColumns::indexOf() is also the
    // field's position. A rowid with no record counts as different.
    QSqlQuery query =
        prepared(database, QStringLiteral("SELECT ") + LicenseColumns::all().join(", ") +
                               " FROM S_license WHERE rowid = ?");
    query.addBindValue(rowId);
    run(query);
    if (!query.next()) return true;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (it.key() != kStatus &&
            !sameValue(query.value(LicenseColumns::indexOf(it.key())), it.value()))
            return true;
    return false;
}

// Each column the batch's changes of `rowId` set, as they left it.
QVariantMap valuesLeft(const QSqlDatabase& database, qint64 batchId, qint64 rowId) {
    QSqlQuery query = prepared(database, QStringLiteral("SELECT NEW_VALUES FROM S_license_history "
                                                        "WHERE BATCH_ID = ? AND LICENSE_ROWID = ? "
                                                        "ORDER BY HISTORY_ID"));
    query.addBindValue(batchId);
    query.addBindValue(rowId);
    run(query);
    QVariantMap after;
    while (query.next()) {
        // NULL comes from a delete or from an insert stored without values. Either way what was
        // gathered so far is dropped, since it describes an earlier record on the rowid and not
        // the next one.
        if (query.value(0).isNull()) after.clear();
        const QVariantMap values = HistoryRows::valuesOf(query.value(0));
        for (auto it = values.begin(); it != values.end(); ++it) after.insert(it.key(), it.value());
    }
    return after;
}

// Rows come in HISTORY_ID order, so the first row of a rowid settles existedBefore and later ones
// overwrite what describes the end state. If the batch set a name from A to B and then to C,
// `before` keeps A. An insert followed by a delete ends with both flags false, and undo() then has
// nothing to do.
std::vector<RecordEffect> effectsOf(const QSqlDatabase& database, qint64 batchId) {
    std::vector<RecordEffect> effects;
    // Holds indexes rather than pointers, as `effects` may move its elements while it grows.
    QHash<qint64, size_t> placeOf;
    // The rowids the batch changed more than once.
    QSet<qint64> changedTwice;
    qint64 firstHistoryId = 0;
    for (const BatchRow& row : batchRows(database, batchId)) {
        if (!firstHistoryId) firstHistoryId = row.historyId;
        const bool isInsert = row.oldValues.isNull(), isDelete = row.isDelete;
        auto place = placeOf.find(row.rowId);
        const bool first = place == placeOf.end();
        if (first) {
            place = placeOf.insert(row.rowId, effects.size());
            RecordEffect effect;
            effect.rowId = row.rowId;
            effect.existedBefore = !isInsert;
            effects.push_back(std::move(effect));
        }
        RecordEffect& effect = effects[*place];
        if (!isInsert) {
            const QVariantMap before = HistoryRows::valuesOf(row.oldValues);
            for (auto it = before.begin(); it != before.end(); ++it)
                if (!effect.before.contains(it.key())) effect.before.insert(it.key(), it.value());
        }
        if (!first) changedTwice.insert(row.rowId);
        effect.id = row.id;
        effect.licenseNum = row.licenseNum;
        effect.corpName = row.corpName;
        effect.existsAfter = !isDelete;
        effect.lastHistoryId = row.historyId;
        effect.present = row.present;
        effect.differs = row.differing > 0;
        effect.statusNow = row.statusNow;
        // An update that does not name STATUS leaves the value from an earlier row standing; a
        // delete wipes it.
        if (isDelete)
            effect.afterStatus = QVariant();
        else if (!row.newStatus.isNull())
            effect.afterStatus = row.newStatus;
    }
    // The values such a rowid holds now against those its changes left, column by column.
    for (qint64 rowId : changedTwice) {
        // One row's comparison is not enough here: the last row names just the columns it changed
        // itself, so a column set by an earlier row would go unchecked. valuesLeft() merges the
        // rows first.
        RecordEffect& effect = effects[placeOf.value(rowId)];
        if (effect.existsAfter && effect.present)
            effect.differs = differsNow(database, rowId, valuesLeft(database, batchId, rowId));
    }
    if (effects.empty()) return effects;

    QSqlQuery later =
        prepared(database, QStringLiteral("SELECT LICENSE_ROWID, HISTORY_ID, ACTION FROM "
                                          "S_license_history WHERE HISTORY_ID > ? AND "
                                          "BATCH_ID IS NOT ?"));
    later.addBindValue(firstHistoryId);
    later.addBindValue(batchId);
    run(later);
    while (later.next()) {
        const auto place = placeOf.constFind(later.value(0).toLongLong());
        if (place == placeOf.constEnd()) continue;
        RecordEffect& effect = effects[*place];
        // The query's lower bound is the first row of the whole batch, so a change may still
        // precede this record's last row in the batch. With a last row of 20, row 15 is skipped.
        if (later.value(1).toLongLong() < effect.lastHistoryId) continue;
        // An upload marking does not stop the undo but feeds the count in the confirmation,
        // whereas another change makes changedSince() give a reason.
        if (later.value(2).toString() == HistoryRows::kUploadMarking)
            effect.uploadedLater = true;
        else
            effect.changedLater = true;
    }
    if (later.lastError().isValid()) throw DatabaseError(later.lastError());
    return effects;
}

// Why the undo leaves the record the batch inserted or changed as it is now; empty when it may.
QString changedSince(const RecordEffect& effect) {
    if (!effect.present) return kGoneSince;
    if (effect.changedLater || effect.differs) return kChangedSince;
    return {};
}

// A marking in the later history is enough. Otherwise STATUS itself tells: the batch left 0 and it
// is 1 now. If the batch did not set STATUS the second test does not apply, and a record the batch
// deleted is not counted.
bool uploadedSince(const RecordEffect& effect) {
    if (!effect.existsAfter) return false;
    if (effect.uploadedLater) return true;
    return effect.present && effect.statusNow == 1 && !effect.afterStatus.isNull() &&
           effect.afterStatus.toInt() == 0;
}

// Shared by plan() and run(), so both refuse on the same grounds. An undone batch is reported as
// such before `undoable` is looked at.
QString refusalOf(const std::optional<HistoryBatch>& batch) {
    if (!batch) return QStringLiteral("历史记录中没有此次操作。");
    if (batch->undone) return QStringLiteral("此次操作已经撤销，不能再次撤销。");
    if (!batch->undoable) return QStringLiteral("此次操作不能撤销。");
    return {};
}

QString batchText(const HistoryBatch& batch) {
    return QStringLiteral("%1 %2（%3）").arg(batch.time, batch.actions, batch.source);
}

// Every value of the record before the batch, as the table can take it.
QVariantMap storedColumns(const QVariantMap& values) {
    QVariantMap stored;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (LicenseColumns::indexOf(it.key()) >= 0) stored.insert(it.key(), it.value());
    return stored;
}

// Room for the whole register's pages and indexes while the undo writes, as
// the import has; the connection gets its own page cache back at the end.
class RoomyCache {
public:
    // A negative cache_size counts KiB, so -65536 is 64 MiB. The connection's own value is read
    // first; if that fails, ownSize_ stays at -2000, SQLite's usual default.
    explicit RoomyCache(QSqlDatabase& database) : database_(database) {
        QSqlQuery query(database_);
        if (query.exec(QStringLiteral("PRAGMA cache_size")) && query.next())
            ownSize_ = query.value(0).toLongLong();
        query.exec(QStringLiteral("PRAGMA cache_size = -65536"));
    }
    ~RoomyCache() {
        QSqlQuery(database_).exec(QStringLiteral("PRAGMA cache_size = %1").arg(ownSize_));
        sqlite3_db_release_memory(sqliteHandleOf(database_));
    }
    RoomyCache(const RoomyCache&) = delete;
    RoomyCache& operator=(const RoomyCache&) = delete;

private:
    QSqlDatabase& database_;
    qint64 ownSize_ = -2000;
};

class Undoing {
public:
    // Both statements are prepared once and run again for one record after another. `rowid IS NOT
    // ?` with NULL bound holds for every row, which restore() uses when there is no record to
    // except.
    Undoing(QSqlDatabase& database, LicenseWriter& writer)
        : writer_(writer),
          numberHolders_(prepared(database, QStringLiteral("SELECT count(*) FROM S_license WHERE "
                                                           "LICENSE_NUM = ? AND rowid IS NOT ?"))),
          rowTaken_(prepared(database,
                             QStringLiteral("SELECT count(*) FROM S_license WHERE rowid = ?"))) {}

    // Empty when the record was taken back, else why it was left.
    QString undo(const RecordEffect& effect) {
        // The order of the tests matters: a record the batch deleted is handled before
        // changedSince(), which would report it as gone because its ID is no longer on the rowid.
        if (!effect.existedBefore && !effect.existsAfter) return {};
        if (!effect.existsAfter) return restore(effect);
        if (QString reason = changedSince(effect); !reason.isEmpty()) return reason;
        if (!effect.existedBefore) {
            // The rowid is just noted here; the caller counts the record as undone although
            // finish() has yet to remove it.
            inserted_ << effect.rowId;
            return {};
        }
        QVariantMap values = storedColumns(effect.before);
        if (values.contains(kLicenseNum) && numberHeld(values.value(kLicenseNum), effect.rowId))
            return kNumberTaken;
        // The bureau has the values being taken back: it receives the correction.
        if (effect.statusNow == 1) values.insert(kStatus, 0);
        // An empty map means that the batch has no table column to put back for this record; it
        // still counts as taken back.
        if (!values.isEmpty()) writer_.putBack(effect.rowId, values);
        return {};
    }

    // The records the batch inserted go in one statement.
    void finish() {
        if (!inserted_.isEmpty()) writer_.removeRows(inserted_);
    }

private:
    // Gives the record its old rowid back unless another record holds it now, in which case a null
    // rowid is passed instead. The number is looked for in the whole table, since the deleted
    // record has no row of its own to except.
    QString restore(const RecordEffect& effect) {
        const QVariantMap values = storedColumns(effect.before);
        if (numberHeld(values.value(kLicenseNum), QVariant())) return kNumberTaken;
        rowTaken_.addBindValue(effect.rowId);
        const bool taken = count(rowTaken_) > 0;
        writer_.restoreRow(taken ? QVariant() : QVariant(effect.rowId), values);
        return {};
    }

    bool numberHeld(const QVariant& number, const QVariant& exceptRowId) {
        // A record without a number cannot clash; a LICENSE_NUM missing from the old values
        // arrives here as null too.
        if (number.isNull()) return false;
        numberHolders_.addBindValue(number);
        numberHolders_.addBindValue(exceptRowId);
        return count(numberHolders_) > 0;
    }

    static int count(QSqlQuery& query) {
        run(query);
        const int result = query.next() ? query.value(0).toInt() : 0;
        // Resets the statement; left standing on its row, it would stay active while the writer
        // changes the table.
        query.finish();
        return result;
    }

    LicenseWriter& writer_;
    QSqlQuery numberHolders_, rowTaken_;
    QList<qint64> inserted_;
};

}  // namespace

HistoryUndo::HistoryUndo(QSqlDatabase& database) : database_(database) {}

QString HistoryUndo::commandCaption() { return QStringLiteral("撤销此次操作"); }

// Takes no write lock, so the figures serve the question to the user and run() does not rely on
// them. `records` counts every effect, including records that run() may then leave as they are.
UndoPlan HistoryUndo::plan(qint64 batchId) const {
    UndoPlan plan;
    const std::optional<HistoryBatch> batch = LicenseHistory(database_).batch(batchId);
    if (batch) plan.batch = *batch;
    plan.batch.id = batchId;
    plan.refusal = refusalOf(batch);
    if (!plan.refusal.isEmpty()) return plan;
    for (const RecordEffect& effect : effectsOf(database_, batchId)) {
        ++plan.records;
        if (uploadedSince(effect)) ++plan.uploadedSince;
    }
    return plan;
}

QString HistoryUndo::confirmationTitle() { return QStringLiteral("确认"); }

QString HistoryUndo::confirmation(const UndoPlan& plan) {
    QString text = QStringLiteral(
                       "确实要撤销此次操作吗？\n时间：%1\n操作：%2\n来源：%3\n"
                       "共 %4 条记录。")
                       .arg(plan.batch.time, plan.batch.actions, plan.batch.source)
                       .arg(plan.records);
    if (plan.uploadedSince > 0)
        text += QStringLiteral("\n其中 %1 条记录此后已上传，国家局保留已接收的数据。")
                    .arg(plan.uploadedSince);
    return text;
}

UndoOutcome HistoryUndo::run(qint64 batchId) {
    UndoOutcome outcome;
    // Declared before the transaction and so destroyed after it, which keeps the cache large until
    // the writing is over.
    const RoomyCache cache(database_);
    Transaction transaction(database_, Transaction::WriteLockFirst);
    // Read again under the lock, because the batch may have been undone since plan() looked.
    const std::optional<HistoryBatch> batch = LicenseHistory(database_).batch(batchId);
    if (batch) outcome.batch = *batch;
    outcome.batch.id = batchId;
    outcome.refusal = refusalOf(batch);
    if (!outcome.refusal.isEmpty()) return outcome;

    // The effects are complete before the first record is written, so the undo's own changes are
    // not mistaken for later changes of the records.
    const std::vector<RecordEffect> effects = effectsOf(database_, batchId);
    ChangeBatch undo(database_, ChangeBatch::Kind::Undo,
                     QStringLiteral("撤销 ") + batchText(outcome.batch), batchId);
    outcome.undoBatch = undo.id();
    QSqlQuery query(database_);
    LicenseWriter writer(query, undo);
    Undoing undoing(database_, writer);
    for (const RecordEffect& effect : effects) {
        const QString reason = undoing.undo(effect);
        if (reason.isEmpty())
            ++outcome.undone;
        else
            outcome.left.push_back({effect.licenseNum, effect.corpName, reason});
    }
    // Must come after the loop that gathers the rowids and before the commit, so that the removals
    // belong to the same transaction.
    undoing.finish();
    transaction.commit();
    return outcome;
}

QString HistoryUndo::closing(const UndoOutcome& outcome) {
    if (!outcome.refusal.isEmpty()) return outcome.refusal;
    QString text = QStringLiteral("已撤销此次操作：%1\n撤销记录：%2 条")
                       .arg(batchText(outcome.batch))
                       .arg(outcome.undone);
    if (outcome.left.empty()) return text;
    text += QStringLiteral("\n未撤销记录：%1 条").arg(outcome.left.size());
    // With 25 records left, 20 are named and the last line tells of 5 more.
    constexpr size_t kNamed = 20;
    for (size_t i = 0; i < outcome.left.size() && i < kNamed; ++i) {
        const LeftRecord& left = outcome.left[i];
        text += QStringLiteral("\n许可证号：%1   企业名称：%2   %3")
                    .arg(left.licenseNum, left.corpName, left.reason);
    }
    if (outcome.left.size() > kNamed)
        text += QStringLiteral("\n……另有 %1 条").arg(outcome.left.size() - kNamed);
    return text;
}
