/*
 * Checks that the last day of validity is five years after the first day, less one day, and that a
 * date is written with zero-padded month and day.
 */
#include <QTest>

#include "licence/ValidityDate.h"

class ValidityDateTest : public QObject {
    Q_OBJECT

private slots:
    void lastDay_data();
    void lastDay();
    void textIsYearMonthDay();
};

void ValidityDateTest::lastDay_data() {
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::newRow("ordinary day") << QDate(2024, 1, 15) << QDate(2029, 1, 14);
    QTest::newRow("new year's day") << QDate(2024, 1, 1) << QDate(2028, 12, 31);
    // The years are added first: 2029 has no 29 February, so the sum is 2029-02-28, and the day
    // taken off gives 27.
    QTest::newRow("29 February becomes 28, then less a day")
        << QDate(2024, 2, 29) << QDate(2029, 2, 27);
    QTest::newRow("29 February onto a leap year") << QDate(2028, 2, 29) << QDate(2033, 2, 27);
    // 2028-03-01 less a day is the leap day.
    QTest::newRow("1 March before a leap day") << QDate(2023, 3, 1) << QDate(2028, 2, 29);
    QTest::newRow("1 March, no leap day") << QDate(2024, 3, 1) << QDate(2029, 2, 28);
}

void ValidityDateTest::lastDay() {
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QCOMPARE(ValidityDate::lastDay(first), last);
}

void ValidityDateTest::textIsYearMonthDay() {
    QCOMPARE(ValidityDate::text(QDate(2007, 3, 5)), QStringLiteral("2007-03-05"));
}

QTEST_MAIN(ValidityDateTest)
#include "validity_date_test.moc"
