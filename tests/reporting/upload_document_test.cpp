#include <QBuffer>
#include <QTest>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "core/Failure.h"
#include "reporting/UploadDocument.h"

namespace {

// Every kind of value the writer must take care of.
UploadDocument::Record hostileRecord() {
    UploadDocument::Record record;
    record[UploadDocument::ID] = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    record[UploadDocument::CORP_NAME] = QStringLiteral("A&B<C>");
    record[UploadDocument::REG_ADDRESS] = QStringLiteral("药");
    record[UploadDocument::CORPORATION] = QStringLiteral("\u20AC");
    record[UploadDocument::PRINCIPAL] = QStringLiteral("\uE000");
    record[UploadDocument::QUALITY_PRINCIPAL] = QString::fromUcs4(U"\U00020BB7");
    record[UploadDocument::WORKING_MODE] = QStringLiteral("批发");
    record[UploadDocument::WORKING_SCOPE] = QStringLiteral("a\r\nb");
    record[UploadDocument::STOREHOUSE_ADDRESS] = QStringLiteral(" x$$y ");
    record[UploadDocument::LICENSE_NUM] =
        QStringLiteral("\x01\x1F") + QChar(0xFFFE) + QChar(0xD800) + QStringLiteral("]]>");
    // MONITOR_ORG_NAME stays null.
    record[UploadDocument::LICENSE_DATE] = QStringLiteral("2007-03-30");
    record[UploadDocument::LICENSE_START_DATE] = QStringLiteral("");
    record[UploadDocument::LICENSE_END_DATE] = QStringLiteral("2012-03-29");
    record[UploadDocument::IS_LOGOUT] = QStringLiteral("0");
    record[UploadDocument::LOGOUT_DATE] = QStringLiteral("2008-01-02");
    // GSP_NUM stays null.
    record[UploadDocument::GSP_DATE] = QStringLiteral("\t");
    record[UploadDocument::GSP_END_DATE] = QStringLiteral("\"'");
    return record;
}

const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n";

QByteArray hostileCorp(bool withLogoutDate) {
    return QByteArray(
               "<corp>"
               "<ID>A_0123456789ABCDEF0123456789ABCDEF</ID>"
               "<CORP_NAME>A&amp;B&lt;C&gt;</CORP_NAME>"
               "<REG_ADDRESS>\xD2\xA9</REG_ADDRESS>"
               "<CORPORATION>&#x20AC;</CORPORATION>"
               "<PRINCIPAL>&#xE000;</PRINCIPAL>"
               "<QUALITY_PRINCIPAL>&#x20BB7;</QUALITY_PRINCIPAL>"
               "<WORKING_MODE>\xC5\xFA\xB7\xA2</WORKING_MODE>"
               "<WORKING_SCOPE>a&#13;\nb</WORKING_SCOPE>"
               "<STOREHOUSE_ADDRESS> x$$y </STOREHOUSE_ADDRESS>"
               "<LICENSE_NUM>????]]&gt;</LICENSE_NUM>"
               "<MONITOR_ORG_NAME/>"
               "<LICENSE_DATE>2007-03-30</LICENSE_DATE>"
               "<LICENSE_START_DATE/>"
               "<LICENSE_END_DATE>2012-03-29</LICENSE_END_DATE>"
               "<IS_LOGOUT>0</IS_LOGOUT>") +
           (withLogoutDate ? QByteArray("<LOGOUT_DATE>2008-01-02</LOGOUT_DATE>") : QByteArray()) +
           QByteArray(
               "<GSP_NUM/>"
               "<GSP_DATE>\t</GSP_DATE>"
               "<GSP_END_DATE>\"'</GSP_END_DATE>"
               "</corp>");
}

QByteArray write(const QString& zone, UploadDocument::Fields fields,
                 const QList<UploadDocument::Record>& records) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    UploadDocument document(buffer, zone, fields);
    for (const auto& record : records) document.writeCorp(record);
    document.finish();
    return buffer.data();
}

