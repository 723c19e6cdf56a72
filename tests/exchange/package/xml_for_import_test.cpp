/*
 * Checks how an XML document is loaded from disk by LoadPackageData and read through the objects
 * it returns: values and counts, encodings, refused documents and calls that keep a job alive.
 * Most table-driven tests write a document, let differenceInPieces() read it with several piece
 * sizes and thread counts, and then load it with the default sizes to check the values themselves.
 * A new row in those tables is thus tested for splitting as well. Documents go to numbered files
 * in one temporary folder that the tests share.
 */
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include "core/StrictGbk.h"
#include "exchange/package/SafeXml.h"
#include "exchange/package/XmlForImport.h"
#include "tests/support/ProgressRecorder.h"

namespace {

// Both fixed parts are present even when the arguments are empty, so an empty argument tests an
// empty element. A test for an absent element has to spell out its item by hand.
QByteArray corpDetail(const QByteArray& info, const QByteArray& add, const QByteArray& rest = {}) {
    return "<CorpDetail><C_c_corp_info>" + info + "</C_c_corp_info><S_c_corp_add>" + add +
           "</S_c_corp_add>" + rest + "</CorpDetail>";
}

// Adds no declaration, so the bytes count as UTF-8 unless the caller puts a declaration in front.
QByteArray data(const QByteArray& items) { return "<DATA>" + items + "</DATA>"; }

// Every leaf of a list with its own name and "!" as text.
#define TEXT_OF_LEAF(name) "<" #name ">" #name "!</" #name ">"

}  // namespace

class XmlForImportTest : public QObject {
    Q_OBJECT

private slots:
    void readsTheKeptLeavesOfEveryItem();
    void everyGetterReadsItsLeaf();
    void lookupRules_data();
    void lookupRules();
    void countsItems_data();
    void countsItems();
    void refusesDocuments_data();
    void refusesDocuments();
    void readsEncodings_data();
    void readsEncodings();
    void leafHoldingAnElementFailsWhenRead();
    void otherPartsAreReadAgainFromTheFile();
    void keepsTheJobAliveWhileReading();
    void printsNothingOnStandardError();

private:
    // Empty when reading the document in pieces (of 1 and 50 bytes, on 1 and
    // 3 threads) gives the same items, or the same refusal, as in one piece.
    static QString differenceInPieces(const QString& path) {
        // 2 to the power 40 bytes is far more than any document here, so this reading is not
        // split. The cast comes before the shift because an int could not hold the result.
        const QStringList whole = itemsRead(path, {std::size_t(1) << 40, 1});
        for (std::size_t bytes : {1, 50})
            for (int threads : {1, 3}) {
                // Four combinations are tried, 1 and 50 bytes with 1 and 3 threads, and the first
                // that differs is reported. The last two texts go into a single arg() call, so
                // that a percent sign with a digit in the document is not taken for a placeholder.
                const QStringList pieces = itemsRead(path, {bytes, threads});
                if (pieces != whole)
                    return QStringLiteral("%1 bytes, %2 threads: %3 instead of %4")
                        .arg(bytes)
                        .arg(threads)
                        .arg(pieces.join(QLatin1Char(';')), whole.join(QLatin1Char(';')));
            }
        return {};
    }
    // Turns a document into plain strings that can be compared: an item with name A, licence
    // number 1 and storehouses at P and Q becomes "A|1|P|Q". Reading the items lies inside the try
    // as well, so an error that appears only then also counts as a refusal.
    static QStringList itemsRead(const QString& path, const XmlPieces::Sizes& sizes) {
        try {
            const auto package = LoadPackageData(path, nullptr, sizes);
            QStringList items;
            for (int i = 0; i < package.Count(); ++i) {
                const auto item = package.CorpDetail(i);
                QStringList fields = {item.C_c_corp_info().corp_name(),
                                      item.S_c_corp_add().drug_license_num()};
                const auto stores = item.C_c_storehouse_info_list();
                for (int k = 0; k < stores.Count(); ++k)
                    fields << stores.C_c_storehouse_info(k).address();
                items << fields.join(QLatin1Char('|'));
            }
            return items;
        } catch (const Failure&) {
            // A refusal gives one marker, while a document without items gives an empty list, so
            // the two cannot be confused. The handler has to cover SafeXmlError too, or
            // refusesDocuments would end in differenceInPieces().
            return {QStringLiteral("(refused)")};
        }
    }

