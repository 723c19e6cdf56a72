#include "licence/HistoryRows.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>

#include "core/Failure.h"

namespace HistoryRows {

QVariantMap valuesOf(const QVariant& json) {
    QVariantMap map;
    if (json.isNull()) return map;
    const QJsonObject object = QJsonDocument::fromJson(json.toString().toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isString())
            map.insert(it.key(), value.toString());
        else if (value.isDouble())
            map.insert(it.key(), value.toInteger(0) == value.toDouble()
                                     ? QVariant(value.toInteger())
                                     : QVariant(value.toDouble()));
        else
            map.insert(it.key(), QVariant());
    }
    return map;
}

QString columns() {
    return QStringLiteral(
        "HISTORY_ID, BATCH_ID, LICENSE_ROWID, UNDOES_BATCH, CHANGE_TIME, ACTION, SOURCE, "
        "OPERATOR, ID, LICENSE_NUM, CORP_NAME, OLD_VALUES, NEW_VALUES");
}

std::vector<Row> read(QSqlQuery& query) {
    query.setForwardOnly(true);
    if (!query.exec()) throw DatabaseError(query.lastError());
    std::vector<Row> rows;
    while (query.next()) {
        Row row;
        row.historyId = query.value(0).toLongLong();
        row.batchId = query.value(1).toLongLong();
        row.rowId = query.value(2).toLongLong();
        row.undoes = query.value(3).toLongLong();
        row.time = query.value(4).toString();
        row.action = query.value(5).toString();
        row.source = query.value(6).toString();
        row.operatorName = query.value(7).toString();
        row.id = query.value(8).toString();
        row.licenseNum = query.value(9).toString();
        row.corpName = query.value(10).toString();
        row.isInsert = query.value(11).isNull();
        row.isDelete = query.value(12).isNull();
        row.before = valuesOf(query.value(11));
        row.after = valuesOf(query.value(12));
        rows.push_back(std::move(row));
    }
    if (query.lastError().isValid()) throw DatabaseError(query.lastError());
    return rows;
}

bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return a.toString() == b.toString();
}

}  // namespace HistoryRows
