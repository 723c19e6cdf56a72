#pragma once

#include <QString>

#include "core/Statement.h"
#include "licence/LicenseEntry.h"

// The statements of the licence editor, values bound.
namespace LicenseStatements {

// Every column of the row with that ID, after its rowid (RowAsRead::kRowId).
Statement recordById(const QString& id);
// The same of the table row with that rowid.
Statement recordByRowId(const QVariant& rowId);

// Rows holding the licence number; the second form leaves out the row being modified.
Statement licenseNumCount(const QString& licenseNum);
Statement licenseNumCount(const QString& licenseNum, const QString& exceptId);

// Every column of the rows holding the company name, after the rowid; the
// second form leaves out the row being modified.
Statement corpNameLookup(const QString& corpName);
Statement corpNameLookup(const QString& corpName, const QString& exceptId);

// Removes the row with that ID.
Statement deleteById(const QString& id);

// A new row: STATUS 0, LICENSE_START_DATE empty, LAST_UPDATE_TIME `updateTime`.
Statement insert(const LicenseEntry& entry, const QString& id, const QString& updateTime);
// Every column but ID of the row `id`, with the same fixed values as the insert.
Statement update(const LicenseEntry& entry, const QString& updateTime, const QString& id);

}  // namespace LicenseStatements
