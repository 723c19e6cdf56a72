/*
 * Counts a small register of six licences by county, working mode, authority and end month, and
 * checks that picking a counted group narrows the list to just as many licences. Before each test
 * a fresh register is filled, then the list and the county matcher are opened on it, and the tests
 * share these three through the fixture's fields. The expected counts trace back to the six rows
 * stored there, so changing one row can shift several tables. Today is passed in as a fixed day,
 * which keeps the month counts stable.
 */
#include <QSqlDatabase>
#include <QTest>

#include <algorithm>
#include <memory>

#include "core/Dm.h"
#include "licence/CountyMatcher.h"
#include "licence/LicenseList.h"
#include "licence/LicenseStatistics.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/TestFolder.h"

using LicenseStatistics::Kind;

// The counts of the statistics over a register of a Beijing office, and the
// list narrowed to each counted group.
class LicenseStatisticsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void counts_data();
    void counts();
    void groupsNarrowTheList();
    void groupOnTopOfTheSearch();
    void countsTheListAsSearched();
    void deliveredZones();

private:
    std::unique_ptr<TestRegister> reg_;
    std::unique_ptr<LicenseList> list_;
    std::shared_ptr<const CountyMatcher> counties_;
};

namespace {

// The first month counted is the one holding this day, so 24 months run from 2026-12 to 2028-11,
// and the end dates below are chosen around both edges.
const QDate kToday(2026, 12, 21);

QSqlDatabase& database() { return TfrmDm::opened().adoConn; }

void store(int number, const char* address, const char* mode, const char* authority,
           const char* licenseEnd, const QVariant& gspEnd, int isLogout = 0) {
    auto text = [](const char* value) {
        return value ? QVariant(QString::fromUtf8(value)) : QVariant();
    };
    insertLicenseRow(database(), number,
                     {{"REG_ADDRESS", text(address)},
                      {"WORKING_MODE", text(mode)},
                      {"MONITOR_ORG_NAME", text(authority)},
                      {"LICENSE_END_DATE", text(licenseEnd)},
                      {"GSP_END_DATE", gspEnd},
                      {"IS_LOGOUT", isLogout}});
}

// "label=count", or "label=licence/GSP" for the months; months without
// licences left out.
QStringList lines(const Statistic& statistic) {
    QStringList lines;
    for (const StatisticRow& row : statistic.rows) {
        QStringList counts;
        for (int count : row.counts) counts << QString::number(count);
        if (std::all_of(row.counts.begin(), row.counts.end(), [](int n) { return n == 0; }))
            continue;
        lines << row.label + QLatin1Char('=') + counts.join(QLatin1Char('/'));
    }
    return lines;
}

}  // namespace

void LicenseStatisticsTest::init() {
    reg_ = std::make_unique<TestRegister>();
    const char* city = "北京市食品药品监督管理局";
    // Licence 1 ends on the fixed day itself, and its GSP date is written without leading zeros
    // but must still count under 2027-01.
    store(1, "北京市东城区东直门1号", "零售", "北京市东城区食品药品监督管理局", "2026-12-21",
          "2027-1-5");
    store(2, "北京市朝阳区建国路2号", " 零售 ", city, "2026-12-20", "2028-11-30");
    store(3, "广东城区大道3号", "零售", city, "", "");
    store(4, "某某路4号", "批发", "", "2027/01/05", "");
    // Licence 5 has neither address nor mode and falls under 未识别 and 未填写; although cancelled, it
    // still counts there and among the authorities, but not in the months.
    store(5, nullptr, nullptr, city, "2028-12-01", "2027-01-31", 1);
    store(6, "北京市西城区6号", "零售连锁", city, "2027-01-31", QVariant());
    list_ = std::make_unique<LicenseList>();
    list_->open(database());
    counties_ = std::make_shared<CountyMatcher>(CountyMatcher::read(database(), "11000000"));
}

void LicenseStatisticsTest::cleanup() {
    // The list was opened on the register's database, so it goes first and the register after it.
    list_.reset();
    reg_.reset();
}

void LicenseStatisticsTest::counts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("expected");
    // 广东城区 names 东城区; ties keep the zone order; the unidentified last.
    QTest::newRow("county") << int(LicenseStatistics::ByCounty)
                            << QStringList{"东城区=2", "西城区=1", "北京市朝阳区=1", "未识别=2"};
    // Blanks around a mode do not make another mode.
    QTest::newRow("working mode") << int(LicenseStatistics::ByWorkingMode)
                                  << QStringList{"零售=3", "批发=1", "零售连锁=1", "未填写=1"};
    QTest::newRow("authority") << int(LicenseStatistics::ByAuthority)
                               << QStringList{"北京市食品药品监督管理局=4",
                                              "北京市东城区食品药品监督管理局=1", "未填写=1"};
    // Today's end date counts, yesterday's not; "2027/01/05" is no date;
    // the cancelled licence is left out; 2028-12 is the 25th month.
    QTest::newRow("end month") << int(LicenseStatistics::ByEndMonth)
                               << QStringList{"2026-12=1/0", "2027-01=1/1", "2028-11=0/1"};
}

