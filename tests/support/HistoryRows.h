#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

class QSqlDatabase;

// One row of the licence history as a test reads it.
struct HistoryRow {
    QString action;
    QString source;
    QString licenseNum;
    qint64 batch = 0;
    qint64 rowId = 0;
    QJsonObject before;  // the values before; empty for an insert
    QJsonObject after;   // the values after; empty for a delete
};

// The history in the order it was written, as the program reads it.
QList<HistoryRow> historyRows(QSqlDatabase& database);
// The batches the rows belong to.
QSet<qint64> batchesOf(const QList<HistoryRow>& rows);
// A history that cannot be written: every insert into it is refused as a
// full disk would refuse it.
void refuseHistory(QSqlDatabase& database);
