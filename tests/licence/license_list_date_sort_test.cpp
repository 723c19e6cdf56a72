/*
 * Checks that LicenseList sorts its date columns by calendar day and not by text. Each data row
 * stores up to seven licences with given texts, opens the list, sets a name search and sorts one
 * field in both directions. The IDs read back in row order are compared with the expected ones.
 */
#include <QSqlQuery>
#include <QTest>

#include "core/Dm.h"
#include "licence/LicenseList.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/TestFolder.h"

namespace {

// Reads the IDs in the order the list shows them, after filter and sort.
QStringList ids(const LicenseList& list) {
    QStringList result;
    for (int row = 0; row < list.count(); ++row) result << list.value(row, LicenseList::ID);
    return result;
}

}  // namespace

class LicenseListDateSortTest : public QObject {
    Q_OBJECT

private slots:
    void datesSortAsDays_data();
    void datesSortAsDays();
};

// Each licence A, B, C ... holds one text in the sorted column; NULL stands
// for a NULL. Unless LAST_UPDATE_TIME is sorted, the base order is A, B, C ...
void LicenseListDateSortTest::datesSortAsDays_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("ascending");
    QTest::addColumn<QStringList>("descending");
    auto row = [](const char* tag, int field, const QStringList& texts, const char* search,
                  const QStringList& ascending, const QStringList& descending) {
        QTest::newRow(tag) << field << texts << QString::fromUtf8(search) << ascending
                           << descending;
    };
    // C is 5 January 2025 despite its short form; A and E tie and keep A before E in both
    // directions. B, G, F and D are no dates (G names 30 February) and stay last, in the same
    // order, when the direction turns.
    row("licence end: days, ties in the base order, non-dates last in text order",
        LicenseList::LICENSE_END_DATE,
        {"2026-03-29", "", "2025-1-5", "长期", "2026-03-29", "2025/01/01", "2024-02-30"}, "",
        {"C", "A", "E", "B", "G", "F", "D"}, {"A", "E", "C", "B", "G", "F", "D"});
    row("GSP end: NULL and a blank before the date are no dates", LicenseList::GSP_END_DATE,
        {"2030-01-01", "NULL", "2020-12-31", " 2025-01-01", "2020-12-31"}, "",
        {"C", "E", "A", "B", "D"}, {"A", "C", "E", "B", "D"});
    // The search drops B, the one licence named 诊所, which here is the NULL row.
    row("GSP end under a search", LicenseList::GSP_END_DATE,
        {"2030-01-01", "NULL", "2020-12-31", " 2025-01-01", "2020-12-31"}, "药店",
        {"C", "E", "A", "D"}, {"A", "C", "E", "D"});
    // The base order is the stamps' text order, newest first: F G B A E C D.
    row("last update: by day and time; a date without time first in its day",
        LicenseList::LAST_UPDATE_TIME,
        {"2024-05-01 09:00:00", "2024-05-01 18:30:00", "2023-12-31 23:59:59", "", "2024-05-01",
         "未知", "2024-5-1 10:00:00"},
        "", {"C", "E", "A", "B", "D", "G", "F"}, {"B", "A", "E", "C", "D", "G", "F"});
    // As text 2025-12-10 would come before 2025-12-9. The five-digit year is not taken as a date,
    // so C stays last both ways.
    row("year 10000 and one-digit days", LicenseList::LICENSE_END_DATE,
        {"2025-12-9", "2025-12-10", "10000-01-01", "2025-2-28"}, "", {"D", "A", "B", "C"},
        {"B", "A", "D", "C"});
}

void LicenseListDateSortTest::datesSortAsDays() {
    QFETCH(int, field);
    QFETCH(QStringList, texts);
    QFETCH(QString, search);
    QFETCH(QStringList, ascending);
    QFETCH(QStringList, descending);
    TestRegister reg;
    for (int i = 0; i < texts.size(); ++i) {
        const QString id(QChar(u'A' + i));
        const QVariant text = texts[i] == "NULL" ? QVariant() : QVariant(texts[i]);
        // Newest first is the base order, so A gets day 20, B day 19 and so on. The day is not
        // padded: 20 - i must keep two digits for the stamps to compare rightly as text.
        QMap<QString, QVariant> columns = {
            {"ID", id},
            {"CORP_NAME", i == 1 ? QStringLiteral("诊所") : QStringLiteral("药店")},
            {"LAST_UPDATE_TIME", QStringLiteral("2007-01-%1 00:00:00").arg(20 - i)}};
        // Has to follow the map above, since it replaces the default stamp when LAST_UPDATE_TIME
        // is the sorted field.
        columns[LicenseList::fieldName(field)] = text;
        insertLicenseRow(reg.dm().adoConn, i, columns);
    }
    LicenseList list;
    list.open(reg.dm().adoConn);
    list.setFilter({search, {}, {}});
    list.sort(field, Qt::AscendingOrder);
    QCOMPARE(ids(list), ascending);
    // Sorting the already sorted list again shows that ties go back to the base order and are not
    // just reversed.
    list.sort(field, Qt::DescendingOrder);
    QCOMPARE(ids(list), descending);
}

QTEST_MAIN(LicenseListDateSortTest)
#include "license_list_date_sort_test.moc"
