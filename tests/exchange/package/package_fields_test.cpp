/*
 * Checks how the values of one package item turn into the fields of an import record: first the
 * text rules one at a time, then a whole record filled from XML, then the test for a usable key.
 * The single rules are fed plain strings from data tables. The record and key tests go through
 * item(), which writes a small document to a temporary folder and reads it back with
 * LoadPackageData, so they depend on the XML reader too. No test relies on another; they share
 * just the folder and the counter that names its files.
 */
#include <QTemporaryDir>
#include <QTest>

#include "exchange/ImportCleaning.h"
#include "exchange/ImportRecord.h"
#include "exchange/package/PackageFields.h"
#include "exchange/package/XmlForImport.h"

class PackageFieldsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: it runs cleaned_data() first to build the table, then calls
    // cleaned() once per row. A slot renamed without its partner loses its rows.
    void cleaned_data();
    void cleaned();
    void datePart_data();
    void datePart();
    void workingMode_data();
    void workingMode();
    void isLogout_data();
    void isLogout();
    void storehouseAddresses_data();
    void storehouseAddresses();
    void fillsEveryField();
    void keyCheck_data();
    void keyCheck();

private:
    TXMLForImportCorpDetailType item(const QByteArray& info, const QByteArray& add,
                                     const QByteArray& rest = {});
    QTemporaryDir dir_;
    // Raised before use, so the first document is 1.xml. A new name per call keeps an earlier
    // document from being overwritten while something may still read it.
    int files_ = 0;
};

// Wraps the fragments as they are, without escaping, so callers pass well-formed XML elements. The
// fragment "rest" lands beside the two inner elements, still inside CorpDetail, which is where the
// list of storehouses belongs. The document holds one item, hence index 0.
TXMLForImportCorpDetailType PackageFieldsTest::item(const QByteArray& info, const QByteArray& add,
                                                    const QByteArray& rest) {
    const QString path = dir_.filePath(QString::number(++files_) + ".xml");
    QFile file(path);
    // QVERIFY leaves a test by a bare return, which a function with a result cannot do, so a
    // failure here ends the program instead.
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write");
    file.write("<DATA><CorpDetail><C_c_corp_info>" + info + "</C_c_corp_info><S_c_corp_add>" + add +
               "</S_c_corp_add>" + rest + "</CorpDetail></DATA>");
    // Closing flushes what QFile still buffers; without it the loader could open a file that is
    // short or empty.
    file.close();
    return LoadPackageData(path).CorpDetail(0);
}

// The space U+0020 goes wherever it stands, other blanks stay. The comparison with NULL ignores
// case and comes after the spaces are gone: " nU ll " becomes "nUll" and then nothing. It needs
// the whole text to match, so "NULL号" is kept.
void PackageFieldsTest::cleaned_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ASCII spaces go") << " 康 宁 "
                                     << "康宁";
    QTest::newRow("other blanks stay") << "康\t宁\u3000"
                                       << "康\t宁\u3000";
    QTest::newRow("NULL") << "NULL"
                          << "";
    QTest::newRow("null with spaces") << " nU ll "
                                      << "";
    QTest::newRow("NULL inside a text") << "NULL号"
                                        << "NULL号";
    QTest::newRow("empty") << ""
                           << "";
}

void PackageFieldsTest::cleaned() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CleanImportedText(text), expected);
}

// Blanks at both ends go first, then the text is cut at the first blank left, be it a space or a
// tab. Without the first step "  2012-03-29 \r\n" would be cut at its start and give nothing.
void PackageFieldsTest::datePart_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("date and time") << "2012-03-29 00:00:00"
                                   << "2012-03-29";
    QTest::newRow("date only") << "2012-03-29"
                               << "2012-03-29";
    QTest::newRow("blanks around a date") << "  2012-03-29 \r\n"
                                          << "2012-03-29";
    QTest::newRow("tab before the time") << "2012-03-29\t08:00"
                                         << "2012-03-29";
    QTest::newRow("NULL") << "NULL"
                          << "";
    QTest::newRow("null with blanks") << " null "
                                      << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks only") << "   "
                                 << "";
}

void PackageFieldsTest::datePart() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PackageFields::datePart(text), expected);
}

