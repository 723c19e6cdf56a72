/*
 * Works out, from list items and codes alone, what the settings dialog proposes, stores and
 * accepts. ZoneCodeToStore and Matches read codes through ZoneList::CodeOf, so they depend on its
 * "name|code" format.
 */
#include "settings/ZoneRules.h"

#include <QStringList>

#include "settings/ZoneList.h"

namespace {

const QString kAuthority = QStringLiteral("食品药品监督管理局");

}  // namespace

bool ZoneRules::IsMunicipality(const QString& provinceCode) {
    static const QStringList municipalities = {
        QStringLiteral("11000000"), QStringLiteral("12000000"), QStringLiteral("31000000"),
        QStringLiteral("50000000")};
    // The whole code must be equal: "11000000" is found, "11010000" is not.
    return municipalities.contains(provinceCode);
}

QString ZoneRules::ProvinceAuthority(const QString& provinceName) {
    return provinceName + kAuthority;
}

QString ZoneRules::CityAuthority(const QString& provinceName, const QString& cityName) {
    return provinceName + cityName + kAuthority;
}

QString ZoneRules::DistrictAuthority(const QString& municipalityName, const QString& districtName) {
    return municipalityName + kAuthority + districtName + QStringLiteral("分局");
}

QString ZoneRules::ZoneCodeToStore(const QString& provinceItem, const QString& cityItem,
                                   const QString& districtItem) {
    if (provinceItem.isEmpty()) return QString();
    const QString province = ZoneList::CodeOf(provinceItem);
    // With province code "11000000" the city item is ignored: district code "11010100" is stored
    // if chosen, otherwise "11000000" itself.
    const QString deeper = IsMunicipality(province) ? districtItem : cityItem;
    return deeper.isEmpty() ? province : ZoneList::CodeOf(deeper);
}

bool ZoneRules::Matches(const QString& item, const QString& zoneCode, int n) {
    // left(n) gives a shorter code whole, so an empty code matches just an empty zone code when n
    // is positive.
    return ZoneList::CodeOf(item).left(n) == zoneCode.left(n);
}

bool ZoneRules::IsPortKey(QChar key) {
    return (key >= QLatin1Char('0') && key <= QLatin1Char('9')) || key == QLatin1Char('\b');
}
