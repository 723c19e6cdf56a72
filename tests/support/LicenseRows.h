#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

class QSqlDatabase;

// Stores one licence row straight into S_license: the given columns, every
// other text column a text of its own name and number, STATUS 0,
// IS_LOGOUT 0. Returns the row's rowid.
qint64 insertLicenseRow(QSqlDatabase& database, int number,
                        const QMap<QString, QVariant>& columns = {});
// The id insertLicenseRow gives row `number` unless told otherwise.
QString licenseRowId(int number);
// STATUS of every row, by rowid order.
QList<int> statusesInRowOrder(QSqlDatabase& database);
// Three pending licences of a configured Beijing office: 药店1..3, 京AA1..3,
// updated on the first three days of December 2026.
void storeThreeShops(QSqlDatabase& database);
