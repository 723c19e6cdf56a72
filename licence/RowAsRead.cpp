/*
 * Reads the table row again by the rowid in the editor's record and compares the two field by
 * field.
 */
#include "licence/RowAsRead.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "core/Share.h"
#include "licence/LicenseStatements.h"

namespace RowAsRead {

bool unchanged(QSqlQuery& query, const QSqlRecord& read) {
    if (!read.contains(kRowId)) return false;
    TShare::instance().OpenQuery(query, LicenseStatements::recordByRowId(read.value(kRowId)));
    // A deleted row leaves an empty record, whose field count differs from that of `read`, so it
    // counts as changed.
    const QSqlRecord stored = query.next() ? query.record() : QSqlRecord();
    // The record is a copy, so the query can be released before the comparison.
    query.finish();
    if (stored.count() != read.count()) return false;
    for (int field = 0; field < read.count(); ++field) {
        const QString column = read.fieldName(field);
        if (column.compare(QLatin1String("STATUS"), Qt::CaseInsensitive) == 0) continue;
        if (!stored.contains(column) || stored.value(column) != read.value(field)) return false;
    }
    return true;
}

}  // namespace RowAsRead
