/*
 * Builds the parameterised zone queries and packs or unpacks the "name|code" text of a list item.
 * PrefixOf goes through CodeOf, so an item without a bar yields an empty prefix, while NameOf
 * gives such an item back whole.
 */
#include "settings/ZoneList.h"

Statement ZoneList::Provinces() {
    return "SELECT * from S_zone where substr(ZONE_CODE,3,6)='000000' and "
           "ZONE_CODE<>'00000000' order by ZONE_CODE";
}

// With "13" bound, '13010000' matches, while '13000000' fails on digits 3-4 and '13010200' on
// digits 5-8.
Statement ZoneList::Cities(const QString& provincePrefix) {
    return {QStringLiteral("SELECT * from S_zone where substr(ZONE_CODE,1,2) = ? and "
                           "substr(ZONE_CODE,3,2)<>'00' and substr(ZONE_CODE,5,4)='0000' "
                           "order by ZONE_CODE"),
            {provincePrefix}};
}

Statement ZoneList::Counties(const QString& cityPrefix) {
    return {QStringLiteral("SELECT * from S_zone where substr(ZONE_CODE,1,4) = ? and "
                           "substr(ZONE_CODE,5,2)<>'00' and substr(ZONE_CODE,7,2)='00' "
                           "order by ZONE_CODE"),
            {cityPrefix}};
}

QString ZoneList::ItemText(const QString& name, const QString& code) {
    return name + QLatin1Char('|') + code;
}

QString ZoneList::NameOf(const QString& item) {
    const auto bar = item.indexOf(QLatin1Char('|'));
    return bar < 0 ? item : item.left(bar);
}

QString ZoneList::CodeOf(const QString& item) {
    const auto bar = item.indexOf(QLatin1Char('|'));
    // "X|11010100" gives "11010100"; a shorter tail comes back as it is.
    return bar < 0 ? QString() : item.mid(bar + 1, 8);
}

QString ZoneList::PrefixOf(const QString& item, int n) { return CodeOf(item).left(n); }
