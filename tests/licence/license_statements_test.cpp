/*
 * Runs the statements built by LicenseStatements against a fresh test register and reads the rows
 * back, to check what is stored for a licence and which rows the lookups find. Statements, lookups
 * and counts share the register's one scratch query, so a result has to be copied or finished
 * before the next one is run. The later tests need no database: they check the text helpers for
 * blanks, for the line ends of the working scope and for the working modes.
 */
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include "core/Blanks.h"
#include "core/Dm.h"
#include "core/Share.h"
#include "licence/LicenseColumns.h"
#include "licence/LicenseEntry.h"
#include "licence/LicenseStatements.h"
#include "tests/support/TestFolder.h"

namespace {

// Fills each text with a different value, so that two columns swapped in a statement show up as a
// mismatch. The CR LF in the scope and the $$ between storehouses must come back unchanged.
LicenseEntry fullEntry() {
    LicenseEntry entry;
    entry.corpName = QStringLiteral("康泰医药有限公司");
    entry.regAddress = QStringLiteral("北京市东城区1号");
    entry.corporation = QStringLiteral("张三");
    entry.principal = QStringLiteral("李四");
    entry.qualityPrincipal = QStringLiteral("王五");
    entry.workingMode = QStringLiteral("批发(非法人)");
    entry.workingScope = QStringLiteral("中成药\r\n化学药制剂");
    entry.storehouseAddress = QStringLiteral("一号库$$二号库");
    entry.licenseNum = QStringLiteral("京AA0100001");
    entry.monitorOrgName = QStringLiteral("北京市药品监督管理局");
    entry.licenseDate = QStringLiteral("2024-02-29");
    entry.licenseEndDate = QStringLiteral("2029-02-27");
    entry.gspNum = QStringLiteral("A-BJ-1");
    entry.gspDate = QStringLiteral("2023-03-01");
    entry.gspEndDate = QStringLiteral("2028-02-29");
    entry.isLogout = true;
    entry.logoutDate = QStringLiteral("2024-03-01");
    return entry;
}

// Returns a copy of the row, which stays valid when the query is used again. If no row has the ID
// the record is empty, and its values read as empty text or 0.
QSqlRecord rowOf(TfrmDm& dm, const QString& id) {
    QSqlQuery& query = dm.adoqryTmp;
    TShare::instance().OpenQuery(query, LicenseStatements::recordById(id));
    const QSqlRecord row = query.next() ? query.record() : QSqlRecord();
    // Releases the result, so that no open SELECT is left on the table while later statements
    // write to it.
    query.finish();
    return row;
}

// For SQL without bound values. It runs on the same query as rowOf, which is why rowOf hands out a
// copy.
int count(TfrmDm& dm, const QString& sql) {
    return TShare::instance().QueryCount(dm.adoqryTmp, {sql});
}

}  // namespace

class LicenseStatementsTest : public QObject {
    Q_OBJECT

private slots:
    void insertWritesEveryColumn();
    void emptyTextsAreStoredEmpty();
    void updateWritesEveryColumnButId();
    void updateOfAVanishedRowChangesNothing();
    void lookupsLeaveOutTheRowBeingModified();

    void trimBlanks_data();
    void trimBlanks();
    void scopeLines_data();
    void scopeLines();
    void workingModes_data();
    void workingModes();
};

void LicenseStatementsTest::insertWritesEveryColumn() {
    TestRegister store;
    TShare& share = TShare::instance();
    // The ID and the stamp are not part of the entry; the caller passes them in.
    share.ExecuteStatement(store.dm().adoqryTmp,
                           LicenseStatements::insert(fullEntry(), QStringLiteral("ID1"),
                                                     QStringLiteral("2024-02-29 10:00:00")));
    const QSqlRecord row = rowOf(store.dm(), QStringLiteral("ID1"));
    const LicenseEntry entry = fullEntry();
    QCOMPARE(row.value("CORP_NAME").toString(), entry.corpName);
    QCOMPARE(row.value("REG_ADDRESS").toString(), entry.regAddress);
    QCOMPARE(row.value("CORPORATION").toString(), entry.corporation);
    QCOMPARE(row.value("PRINCIPAL").toString(), entry.principal);
    QCOMPARE(row.value("QUALITY_PRINCIPAL").toString(), entry.qualityPrincipal);
    QCOMPARE(row.value("WORKING_MODE").toString(), entry.workingMode);
    QCOMPARE(row.value("WORKING_SCOPE").toString(), entry.workingScope);
    QCOMPARE(row.value("STOREHOUSE_ADDRESS").toString(), entry.storehouseAddress);
    QCOMPARE(row.value("LICENSE_NUM").toString(), entry.licenseNum);
    QCOMPARE(row.value("MONITOR_ORG_NAME").toString(), entry.monitorOrgName);
    QCOMPARE(row.value("LICENSE_DATE").toString(), entry.licenseDate);
    // The entry has no start date, yet the column is written, as empty text.
    QCOMPARE(row.value("LICENSE_START_DATE").toString(), QString());
    QCOMPARE(row.value("LICENSE_END_DATE").toString(), entry.licenseEndDate);
    // A new licence starts as not uploaded. toInt would accept the text "0" as well, so the
    // storage type is checked in SQL further down.
    QCOMPARE(row.value("STATUS").toInt(), 0);
    QCOMPARE(row.value("LAST_UPDATE_TIME").toString(), QStringLiteral("2024-02-29 10:00:00"));
    QCOMPARE(row.value("GSP_NUM").toString(), entry.gspNum);
    QCOMPARE(row.value("GSP_DATE").toString(), entry.gspDate);
    QCOMPARE(row.value("GSP_END_DATE").toString(), entry.gspEndDate);
    QCOMPARE(row.value("LOGOUT_DATE").toString(), entry.logoutDate);
    // The logout flag is a number, never a text.
    QCOMPARE(count(store.dm(),
                   "SELECT count(*) FROM S_license WHERE typeof(IS_LOGOUT) = 'integer' AND "
                   "IS_LOGOUT = 1 AND typeof(STATUS) = 'integer'"),
             1);
}