    // Each call uses a new name, doc1.xml, doc2.xml and so on, so a document does not overwrite
    // the one an earlier package was loaded from.
    QString write(const QByteArray& bytes) {
        const QString path = dir_.filePath(QStringLiteral("doc%1.xml").arg(++files_));
        QFile file(path);
        // A short write stops the program, because a cut-off document could pass for one that is
        // rightly refused.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    QTemporaryDir dir_;
    int files_ = 0;
};

void XmlForImportTest::readsTheKeptLeavesOfEveryItem() {
    const auto package = LoadPackageData(
        write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
              data(corpDetail("<corp_name>康宁大药房</corp_name><working_mode>零售</working_mode>",
                              "<drug_license_num>苏AA01</drug_license_num><status>4</status>",
                              "<C_c_storehouse_info_list>"
                              "<C_c_storehouse_info><corp_id>1</corp_id><address>一号库</address>"
                              "</C_c_storehouse_info>"
                              "<C_c_storehouse_info><address>二号库</address></C_c_storehouse_info>"
                              "</C_c_storehouse_info_list>") +
                   "\n" + corpDetail("<corp_name>仁和</corp_name>", ""))));
    QCOMPARE(package.Count(), 2);
    const auto first = package.CorpDetail(0);
    QCOMPARE(first.C_c_corp_info().corp_name(), QStringLiteral("康宁大药房"));
    QCOMPARE(first.C_c_corp_info().working_mode(), QStringLiteral("零售"));
    // A leaf that is absent reads as an empty string and does not throw.
    QCOMPARE(first.C_c_corp_info().reg_address(), QString());
    QCOMPARE(first.S_c_corp_add().drug_license_num(), QStringLiteral("苏AA01"));
    QCOMPARE(first.S_c_corp_add().status(), QStringLiteral("4"));
    const auto stores = first.C_c_storehouse_info_list();
    QCOMPARE(stores.Count(), 2);
    QCOMPARE(stores.C_c_storehouse_info(0).corp_id(), QStringLiteral("1"));
    QCOMPARE(stores.C_c_storehouse_info(0).address(), QStringLiteral("一号库"));
    // The first storehouse has a corp_id and the second has none, so a value carried over from one
    // to the next would show here.
    QCOMPARE(stores.C_c_storehouse_info(1).corp_id(), QString());
    QCOMPARE(stores.C_c_storehouse_info(1).address(), QStringLiteral("二号库"));
    QCOMPARE(package.CorpDetail(1).C_c_corp_info().corp_name(), QStringLiteral("仁和"));
    QCOMPARE(package.CorpDetail(1).C_c_storehouse_info_list().Count(), 0);
    // Valid indexes run from 0 to Count() - 1; with two items, index 2 is the first to throw.
    QVERIFY_THROWS_EXCEPTION(Failure, package.CorpDetail(2));
    QVERIFY_THROWS_EXCEPTION(Failure, stores.C_c_storehouse_info(2));
}

