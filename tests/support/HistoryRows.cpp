#include "tests/support/HistoryRows.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

QList<HistoryRow> historyRows(QSqlDatabase& database) {
    QSqlQuery query(database);
    if (!query.exec(
            QStringLiteral("SELECT ACTION, SOURCE, LICENSE_NUM, BATCH_ID, OLD_VALUES, NEW_VALUES "
                           "FROM S_license_history ORDER BY HISTORY_ID")))
        qFatal("history not read: %s", qPrintable(query.lastError().text()));
    QList<HistoryRow> rows;
    while (query.next())
        rows << HistoryRow{query.value(0).toString(),
                           query.value(1).toString(),
                           query.value(2).toString(),
                           query.value(3).toLongLong(),
                           QJsonDocument::fromJson(query.value(4).toByteArray()).object(),
                           QJsonDocument::fromJson(query.value(5).toByteArray()).object()};
    return rows;
}

QSet<qint64> batchesOf(const QList<HistoryRow>& rows) {
    QSet<qint64> batches;
    for (const HistoryRow& row : rows) batches.insert(row.batch);
    return batches;
}

void refuseHistory(QSqlDatabase& database) {
    QSqlQuery query(database);
    if (!query.exec(
            QStringLiteral("CREATE TRIGGER history_refused BEFORE INSERT ON S_license_history "
                           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")))
        qFatal("trigger not made: %s", qPrintable(query.lastError().text()));
}