void LicenseStatementsTest::emptyTextsAreStoredEmpty() {
    TestRegister store;
    // The stamp is stored as given, without a check of its form, so "t" will do.
    TShare::instance().ExecuteStatement(
        store.dm().adoqryTmp,
        LicenseStatements::insert(LicenseEntry(), QStringLiteral("ID1"), QStringLiteral("t")));
    // Joins one IS NULL test per column with OR, so a single NULL anywhere makes the row count.
    // Taking the names from LicenseColumns covers a column added there later.
    QStringList anyNull;
    for (const QString& column : LicenseColumns::all()) anyNull << column + " IS NULL";
    QCOMPARE(count(store.dm(), "SELECT count(*) FROM S_license WHERE " + anyNull.join(" OR ")), 0);
    // Shows that the row exists at all; the count of 0 above would also hold for an empty table.
    // An entry that is not cancelled stores 0.
    QCOMPARE(count(store.dm(), "SELECT count(*) FROM S_license WHERE IS_LOGOUT = 0"), 1);
}

void LicenseStatementsTest::updateWritesEveryColumnButId() {
    TestRegister store;
    TShare& share = TShare::instance();
    QSqlQuery& query = store.dm().adoqryTmp;
    // Rows as an import and an upload leave them: a start date, uploaded.
    for (const char* id : {"ID1", "ID2"})
        share.ExecuteStatement(query, {"INSERT INTO S_license (ID, CORP_NAME, LICENSE_START_DATE, "
                                       "STATUS) VALUES (?, 'old', '2020-01-01', 1)",
                                       {QString::fromLatin1(id)}});
    LicenseEntry entry = fullEntry();
    // The quotes, the semicolon and the dashes would break the statement if the name were pasted
    // into the SQL; they have to arrive as a bound value.
    entry.corpName = QStringLiteral("O'Brien \"药\" 公司; --");
    // ExecuteStatement returns the number of rows changed, here the one with the ID.
    QCOMPARE(share.ExecuteStatement(
                 query, LicenseStatements::update(entry, QStringLiteral("2024-03-01 08:00:00"),
                                                  QStringLiteral("ID1"))),
             1);
    const QSqlRecord row = rowOf(store.dm(), QStringLiteral("ID1"));
    QCOMPARE(row.value("ID").toString(), QStringLiteral("ID1"));
    QCOMPARE(row.value("CORP_NAME").toString(), entry.corpName);
    // The update writes the start date too, so the one left by the import is emptied.
    QCOMPARE(row.value("LICENSE_START_DATE").toString(), QString());
    // Editing an uploaded licence sets it back to 0, not uploaded.
    QCOMPARE(row.value("STATUS").toInt(), 0);
    QCOMPARE(row.value("LAST_UPDATE_TIME").toString(), QStringLiteral("2024-03-01 08:00:00"));
    QCOMPARE(row.value("LOGOUT_DATE").toString(), entry.logoutDate);
    QCOMPARE(row.value("IS_LOGOUT").toInt(), 1);
    // The second row shows that the update is limited to its ID: name and status keep their old
    // values.
    const QSqlRecord other = rowOf(store.dm(), QStringLiteral("ID2"));
    QCOMPARE(other.value("CORP_NAME").toString(), QStringLiteral("old"));
    QCOMPARE(other.value("STATUS").toInt(), 1);
}

void LicenseStatementsTest::updateOfAVanishedRowChangesNothing() {
    TestRegister store;
    // An update whose row is gone is no error; the 0 rows returned are how a caller can tell. The
    // count below makes sure that no row was inserted instead.
    QCOMPARE(TShare::instance().ExecuteStatement(
                 store.dm().adoqryTmp, LicenseStatements::update(fullEntry(), QStringLiteral("t"),
                                                                 QStringLiteral("gone"))),
             0);
    QCOMPARE(count(store.dm(), "SELECT count(*) FROM S_license"), 0);
}