// The leaf lists are macros that apply another macro to each name. The same list therefore builds
// the document and the checks, and a leaf added to a list is tested without further work. Each
// text contains its own leaf's name, so a getter that reads a neighbour fails.
void XmlForImportTest::everyGetterReadsItsLeaf() {
    // The leaves in reverse document order: lookup is by name.
    const QByteArray info = PACKAGE_CORP_INFO_LEAVES(TEXT_OF_LEAF);
    const QByteArray add = PACKAGE_CORP_ADD_LEAVES(TEXT_OF_LEAF);
    const QByteArray change = PACKAGE_CHANGE_INFO_LEAVES(TEXT_OF_LEAF);
    const QByteArray worker = PACKAGE_WORKER_INFO_LEAVES(TEXT_OF_LEAF);
    const QByteArray rest =
        "<C_c_change_info_list><C_c_change_info>" + change +
        "</C_c_change_info></C_c_change_info_list>" PACKAGE_CORP_DETAIL_TEXT_LEAVES(TEXT_OF_LEAF)
        "<C_c_storehouse_info_list><C_c_storehouse_info>" PACKAGE_STOREHOUSE_INFO_LEAVES(
            TEXT_OF_LEAF) "</C_c_storehouse_info></C_c_storehouse_info_list>"
                          "<C_c_worker_info_list><C_c_worker_info>" +
        worker + "</C_c_worker_info></C_c_worker_info_list>";
    // The package is a temporary that is gone after this statement, so the item has to keep alive
    // whatever it needs for the checks below.
    const auto item = LoadPackageData(write(data(corpDetail(info, add, rest)))).CorpDetail(0);
// Ends in a semicolon because the lists put nothing between their entries. The expected text is
// the name and "!", just as TEXT_OF_LEAF writes it.
#define CHECK_LEAF(object, name) QCOMPARE(object.name(), QStringLiteral(#name "!"));
#define CHECK_INFO(name) CHECK_LEAF(item.C_c_corp_info(), name)
#define CHECK_ADD(name) CHECK_LEAF(item.S_c_corp_add(), name)
// This list has no index: it gives a single change record, unlike the storehouses and workers.
#define CHECK_CHANGE(name) CHECK_LEAF(item.C_c_change_info_list().C_c_change_info(), name)
#define CHECK_STORE(name) CHECK_LEAF(item.C_c_storehouse_info_list().C_c_storehouse_info(0), name)
#define CHECK_WORKER(name) CHECK_LEAF(item.C_c_worker_info_list().C_c_worker_info(0), name)
#define CHECK_DETAIL(name) CHECK_LEAF(item, name)
    PACKAGE_CORP_INFO_LEAVES(CHECK_INFO)
    PACKAGE_CORP_ADD_LEAVES(CHECK_ADD)
    PACKAGE_CHANGE_INFO_LEAVES(CHECK_CHANGE)
    PACKAGE_STOREHOUSE_INFO_LEAVES(CHECK_STORE)
    PACKAGE_WORKER_INFO_LEAVES(CHECK_WORKER)
    PACKAGE_CORP_DETAIL_TEXT_LEAVES(CHECK_DETAIL)
    QCOMPARE(item.C_c_worker_info_list().Count(), 1);
}

