/*
 * Checks how LicenseList filters and counts licences by expiry, and how the choices are captioned.
 * The list tests store the same eight licences, open the list and set a filter made of a name
 * search, an expiry choice and the day to judge by. They then compare the rows shown or the counts
 * with those expected for that day.
 */
#include <QTest>

#include "core/Dm.h"
#include "licence/LicenseList.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/TestFolder.h"

using LicenseExpiry::Choice;

namespace {

// A fixed day keeps the expected rows the same whenever the tests are run; it is handed to the
// filter and to expiryCounts.
const QDate kToday(2025, 12, 20);

// The IDs of the rows now shown, in list order.
QStringList ids(const LicenseList& list) {
    QStringList result;
    for (int row = 0; row < list.count(); ++row) result << list.value(row, LicenseList::ID);
    return result;
}

// Eight licences, in this base order: three passed (one of them also ending
// soon), two ending soon, one far ahead, a cancelled one and one without dates.
void storeEight(QSqlDatabase& connection) {
    struct Licence {
        const char* id;
        const char* name;
        const char* licenceEnd;
        const char* gspEnd;
        int isLogout;
    };
    // Seen from kToday, "soon" ends in 90 days and "far" in 91, one on each side of the limit;
    // "gspPassed" ended the day before and "gspToday" ends on the day itself.
    const Licence licences[] = {{"passed", "甲药店", "2025-01-01", "2029-01-01", 0},
                                {"gspPassed", "乙药店", "2030-01-01", "2025-12-19", 0},
                                {"both", "甲诊所", "2026-01-19", "2025-01-01", 0},
                                {"soon", "乙诊所", "2026-03-20", "", 0},
                                {"gspToday", "甲大药房", "2030-01-01", "2025-12-20", 0},
                                {"far", "乙大药房", "2026-03-21", "2029-01-01", 0},
                                {"cancelled", "甲药业", "2025-01-01", "2026-01-01", 1},
                                {"undated", "乙药业", "长期", "", 0}};
    int i = 0;
    for (const Licence& l : licences) {
        // Day 20 - i runs from 20 down to 13, so the stamps fall from row to row and, newest
        // first, give the order of the array.
        insertLicenseRow(connection, i,
                         {{"ID", l.id},
                          {"CORP_NAME", QString::fromUtf8(l.name)},
                          {"LICENSE_END_DATE", l.licenceEnd},
                          {"GSP_END_DATE", l.gspEnd},
                          {"IS_LOGOUT", l.isLogout},
                          {"LAST_UPDATE_TIME", QStringLiteral("2007-01-%1 00:00:00").arg(20 - i)}});
        ++i;
    }
}

}  // namespace

class LicenseListExpiryTest : public QObject {
    Q_OBJECT

private slots:
    void choiceFiltersWithTheSearch_data();
    void choiceFiltersWithTheSearch();
    void countsCoverTheWholeRegister();
    void captions_data();
    void captions();
};

void LicenseListExpiryTest::choiceFiltersWithTheSearch_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("filtered");
    auto row = [](const char* tag, Choice choice, const char* search, const QStringList& shown,
                  bool filtered) {
        QTest::newRow(tag) << int(choice) << QString::fromUtf8(search) << shown << filtered;
    };
    // The one case that counts as unfiltered: no search and no expiry choice.
    row("all", Choice::All, "",
        {"passed", "gspPassed", "both", "soon", "gspToday", "far", "cancelled", "undated"}, false);
    row("passed, by either date", Choice::Passed, "", {"passed", "gspPassed", "both"}, true);
    // "both" is missing although its licence ends in 30 days: its GSP date has passed, and the
    // stronger mark decides.
    row("soon: 90 days ahead up to today", Choice::Soon, "", {"soon", "gspToday"}, true);
    row("either", Choice::PassedOrSoon, "", {"passed", "gspPassed", "both", "soon", "gspToday"},
        true);
    // 甲药业 also matches the search and its licence date has passed, but it is cancelled and so
    // carries no mark.
    row("passed among the search's rows", Choice::Passed, "甲", {"passed", "both"}, true);
    row("search alone", Choice::All, "甲", {"passed", "both", "gspToday", "cancelled"}, true);
    // 药业 finds the cancelled licence and the undated one, and neither has a mark.
    row("nothing both passed and found", Choice::Soon, "药业", {}, true);
}

void LicenseListExpiryTest::choiceFiltersWithTheSearch() {
    QFETCH(int, choice);
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    QFETCH(bool, filtered);
    TestRegister reg;
    storeEight(reg.dm().adoConn);
    LicenseList list;
    list.open(reg.dm().adoConn);
    LicenseFilter filter{search, {}, {}};
    // The braces above fill the three text conditions; the choice and its day are set separately.
    filter.expiry = Choice(choice);
    filter.expiryDay = kToday;
    list.setFilter(filter);
    QCOMPARE(ids(list), shown);
    QCOMPARE(list.filtered(), filtered);
    // The filter stays when the list is read again.
    list.open(reg.dm().adoConn);
    QCOMPARE(ids(list), shown);
}

void LicenseListExpiryTest::countsCoverTheWholeRegister() {
    TestRegister reg;
    storeEight(reg.dm().adoConn);
    LicenseList list;
    list.open(reg.dm().adoConn);
    // This filter leaves no row to show, so counts taken from the visible rows would be 0.
    LicenseFilter filter{QStringLiteral("药业"), {}, {}};
    filter.expiry = Choice::Soon;
    filter.expiryDay = kToday;
    list.setFilter(filter);
    QCOMPARE(list.count(), 0);
    LicenseExpiry::Counts counts = list.expiryCounts(kToday);
    // passed, gspPassed and both; the last counts once, as passed, and not among the soon ones.
    QCOMPARE(counts.passed, 3);
    QCOMPARE(counts.soon, 2);
    // A day later the licence ending today has passed; the one 91 days ahead ends soon.
    counts = list.expiryCounts(kToday.addDays(1));
    // On 2025-12-21 "gspToday" joins the passed ones, while "far" is now 90 days ahead and takes
    // its place beside "soon".
    QCOMPARE(counts.passed, 4);
    QCOMPARE(counts.soon, 2);
    // Deleted records are no longer counted.
    list.setFilter({});
    // Without a filter, rows 0 and 3 are "passed" and "soon", so each count must fall by one from
    // its value on kToday.
    list.forgetRecords({list.recordOf(0), list.recordOf(3)});
    counts = list.expiryCounts(kToday);
    QCOMPARE(counts.passed, 2);
    QCOMPARE(counts.soon, 1);
}

void LicenseListExpiryTest::captions_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("caption");
    QTest::newRow("all") << int(Choice::All) << QStringLiteral("全部");
    QTest::newRow("passed") << int(Choice::Passed) << QStringLiteral("已过期 (12)");
    QTest::newRow("soon") << int(Choice::Soon) << QStringLiteral("90 天内到期 (3)");
    // The combined choice shows the sum, 12 + 3 = 15; the choice for everything shows no number.
    QTest::newRow("either") << int(Choice::PassedOrSoon)
                            << QStringLiteral("已过期或 90 天内到期 (15)");
}

void LicenseListExpiryTest::captions() {
    QFETCH(int, choice);
    QFETCH(QString, caption);
    // The braces give the passed count first, then the soon count.
    QCOMPARE(LicenseExpiry::choiceCaption(Choice(choice), {12, 3}), caption);
}

QTEST_MAIN(LicenseListExpiryTest)
#include "license_list_expiry_test.moc"
