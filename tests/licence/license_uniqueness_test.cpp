/*
 * Checks the lookups that find another licence with the same number or company name. Each data row
 * gets a fresh register with licences A and B and asks either for a new licence, which has no row
 * of its own, or for one being modified, whose own row must not count as a clash.
 */
#include <QSqlQuery>
#include <QTest>

#include <optional>

#include "core/Dm.h"
#include "core/Share.h"
#include "licence/LicenseUniqueness.h"
#include "licence/RowAsRead.h"
#include "tests/support/TestFolder.h"

// The editor's checks against a second licence of the same number or company name.
class LicenseUniquenessTest : public QObject {
    Q_OBJECT

private slots:
    void licenseNumber_data();
    void licenseNumber();
    void companyName_data();
    void companyName();
};

namespace {

void addTwoLicences(TfrmDm& dm) {
    TShare::instance().ExecuteStatement(dm.adoqryTmp,
                                        "INSERT INTO S_license (ID, LICENSE_NUM, CORP_NAME) VALUES "
                                        "('A', '京AA01', '康泰药店'), ('B', '京BB02', '仁和药店')");
}

// The tables write a new licence as an empty ID, while the checks take std::nullopt for it, so
// that no stored row is passed over.
std::optional<QString> modifiedRow(const QString& id) {
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

}  // namespace

void LicenseUniquenessTest::licenseNumber_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("modified");  // empty: a new licence
    QTest::addColumn<bool>("taken");
    QTest::newRow("new, as stored") << "京AA01"
                                    << "" << true;
    // Full-width letters and digits count as the plain ones, so 京ＡＡ０１ clashes with the stored
    // 京AA01.
    QTest::newRow("new, full-width") << "京ＡＡ０１"
                                     << "" << true;
    // A stored number that is only the start of the typed one is no match.
    QTest::newRow("new, another number") << "京AA011"
                                         << "" << false;
    // Written in full-width, the number still equals that of licence A, but A is the licence being
    // modified.
    QTest::newRow("its own number") << "京ＡＡ０１"
                                    << "A" << false;
    QTest::newRow("another's number") << "京BB02"
                                      << "A" << true;
}

void LicenseUniquenessTest::licenseNumber() {
    QFETCH(QString, typed);
    QFETCH(QString, modified);
    QFETCH(bool, taken);
    TestRegister store;
    addTwoLicences(store.dm());
    QCOMPARE(LicenseUniqueness::licenseNumTaken(store.dm().adoqryTmp, typed, modifiedRow(modified)),
             taken);
}

void LicenseUniquenessTest::companyName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("modified");
    QTest::addColumn<QString>("otherNumber");  // empty: no other row
    QTest::newRow("new, a stored name") << "仁和药店"
                                        << ""
                                        << "京BB02";
    QTest::newRow("new, a new name") << "仁和大药房"
                                     << ""
                                     << "";
    QTest::newRow("its own name") << "康泰药店"
                                  << "A"
                                  << "";
    QTest::newRow("another's name") << "仁和药店"
                                    << "A"
                                    << "京BB02";
}

void LicenseUniquenessTest::companyName() {
    QFETCH(QString, name);
    QFETCH(QString, modified);
    QFETCH(QString, otherNumber);
    TestRegister store;
    addTwoLicences(store.dm());
    QSqlQuery& query = store.dm().adoqryTmp;
    const QSqlRecord other = LicenseUniqueness::rowWithCorpName(query, name, modifiedRow(modified));
    // An empty record means no other licence has the name, and there is then no number or row left
    // to check.
    QCOMPARE(other.isEmpty(), otherNumber.isEmpty());
    if (other.isEmpty()) return;
    QCOMPARE(other.value(QStringLiteral("LICENSE_NUM")).toString(), otherNumber);
    // As read, the row can be compared with the table under the save's lock.
    QVERIFY(RowAsRead::unchanged(query, other));
}

QTEST_MAIN(LicenseUniquenessTest)
#include "license_uniqueness_test.moc"