void XmlForImportTest::lookupRules_data() {
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<QString>("corpName");
    QTest::addColumn<QString>("licenseNum");
    QTest::addColumn<QStringList>("addresses");
    const QByteArray storesOpen = "<C_c_storehouse_info_list>";
    const QByteArray storesClose = "</C_c_storehouse_info_list>";
    QTest::newRow("the first of a name counts")
        << corpDetail("<corp_name>A</corp_name><corp_name>B</corp_name>", "") << "A"
        << "" << QStringList{};
    QTest::newRow("names are case-sensitive")
        << corpDetail("<Corp_name>A</Corp_name><CORP_NAME>B</CORP_NAME>",
                      "<Drug_license_num>1"
                      "</Drug_license_num>")
        << ""
        << "" << QStringList{};
    // The first element is empty and still wins: the name is empty and is not filled in from the
    // second element.
    QTest::newRow("the first C_c_corp_info counts")
        << QByteArray(
               "<CorpDetail><C_c_corp_info/><C_c_corp_info><corp_name>B</corp_name></C_c_corp_info>"
               "<S_c_corp_add><drug_license_num>1</drug_license_num></S_c_corp_add></CorpDetail>")
        << ""
        << "1" << QStringList{};
    // A missing parent element behaves like a missing leaf: the licence number is empty and
    // nothing throws.
    QTest::newRow("no S_c_corp_add")
        << QByteArray(
               "<CorpDetail><C_c_corp_info><corp_name>A</corp_name></C_c_corp_info>"
               "</CorpDetail>")
        << "A"
        << "" << QStringList{};
    QTest::newRow("order of the children does not matter")
        << QByteArray(
               "<CorpDetail><S_c_corp_add><drug_license_num>1</drug_license_num>"
               "</S_c_corp_add><x/><C_c_corp_info><corp_name>A</corp_name>"
               "</C_c_corp_info></CorpDetail>")
        << "A"
        << "1" << QStringList{};
    // X sits one level too deep. Only a direct child of C_c_corp_info counts, so the result is A
    // although X comes first.
    QTest::newRow("elements not of the format are ignored")
        << corpDetail("<extra><corp_name>X</corp_name></extra><corp_name>A</corp_name>",
                      "<drug_license_num>1</drug_license_num><x>y</x>")
        << "A"
        << "1" << QStringList{};
    // The text is broken up by a comment and an instruction and must be joined again: 康, 宁, then
    // <大> from the CDATA section, & from the entity and 药 from the reference to U+836F.
    QTest::newRow("text and CDATA, not comments or instructions")
        << corpDetail(
               "<corp_name>康<!-- note -->宁<?pi x?><![CDATA[<大>]]>&amp;&#x836F;</corp_name>", "")
        << QStringLiteral("康宁<大>&药") << "" << QStringList{};
    // Nothing is trimmed, and a text of two spaces stays two spaces and does not become empty.
    QTest::newRow("spaces and line breaks are kept")
        << corpDetail("<corp_name> A \n B </corp_name>", "<drug_license_num>  </drug_license_num>")
        << " A \n B "
        << "  " << QStringList{};
    QTest::newRow("a prefixed name is another name")
        << corpDetail("<x:corp_name xmlns:x=\"urn:x\">X</x:corp_name>", "") << ""
        << "" << QStringList{};
    // The first storehouse gives P, the one without an address gives an empty string, and the
    // third gives Q, the first of its two addresses. The element between them is passed over, and
    // the second list is ignored because the first of a name counts.
    QTest::newRow("storehouse items only, in document order")
        << corpDetail("", "",
                      storesOpen +
                          "<C_c_storehouse_info><address>P</address></C_c_storehouse_info>"
                          "<other><address>no</address></other>"
                          "<C_c_storehouse_info><corp_id>2</corp_id></C_c_storehouse_info>"
                          "<C_c_storehouse_info><address>Q</address><address>R</address>"
                          "</C_c_storehouse_info>" +
                          storesClose + storesOpen +
                          "<C_c_storehouse_info><address>second list</address>"
                          "</C_c_storehouse_info>" +
                          storesClose)
        << ""
        << "" << QStringList{"P", "", "Q"};
    // Only a direct child of the root is an item. If the wrapped one counted, Count() would be 2
    // and the check for one item would fail.
    QTest::newRow("CorpDetail below another element is no item")
        << ("<wrapper>" + corpDetail("<corp_name>X</corp_name>", "") + "</wrapper>" +
            corpDetail("<corp_name>A</corp_name>", ""))
        << "A"
        << "" << QStringList{};
}

void XmlForImportTest::lookupRules() {
    QFETCH(QByteArray, items);
    QFETCH(QString, corpName);
    QFETCH(QString, licenseNum);
    QFETCH(QStringList, addresses);
    const QString path = write(data(items));
    // Compares the readings with each other only; the checks that follow compare one reading with
    // the expected values, which catches a mistake that all readings share.
    QCOMPARE(differenceInPieces(path), QString());
    const auto package = LoadPackageData(path);
    // Each row must therefore hold exactly one item.
    QCOMPARE(package.Count(), 1);
    const auto item = package.CorpDetail(0);
    QCOMPARE(item.C_c_corp_info().corp_name(), corpName);
    QCOMPARE(item.S_c_corp_add().drug_license_num(), licenseNum);
    QStringList read;
    const auto stores = item.C_c_storehouse_info_list();
    for (int i = 0; i < stores.Count(); ++i) read << stores.C_c_storehouse_info(i).address();
    QCOMPARE(read, addresses);
}

