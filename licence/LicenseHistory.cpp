/*
 * Reads S_license_history and shapes it for display: batches for an overview, and changes with
 * their fields for one batch or one licence. The change queries go through HistoryRows::read, and
 * changeOf and fieldsOf turn each row into a HistoryChange. Whether a batch was undone is not a
 * flag on its own rows; it follows from another batch naming it in UNDOES_BATCH.
 */
#include "licence/LicenseHistory.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <limits>

#include "core/Failure.h"
#include "licence/HistoryRows.h"
#include "licence/LicenseColumns.h"

namespace {

// The list's titles where it shows the column, the editor's labels elsewhere.
const QHash<QString, QString>& titles() {
    static const QHash<QString, QString> map = {
        {"ID", QStringLiteral("记录编号")},
        {"CORP_NAME", QStringLiteral("企业名称")},
        {"REG_ADDRESS", QStringLiteral("注册地址")},
        {"CORPORATION", QStringLiteral("法人代表")},
        {"PRINCIPAL", QStringLiteral("企业负责人")},
        {"QUALITY_PRINCIPAL", QStringLiteral("质量负责人")},
        {"WORKING_MODE", QStringLiteral("经营方式")},
        {"WORKING_SCOPE", QStringLiteral("经营范围")},
        {"STOREHOUSE_ADDRESS", QStringLiteral("仓库地址")},
        {"LICENSE_NUM", QStringLiteral("许可证号")},
        {"MONITOR_ORG_NAME", QStringLiteral("发证机关")},
        {"LICENSE_DATE", QStringLiteral("发证日期")},
        {"LICENSE_START_DATE", QStringLiteral("许可期限起")},
        {"LICENSE_END_DATE", QStringLiteral("许可证有效期止")},
        {"STATUS", QStringLiteral("是否上传")},
        {"LAST_UPDATE_TIME", QStringLiteral("最近更新时间")},
        {"GSP_NUM", QStringLiteral("GSP证书号")},
        {"GSP_DATE", QStringLiteral("GSP认证日期")},
        {"GSP_END_DATE", QStringLiteral("GSP有效期止")},
        {"IS_LOGOUT", QStringLiteral("已注销")},
        {"LOGOUT_DATE", QStringLiteral("注销日期")},
    };
    return map;
}

bool isEmptyValue(const QVariant& value) { return value.isNull() || value.toString().isEmpty(); }

// The fields of a history row in the table's column order.
std::vector<FieldChange> fieldsOf(const HistoryRows::Row& row) {
    std::vector<FieldChange> fields;
    for (const QString& column : LicenseColumns::all()) {
        // An insert or a delete lists the non-empty values of its one side. An update lists the
        // columns present in `after`, even when the new value is empty, so that clearing a field
        // still shows as a change.
        const bool set = row.isInsert   ? !isEmptyValue(row.after.value(column))
                         : row.isDelete ? !isEmptyValue(row.before.value(column))
                                        : row.after.contains(column);
        if (set)
            fields.push_back({column, LicenseHistory::fieldTitle(column), row.before.value(column),
                              row.after.value(column)});
    }
    return fields;
}

HistoryChange changeOf(const HistoryRows::Row& row) {
    // Filled by position, so this order must follow the members of HistoryChange; several
    // neighbours are strings, and swapping them would still compile.
    return {row.historyId,  row.batchId,      row.time,     row.action,
            row.source,     row.operatorName, row.rowId,    row.id,
            row.licenseNum, row.corpName,     fieldsOf(row)};
}

QSqlQuery prepared(const QSqlDatabase& database, const QString& sql) {
    QSqlQuery query(database);
    if (!query.prepare(sql)) throw DatabaseError(query.lastError());
    return query;
}

void run(QSqlQuery& query) {
    // Has to come before exec, as Qt does not allow the mode to change on an executed query. The
    // results can then be read only from first to last.
    query.setForwardOnly(true);
    if (!query.exec()) throw DatabaseError(query.lastError());
}

}  // namespace

LicenseHistory::LicenseHistory(const QSqlDatabase& database) : database_(database) {}

