/*
 * Tests the TSystemInfo singleton: settings kept in the S_config table, conversion to half-width
 * text, and the paths and default address it gives out. The settings tests need a TestRegister
 * alive for as long as they read and write, while locations() needs just a folder.
 */
#include <QSqlQuery>
#include <QTest>

#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "tests/support/TestFolder.h"

class SystemInfoTest : public QObject {
    Q_OBJECT

private slots:
    void settingsAreOneRowPerName();
    void settingsFailuresReachTheCaller();
    void toHalfWidth_data();
    void toHalfWidth();
    void locations();
};

void SystemInfoTest::settingsAreOneRowPerName() {
    TestRegister store;
    TSystemInfo& info = TSystemInfo::instance();
    QCOMPARE(info.GetZoneCode(), QString());
    info.SetZoneCode(QStringLiteral("11010100"));
    QCOMPARE(info.GetZoneCode(), QStringLiteral("11010100"));
    // The second call for the same name has to replace the first value. The count below finds one
    // ZONE_CODE row, not two.
    info.SetZoneCode(QStringLiteral("12000000"));
    info.SetIp(QStringLiteral("http://127.0.0.1:8080/data/uploadServlet?action=upload"));
    info.SetMonitorOrgName(QString());
    QCOMPARE(info.GetZoneCode(), QStringLiteral("12000000"));
    QCOMPARE(info.GetIp(),
             QStringLiteral("http://127.0.0.1:8080/data/uploadServlet?action=upload"));
    QCOMPARE(TShare::instance().QueryCount(
                 store.dm().adoqryTmp, "SELECT count(*) FROM S_config WHERE CNAME = 'ZONE_CODE'"),
             1);
    // An empty setting is an empty text, not a missing value.
    QCOMPARE(TShare::instance().QueryCount(
                 store.dm().adoqryTmp,
                 "SELECT count(*) FROM S_config WHERE CNAME = 'MONITOR_ORG_NAME' AND CVALUE = ''"),
             1);
    // The singleton's query must be finished after use, since an active SELECT can keep its read
    // lock on an SQLite database.
    QVERIFY(!info.WorkQuery->isActive());
}

void SystemInfoTest::settingsFailuresReachTheCaller() {
    TestRegister store;
    TSystemInfo& info = TSystemInfo::instance();
    // Stored before the triggers exist, so that ZONE_CODE has a row to change later while the
    // address has none. Between them the two failing calls cover a new setting and a changed one.
    info.SetZoneCode(QStringLiteral("11000000"));
    // Both places marked %1 take the same word, which gives the triggers refuse_INSERT and
    // refuse_UPDATE.
    for (const char* write : {"INSERT", "UPDATE"})
        TShare::instance().ExecuteStatement(
            store.dm().adoqryTmp, QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON S_config "
                                                 "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                                      .arg(QLatin1String(write)));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, info.SetIp(QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, info.SetZoneCode(QStringLiteral("12000000")));
    // After the refused writes the old state must stand: no address, and the zone code from before
    // the triggers.
    QCOMPARE(info.GetIp(), QString());
    QCOMPARE(info.GetZoneCode(), QStringLiteral("11000000"));
}

void SystemInfoTest::toHalfWidth_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("half");
    // Full-width brackets, digits and the letter A become ASCII, and the ideographic spaces are
    // dropped.
    QTest::newRow("year, letter and spaces")
        << QStringLiteral("（２００７）Ａ　１２") << QStringLiteral("(2007)A12");
    QTest::newRow("every digit and A-D")
        << QStringLiteral("１２３４５６７８９０ＡＢＣＤ") << QStringLiteral("1234567890ABCD");
    // Conversion of letters stops at D, so the full-width E and the small letters stay as they
    // are, while the space at the end goes.
    QTest::newRow("full-width E and small letters stay")
        << QStringLiteral("Ｅａｂ京 ") << QStringLiteral("Ｅａｂ京");
    QTest::newRow("ASCII untouched")
        << QStringLiteral("京AA2007-001") << QStringLiteral("京AA2007-001");
}

void SystemInfoTest::toHalfWidth() {
    QFETCH(QString, text);
    QFETCH(QString, half);
    QCOMPARE(TSystemInfo::instance().ToHalfWidth(text), half);
}

void SystemInfoTest::locations() {
    TestFolder folder;
    TSystemInfo& info = TSystemInfo::instance();
    info.SetAppFolder(folder.path());
    QCOMPARE(info.AppFolder(), folder.path());
    // DatabasePath() is expected to be the folder and the file name simply joined, which works
    // because the folder ends with a slash.
    QVERIFY(info.AppFolder().endsWith(QLatin1Char('/')));
    QCOMPARE(info.DatabasePath(), info.AppFolder() + QStringLiteral("data.mdb"));
    QVERIFY(info.DefaultUploadUrl().startsWith(QStringLiteral("http://")));
    QVERIFY(info.DefaultUploadUrl().endsWith(QStringLiteral("/data/uploadServlet?action=upload")));
}

QTEST_MAIN(SystemInfoTest)
#include "system_info_test.moc"