void XmlForImportTest::countsItems_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("count");
    QTest::newRow("empty root") << QByteArray("<DATA/>") << 0;
    QTest::newRow("no items") << QByteArray("<DATA>\n  <!-- none -->\n</DATA>") << 0;
    // Letter case decides, so corpdetail is not counted, while an item closed in its own tag
    // counts like one with an end tag: 2 of 4 children.
    QTest::newRow("other children not counted")
        << QByteArray("<DATA><corpdetail/><CorpDetail/><Other/><CorpDetail></CorpDetail></DATA>")
        << 2;
    const QByteArray item = corpDetail("<corp_name>A</corp_name>", "");
    // The end tag in the CDATA section is mere text. Splitting the bytes at it would tear the item
    // apart, so the count must stay 3 for every piece size. The next two rows do the same with a
    // comment and an instruction.
    QTest::newRow("an end tag inside CDATA")
        << data(item + corpDetail("<corp_name><![CDATA[x</CorpDetail>y]]></corp_name>", "") + item)
        << 3;
    QTest::newRow("an end tag inside a comment")
        << data(item + "<CorpDetail><!-- </CorpDetail><CorpDetail> --></CorpDetail>" + item) << 3;
    QTest::newRow("an end tag inside an instruction")
        << data(item + "<CorpDetail><?x </CorpDetail>?></CorpDetail>" + item) << 3;
    QTest::newRow("xml:id on every item")
        << data("<CorpDetail xml:id=\"a\"></CorpDetail><CorpDetail xml:id=\"b\"></CorpDetail>")
        << 2;
    // XML allows white space before the closing bracket of an end tag, so a search for the exact
    // text of the tag would miss these.
    QTest::newRow("end tags with a space")
        << data("<CorpDetail></CorpDetail ><CorpDetail></CorpDetail >") << 2;
    // The inner element belongs to the outer item and is not counted: 1 + 1 = 2. The first end tag
    // closes the inner element, so the outer item ends only at the second.
    QTest::newRow("an item below an item")
        << data("<CorpDetail><CorpDetail></CorpDetail></CorpDetail>" + item) << 2;
    // The prefix makes it another name, so only the plain item is counted.
    QTest::newRow("a prefixed end tag")
        << QByteArray("<DATA xmlns:p=\"urn:p\"><p:CorpDetail></p:CorpDetail>" + item + "</DATA>")
        << 1;
    QTest::newRow("declaration, comments and instructions around the root")
        << QByteArray(
               "<?xml version=\"1.0\"?><!-- a --><?x y?><DATA><CorpDetail/></DATA><!-- b -->")
        << 1;
}

void XmlForImportTest::countsItems() {
    QFETCH(QByteArray, document);
    QFETCH(int, count);
    const QString path = write(document);
    QCOMPARE(differenceInPieces(path), QString());
    QCOMPARE(LoadPackageData(path).Count(), count);
}