std::vector<HistoryBatch> LicenseHistory::batches() const {
    // Gathered first, since the mark lies on the undoing batch: if batch 9 holds UNDOES_BATCH 5,
    // batch 5 is undone, and neither 5 nor 9 can be undone again.
    QSqlQuery undone =
        prepared(database_, QStringLiteral("SELECT DISTINCT UNDOES_BATCH FROM S_license_history "
                                           "WHERE UNDOES_BATCH IS NOT NULL"));
    run(undone);
    QSet<qint64> undoneBatches;
    while (undone.next()) undoneBatches.insert(undone.value(0).toLongLong());

    // One row per batch and action; ordering by the lowest HISTORY_ID keeps each batch's actions
    // in the order they first occurred.
    QSqlQuery actions = prepared(
        database_, QStringLiteral("SELECT BATCH_ID, ACTION FROM S_license_history "
                                  "GROUP BY BATCH_ID, ACTION ORDER BY BATCH_ID, min(HISTORY_ID)"));
    run(actions);
    QHash<qint64, QStringList> actionsOf;
    while (actions.next()) actionsOf[actions.value(0).toLongLong()] << actions.value(1).toString();

    // A record changed twice in a batch counts once, by its rowid. SOURCE and OPERATOR are neither
    // grouped nor aggregated, so they come from one row of the batch and rely on all its rows
    // agreeing.
    QSqlQuery query = prepared(
        database_,
        QStringLiteral("SELECT BATCH_ID, min(CHANGE_TIME), SOURCE, OPERATOR, "
                       "count(DISTINCT LICENSE_ROWID), max(UNDOES_BATCH) FROM S_license_history "
                       "GROUP BY BATCH_ID ORDER BY max(HISTORY_ID) DESC"));
    run(query);
    std::vector<HistoryBatch> batches;
    while (query.next()) {
        HistoryBatch batch;
        batch.id = query.value(0).toLongLong();
        batch.time = query.value(1).toString();
        batch.source = query.value(2).toString();
        batch.operatorName = query.value(3).toString();
        batch.records = query.value(4).toInt();
        // NULL reads as 0 here, which is why 0 means that the batch is not an undo.
        batch.undoes = query.value(5).toLongLong();
        const QStringList& its = actionsOf[batch.id];
        batch.actions = its.join(QStringLiteral("、"));
        batch.undone = undoneBatches.contains(batch.id);
        // One upload marking among the actions rules out the whole batch. The same rule stands in
        // batch() and must stay equal to this one.
        batch.undoable =
            !batch.undone && batch.undoes == 0 && !its.contains(HistoryRows::kUploadMarking);
        batches.push_back(std::move(batch));
    }
    // next() returns false at the end and on a failed read alike; without this check a cut-off
    // list would pass for a complete one.
    if (query.lastError().isValid()) throw DatabaseError(query.lastError());
    return batches;
}

std::optional<HistoryBatch> LicenseHistory::batch(qint64 batchId) const {
    QSqlQuery query = prepared(
        database_,
        QStringLiteral("SELECT min(CHANGE_TIME), SOURCE, OPERATOR, count(DISTINCT LICENSE_ROWID), "
                       "max(UNDOES_BATCH), EXISTS (SELECT 1 FROM S_license_history WHERE "
                       "UNDOES_BATCH = ?) FROM S_license_history WHERE BATCH_ID = ?"));
    // Bound twice by position: first for the EXISTS subquery, then for the outer WHERE.
    query.addBindValue(batchId);
    query.addBindValue(batchId);
    run(query);
    // An aggregate without GROUP BY yields a row even when nothing matched, so a count of 0 is
    // what tells an unknown batch.
    if (!query.next() || query.value(3).toInt() == 0) return std::nullopt;
    HistoryBatch batch;
    batch.id = batchId;
    batch.time = query.value(0).toString();
    batch.source = query.value(1).toString();
    batch.operatorName = query.value(2).toString();
    batch.records = query.value(3).toInt();
    batch.undoes = query.value(4).toLongLong();
    batch.undone = query.value(5).toBool();
    QSqlQuery actions = prepared(database_, QStringLiteral("SELECT ACTION FROM S_license_history "
                                                           "WHERE BATCH_ID = ? GROUP BY ACTION "
                                                           "ORDER BY min(HISTORY_ID)"));
    actions.addBindValue(batchId);
    run(actions);
    QStringList its;
    while (actions.next()) its << actions.value(0).toString();
    batch.actions = its.join(QStringLiteral("、"));
    batch.undoable =
        !batch.undone && batch.undoes == 0 && !its.contains(HistoryRows::kUploadMarking);
    return batch;
}

