#pragma once

#include <QString>

// The decisions of the settings dialog that need no widget: which provinces
// are municipalities, the authority name proposed for a chosen zone, which
// code is stored, and which keys the port box takes.
class ZoneRules {
public:
    // The four municipalities (北京, 天津, 上海, 重庆) have a district level.
    static bool IsMunicipality(const QString& provinceCode);

    static QString ProvinceAuthority(const QString& provinceName);
    static QString CityAuthority(const QString& provinceName, const QString& cityName);
    static QString DistrictAuthority(const QString& municipalityName, const QString& districtName);

    // The code of the deepest applicable choice, each given as its list item
    // (empty when nothing is chosen). A municipality's city-level item is
    // never stored; without a province the zone code is empty.
    static QString ZoneCodeToStore(const QString& provinceItem, const QString& cityItem,
                                   const QString& districtItem);

    // Whether the item's code and the zone code agree in their first n characters.
    static bool Matches(const QString& item, const QString& zoneCode, int n);

    static bool IsPortKey(QChar key);
};
