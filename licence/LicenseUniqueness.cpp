/*
 * Looks for another licence with the same number or company name. Without `modified` every row is
 * compared; with it, the row of that ID is left out, so that a licence doesn't clash with itself.
 */
#include "licence/LicenseUniqueness.h"

#include <QSqlQuery>

#include "core/Share.h"
#include "licence/LicenseEntry.h"
#include "licence/LicenseStatements.h"

namespace LicenseUniqueness {

bool licenseNumTaken(QSqlQuery& query, const QString& typedNumber,
                     const std::optional<QString>& modified) {
    // The typed number is first put into the form used for storing, since the SQL compares for
    // equality.
    const QString number = LicenseText::licenseNumForStore(typedNumber);
    const Statement count = modified ? LicenseStatements::licenseNumCount(number, *modified)
                                     : LicenseStatements::licenseNumCount(number);
    return TShare::instance().QueryCount(query, count) > 0;
}

QSqlRecord rowWithCorpName(QSqlQuery& query, const QString& corpName,
                           const std::optional<QString>& modified) {
    TShare::instance().OpenQuery(query,
                                 modified ? LicenseStatements::corpNameLookup(corpName, *modified)
                                          : LicenseStatements::corpNameLookup(corpName),
                                 false);
    // The row is copied out before finish() releases the result; with no match the record is
    // empty.
    const QSqlRecord other = query.next() ? query.record() : QSqlRecord();
    query.finish();
    return other;
}

}  // namespace LicenseUniqueness