std::vector<HistoryChange> LicenseHistory::changesOfBatch(qint64 batchId) const {
    QSqlQuery query = prepared(database_, QStringLiteral("SELECT ") + HistoryRows::columns() +
                                              " FROM S_license_history WHERE BATCH_ID = ? "
                                              "ORDER BY HISTORY_ID");
    query.addBindValue(batchId);
    std::vector<HistoryChange> changes;
    for (const HistoryRows::Row& row : HistoryRows::read(database_, query))
        changes.push_back(changeOf(row));
    return changes;
}

// Follows one record back through its lives, one rowid per pass. Say it was deleted on rowid 7 by
// history row 40 and an undo brought it back on rowid 12: the first pass lists rowid 12 down to
// the undo's insert, the second lists rowid 7 from row 40 backwards.
std::vector<HistoryChange> LicenseHistory::changesOfLicense(qint64 rowId) const {
    QSqlQuery ofRow = prepared(database_, QStringLiteral("SELECT ") + HistoryRows::columns() +
                                              " FROM S_license_history WHERE LICENSE_ROWID = ? "
                                              "AND HISTORY_ID <= ? ORDER BY HISTORY_ID DESC");
    // Finds the delete that an undo reversed: old values without new ones mark a delete, and the
    // record is matched by its ID because its rowid may have changed.
    QSqlQuery deleted = prepared(
        database_,
        QStringLiteral("SELECT LICENSE_ROWID, HISTORY_ID FROM S_license_history "
                       "WHERE BATCH_ID = ? AND NEW_VALUES IS NULL AND OLD_VALUES IS NOT NULL "
                       "AND ID = ? "
                       "ORDER BY HISTORY_ID DESC LIMIT 1"));
    std::vector<HistoryChange> changes;
    // The first pass has no upper limit; later passes start at the delete that was found.
    qint64 last = std::numeric_limits<qint64>::max();
    for (;;) {
        ofRow.addBindValue(rowId);
        ofRow.addBindValue(last);
        const std::vector<HistoryRows::Row> rows = HistoryRows::read(database_, ofRow);
        const HistoryRows::Row* first = nullptr;
        for (const HistoryRows::Row& row : rows) {
            // An earlier delete ends another record's life on this rowid.
            if (row.isDelete && first) break;
            changes.push_back(changeOf(row));
            // Rows run newest first, so this ends on the oldest row taken, or stays null without
            // rows. It points into `rows` and is valid only within this pass.
            first = &row;
            // The insert begins this record's life on the rowid; older rows belong to an earlier
            // holder.
            if (row.isInsert) break;
        }
        // A record an undo brought back: its life before, on the rowid it was deleted from.
        if (!first || !first->isInsert || first->undoes == 0) break;
        deleted.addBindValue(first->undoes);
        deleted.addBindValue(first->id);
        run(deleted);
        if (!deleted.next()) break;
        rowId = deleted.value(0).toLongLong();
        // The limit is inclusive, so the delete itself opens the next pass; `first` is null again
        // by then and does not stop it.
        last = deleted.value(1).toLongLong();
    }
    return changes;
}

QString LicenseHistory::fieldTitle(const QString& column) {
    // A column without a title is shown under the name it was given.
    return titles().value(column.toUpper(), column);
}

QString LicenseHistory::valueText(const QString& column, const QVariant& value) {
    // Checked before STATUS, so that a null status reads as empty and not as waiting for upload.
    if (isEmptyValue(value)) return QStringLiteral("（空）");
    if (column == QLatin1String("STATUS"))
        return value.toInt() == 1 ? QStringLiteral("已上传") : QStringLiteral("待上传");
    return value.toString();
}

QString LicenseHistory::changeText(const FieldChange& change) {
    return valueText(change.column, change.before) + QStringLiteral(" → ") +
           valueText(change.column, change.after);
}
