/*
 * Builds the SQL of the licence editor together with the values for its placeholders, and runs
 * none of it. The lookups that return rows share one column list, so their results have the same
 * layout. Insert and update share one map from column name to value, which LicenseColumns puts
 * into the order its SQL expects. In each statement the values must stand in the order of the
 * question marks.
 */
#include "licence/LicenseStatements.h"

#include <QHash>
#include <QVariantList>

#include "licence/LicenseColumns.h"
#include "licence/RowAsRead.h"

namespace {

// An empty text is bound as an empty text, never as a missing value.
QVariant text(const QString& value) { return value.isNull() ? QStringLiteral("") : value; }

// The values an insert and an update have in common. LICENSE_START_DATE is emptied whatever the
// entry holds, and the logout flag becomes 1 or 0. ID is not in the map: insert adds it, while
// update needs it only in its condition.
QHash<QString, QVariant> columnValues(const LicenseEntry& entry, const QString& updateTime) {
    return {
        {QStringLiteral("CORP_NAME"), text(entry.corpName)},
        {QStringLiteral("REG_ADDRESS"), text(entry.regAddress)},
        {QStringLiteral("CORPORATION"), text(entry.corporation)},
        {QStringLiteral("PRINCIPAL"), text(entry.principal)},
        {QStringLiteral("QUALITY_PRINCIPAL"), text(entry.qualityPrincipal)},
        {QStringLiteral("WORKING_MODE"), text(entry.workingMode)},
        {QStringLiteral("WORKING_SCOPE"), text(entry.workingScope)},
        {QStringLiteral("STOREHOUSE_ADDRESS"), text(entry.storehouseAddress)},
        {QStringLiteral("LICENSE_NUM"), text(entry.licenseNum)},
        {QStringLiteral("MONITOR_ORG_NAME"), text(entry.monitorOrgName)},
        {QStringLiteral("LICENSE_DATE"), text(entry.licenseDate)},
        {QStringLiteral("LICENSE_START_DATE"), QStringLiteral("")},
        {QStringLiteral("LICENSE_END_DATE"), text(entry.licenseEndDate)},
        {QStringLiteral("LAST_UPDATE_TIME"), text(updateTime)},
        {QStringLiteral("GSP_NUM"), text(entry.gspNum)},
        {QStringLiteral("GSP_DATE"), text(entry.gspDate)},
        {QStringLiteral("GSP_END_DATE"), text(entry.gspEndDate)},
        {QStringLiteral("IS_LOGOUT"), entry.isLogout ? 1 : 0},
        {QStringLiteral("LOGOUT_DATE"), text(entry.logoutDate)},
    };
}

// Every column, after the rowid of the table row.
QString selectWithRowId() {
    // The rowid needs an alias so that readers can find it in the result under RowAsRead::kRowId.
    return QStringLiteral("SELECT rowid AS ") + RowAsRead::kRowId + QStringLiteral(", ") +
           LicenseColumns::all().join(QStringLiteral(", ")) + QStringLiteral(" FROM S_license");
}

}  // namespace

namespace LicenseStatements {

Statement recordById(const QString& id) {
    return {selectWithRowId() + QStringLiteral(" WHERE ID = ?"), {id}};
}

Statement recordByRowId(const QVariant& rowId) {
    return {selectWithRowId() + QStringLiteral(" WHERE rowid = ?"), {rowId}};
}

Statement licenseNumCount(const QString& licenseNum) {
    return {QStringLiteral("SELECT count(*) FROM S_license WHERE LICENSE_NUM = ?"), {licenseNum}};
}

Statement licenseNumCount(const QString& licenseNum, const QString& exceptId) {
    // The values follow the placeholders: first the number, then the ID to leave out.
    return {QStringLiteral("SELECT count(*) FROM S_license WHERE LICENSE_NUM = ? AND ID <> ?"),
            {licenseNum, exceptId}};
}

Statement corpNameLookup(const QString& corpName) {
    return {selectWithRowId() + QStringLiteral(" WHERE CORP_NAME = ?"), {corpName}};
}

Statement corpNameLookup(const QString& corpName, const QString& exceptId) {
    return {selectWithRowId() + QStringLiteral(" WHERE CORP_NAME = ? AND ID <> ?"),
            {corpName, exceptId}};
}

Statement deleteById(const QString& id) {
    return {QStringLiteral("DELETE FROM S_license WHERE ID = ?"), {id}};
}

// The ID comes before the update time here but after it in update; both are strings, so the
// compiler won't notice a swap.
Statement insert(const LicenseEntry& entry, const QString& id, const QString& updateTime) {
    auto values = columnValues(entry, updateTime);
    values.insert(QStringLiteral("ID"), id);
    // The flag is true here, where the map holds ID, and false in update, where it doesn't.
    return {LicenseColumns::insertSql(), LicenseColumns::inColumnOrder(values, true)};
}

Statement update(const LicenseEntry& entry, const QString& updateTime, const QString& id) {
    QVariantList bound = LicenseColumns::inColumnOrder(columnValues(entry, updateTime), false);
    // The condition's placeholder comes after those of the columns, so the ID must be bound last.
    bound << id;
    return {LicenseColumns::updateSql(QStringLiteral("ID = ?")), bound};
}

}  // namespace LicenseStatements
