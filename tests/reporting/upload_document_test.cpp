/*
 * Pins the exact bytes that UploadDocument writes and checks that a separate XML parser recovers
 * the same values. A record of awkward values goes through write() into a memory buffer, and the
 * result is compared with GBK bytes spelled out by hand or parsed with libxml2. Random texts, very
 * long escaped values and a device that refuses writes cover the rest. hostileRecord() and
 * hostileCorp() describe the same record as input and as output, so a change in one needs the
 * matching change in the other.
 */
#include <QBuffer>
#include <QRandomGenerator>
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
    // GBK has this character, so it is expected as its raw bytes D2 A9 and not as a reference.
    record[UploadDocument::REG_ADDRESS] = QStringLiteral("药");
    // This value and the next two are expected as hexadecimal character references. U+20BB7 takes
    // two UTF-16 code units in a QString, which must come out as the single reference &#x20BB7;
    // and not as two halves.
    record[UploadDocument::CORPORATION] = QStringLiteral("\u20AC");
    record[UploadDocument::PRINCIPAL] = QStringLiteral("\uE000");
    record[UploadDocument::QUALITY_PRINCIPAL] = QString::fromUcs4(U"\U00020BB7");
    record[UploadDocument::WORKING_MODE] = QStringLiteral("批发");
    // The CR has to be written as &#13; because an XML parser turns a raw CR LF into one LF. The
    // LF may stay as it is.
    record[UploadDocument::WORKING_SCOPE] = QStringLiteral("a\r\nb");
    record[UploadDocument::STOREHOUSE_ADDRESS] = QStringLiteral(" x$$y ");
    // XML 1.0 cannot carry the two controls, U+FFFE or the lone surrogate, so each becomes "?".
    // The "]]>" after them is not allowed in element text, hence the escaped &gt; in the expected
    // bytes.
    record[UploadDocument::LICENSE_NUM] =
        QStringLiteral("\x01\x1F") + QChar(0xFFFE) + QChar(0xD800) + QStringLiteral("]]>");
    // MONITOR_ORG_NAME stays null.
    record[UploadDocument::LICENSE_DATE] = QStringLiteral("2007-03-30");
    // Empty but not null. Both kinds are expected as a self-closed element.
    record[UploadDocument::LICENSE_START_DATE] = QStringLiteral("");
    record[UploadDocument::LICENSE_END_DATE] = QStringLiteral("2012-03-29");
    record[UploadDocument::IS_LOGOUT] = QStringLiteral("0");
    // Set to a real date, so that its absence in the shorter form comes from the choice of fields
    // and not from an empty value.
    record[UploadDocument::LOGOUT_DATE] = QStringLiteral("2008-01-02");
    // GSP_NUM stays null.
    record[UploadDocument::GSP_DATE] = QStringLiteral("\t");
    // Quotes stay raw in element text, while a double quote in the zone attribute must become
    // &quot;.
    record[UploadDocument::GSP_END_DATE] = QStringLiteral("\"'");
    return record;
}

const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n";

// The bytes expected for hostileRecord(). Without the logout date the element is missing
// altogether, not left empty, which gives 18 children instead of 19.
QByteArray hostileCorp(bool withLogoutDate) {
    // The ID carries an "A_" that the record itself does not have. WORKING_MODE shows two
    // characters of two GBK bytes each, C5 FA and B7 A2.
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

// Takes one document through its whole life in the order it needs: construct, one writeCorp() per
// record, finish(). The closing tag of the root is part of the expected bytes, so the buffer is
// read only after finish().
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
    // QIODevice::write() turns down a device that is not open for writing before it reaches
    // writeData(), so the device opens itself.
    FullDisk() { open(WriteOnly); }
    // Pure virtual in QIODevice, so it needs a body even though the device is only written to.
    qint64 readData(char*, qint64) override { return -1; }
    // The error string is set before -1 is returned, because the failure raised by the writer must
    // quote it.
    qint64 writeData(const char*, qint64) override {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
};

}  // namespace