void LicenseStatementsTest::lookupsLeaveOutTheRowBeingModified() {
    TestRegister store;
    TShare& share = TShare::instance();
    QSqlQuery& query = store.dm().adoqryTmp;
    share.ExecuteStatement(query, {"INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM) VALUES "
                                   "('ID1', '康泰医药', 'AB(2007)1'), ('ID2', '其他', 'X')"});
    QCOMPARE(share.QueryCount(query, LicenseStatements::licenseNumCount("AB(2007)1")), 1);
    // Letter case makes no difference to the number lookup.
    QCOMPARE(share.QueryCount(query, LicenseStatements::licenseNumCount("ab(2007)1")), 1);
    // The second argument leaves out the row being modified, so a licence saved under its own
    // number is not reported as a duplicate of itself.
    QCOMPARE(share.QueryCount(query, LicenseStatements::licenseNumCount("AB(2007)1", "ID1")), 0);
    // Leaving out some other row must still find the holder of the number.
    QCOMPARE(share.QueryCount(query, LicenseStatements::licenseNumCount("AB(2007)1", "ID2")), 1);
    share.OpenQuery(query, LicenseStatements::corpNameLookup(QStringLiteral("康泰医药")));
    QVERIFY(query.next());
    QCOMPARE(query.value("ID").toString(), QStringLiteral("ID1"));
    // The same rule for names: without its own row the lookup finds nothing.
    share.OpenQuery(query, LicenseStatements::corpNameLookup(QStringLiteral("康泰医药"), "ID1"));
    QVERIFY(!query.next());
    query.finish();
}

void LicenseStatementsTest::trimBlanks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("spaces") << "  批发  "
                            << "批发";
    QTest::newRow("tabs and line ends") << "\t\r\n零售\n"
                                        << "零售";
    // The literal is split because a hex escape takes in as many hex digits as follow: "\x01A"
    // would be the one character 0x1A, not 0x01 and the letter A.
    QTest::newRow("control characters") << QStringLiteral(
                                               "\x01"
                                               "A"
                                               "\x1f")
                                        << "A";
    QTest::newRow("inner space stays") << " A B "
                                       << "A B";
    // The ordinary spaces go and the full-width one stays. QString::trimmed would remove it as
    // well, so it cannot stand in for TrimBlanks.
    QTest::newRow("full-width space is no blank") << QStringLiteral(" 　 ") << QStringLiteral("　");
    QTest::newRow("only blanks") << " \t "
                                 << "";
}

void LicenseStatementsTest::trimBlanks() {
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(TrimBlanks(text), trimmed);
}

void LicenseStatementsTest::scopeLines_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("storedAgain");
    // CR LF becomes a bare LF for the box and is put back on storing; the line end after the last
    // line survives both ways.
    QTest::newRow("CR LF") << "中成药\r\n化学药制剂\r\n"
                           << "中成药\n化学药制剂\n"
                           << "中成药\r\n化学药制剂\r\n";
    // Here the round trip changes the text: a scope imported with bare LF is stored with CR LF
    // once it has passed through the box.
    QTest::newRow("bare LF from an import") << "中成药\n生物制品"
                                            << "中成药\n生物制品"
                                            << "中成药\r\n生物制品";
    QTest::newRow("one line") << "中成药"
                              << "中成药"
                              << "中成药";
}

void LicenseStatementsTest::scopeLines() {
    QFETCH(QString, stored);
    QFETCH(QString, box);
    QFETCH(QString, storedAgain);
    QCOMPARE(LicenseText::scopeForBox(stored), box);
    // Stores what the box was given, as when a licence is opened and saved without an edit.
    QCOMPARE(LicenseText::scopeForStore(LicenseText::scopeForBox(stored)), storedAgain);
}

void LicenseStatementsTest::workingModes_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("button");
    QTest::newRow("wholesale") << "批发" << 0;
    QTest::newRow("wholesale, not a legal person") << "批发(非法人)" << 1;
    // Blanks around the stored text are ignored in the comparison.
    QTest::newRow("retail, with blanks") << " 零售 " << 2;
    QTest::newRow("retail chain") << "零售连锁" << 3;
    // The brackets must be the half-width ones of the stored form; the full-width ones match no
    // button.
    QTest::newRow("the caption's full-width form") << "批发（非法人）" << -1;
    QTest::newRow("unknown") << "批零兼营" << -1;
    // -1 means that no button fits, for an empty text as for an unknown one.
    QTest::newRow("empty") << "" << -1;
}

void LicenseStatementsTest::workingModes() {
    QFETCH(QString, stored);
    QFETCH(int, button);
    QCOMPARE(WorkingMode::indexOf(stored), button);
}

QTEST_MAIN(LicenseStatementsTest)
#include "license_statements_test.moc"
