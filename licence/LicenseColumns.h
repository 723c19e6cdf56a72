#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// The 21 columns of S_license, listed once, in the order of the table, of the
// insert and of the update; every statement that names them is built here.
namespace LicenseColumns {

inline const QStringList& all() {
    static const QStringList columns = {"ID",
                                        "CORP_NAME",
                                        "REG_ADDRESS",
                                        "CORPORATION",
                                        "PRINCIPAL",
                                        "QUALITY_PRINCIPAL",
                                        "WORKING_MODE",
                                        "WORKING_SCOPE",
                                        "STOREHOUSE_ADDRESS",
                                        "LICENSE_NUM",
                                        "MONITOR_ORG_NAME",
                                        "LICENSE_DATE",
                                        "LICENSE_START_DATE",
                                        "LICENSE_END_DATE",
                                        "STATUS",
                                        "LAST_UPDATE_TIME",
                                        "GSP_NUM",
                                        "GSP_DATE",
                                        "GSP_END_DATE",
                                        "IS_LOGOUT",
                                        "LOGOUT_DATE"};
    return columns;
}

inline int indexOf(const QString& column) { return all().indexOf(column.toUpper()); }

// "select * from S_license" in the table's column order.
inline QString selectAll() {
    return QStringLiteral("SELECT ") + all().join(", ") + " FROM S_license";
}

// Binds 20 values: every column in order but STATUS, which is written 0.
inline QString insertSql() {
    QStringList values;
    for (const QString& column : all()) values << (column == "STATUS" ? "0" : "?");
    return QStringLiteral("INSERT INTO S_license (") + all().join(", ") + ") VALUES (" +
           values.join(", ") + ")";
}

// "UPDATE S_license SET CORP_NAME = ?, ..., STATUS = 0, ... " followed by `where`:
// binds 19 values (every column but ID and STATUS, in order), then those of `where`.
// The columns `leftAsStored` are not set (nor bound).
inline QString updateSql(const QString& where, const QStringList& leftAsStored = {}) {
    QStringList sets;
    for (const QString& column : all().mid(1))
        if (!leftAsStored.contains(column)) sets << column + (column == "STATUS" ? " = 0" : " = ?");
    return QStringLiteral("UPDATE S_license SET ") + sets.join(", ") + " WHERE " + where;
}

// The columns bound by the insert (withId) or by the update (without): every
// column in order but STATUS, which both statements write as 0.
inline const QStringList& bound(bool withId) {
    static const QStringList insert = [] {
        QStringList columns = all();
        columns.removeAll(QStringLiteral("STATUS"));
        return columns;
    }();
    static const QStringList update = insert.mid(1);
    return withId ? insert : update;
}

// The columns bound by the update that leaves `leftAsStored` as stored.
inline QStringList boundByUpdateLeaving(const QStringList& leftAsStored) {
    QStringList columns = bound(false);
    for (const QString& column : leftAsStored) columns.removeAll(column);
    return columns;
}

// The values of `bound(withId)`, in that order, taken from a map by column name.
inline QVariantList inColumnOrder(const QHash<QString, QVariant>& values, bool withId) {
    QVariantList ordered;
    for (const QString& column : bound(withId)) ordered << values.value(column);
    return ordered;
}

}  // namespace LicenseColumns
