#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// The 21 columns of S_license, listed once, in the order of the table, of the
// insert and of the update; every statement and every field list that names
// them is built from here.
// clang-format off
#define PELVARIS_LICENSE_COLUMNS(COLUMN) \
    COLUMN(ID) \
    COLUMN(CORP_NAME) \
    COLUMN(REG_ADDRESS) \
    COLUMN(CORPORATION) \
    COLUMN(PRINCIPAL) \
    COLUMN(QUALITY_PRINCIPAL) \
    COLUMN(WORKING_MODE) \
    COLUMN(WORKING_SCOPE) \
    COLUMN(STOREHOUSE_ADDRESS) \
    COLUMN(LICENSE_NUM) \
    COLUMN(MONITOR_ORG_NAME) \
    COLUMN(LICENSE_DATE) \
    COLUMN(LICENSE_START_DATE) \
    COLUMN(LICENSE_END_DATE) \
    COLUMN(STATUS) \
    COLUMN(LAST_UPDATE_TIME) \
    COLUMN(GSP_NUM) \
    COLUMN(GSP_DATE) \
    COLUMN(GSP_END_DATE) \
    COLUMN(IS_LOGOUT) \
    COLUMN(LOGOUT_DATE)
// clang-format on

namespace LicenseColumns {

// A column by its place in the table.
// clang-format off
enum Column {
#define PELVARIS_LICENSE_COLUMN(column) column,
    PELVARIS_LICENSE_COLUMNS(PELVARIS_LICENSE_COLUMN)
#undef PELVARIS_LICENSE_COLUMN
    Count
};
// clang-format on

inline constexpr const char* kNames[Count] = {
#define PELVARIS_LICENSE_COLUMN(column) #column,
    PELVARIS_LICENSE_COLUMNS(PELVARIS_LICENSE_COLUMN)
#undef PELVARIS_LICENSE_COLUMN
};

inline constexpr const char* name(Column column) { return kNames[column]; }

inline const QStringList& all() {
    static const QStringList columns = [] {
        QStringList list;
        for (const char* column : kNames) list << QString::fromLatin1(column);
        return list;
    }();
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
