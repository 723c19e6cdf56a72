#pragma once

#include <QSqlRecord>
#include <QString>

#include <optional>

class QSqlQuery;

// No two licences share a licence number or a company name: the editor's
// checks before it writes. `modified` is the ID of the row being modified,
// which is left out; none for a new licence. Failures reach the caller as
// DatabaseError.
namespace LicenseUniqueness {

// Whether another row holds the licence number as it would be stored:
// numbers are stored half-width, so a full-width form of a stored number is
// the same number.
bool licenseNumTaken(QSqlQuery& query, const QString& typedNumber,
                     const std::optional<QString>& modified);

// Another row holding the company name, every column after its rowid, as
// the stale-row comparison (RowAsRead) needs it; empty when there is none.
QSqlRecord rowWithCorpName(QSqlQuery& query, const QString& corpName,
                           const std::optional<QString>& modified);

}  // namespace LicenseUniqueness
