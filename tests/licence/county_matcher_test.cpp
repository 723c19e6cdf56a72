/*
 * Builds a CountyMatcher from a fixed zone list and an office's zone code, then checks which
 * county it finds in an address. The expected order of choice is: counties under the office's own
 * zone first, then the longest name, then the lowest code. Further tests cover the labels that
 * tell counties of the same name apart, and the code prefix that marks an office's own zone.
 */
#include <QTest>

#include "licence/CountyMatcher.h"

// The county a registered address names, over a small zone list with the
// names that occur twice in the country and names inside other names.
class CountyMatcherTest : public QObject {
    Q_OBJECT

private slots:
    void countyOf_data();
    void countyOf();
    void sameNamesAreTold();
    void ownPrefix_data();
    void ownPrefix();
};

namespace {

// Codes are eight digits read in pairs: 11000000 is a province, 11010000 a city in it, 11010100 a
// county in that city. 朝阳区, 长安区 and 鼓楼区 occur twice, and 城区 is also the tail of 东城区 and 西城区.
std::vector<CountyMatcher::Zone> zones() {
    return {{"11000000", "北京市"},   {"11010000", "市辖区"}, {"11010100", "东城区"},
            {"11010200", "西城区"},   {"11010500", "朝阳区"}, {"13000000", "河北省"},
            {"13010000", "石家庄市"}, {"13010200", "长安区"}, {"14000000", "山西省"},
            {"14030000", "阳泉市"},   {"14030200", "城区"},   {"22000000", "吉林省"},
            {"22010000", "长春市"},   {"22010400", "朝阳区"}, {"32000000", "江苏省"},
            {"32010000", "南京市"},   {"32010600", "鼓楼区"}, {"35000000", "福建省"},
            {"35010000", "福州市"},   {"35010200", "鼓楼区"}, {"44000000", "广东省"},
            {"44190000", "东莞市"},   {"61000000", "陕西省"}, {"61010000", "西安市"},
            {"61011600", "长安区"}};
}

// countyOf gives an index into counties(), negative when nothing matches; that becomes an empty
// string here, so one column can hold both results.
QString codeOf(const CountyMatcher& matcher, const QString& address) {
    const int county = matcher.countyOf(address);
    return county < 0 ? QString() : matcher.counties()[size_t(county)].code;
}

}  // namespace

void CountyMatcherTest::countyOf_data() {
    QTest::addColumn<QString>("office");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("code");
    auto row = [](const char* tag, const char* office, const char* address, const char* code) {
        QTest::newRow(tag) << QString::fromUtf8(office) << QString::fromUtf8(address)
                           << QString::fromUtf8(code);
    };
    row("plain", "11000000", "北京市东城区东直门内大街5号", "11010100");
    // Both 东城区 and 城区 occur in the address; the three-character name beats the two-character one.
    row("longest name wins", "11000000", "北京市东城区城区路1号", "11010100");
    // Names are found as plain substrings: 广东 followed by 城区 also contains 东城区, and that is what
    // counts.
    row("name inside another word", "11000000", "广东城区大道1号", "11010100");
    // The office's prefix is 1403, so 城区 (14030200) wins although 东城区 is longer.
    row("own zone before a longer name", "14030000", "北京市东城区1号", "14030200");
    row("own zone of a province", "22000000", "朝阳区建国路1号", "22010400");
    row("own zone of a county", "11010500", "朝阳区建国路1号", "11010500");
    // 朝阳区 is 11010500 and 22010400, and neither lies under 44, so the lower code is taken.
    row("same name outside: lower code", "44000000", "朝阳区建国路1号", "11010500");
    row("no office zone: lower code", "", "鼓楼区中山路1号", "32010600");
    // Used as a prefix, 3501 would select 35010200; a code that is not eight digits counts as no
    // zone at all.
    row("office code not eight digits", "3501", "鼓楼区中山路1号", "32010600");
    row("own zone's county of a city", "61010000", "长安区1号", "61011600");
    // 朝阳区 stands first in the address, but position does not matter: 11010200 is lower than
    // 11010500.
    row("two of equal length: lower code", "44000000", "朝阳区与西城区交界", "11010200");
    row("outside the own zone", "11000000", "阳泉城区1号", "14030200");
    row("longest without an own zone", "", "北京市东城区1号", "11010100");
    // 东莞市 is a city entry with no county below it, and 长安镇 is not 长安区.
    row("city level is no county", "44000000", "东莞市长安镇1号", "");
    row("names nothing", "11000000", "某某路1号", "");
    row("empty", "11000000", "", "");
    row("full-width digits and marks", "11000000", "（西城区）１号", "11010200");
}

void CountyMatcherTest::countyOf() {
    QFETCH(QString, office);
    QFETCH(QString, address);
    QFETCH(QString, code);
    const CountyMatcher matcher(zones(), office);
    QCOMPARE(codeOf(matcher, address), code);
}

// A name that occurs once stays bare; a repeated one gets its city in front. For 11010500 the city
// entry is the generic 市辖区, so the label takes 北京市 from the province. 城区 stays bare, since being
// part of a longer name is no repetition.
void CountyMatcherTest::sameNamesAreTold() {
    const CountyMatcher matcher(zones(), "11000000");
    QStringList labels;
    for (const CountyMatcher::County& county : matcher.counties()) labels << county.label;
    QCOMPARE(labels, (QStringList{"东城区", "西城区", "北京市朝阳区", "石家庄市长安区", "城区",
                                  "长春市朝阳区", "南京市鼓楼区", "福州市鼓楼区", "西安市长安区"}));
}

// Trailing 00 pairs are dropped, so the prefix is as long as the zone's level: two, four or six
// digits. Surrounding blanks are trimmed first, and anything but eight digits gives an empty
// prefix.
void CountyMatcherTest::ownPrefix_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("province") << "11000000"
                              << "11";
    QTest::newRow("city") << "32010000"
                          << "3201";
    QTest::newRow("county") << "11010500"
                            << "110105";
    QTest::newRow("blanks around") << " 32010000 "
                                   << "3201";
    QTest::newRow("short") << "3201000"
                           << "";
    QTest::newRow("not digits") << "3201000x"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
}

void CountyMatcherTest::ownPrefix() {
    QFETCH(QString, zone);
    QFETCH(QString, prefix);
    QCOMPARE(CountyMatcher::ownPrefix(zone), prefix);
}

// No application object is created; the matcher is tested on strings alone.
QTEST_APPLESS_MAIN(CountyMatcherTest)
#include "county_matcher_test.moc"