// Qt Test runs the private slots as tests. A slot named after a test with _data added fills a
// table, and that test then runs once per row.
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
        // A null zone still yields the attribute, with an empty value.
        QTest::newRow("18 elements, empty zone")
            << QString() << false
            << kDeclaration + "<data ZoneCode=\"\">" + hostileCorp(false) + "</data>";
        // Tab, CR and LF need references here, since a parser would turn the raw characters in an
        // attribute into spaces. U+0002 has no legal form and becomes "?".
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
        // Without records the root keeps separate opening and closing tags, unlike an empty field,
        // which is self-closed.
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
        // indexOf() gives -1 for missing text, so this checks presence as well as order.
        QVERIFY(one > 0 && two > one);
        QCOMPARE(bytes.count("<corp>"), 2);
        // Only the IDs were set, yet Fields::All still writes an empty element for each unset
        // field of each record.
        QCOMPARE(bytes.count("<LOGOUT_DATE/>"), 2);
    }

    // libxml2, reading the bytes on its own, gets every value back as the
    // writer was given it, but for the characters XML cannot carry.
    void readsBackUnchanged() {
        const QByteArray bytes =
            write(QStringLiteral("11000000"), UploadDocument::Fields::All, {hostileRecord()});
        // The null encoding leaves the parser to go by the "gbk" in the declaration, so a wrong
        // declaration would show up as wrong values. XML_PARSE_NONET keeps it off the network.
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
            // xmlNodeGetContent() hands over an allocated UTF-8 string, whatever the encoding of
            // the document. It is copied into a QString first and then freed.
            xmlChar* text = xmlNodeGetContent(child);
            values << QString::fromUtf8(reinterpret_cast<const char*>(text));
            xmlFree(text);
        }
        // The lists hold copies, so the tree can go before the comparisons, which leave the
        // function when they fail.
        xmlFreeDoc(document);
        QCOMPARE(names.size(), 19);
        UploadDocument::Record expected = hostileRecord();
        // The values that read back differently from the record are adjusted here: the ID with its
        // prefix and the four characters replaced by "?".
        expected[UploadDocument::ID].prepend(QStringLiteral("A_"));
        expected[UploadDocument::LICENSE_NUM] = QStringLiteral("????]]>");
        // The field number serves as the position in the document, so the enumerators must stay in
        // the order in which the elements are written.
        for (int field = 0; field < UploadDocument::FieldCount; ++field) {
            QCOMPARE(names[field], QString::fromLatin1(UploadDocument::elementName(field)));
            // The document does not tell null from empty, so a null field is expected back as an
            // empty string.
            QCOMPARE(values[field],
                     expected[size_t(field)].isNull() ? QString("") : expected[size_t(field)]);
        }
    }

    // Random texts of awkward characters: the document stays well-formed and
    // every value reads back, each character XML cannot carry as "?".
    void randomTextsReadBack() {
        // Mixes controls that XML allows and forbids, markup characters, characters inside and
        // outside GBK, noncharacters, single surrogate halves and characters beyond U+FFFF.
        const QList<char32_t> pool = {0x01,    0x09,    0x0A,   0x0D,   0x1F,   '&',    '<',
                                      '>',     '"',     '\'',   ']',    'a',    0x7F,   0x80,
                                      0x9F,    0xA0,    0xB7,   0x4E2D, 0x836F, 0x20AC, 0xE000,
                                      0xF8FF,  0xFFFD,  0xFFFE, 0xFFFF, 0xD800, 0xDBFF, 0xDC00,
                                      0x20BB7, 0x1F600, 0x3000, 0xFF21};
        // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
        QRandomGenerator random(20070330);
        for (int round = 0; round < 500; ++round) {
            QString text;
            QString expected;
            // The bound is exclusive, so a text has 0 to 11 drawn characters and the empty text is
            // covered too.
            for (int i = 0, n = int(random.bounded(12)); i < n; ++i) {
                const char32_t c = pool[int(random.bounded(quint32(pool.size())))];
                text += QString::fromUcs4(&c, 1);
            }
            // What XML can carry of it: lone surrogates, U+FFFE, U+FFFF and
            // controls but tab, LF and CR become "?".
            for (qsizetype i = 0; i < text.size(); ++i) {
                const char16_t c = text[i].unicode();
                // Halves drawn one after the other can form a valid character: D800 followed by
                // DC00 is U+10000. The scan therefore works on the joined text, and the extra ++i
                // keeps the low half from being counted again as a lone one.
                if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                    text[i + 1].isLowSurrogate()) {
                    expected += text.mid(i, 2);
                    ++i;
                } else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF ||
                           (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)) {
                    expected += QLatin1Char('?');
                } else {
                    expected += QChar(c);
                }
            }
            UploadDocument::Record record;
            record[UploadDocument::CORP_NAME] = text;
            // The same text goes in as zone and as field, so each round tests attribute and
            // element escaping together.
            const QByteArray bytes = write(text, UploadDocument::Fields::All, {record});
            xmlDocPtr document = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr,
                                               nullptr, XML_PARSE_NONET);
            QVERIFY2(document, bytes.toHex().constData());
            xmlNodePtr root = xmlDocGetRootElement(document);
            xmlChar* zone = xmlGetProp(root, BAD_CAST "ZoneCode");
            // The first child of the root is the corp element, whose first child is the ID;
            // CORP_NAME is the sibling after it.
            xmlNodePtr name =
                xmlNextElementSibling(xmlFirstElementChild(xmlFirstElementChild(root)));
            xmlChar* value = xmlNodeGetContent(name);
            const QString zoneBack = QString::fromUtf8(reinterpret_cast<const char*>(zone));
            const QString valueBack = QString::fromUtf8(reinterpret_cast<const char*>(value));
            // Everything from libxml2 is released before the comparisons, since a failing QCOMPARE
            // returns at once.
            xmlFree(zone);
            xmlFree(value);
            xmlFreeDoc(document);
            QCOMPARE(valueBack, expected);
            QCOMPARE(zoneBack, expected);
        }
    }

    // Every character written in its longest form: a long business scope of
    // Hangul, which GBK lacks, from a package, and full workbook cells of it.
    void longestEscapesFillTheirRoom_data() {
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("length");
        // Each U+D7A3 becomes the 8 bytes &#xD7A3;, so this row needs 1600000 bytes for one value
        // and the next 5 times 262136.
        QTest::newRow("one scope of 200000 characters") << 1 << 200000;
        QTest::newRow("five cells of 32767 characters") << 5 << 32767;
    }
    void longestEscapesFillTheirRoom() {
        QFETCH(int, cells);
        QFETCH(int, length);
        // One cell fills only the working scope. A row may ask for at most as many cells as this
        // array has entries.
        static const UploadDocument::Field filled[] = {
            UploadDocument::WORKING_SCOPE, UploadDocument::CORP_NAME, UploadDocument::REG_ADDRESS,
            UploadDocument::CORPORATION, UploadDocument::PRINCIPAL};
        UploadDocument::Record record;
        record[UploadDocument::ID] = QStringLiteral("1");
        for (int cell = 0; cell < cells; ++cell)
            record[filled[cell]] = QString(length, QChar(0xD7A3));
        const QByteArray bytes =
            write(QStringLiteral("11000000"), UploadDocument::Fields::All, {record});
        // Room set aside for a value but not filled could show up as NUL bytes.
        QVERIFY(!bytes.contains('\0'));
        const QByteArray value = QByteArray("&#xD7A3;").repeated(length);
        for (int cell = 0; cell < cells; ++cell) {
            const QByteArray name = UploadDocument::elementName(filled[cell]);
            QVERIFY(bytes.contains('<' + name + '>' + value + "</" + name + '>'));
        }
        // The total rules out stray or repeated escapes outside the values checked above.
        QCOMPARE(bytes.count("&#xD7A3;"), qsizetype(cells) * length);
        QVERIFY(bytes.endsWith("<GSP_END_DATE/></corp></data>"));
    }

    void writeFailureNamesTheCause() {
        FullDisk disk;
        // Constructed outside the try block, so the refusal has to surface in finish() and not
        // here.
        UploadDocument document(disk, QStringLiteral("11000000"), UploadDocument::Fields::All);
        try {
            document.finish();
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QVERIFY(failure.text().contains(QStringLiteral("No space left on device")));
        }
    }
};

// Runs without an application object. The moc output is included after it because the Q_OBJECT
// class is defined in this source file.
QTEST_APPLESS_MAIN(UploadDocumentTest)
#include "upload_document_test.moc"
