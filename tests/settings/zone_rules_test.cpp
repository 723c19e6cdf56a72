/*
 * Checks the ZoneRules functions by passing in literal values and comparing what they return, with
 * no database or other setup. The tables cover which codes count as municipalities, which code is
 * stored for a chosen province, city and district, when an item matches a stored code, and which
 * keys a port field accepts. Items have the form "name|code", and their codes here have eight
 * digits.
 */
#include <QTest>

#include "settings/ZoneRules.h"

class ZoneRulesTest : public QObject {
    Q_OBJECT

private slots:
    void municipalities_data();
    void municipalities();
    void authorityNames();
    void zoneCodeToStore_data();
    void zoneCodeToStore();
    void matches_data();
    void matches();
    void portKeys_data();
    void portKeys();
};

void ZoneRulesTest::municipalities_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("municipality");
    QTest::newRow("北京") << "11000000" << true;
    QTest::newRow("天津") << "12000000" << true;
    QTest::newRow("上海") << "31000000" << true;
    QTest::newRow("重庆") << "50000000" << true;
    QTest::newRow("河北") << "13000000" << false;
    // Starts with the same "11" as 北京, yet is no municipality: the whole code decides, not its
    // first two digits.
    QTest::newRow("a district of 北京") << "11010100" << false;
    // A bare prefix is not accepted in place of the full eight-digit code.
    QTest::newRow("prefix only") << "11" << false;
}

void ZoneRulesTest::municipalities() {
    QFETCH(QString, code);
    QFETCH(bool, municipality);
    QCOMPARE(ZoneRules::IsMunicipality(code), municipality);
}

void ZoneRulesTest::authorityNames() {
    QCOMPARE(ZoneRules::ProvinceAuthority(QStringLiteral("江苏省")),
             QStringLiteral("江苏省食品药品监督管理局"));
    QCOMPARE(ZoneRules::CityAuthority(QStringLiteral("江苏省"), QStringLiteral("南京市")),
             QStringLiteral("江苏省南京市食品药品监督管理局"));
    // The district name goes after the authority's name and is followed by 分局, whereas a city name
    // goes before 食品药品监督管理局.
    QCOMPARE(ZoneRules::DistrictAuthority(QStringLiteral("北京市"), QStringLiteral("海淀区")),
             QStringLiteral("北京市食品药品监督管理局海淀区分局"));
}

// The most specific choice supplies the stored code, except that a municipality's city level is
// passed over. Empty strings stand for levels that were not chosen.
void ZoneRulesTest::zoneCodeToStore_data() {
    QTest::addColumn<QString>("province");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("district");
    QTest::addColumn<QString>("stored");

    QTest::newRow("ordinary province and city") << "江苏省|32000000"
                                                << "南京市|32010000"
                                                << ""
                                                << "32010000";
    QTest::newRow("ordinary province alone") << "江苏省|32000000"
                                             << ""
                                             << ""
                                             << "32000000";
    // 11010000 is not stored here. The municipality's own code 11000000 is used until a district
    // is picked.
    QTest::newRow("municipality with its city level") << "北京市|11000000"
                                                      << "市辖区|11010000"
                                                      << ""
                                                      << "11000000";
    // Once a district is given, its code wins even though the city level is also filled in.
    QTest::newRow("municipality with a district") << "北京市|11000000"
                                                  << "市辖区|11010000"
                                                  << "东城区|11010100"
                                                  << "11010100";
    QTest::newRow("municipality alone") << "重庆市|50000000"
                                        << ""
                                        << ""
                                        << "50000000";
    // Nothing chosen gives an empty code, not a default one.
    QTest::newRow("no province") << ""
                                 << ""
                                 << ""
                                 << "";
}

void ZoneRulesTest::zoneCodeToStore() {
    QFETCH(QString, province);
    QFETCH(QString, city);
    QFETCH(QString, district);
    QFETCH(QString, stored);
    QCOMPARE(ZoneRules::ZoneCodeToStore(province, city, district), stored);
}

// The column n is how many leading characters of the item's code and the zone code have to agree:
// 2 for a province, 4 for a city, 8 for a district.
void ZoneRulesTest::matches_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("zoneCode");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("matches");

    QTest::newRow("province of a district") << "北京市|11000000"
                                            << "11010100" << 2 << true;
    QTest::newRow("city of a district") << "市辖区|11010000"
                                        << "11010100" << 4 << true;
    QTest::newRow("district itself") << "东城区|11010100"
                                     << "11010100" << 8 << true;
    // The codes differ only in the sixth digit, so they would match at n = 4 but not at 8.
    QTest::newRow("other district") << "西城区|11010200"
                                    << "11010100" << 8 << false;
    // A municipality stored without a district does not select its city level: the first four
    // digits are "1101" against "1100".
    QTest::newRow("city level of a bare municipality") << "市辖区|11010000"
                                                       << "11000000" << 4 << false;
    // A zone code shorter than n does not match, even though "1" is the beginning of "11".
    QTest::newRow("short zone code") << "北京市|11000000"
                                     << "1" << 2 << false;
}

void ZoneRulesTest::matches() {
    QFETCH(QString, item);
    QFETCH(QString, zoneCode);
    QFETCH(int, n);
    QFETCH(bool, matches);
    QCOMPARE(ZoneRules::Matches(item, zoneCode, n), matches);
}

void ZoneRulesTest::portKeys_data() {
    QTest::addColumn<QChar>("key");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0") << QChar(u'0') << true;
    QTest::newRow("9") << QChar(u'9') << true;
    // Backspace reaches the key check as a character, so it has to be accepted or typed digits
    // could not be deleted.
    QTest::newRow("backspace") << QChar(u'\b') << true;
    QTest::newRow("letter") << QChar(u'a') << false;
    // The colon directly follows '9' in ASCII, so this row catches an upper bound that is one too
    // high.
    QTest::newRow("colon") << QChar(u':') << false;
    // QChar::isDigit() is true for this character, so the check has to be limited to '0' to '9'.
    QTest::newRow("full-width digit") << QChar(u'１') << false;
    // Ctrl+V arrives as control character 0x16 and is refused like a letter.
    QTest::newRow("paste (Ctrl+V)") << QChar(0x16) << false;
}

void ZoneRulesTest::portKeys() {
    QFETCH(QChar, key);
    QFETCH(bool, accepted);
    QCOMPARE(ZoneRules::IsPortKey(key), accepted);
}

// Defines main(), so this test must be linked as a program of its own, apart from other files that
// use QTEST_MAIN.
QTEST_MAIN(ZoneRulesTest)
#include "zone_rules_test.moc"