void XmlForImportTest::refusesDocuments_data() {
    QTest::addColumn<QByteArray>("document");
    const QByteArray item = corpDetail("<corp_name>A</corp_name>", "");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("only a declaration") << QByteArray("<?xml version=\"1.0\"?>\n");
    QTest::newRow("root other than DATA") << ("<data>" + item + "</data>");
    QTest::newRow("root in another letter case") << QByteArray("<Data></Data>");
    QTest::newRow("mismatched tags") << QByteArray("<DATA><CorpDetail></corpdetail></DATA>");
    QTest::newRow("unclosed root") << ("<DATA>" + item);
    // The error comes after two complete items, and the whole document must still be refused, not
    // cut down to its good part.
    QTest::newRow("broken at the end") << (data(item + item) + "<");
    QTest::newRow("text after the root") << (data(item) + "tail");
    QTest::newRow("a second root") << (data(item) + "<DATA/>");
    // XML itself defines only amp, lt, gt, quot and apos; nbsp comes from HTML.
    QTest::newRow("undefined entity") << data("<CorpDetail>&nbsp;</CorpDetail>");
    QTest::newRow("undeclared prefix") << data("<x:CorpDetail/>");
    // Each item is fine by itself. The clash shows only when both are seen together, so reading in
    // pieces must still find it.
    QTest::newRow("a repeated xml:id")
        << data("<CorpDetail xml:id=\"a\"></CorpDetail><CorpDetail xml:id=\"a\"></CorpDetail>");
    // The declaration is harmless and matches the root, which shows that a document type is
    // refused as such and not for what it contains.
    QTest::newRow("document type declaration")
        << QByteArray("<!DOCTYPE DATA [<!ELEMENT DATA ANY>]><DATA/>");
    QTest::newRow("external entity naming a local file") << QByteArray(
        "<!DOCTYPE DATA [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<DATA><CorpDetail><C_c_corp_info><corp_name>&x;</corp_name>"
        "</C_c_corp_info></CorpDetail></DATA>");
    QTest::newRow("external DTD") << QByteArray("<!DOCTYPE DATA SYSTEM \"/etc/passwd\"><DATA/>");
    QByteArray laughs = "<!DOCTYPE DATA [<!ENTITY l0 \"lol\">";
    // Each level is ten times the one before, so l9 would expand to 10 to the power 9 copies of a
    // three-letter word, about 3 GB of text from a document of less than a kilobyte.
    for (int level = 1; level < 10; ++level)
        laughs += QStringLiteral("<!ENTITY l%1 \"%2\">")
                      .arg(level)
                      .arg(QString("&l%1;").arg(level - 1).repeated(10))
                      .toLatin1();
    QTest::newRow("billion laughs") << (laughs + "]><DATA><CorpDetail>&l9;</CorpDetail></DATA>");
    // 10,000,001 bytes, one more than ten million.
    QTest::newRow("text node over 10 MB") << data(
        corpDetail("<corp_name>" + QByteArray(10 * 1000 * 1000 + 1, 'a') + "</corp_name>", ""));
    // 0xC6 opens a two-byte sequence in UTF-8 and needs a byte from 0x80 to 0xBF next; 0xF3 lies
    // outside that range.
    QTest::newRow("bytes invalid as UTF-8")
        << data(corpDetail("<corp_name>\xc6\xf3</corp_name>", ""));
    // 0x81 is the first byte of a pair in GBK, and the second must be at least 0x40, so 0x20
    // cannot follow it.
    QTest::newRow("bytes invalid as GBK")
        << ("<?xml version=\"1.0\" encoding=\"GBK\"?>" +
            data(corpDetail("<corp_name>\x81\x20</corp_name>", "")));
    // The same pair in a comment after the root: the bytes have to be checked up to the end of the
    // file, not just to the last item.
    QTest::newRow("bytes invalid as GBK after the root")
        << ("<?xml version=\"1.0\" encoding=\"GBK\"?>" + data(item) + "<!-- \x81\x20 -->");
    QTest::newRow("unknown encoding")
        << ("<?xml version=\"1.0\" encoding=\"x-unheard-of\"?>" + data(""));
    // Starts with 1f 8b, the mark of gzip. Compressed input is refused and not unpacked on the
    // way.
    QTest::newRow("gzip bytes") << QByteArray::fromHex("1f8b0800000000000003b3710c71b4d3070000");
}

void XmlForImportTest::refusesDocuments() {
    QFETCH(QByteArray, document);
    const QString path = write(document);
    QCOMPARE(differenceInPieces(path), QString());
    // Asks for SafeXmlError itself, which says more than the marker compared above, where any
    // Failure would do.
    QVERIFY_THROWS_EXCEPTION(SafeXmlError, LoadPackageData(path));
}