void LicenseStatisticsTest::counts() {
    QFETCH(int, kind);
    QFETCH(QStringList, expected);
    const LicenseStatistics::Statistics statistics = LicenseStatistics::count(
        *list_, list_->recordsMatching(list_->filter()), counties_, kToday);
    QCOMPARE(lines(statistics[size_t(kind)]), expected);
    if (kind == LicenseStatistics::ByEndMonth) {
        const Statistic& months = statistics[size_t(kind)];
        // lines() hides empty months, so the full span has to be checked on the rows themselves:
        // 24 of them, also where nothing ends.
        QCOMPARE(int(months.rows.size()), LicenseStatistics::kMonths);
        QCOMPARE(months.rows.front().label, QStringLiteral("2026-12"));
        QCOMPARE(months.rows.back().label, QStringLiteral("2028-11"));
        QCOMPARE(months.seriesTitles, (QStringList{"许可证有效期止", "GSP有效期止"}));
    }
}

void LicenseStatisticsTest::groupsNarrowTheList() {
    const LicenseStatistics::Statistics statistics =
        LicenseStatistics::count(*list_, list_->recordsMatching({}), counties_, kToday);
    for (const Statistic& statistic : statistics) {
        for (const StatisticRow& row : statistic.rows) {
            // A row with one group per series must give each series' own count, also for months
            // with no licences, where the list becomes empty but still has to report itself as
            // filtered.
            for (size_t series = 0; series < row.seriesGroups.size(); ++series) {
                list_->setFilter({{}, {}, {}, row.seriesGroups[series]});
                QCOMPARE(list_->count(), row.counts[series]);
                QVERIFY(list_->filtered());
            }
            list_->setFilter({{}, {}, {}, row.group});
            // With series groups the row's own group joins both dates, so its size need not equal
            // either count and is checked apart below.
            if (row.seriesGroups.empty()) QCOMPARE(list_->count(), row.counts[0]);
        }
    }
    // A month's line holds the licences of either date, each once.
    list_->setFilter({{}, {}, {}, statistics[LicenseStatistics::ByEndMonth].rows[1].group});
    // Licence 1 comes in by its GSP date 2027-1-5 and licence 6 by its licence date 2027-01-31.
    QCOMPARE(list_->count(), 2);
    QCOMPARE(statistics[LicenseStatistics::ByEndMonth].rows[1].group->name(),
             QStringLiteral("许可证或GSP有效期止：2027-01"));
    QCOMPARE(statistics[LicenseStatistics::ByCounty].rows[0].group->name(),
             QStringLiteral("区县：东城区"));
}

void LicenseStatisticsTest::groupOnTopOfTheSearch() {
    const LicenseStatistics::Statistics statistics =
        LicenseStatistics::count(*list_, list_->recordsMatching({}), counties_, kToday);
    // The 东城区 group holds licences 1 and 3, but the third box is matched against the authority,
    // and licence 3 is under the city office, so only licence 1 passes both.
    LicenseFilter filter = LicenseFilter::fromBoxes({}, {}, QStringLiteral("东城区"));
    filter.group = statistics[LicenseStatistics::ByCounty].rows[0].group;  // 东城区: 2
    list_->setFilter(filter);
    QCOMPARE(list_->count(), 1);
    QCOMPARE(list_->value(0, LicenseList::REG_ADDRESS), QStringLiteral("北京市东城区东直门1号"));
}

void LicenseStatisticsTest::countsTheListAsSearched() {
    // The name 北京市东城区食品药品监督管理局 does not contain this text unbroken, so licence 1 drops out, and
    // licence 4 with its empty authority does too.
    list_->setFilter(LicenseFilter::fromBoxes({}, {}, QStringLiteral("北京市食品")));
    const LicenseStatistics::Statistics statistics = LicenseStatistics::count(
        *list_, list_->recordsMatching(list_->filter()), counties_, kToday);
    QCOMPARE(lines(statistics[LicenseStatistics::ByAuthority]),
             QStringList{"北京市食品药品监督管理局=4"});
}

// The zone list as delivered: 朝阳区 of Beijing or of Changchun by the office's zone.
void LicenseStatisticsTest::deliveredZones() {
    const CountyMatcher changchun = CountyMatcher::read(database(), "22010000");
    const int county = changchun.countyOf(u"朝阳区人民大街1号");
    // A negative result means no county was found, so it is ruled out before the value is used as
    // an index.
    QVERIFY(county >= 0);
    QCOMPARE(changchun.counties()[size_t(county)].code, QStringLiteral("22010400"));
    QCOMPARE(changchun.counties()[size_t(county)].label, QStringLiteral("长春市朝阳区"));
    const int beijing = counties_->countyOf(u"朝阳区人民大街1号");
    QCOMPARE(counties_->counties()[size_t(beijing)].label, QStringLiteral("北京市朝阳区"));
}

QTEST_GUILESS_MAIN(LicenseStatisticsTest)
#include "license_statistics_test.moc"
