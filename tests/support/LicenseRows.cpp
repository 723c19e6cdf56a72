/*
 * Puts licence rows into S_license with plain SQL, past the program's writers, so a test can start
 * from known contents without going through a change batch.
 */
#include "tests/support/LicenseRows.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "licence/LicenseColumns.h"

// Formats the number as 32 upper-case hexadecimal digits, padded with zeros: 26 gives thirty zeros
// followed by "1A".
QString licenseRowId(int number) {
    return QStringLiteral("%1").arg(number, 32, 16, QLatin1Char('0')).toUpper();
}

qint64 insertLicenseRow(QSqlDatabase& database, int number,
                        const QMap<QString, QVariant>& columns) {
    QStringList placeholders;
    QVariantList values;
    // Placeholders and values grow together in the order of LicenseColumns::all(), which also
    // names the columns in the INSERT; positional binding depends on that match.
    for (const QString& column : LicenseColumns::all()) {
        placeholders << QStringLiteral("?");
        QVariant value;
        // Testing with contains() lets a caller pass a null QVariant to store NULL instead of the
        // default. A column without a special case gets its name and the number, such as
        // "CORP_NAME 7".
        if (columns.contains(column))
            value = columns.value(column);
        else if (column == "ID")
            value = licenseRowId(number);
        else if (column == "STATUS" || column == "IS_LOGOUT")
            value = 0;
        else if (column == "LAST_UPDATE_TIME")
            value = QStringLiteral("2007-03-30 14:05:09");
        else
            value = QStringLiteral("%1 %2").arg(column).arg(number);
        values << value;
    }
    QSqlQuery insert(database);
    insert.prepare(QStringLiteral("INSERT INTO S_license (") + LicenseColumns::all().join(", ") +
                   ") VALUES (" + placeholders.join(", ") + ")");
    for (const QVariant& value : values) insert.addBindValue(value);
    if (!insert.exec()) qFatal("insert: %s", qPrintable(insert.lastError().text()));
    return insert.lastInsertId().toLongLong();
}

QList<int> statusesInRowOrder(QSqlDatabase& database) {
    QSqlQuery query(database);
    query.exec(QStringLiteral("SELECT STATUS FROM S_license ORDER BY rowid"));
    QList<int> statuses;
    while (query.next()) statuses << query.value(0).toInt();
    return statuses;
}

void storeThreeShops(QSqlDatabase& database) {
    // arg() replaces each "%1" with the same number, so 2 gives ID2, 药店2, 京AA2 and 2026-12-02
    // 10:00:00. The date has room for one digit only, so the loop cannot simply run past 9.
    for (int i = 1; i <= 3; ++i) {
        QSqlQuery query(database);
        if (!query.exec(QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, "
                                       "LAST_UPDATE_TIME) VALUES ('ID%1', '药店%1', '京AA%1', 0, "
                                       "'2026-12-0%1 10:00:00')")
                            .arg(i)))
            qFatal("cannot store a licence: %s", qPrintable(query.lastError().text()));
    }
}