// Two rules in order. A text holding both 批发 and 非法人, in whatever order and brackets, becomes the
// one fixed spelling 批发(非法人). Anything else loses its tail from a bracket on: "零售（甲）(乙)" is cut at
// the ASCII bracket to "零售（甲）", then at the full-width one to "零售".
void PackageFieldsTest::workingMode_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full-width brackets") << "批发（非法人）"
                                         << "批发(非法人)";
    QTest::newRow("ASCII brackets") << "批发(非法人)"
                                    << "批发(非法人)";
    QTest::newRow("both words anywhere") << "非法人批发企业"
                                         << "批发(非法人)";
    QTest::newRow("chain") << "零售连锁"
                           << "零售连锁";
    QTest::newRow("wholesale") << "批发"
                               << "批发";
    QTest::newRow("ASCII bracket cut") << "零售连锁(直营)"
                                       << "零售连锁";
    QTest::newRow("full-width bracket cut") << "零售（药店）"
                                            << "零售";
    QTest::newRow("ASCII first, then full-width") << "零售（甲）(乙)"
                                                  << "零售";
    // One of the two words is not enough for the fixed spelling, so 非法人 counts here as an ordinary
    // bracketed tail and is cut off.
    QTest::newRow("not a legal person alone") << "零售(非法人)"
                                              << "零售";
    QTest::newRow("empty") << ""
                           << "";
}

void PackageFieldsTest::workingMode() {
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    QCOMPARE(ImportedWorkingMode(mode), expected);
}

// The status is compared as text once surrounding spaces are gone, not as a number: "04" and a
// full-width four both give 0. The result is an int, like the record's IS_LOGOUT.
void PackageFieldsTest::isLogout_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("expected");
    QTest::newRow("4") << "4" << 1;
    QTest::newRow("spaces around 4") << "  4 " << 1;
    QTest::newRow("leading zero") << "04" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("another status") << "1" << 0;
    QTest::newRow("full-width four") << "４" << 0;
}

void PackageFieldsTest::isLogout() {
    QFETCH(QString, status);
    QFETCH(int, expected);
    QCOMPARE(PackageFields::isLogout(status), expected);
}

// Each address is cleaned before the empty ones are dropped, and the joining comes last. So "A",
// "", "NULL", "B" gives "A$$B" with a single separator, and a list with nothing left gives an
// empty text.
void PackageFieldsTest::storehouseAddresses_data() {
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("expected");
    QTest::newRow("A, empty, NULL, B") << QStringList{"A", "", "NULL", "B"} << "A$$B";
    QTest::newRow("spaces only, then an address") << QStringList{"  ", "一 号 库"} << "一号库";
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("all empty") << QStringList{"", "null"} << "";
}

void PackageFieldsTest::storehouseAddresses() {
    QFETCH(QStringList, addresses);
    QFETCH(QString, expected);
    QCOMPARE(PackageFields::storehouseAddresses(addresses), expected);
}

