/*
 * Checks the province, city and county queries and the string helpers that work on "name|code"
 * items. The query tests build a TestRegister, run a statement on the shared TfrmDm connection and
 * turn its rows into items. For levels() those items are then compared by count, first and last
 * entry, order and code shape. The helper test, items(), works on plain strings and opens no
 * query.
 */
#include <algorithm>

#include <QSqlQuery>
#include <QTest>

#include "core/Dm.h"
#include "core/Share.h"
#include "settings/ZoneList.h"
#include "tests/support/TestFolder.h"

class ZoneListTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: levels_data() fills the table and levels() runs once for each
    // row. Renaming one without the other breaks the pair.
    void levels_data();
    void levels();
    void prefixIsBoundNotSpliced();
    void items_data();
    void items();
};

namespace {

// Reads both columns by name, so a statement must return ZONE_NAME and ZONE_CODE. Items keep the
// order in which the query delivers them, which lets levels() check the sorting.
QStringList itemsOf(const Statement& statement) {
    QSqlQuery query(TfrmDm::instance()->adoConn);
    TShare::instance().OpenQuery(query, statement);
    QStringList items;
    while (query.next())
        items << ZoneList::ItemText(query.value(QStringLiteral("ZONE_NAME")).toString(),
                                    query.value(QStringLiteral("ZONE_CODE")).toString());
    return items;
}

}  // namespace

void ZoneListTest::levels_data() {
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    QTest::newRow("provinces") << "province"
                               << "" << 31 << "北京市|11000000"
                               << "新疆维吾尔自治区|65000000";
    QTest::newRow("cities of 江苏") << "city"
                                    << "32" << 13 << "南京市|32010000"
                                    << "宿迁市|32130000";
    QTest::newRow("city levels of 重庆") << "city"
                                         << "50" << 2 << "市辖区|50010000"
                                         << "县|50020000";
    QTest::newRow("districts of 北京") << "county"
                                       << "1101" << 16 << "东城区|11010100"
                                       << "延庆区|11011900";
    // With a count of 0, the first and last columns are never compared.
    QTest::newRow("no cities of an unknown province") << "city"
                                                      << "99" << 0 << ""
                                                      << "";
}

void ZoneListTest::levels() {
    QFETCH(QString, level);
    QFETCH(QString, prefix);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    TestRegister store;
    // A level other than "province" or "city" falls through to Counties(), so a misspelt level
    // would run the county query.
    const Statement statement = level == QLatin1String("province") ? ZoneList::Provinces()
                                : level == QLatin1String("city")   ? ZoneList::Cities(prefix)
                                                                   : ZoneList::Counties(prefix);
    const QStringList items = itemsOf(statement);
    QCOMPARE(items.size(), count);
    // first() and last() must not be called on an empty list.
    if (count == 0) return;
    QCOMPARE(items.first(), first);
    QCOMPARE(items.last(), last);
    QStringList sorted = items;
    // For codes of equal length, text order is the same as numeric order.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return ZoneList::CodeOf(a) < ZoneList::CodeOf(b);
    });
    QCOMPARE(items, sorted);
    // Each list holds its own level only.
    for (const QString& item : items) {
        const QString code = ZoneList::CodeOf(item);
        QCOMPARE(code.size(), 8);
        QVERIFY(code.startsWith(prefix));
        if (level == QLatin1String("province")) QCOMPARE(code.mid(2), QStringLiteral("000000"));
        if (level == QLatin1String("city")) {
            // The province row 32000000 also starts with "32"; a "00" here would mean it had
            // slipped into its own city list.
            QVERIFY(code.mid(2, 2) != QLatin1String("00"));
            QCOMPARE(code.mid(4), QStringLiteral("0000"));
        }
        if (level == QLatin1String("county")) {
            // Likewise 11010000 starts with "1101" but is the city itself, not one of its
            // counties.
            QVERIFY(code.mid(4, 2) != QLatin1String("00"));
            QCOMPARE(code.mid(6), QStringLiteral("00"));
        }
    }
}

// Spliced into the SQL, the first prefix would close the string literal and add a condition that
// is true for every row. The second is a LIKE wildcard, which binding alone does not disarm, so it
// must match no county either.
void ZoneListTest::prefixIsBoundNotSpliced() {
    TestRegister store;
    QCOMPARE(itemsOf(ZoneList::Cities(QStringLiteral("32' or '1'='1"))), QStringList());
    QCOMPARE(itemsOf(ZoneList::Counties(QStringLiteral("%"))), QStringList());
}

void ZoneListTest::items_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("cityPrefix");

    QTest::newRow("district") << "东城区|11010100"
                              << "东城区"
                              << "11010100"
                              << "1101";
    // Only the first bar separates. The rest is "乙|1234567890", cut to eight characters as
    // "乙|123456", and its first four are "乙|12".
    QTest::newRow("code is eight characters after the first bar") << "甲|乙|1234567890"
                                                                  << "甲"
                                                                  << "乙|123456"
                                                                  << "乙|12";
    // Without a bar the whole text is the name, and both code and prefix come out empty.
    QTest::newRow("no bar") << "北京市"
                            << "北京市"
                            << ""
                            << "";
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
}

void ZoneListTest::items() {
    QFETCH(QString, item);
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(QString, cityPrefix);
    QCOMPARE(ZoneList::NameOf(item), name);
    QCOMPARE(ZoneList::CodeOf(item), code);
    QCOMPARE(ZoneList::PrefixOf(item, 4), cityPrefix);
}

// Supplies main(). The .moc include below is needed because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_MAIN(ZoneListTest)
#include "zone_list_test.moc"