// A device that takes a few bytes and then refuses.
class FullDisk : public QIODevice {
public:
    FullDisk() { open(WriteOnly); }
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
};

}  // namespace

class UploadDocumentTest : public QObject {
    Q_OBJECT

private slots:
    void goldenBytes_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("19 elements")
            << QStringLiteral("11000000") << true
            << kDeclaration + "<data ZoneCode=\"11000000\">" + hostileCorp(true) + "</data>";
        QTest::newRow("18 elements, empty zone")
            << QString() << false
            << kDeclaration + "<data ZoneCode=\"\">" + hostileCorp(false) + "</data>";
        QTest::newRow("zone needing escapes")
            << QStringLiteral("\"&<\t\r\n\x02") << true
            << kDeclaration + "<data ZoneCode=\"&quot;&amp;&lt;&#x9;&#13;&#xA;?\">" +
                   hostileCorp(true) + "</data>";
    }
    void goldenBytes() {
        QFETCH(QString, zone);
        QFETCH(bool, full);
        QFETCH(QByteArray, bytes);
        QCOMPARE(
            write(zone,
                  full ? UploadDocument::Fields::All : UploadDocument::Fields::WithoutLogoutDate,
                  {hostileRecord()}),
            bytes);
    }

    void noRecords() {
        QCOMPARE(write(QStringLiteral("11000000"), UploadDocument::Fields::All, {}),
                 kDeclaration + "<data ZoneCode=\"11000000\"></data>");
    }

    void recordsInOrderWithTheSameSequence() {
        UploadDocument::Record first, second;
        first[UploadDocument::ID] = QStringLiteral("1");
        second[UploadDocument::ID] = QStringLiteral("2");
        const QByteArray bytes =
            write(QStringLiteral("11000000"), UploadDocument::Fields::All, {first, second});
        const qsizetype one = bytes.indexOf("<ID>A_1</ID>");
        const qsizetype two = bytes.indexOf("<ID>A_2</ID>");
        QVERIFY(one > 0 && two > one);
        QCOMPARE(bytes.count("<corp>"), 2);
        QCOMPARE(bytes.count("<LOGOUT_DATE/>"), 2);
    }

    // libxml2, reading the bytes on its own, gets every value back as the
    // writer was given it, but for the characters XML cannot carry.
    void readsBackUnchanged() {
        const QByteArray bytes =
            write(QStringLiteral("11000000"), UploadDocument::Fields::All, {hostileRecord()});
        xmlDocPtr document =
            xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
        QVERIFY(document);
        xmlNodePtr root = xmlDocGetRootElement(document);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(root->name)), QByteArray("data"));
        xmlNodePtr corp = xmlFirstElementChild(root);
        QStringList names;
        QStringList values;
        for (xmlNodePtr child = xmlFirstElementChild(corp); child;
             child = xmlNextElementSibling(child)) {
            names << QString::fromUtf8(reinterpret_cast<const char*>(child->name));
            xmlChar* text = xmlNodeGetContent(child);
            values << QString::fromUtf8(reinterpret_cast<const char*>(text));
            xmlFree(text);
        }
        xmlFreeDoc(document);
        QCOMPARE(names.size(), 19);
        UploadDocument::Record expected = hostileRecord();
        expected[UploadDocument::ID].prepend(QStringLiteral("A_"));
        expected[UploadDocument::LICENSE_NUM] = QStringLiteral("????]]>");
        for (int field = 0; field < UploadDocument::FieldCount; ++field) {
            QCOMPARE(names[field], QString::fromLatin1(UploadDocument::elementName(field)));
            QCOMPARE(values[field],
                     expected[size_t(field)].isNull() ? QString("") : expected[size_t(field)]);
        }
    }

    void writeFailureNamesTheCause() {
        FullDisk disk;
        UploadDocument document(disk, QStringLiteral("11000000"), UploadDocument::Fields::All);
        try {
            document.finish();
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QVERIFY(failure.text().contains(QStringLiteral("No space left on device")));
        }
    }
};

QTEST_APPLESS_MAIN(UploadDocumentTest)
#include "upload_document_test.moc"
