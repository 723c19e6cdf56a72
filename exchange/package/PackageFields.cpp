/*
 * Maps one CorpDetail item of a package onto an import record. hasKey tells whether the item can
 * be merged, and fill then copies the fields, passing texts through the shared cleaning functions,
 * dates through datePart and the status through isLogout. fill does not call hasKey itself, so
 * that check is the caller's.
 */
#include "exchange/package/PackageFields.h"

#include "core/Blanks.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportCleaning.h"
#include "exchange/ImportRecord.h"
#include "exchange/Merge.h"
#include "exchange/package/XmlForImport.h"
#include "licence/StorehouseAddress.h"

namespace PackageFields {

QString datePart(const QString& text) {
    // Blanks go first, so " NULL " is also read as empty.
    const QString value = NullToEmpty(TrimBlanks(text));
    // Cuts at a tab or other control character as well as a space: "2024-05-01 08:30:00" gives
    // "2024-05-01".
    for (qsizetype i = 0; i < value.size(); ++i)
        if (value.at(i).unicode() <= 0x20) return value.left(i);
    return value;
}

QString storehouseAddresses(const QStringList& addresses) {
    QStringList parts;
    for (const QString& address : addresses) parts << CleanImportedText(address);
    return StorehouseAddress::join(parts);
}

qint32 isLogout(const QString& status) {
    return TShare::instance().StripSpaces(status) == QLatin1String("4") ? 1 : 0;
}

// Uses the same key cleaning as fill does for CORP_NAME and LICENSE_NUM, so a value made up of
// what that cleaning drops counts as missing here too.
bool hasKey(const TXMLForImportCorpDetailType& item) {
    return !CleanImportedKey(item.S_c_corp_add().drug_license_num()).isEmpty() &&
           !CleanImportedKey(item.C_c_corp_info().corp_name()).isEmpty();
}

void fill(const TXMLForImportCorpDetailType& item, const QString& id, THickeyInfo& record) {
    const auto info = item.C_c_corp_info();
    const auto add = item.S_c_corp_add();
    const auto stores = item.C_c_storehouse_info_list();
    QStringList addresses;
    for (int i = 0; i < stores.Count(); ++i) addresses << stores.C_c_storehouse_info(i).address();

    record.Id = id;
    record.CORP_NAME = CleanImportedKey(info.corp_name());
    record.REG_ADDRESS = CleanImportedText(info.reg_address());
    record.CORPORATION = CleanImportedText(info.corporation_name());
    record.PRINCIPAL = CleanImportedText(info.corp_principal_name());
    record.QUALITY_PRINCIPAL = CleanImportedText(info.quality_principal_name());
    record.WORKING_SCOPE = CleanImportedText(info.working_scope());
    record.IS_LOGOUT = isLogout(add.status());
    record.STOREHOUSE_ADDRESS = storehouseAddresses(addresses);
    record.MONITOR_ORG_NAME = CleanImportedText(add.monitor_org_id());
    record.WORKING_MODE = ImportedWorkingMode(CleanImportedText(info.working_mode()));
    // Converted to half width after cleaning, so full-width and ordinary digits give the same
    // licence number.
    record.LICENSE_NUM =
        TSystemInfo::instance().ToHalfWidth(CleanImportedKey(add.drug_license_num()));
    record.LICENSE_DATE = datePart(add.drug_date());
    record.LICENSE_START_DATE = datePart(add.drug_begin_date());
    record.LICENSE_END_DATE = datePart(add.drug_end_date());
    record.GSP_NUM = CleanImportedText(add.gsp_license_num());
    record.GSP_DATE = datePart(add.gsp_date());
    record.GSP_END_DATE = datePart(add.gsp_end_date());
    // The item supplies no logout date; clearing keeps a reused record from carrying over an
    // earlier one.
    record.LOGOUT_DATE.clear();
}

}  // namespace PackageFields
