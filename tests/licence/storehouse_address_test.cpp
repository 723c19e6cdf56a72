/*
 * Checks how one stored text is split at $$ into at most four address boxes and joined again from
 * them. Splitting goes from the left and keeps empty parts, while joining leaves blank boxes out.
 */
#include <QTest>

#include "licence/StorehouseAddress.h"

class StorehouseAddressTest : public QObject {
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void join_data();
    void join();
    void fivePartsSurviveOpeningAndSaving();
};

void StorehouseAddressTest::split_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("boxes");
    // An empty value still gives one box, not an empty list.
    QTest::newRow("nothing stored") << QString() << QStringList{QString()};
    QTest::newRow("one address") << "P" << QStringList{"P"};
    QTest::newRow("two") << "P$$Q" << QStringList{"P", "Q"};
    QTest::newRow("four") << "P$$Q$$R$$S" << QStringList{"P", "Q", "R", "S"};
    QTest::newRow("five: the last box takes the rest")
        << "P$$Q$$R$$S$$T" << QStringList{"P", "Q", "R", "S$$T"};
    QTest::newRow("separator at the end") << "P$$" << QStringList{"P", ""};
    QTest::newRow("separator at the start") << "$$Q" << QStringList{"", "Q"};
    // The first two dollars are taken as the separator and the third stays with the second
    // address.
    QTest::newRow("three dollars") << "P$$$Q" << QStringList{"P", "$Q"};
    QTest::newRow("one dollar is no separator") << "P$Q" << QStringList{"P$Q"};
}

void StorehouseAddressTest::split() {
    QFETCH(QString, stored);
    QFETCH(QStringList, boxes);
    QCOMPARE(StorehouseAddress::split(stored), boxes);
}

void StorehouseAddressTest::join_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("stored");
    // A box's position is not kept: Q moves from the third box to the second when the text is
    // split again.
    QTest::newRow("blank boxes leave no empty part") << QStringList{"P", "", "Q", ""} << "P$$Q";
    QTest::newRow("first box empty") << QStringList{"", "", "", "S"} << "S";
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << "";
    QTest::newRow("all four") << QStringList{"P", "Q", "R", "S"} << "P$$Q$$R$$S";
}

void StorehouseAddressTest::join() {
    QFETCH(QStringList, boxes);
    QFETCH(QString, stored);
    QCOMPARE(StorehouseAddress::join(boxes), stored);
}

void StorehouseAddressTest::fivePartsSurviveOpeningAndSaving() {
    // The fourth box gets 四号库$$五号库 and is joined as it stands, so the fifth address is not lost
    // though there are only four boxes.
    const QString stored = QStringLiteral("一号库$$二号库$$三号库$$四号库$$五号库");
    QCOMPARE(StorehouseAddress::join(StorehouseAddress::split(stored)), stored);
}

QTEST_MAIN(StorehouseAddressTest)
#include "storehouse_address_test.moc"
