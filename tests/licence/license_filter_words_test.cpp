/*
 * Checks the Chinese sentence that describeFilter makes from a licence filter. The box texts pass
 * through LicenseFilter::fromBoxes first, so its handling of blanks is covered too, and the expiry
 * choice is set on the finished filter.
 */
#include <QTest>

#include "licence/LicenseFilterWords.h"
#include "licence/LicenseList.h"

class LicenseFilterWordsTest : public QObject {
    Q_OBJECT
private slots:
    void namesEveryConditionInTheBoxesOrder_data();
    void namesEveryConditionInTheBoxesOrder();
    void namesTheExpiryChoiceAfterTheBoxes();
};

void LicenseFilterWordsTest::namesEveryConditionInTheBoxesOrder_data() {
    QTest::addColumn<QString>("corpName");
    QTest::addColumn<QString>("licenseNum");
    QTest::addColumn<QString>("monitorOrgName");
    QTest::addColumn<QString>("words");
    QTest::newRow("no condition") << ""
                                  << ""
                                  << "" << QStringLiteral("全部数据");
    // Boxes holding nothing but blanks set no condition, so the words are the same as for empty
    // boxes.
    QTest::newRow("blank boxes") << " "
                                 << "\t"
                                 << "" << QStringLiteral("全部数据");
    QTest::newRow("name only") << QStringLiteral(" 康泰 ") << ""
                               << "" << QStringLiteral("企业名称包含“康泰”");
    QTest::newRow("number and authority")
        << "" << QStringLiteral("京AA") << QStringLiteral("东城区")
        << QStringLiteral("许可证号包含“京AA”，发证机关包含“东城区”");
    // The percent sign is shown as typed, as ordinary text and not as a pattern.
    QTest::newRow("all three") << QStringLiteral("康泰") << "%" << QStringLiteral("东城区")
                               << QStringLiteral(
                                      "企业名称包含“康泰”，许可证号包含“%”，发证机关包含“东城区”");
}

void LicenseFilterWordsTest::namesEveryConditionInTheBoxesOrder() {
    QFETCH(QString, corpName);
    QFETCH(QString, licenseNum);
    QFETCH(QString, monitorOrgName);
    QFETCH(QString, words);
    QCOMPARE(describeFilter(LicenseFilter::fromBoxes(corpName, licenseNum, monitorOrgName)), words);
}

void LicenseFilterWordsTest::namesTheExpiryChoiceAfterTheBoxes() {
    LicenseFilter filter = LicenseFilter::fromBoxes(QStringLiteral("康泰"), "", "");
    // fromBoxes takes no expiry choice, so it is set afterwards; its part is joined on last with
    // the same comma.
    filter.expiry = LicenseExpiry::Choice::PassedOrSoon;
    QCOMPARE(describeFilter(filter),
             QStringLiteral("企业名称包含“康泰”，有效期为“已过期或 90 天内到期”"));
    // With the name gone the expiry part stands first, and no comma may be left in front of it.
    filter.corpName.clear();
    filter.expiry = LicenseExpiry::Choice::Passed;
    QCOMPARE(describeFilter(filter), QStringLiteral("有效期为“已过期”"));
}

QTEST_MAIN(LicenseFilterWordsTest)
#include "license_filter_words_test.moc"
