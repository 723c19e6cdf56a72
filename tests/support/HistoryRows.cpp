/*
 * Gives tests a view of the licence history and a way to make writing it fail. Rows come through
 * the program's own reader, and their value maps are turned into JSON objects for easy comparison.
 */
#include "tests/support/HistoryRows.h"

#include <QJsonDocument>

#include <QSqlError>
#include <QSqlQuery>
#include "licence/HistoryRows.h"

QList<HistoryRow> historyRows(QSqlDatabase& database) {
    QSqlQuery query(database);
    // The query is only prepared here and goes to HistoryRows::read in that state.
    if (!query.prepare(QStringLiteral("SELECT ") + HistoryRows::columns() +
                       QStringLiteral(" FROM S_license_history ORDER BY HISTORY_ID")))
        qFatal("history not read: %s", qPrintable(query.lastError().text()));
    QList<HistoryRow> rows;
    for (const HistoryRows::Row& row : HistoryRows::read(database, query))
        rows << HistoryRow{row.action,
                           row.source,
                           row.licenseNum,
                           row.batchId,
                           row.rowId,
                           QJsonObject::fromVariantMap(row.before),
                           QJsonObject::fromVariantMap(row.after)};
    return rows;
}

QSet<qint64> batchesOf(const QList<HistoryRow>& rows) {
    QSet<qint64> batches;
    for (const HistoryRow& row : rows) batches.insert(row.batch);
    return batches;
}

// RAISE(ABORT) undoes the statement that fired the trigger but leaves an open transaction, with
// its earlier changes, in place. The trigger is part of the schema, so it lasts until it is
// dropped.
void refuseHistory(QSqlDatabase& database) {
    QSqlQuery query(database);
    if (!query.exec(
            QStringLiteral("CREATE TRIGGER history_refused BEFORE INSERT ON S_license_history "
                           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")))
        qFatal("trigger not made: %s", qPrintable(query.lastError().text()));
}