// Gives nearly every element a value of its own, so that two fields swapped in the filling would
// show. The two dates both set to 2012-03-29 are the exception.
void PackageFieldsTest::fillsEveryField() {
    THickeyInfo record;
    // A record may be used again, so filling has to clear what it does not set from the package;
    // the check near the end expects this text to be gone.
    record.LOGOUT_DATE = "left from before";
    PackageFields::fill(
        item("<corp_name> 康宁 大药房 </corp_name><reg_address>南京路 1 号</reg_address>"
             "<corporation_name>李 四</corporation_name><corp_principal_name>王五"
             "</corp_principal_name><quality_principal_name>NULL</quality_principal_name>"
             "<working_scope>中成药</working_scope><working_mode>批发（非法人）</working_mode>",
             "<monitor_org_id>江宁区局</monitor_org_id><drug_license_num>苏ＡＢ１２３ 4"
             "</drug_license_num><drug_date>2012-03-29 00:00:00</drug_date>"
             "<drug_begin_date>2012-03-29 00:00:00</drug_begin_date><drug_end_date>2017-03-28"
             "</drug_end_date><gsp_license_num>A-SU-1</gsp_license_num><gsp_date>2012-05-01 "
             "08:00:00</gsp_date><gsp_end_date>2017-04-30</gsp_end_date><status> 4 </status>",
             "<C_c_storehouse_info_list><C_c_storehouse_info><address>一号库</address>"
             "</C_c_storehouse_info><C_c_storehouse_info><address>NULL</address>"
             "</C_c_storehouse_info><C_c_storehouse_info><address>二 号库</address>"
             "</C_c_storehouse_info></C_c_storehouse_info_list>"),
        "ID1", record);
    QCOMPARE(record.Id, QStringLiteral("ID1"));
    QCOMPARE(record.CORP_NAME, QStringLiteral("康宁大药房"));
    QCOMPARE(record.REG_ADDRESS, QStringLiteral("南京路1号"));
    QCOMPARE(record.CORPORATION, QStringLiteral("李四"));
    QCOMPARE(record.PRINCIPAL, QStringLiteral("王五"));
    // A null QString equals an empty one, so this accepts either.
    QCOMPARE(record.QUALITY_PRINCIPAL, QString());
    QCOMPARE(record.WORKING_SCOPE, QStringLiteral("中成药"));
    QCOMPARE(record.WORKING_MODE, QStringLiteral("批发(非法人)"));
    QCOMPARE(record.STOREHOUSE_ADDRESS, QStringLiteral("一号库$$二号库"));
    QCOMPARE(record.MONITOR_ORG_NAME, QStringLiteral("江宁区局"));
    // The number gets one step more than the other texts: full-width letters and digits become
    // half-width. "苏ＡＢ１２３ 4" loses its space and turns into "苏AB1234".
    QCOMPARE(record.LICENSE_NUM, QStringLiteral("苏AB1234"));
    QCOMPARE(record.LICENSE_DATE, QStringLiteral("2012-03-29"));
    QCOMPARE(record.LICENSE_START_DATE, QStringLiteral("2012-03-29"));
    QCOMPARE(record.LICENSE_END_DATE, QStringLiteral("2017-03-28"));
    QCOMPARE(record.GSP_NUM, QStringLiteral("A-SU-1"));
    QCOMPARE(record.GSP_DATE, QStringLiteral("2012-05-01"));
    QCOMPARE(record.GSP_END_DATE, QStringLiteral("2017-04-30"));
    QCOMPARE(record.IS_LOGOUT, 1);
    QCOMPARE(record.LOGOUT_DATE, QString());
    // The package's status 4 ends up in IS_LOGOUT alone; the record's own STATUS is a different
    // thing and stays 0.
    QCOMPARE(record.STATUS, 0);
}

// An item has a key when both name and license number still hold text after cleaning. A missing
// element, spaces alone and NULL in any case count as no text.
void PackageFieldsTest::keyCheck_data() {
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("add");
    QTest::addColumn<bool>("key");
    QTest::newRow("both") << QByteArray("<corp_name>A</corp_name>")
                          << QByteArray("<drug_license_num>1</drug_license_num>") << true;
    QTest::newRow("empty S_c_corp_add")
        << QByteArray("<corp_name>A</corp_name>") << QByteArray() << false;
    QTest::newRow("name of spaces")
        << QByteArray("<corp_name>   </corp_name>")
        << QByteArray("<drug_license_num>1</drug_license_num>") << false;
    QTest::newRow("number NULL") << QByteArray("<corp_name>A</corp_name>")
                                 << QByteArray("<drug_license_num>Null</drug_license_num>")
                                 << false;
    // Checked before ToHalfWidth, which would empty it: the merge ignores it.
    QTest::newRow("number of a full-width space")
        << QByteArray("<corp_name>A</corp_name>")
        << QByteArray("<drug_license_num>\xe3\x80\x80</drug_license_num>") << true;
}

void PackageFieldsTest::keyCheck() {
    QFETCH(QByteArray, info);
    QFETCH(QByteArray, add);
    QFETCH(bool, key);
    QCOMPARE(PackageFields::hasKey(item(info, add)), key);
}

// The tests need no application object or event loop, so none is made. The moc file is included
// because the class with Q_OBJECT lives in this source file and not in a header.
QTEST_APPLESS_MAIN(PackageFieldsTest)
#include "package_fields_test.moc"
