/*
 * Turns rows of the licence history into Row values and works out what an insert left behind when
 * its values were not stored with it. read() runs the caller's query, maps the fields by position
 * and hands the rows to fillInsertedValues(). That makes two more queries, one for later changes
 * of the same rowids and one for the records as they stand now, and merges them. valuesOf()
 * decodes the stored JSON for both steps, and a failed query surfaces as DatabaseError.
 */
#include "licence/HistoryRows.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>

#include <algorithm>
#include <limits>

#include "core/Failure.h"
#include "licence/LicenseColumns.h"

namespace HistoryRows {

// A JSON null, boolean, array or object becomes a null value but keeps its key, because the
// presence of a key shows that a column was named. 12 becomes an integer; for 12.5 toInteger(0)
// gives 0, the comparison fails and the double is kept. Text that is not a JSON object gives an
// empty map.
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

// read() picks the fields by index, so a change of order here must be made there too.
QString columns() {
    return QStringLiteral(
        "HISTORY_ID, BATCH_ID, LICENSE_ROWID, UNDOES_BATCH, CHANGE_TIME, ACTION, SOURCE, "
        "OPERATOR, ID, LICENSE_NUM, CORP_NAME, OLD_VALUES, NEW_VALUES");
}

namespace {

struct LaterRow {
    qint64 historyId = 0;
    QVariantMap before;
    bool endsLife = false;  // a delete
};

// Gives a JSON array such as [3,7], which is bound as one parameter and unpacked by json_each, so
// the SQL is the same for any number of rows.
QString rowIdList(const std::vector<Row*>& rows) {
    QStringList ids;
    for (const Row* row : rows) ids << QString::number(row->rowId);
    return QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']');
}

QSqlQuery ran(const QSqlDatabase& database, const QString& sql, const QVariantList& values) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) throw DatabaseError(query.lastError());
    for (const QVariant& value : values) query.addBindValue(value);
    if (!query.exec()) throw DatabaseError(query.lastError());
    return query;
}

QVariant storedValue(const QVariant& value) {
    if (value.isNull()) return {};
    if (value.typeId() == QMetaType::QByteArray) return QString::fromUtf8(value.toByteArray());
    return value;
}

}  // namespace

void fillInsertedValues(const QSqlDatabase& database, std::vector<Row>& rows) {
    std::vector<Row*> inserts;
    qint64 firstId = std::numeric_limits<qint64>::max();
    for (Row& row : rows)
        if (row.isInsert && row.after.isEmpty()) {
            inserts.push_back(&row);
            firstId = std::min(firstId, row.historyId);
        }
    if (inserts.empty()) return;
    const QString rowIds = rowIdList(inserts);

    QHash<qint64, std::vector<LaterRow>> laterOf;
    QSqlQuery later = ran(database,
                          QStringLiteral("SELECT LICENSE_ROWID, HISTORY_ID, OLD_VALUES, "
                                         "NEW_VALUES IS NULL FROM S_license_history WHERE "
                                         "LICENSE_ROWID IN (SELECT value FROM json_each(?)) AND "
                                         "HISTORY_ID > ? AND OLD_VALUES IS NOT NULL "
                                         "ORDER BY HISTORY_ID"),
                          {rowIds, firstId});
    while (later.next())
        laterOf[later.value(0).toLongLong()].push_back(
            {later.value(1).toLongLong(), valuesOf(later.value(2)), later.value(3).toBool()});
    // next() returns false at the end and on an error alike, so the error is checked after the
    // loop.
    if (later.lastError().isValid()) throw DatabaseError(later.lastError());

    QHash<qint64, QVariantMap> current;
    QSqlQuery now = ran(database,
                        QStringLiteral("SELECT rowid, ") + LicenseColumns::all().join(", ") +
                            " FROM S_license WHERE rowid IN (SELECT value FROM json_each(?))",
                        {rowIds});
    while (now.next()) {
        QVariantMap& values = current[now.value(0).toLongLong()];
        for (int column = 0; column < LicenseColumns::Count; ++column)
            values.insert(LicenseColumns::all().at(column), storedValue(now.value(column + 1)));
    }
    if (now.lastError().isValid()) throw DatabaseError(now.lastError());

    for (Row* insert : inserts) {
        QVariantMap values;
        bool ended = false;
        for (const LaterRow& change : laterOf.value(insert->rowId)) {
            // The query started from the lowest insert id of them all, so it may hold changes that
            // precede this insert, such as those of an earlier record on the same rowid.
            if (change.historyId <= insert->historyId) continue;
            // The oldest change wins: after insert 10, if change 12 replaced A and change 15
            // replaced B, the insert left A.
            for (auto it = change.before.begin(); it != change.before.end(); ++it)
                if (!values.contains(it.key())) values.insert(it.key(), it.value());
            // The delete's old values still count, but rows beyond it belong to another record on
            // a reused rowid, and so does whatever the table holds there now.
            if ((ended = change.endsLife)) break;
        }
        if (!ended) {
            const QVariantMap stillHeld = current.value(insert->rowId);
            for (auto it = stillHeld.begin(); it != stillHeld.end(); ++it)
                if (!values.contains(it.key())) values.insert(it.key(), it.value());
        }
        insert->after = values;
    }
}

std::vector<Row> read(const QSqlDatabase& database, QSqlQuery& query) {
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
        // A row with neither old nor new values counts as an insert, not a delete; its empty
        // `after` is what makes fillInsertedValues() pick it up.
        row.isInsert = query.value(11).isNull();
        row.isDelete = !row.isInsert && query.value(12).isNull();
        row.before = valuesOf(query.value(11));
        row.after = valuesOf(query.value(12));
        rows.push_back(std::move(row));
    }
    if (query.lastError().isValid()) throw DatabaseError(query.lastError());
    fillInsertedValues(database, rows);
    return rows;
}

// Comparing as text makes the number 5 equal to "5", while 1.5 and "1.50" differ.
bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return a.toString() == b.toString();
}

}  // namespace HistoryRows