void XmlForImportTest::readsEncodings_data() {
    QTest::addColumn<QByteArray>("document");
    const QString name = QStringLiteral("珺镕大药房");
    const QString text = QStringLiteral(
                             "<DATA><CorpDetail><C_c_corp_info><corp_name>%1"
                             "</corp_name></C_c_corp_info></CorpDetail></DATA>")
                             .arg(name);
    // The declaration only names an encoding. Turning the text into matching bytes is left to each
    // row, so name and bytes have to be kept in step by hand.
    const auto declared = [&](const char* encoding) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(encoding) + text;
    };
    const auto gbk = [](const QString& s) { return StrictGbk::encodeWithQuestionMarks(s); };
    QTest::newRow("UTF-8 without a declaration") << text.toUtf8();
    QTest::newRow("UTF-8 with a byte-order mark") << ("\xef\xbb\xbf" + text.toUtf8());
    QTest::newRow("declared UTF-8") << declared("UTF-8").toUtf8();
    QTest::newRow("GBK") << gbk(declared("GBK"));
    // 镕 is not part of GB2312 but is part of GBK, so a document declared as gb2312 has to be read
    // with the larger character set.
    QTest::newRow("gb2312 holding GBK characters") << gbk(declared("gb2312"));
    QTest::newRow("CP936") << gbk(declared("CP936"));
    QTest::newRow("GB18030") << gbk(declared("GB18030"));
    // An encoder writes the mark only at the start of its output, so each document gets an encoder
    // of its own.
    QStringEncoder utf16le(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("UTF-16 little-endian with a mark") << QByteArray(utf16le(declared("UTF-16")));
    QStringEncoder utf16be(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    // Has no declaration at all, so the mark alone must reveal the encoding and the byte order.
    QTest::newRow("UTF-16 big-endian with a mark") << QByteArray(utf16be(text));
}

void XmlForImportTest::readsEncodings() {
    QFETCH(QByteArray, document);
    const QString path = write(document);
    QCOMPARE(differenceInPieces(path), QString());
    const auto package = LoadPackageData(path);
    QCOMPARE(package.Count(), 1);
    QCOMPARE(package.CorpDetail(0).C_c_corp_info().corp_name(), QStringLiteral("珺镕大药房"));
}

// Loading accepts an element inside a leaf, and all three items are counted. The error appears
// only when that very leaf is read, so code that reads leaves must expect Failure even after a
// successful load.
void XmlForImportTest::leafHoldingAnElementFailsWhenRead() {
    const auto package = LoadPackageData(write(
        data(corpDetail("<corp_name>A</corp_name>", "") +
             corpDetail("<corp_name>B<b>bold</b></corp_name><reg_address>R</reg_address>", "") +
             corpDetail("", "",
                        "<C_c_worker_info_list><C_c_worker_info><worker_name>W<i/>"
                        "</worker_name></C_c_worker_info></C_c_worker_info_list>"))));
    QCOMPARE(package.Count(), 3);
    QCOMPARE(package.CorpDetail(0).C_c_corp_info().corp_name(), QStringLiteral("A"));
    QVERIFY_THROWS_EXCEPTION(Failure, package.CorpDetail(1).C_c_corp_info().corp_name());
    // The leaf beside the broken one can still be read, even after the failed attempt.
    QCOMPARE(package.CorpDetail(1).C_c_corp_info().reg_address(), QStringLiteral("R"));
    const auto workers = package.CorpDetail(2).C_c_worker_info_list();
    QVERIFY_THROWS_EXCEPTION(Failure, workers.C_c_worker_info(0).worker_name());
}

void XmlForImportTest::otherPartsAreReadAgainFromTheFile() {
    const auto package = LoadPackageData(write(
        data(corpDetail("", "") +
             corpDetail("", "",
                        "<C_c_change_info_list><C_c_change_info><OID>7</OID><trins_id>T</trins_id>"
                        "</C_c_change_info></C_c_change_info_list>"
                        "<C_c_belong_info_list>belong</C_c_belong_info_list>"
                        "<C_c_worker_info_list><C_c_worker_info><worker_name>甲</worker_name>"
                        "</C_c_worker_info><note/><C_c_worker_info><worker_name>乙</worker_name>"
                        "</C_c_worker_info></C_c_worker_info_list>"))));
    // The item without these parts comes first: its lists are empty and do not borrow from the
    // item after it, which has them.
    const auto bare = package.CorpDetail(0);
    QCOMPARE(bare.C_c_change_info_list().C_c_change_info().OID(), QString());
    QCOMPARE(bare.C_c_worker_info_list().Count(), 0);
    QCOMPARE(bare.C_c_rule_info_list(), QString());
    const auto full = package.CorpDetail(1);
    QCOMPARE(full.C_c_change_info_list().C_c_change_info().OID(), QStringLiteral("7"));
    QCOMPARE(full.C_c_change_info_list().C_c_change_info().trins_id(), QStringLiteral("T"));
    // Read as plain text through one getter, unlike the worker list, which has a count and items.
    QCOMPARE(full.C_c_belong_info_list(), QStringLiteral("belong"));
    const auto workers = full.C_c_worker_info_list();
    // The element between the two workers is not counted and does not shift the index: 乙 is worker
    // 1.
    QCOMPARE(workers.Count(), 2);
    QCOMPARE(workers.C_c_worker_info(0).worker_name(), QStringLiteral("甲"));
    QCOMPARE(workers.C_c_worker_info(1).worker_name(), QStringLiteral("乙"));
    QVERIFY_THROWS_EXCEPTION(Failure, workers.C_c_worker_info(2));
}

void XmlForImportTest::keepsTheJobAliveWhileReading() {
    QByteArray items;
    // About 1,100 bytes for each item, so 3,000 of them make a document of some 3.3 MB, long
    // enough for several signs of life during one load.
    const QByteArray item = corpDetail("<corp_name>" + QByteArray(1000, 'x') + "</corp_name>", "");
    for (int i = 0; i < 3000; ++i) items += item;
    ProgressRecorder progress;
    QCOMPARE(LoadPackageData(write(data(items)), &progress).Count(), 3000);
    // Only a lower bound, since the exact number of calls is no part of what is tested.
    QVERIFY(progress.keepAlives() >= 2);
}

void XmlForImportTest::printsNothingOnStandardError() {
    const QString captured = dir_.filePath(QStringLiteral("stderr.txt"));
    // The redirection works on the descriptor, so it also catches output that a library writes
    // without going through Qt.
    const int saved = dup(STDERR_FILENO);
    const int file =
        open(QFile::encodeName(captured).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    // Descriptor 2 now refers to the file as well, so this one is no longer needed.
    close(file);
    // Covers mismatched tags, invalid bytes inside and after the root, and an external entity:
    // errors a parser might report by itself.
    for (const QByteArray& bad :
         {QByteArray("<DATA><a></b></DATA>"),
          QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?><DATA>\x81 "
                     "</DATA>"),
          QByteArray("<!DOCTYPE DATA [<!ENTITY x SYSTEM \"/x\">]><DATA/>"),
          QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?><DATA/><!-- \x81\x20 -->")}) {
        // Whether these are refused is tested elsewhere. The exception is caught so that the loop
        // goes on and standard error is restored below.
        try {
            LoadPackageData(write(bad));
        } catch (const SafeXmlError&) {
        }
    }
    // Restored before the first check, since a failing check returns at once and standard error
    // would stay redirected for the rest of the run.
    dup2(saved, STDERR_FILENO);
    close(saved);
    QFile output(captured);
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(output.readAll(), QByteArray());
}

// Runs the tests without an application object, so loading has to work without one, also with
// several threads.
QTEST_APPLESS_MAIN(XmlForImportTest)
#include "xml_for_import_test.moc"
