/*
 * Checks that a shared string table gives the same strings whether it is parsed in one go or cut
 * into pieces that are parsed on several threads. Each case builds the XML, wraps it in a zip
 * archive in memory and passes it to read(), which pools the strings through a WorksheetBuilder
 * and gets them back by way of cells. Many tables hold text that looks like the end of an item but
 * is not, which makes cutting at tags go wrong. Malformed tables must be refused for each piece
 * size and number of threads alike.
 */
#include "exchange/workbook/SharedStringsReader.h"
#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorksheetBuilder.h"
#include "exchange/workbook/ZipPackage.h"

#include "tests/support/WorkbookBytes.h"

#include <QStringEncoder>
#include <QTest>

namespace {

const QByteArray kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QString kPart = QStringLiteral("xl/sharedStrings.xml");
// Stands for a refusal in the expected column. It differs from an empty list, which is the valid
// result of an empty table.
const QStringList kRefused = {QStringLiteral("(refused)")};

QByteArray table(const QByteArray& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + kMain + "\">" + items +
           "</sst>";
}

// The strings pooled (after those given), or kRefused.
QStringList read(const QByteArray& xml, const XmlPieces::Sizes& sizes,
                 const QStringList& pooledBefore = {}) {
    const QByteArray archive = WorkbookBytes::zipArchive({{kPart, xml}});
    ZipPackage package(archive);
    WorksheetBuilder builder;
    // These strings come first and take the lowest indexes, as if another source had filled the
    // pool already.
    for (const QString& text : pooledBefore) builder.addString(text);
    try {
        readSharedStrings(package, kPart, builder, {}, sizes);
    } catch (const WorkbookReadError&) {
        return kRefused;
    }
    const std::uint32_t count = builder.stringCount();
    // The pool is read back by pointing one cell at each string index. The cells are spread over
    // rows of 1000 columns, so string 2345 is at row 2, column 345, and the loop after finish()
    // uses the same split.
    for (std::uint32_t i = 0; i < count; ++i) builder.addStringCell(i / 1000, i % 1000, i);
    const WorksheetCells sheet = builder.finish();
    QStringList texts;
    for (std::uint32_t i = 0; i < count; ++i) texts << sheet.text(int(i / 1000), int(i % 1000));
    return texts;
}

// A piece size of 2^40 bytes is far beyond the inputs here, so the table stays in one piece on a
// single thread. The shift needs a 64-bit size_t.
const XmlPieces::Sizes kWhole{std::size_t(1) << 40, 1};

}  // namespace

class SharedStringsReaderTest : public QObject {
    Q_OBJECT
private slots:
    void piecesReadAsTheWhole_data();
    void piecesReadAsTheWhole();
    void stringsPooledBeforeStay();
    void largeTableOnManyThreads();
};

void SharedStringsReaderTest::piecesReadAsTheWhole_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("expected");
    // The runs of an item are joined and phonetic text is left out. Escapes such as _x000D_ become
    // the character they name, and an item with an empty text still takes its place in the pool,
    // or later indexes would shift.
    QTest::newRow("runs and phonetic runs")
        << table(
               "<si><r><t>康宁</t></r><r><t xml:space=\"preserve\"> 药业</t></r></si>"
               "<si><t>东京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh></si>"
               "<si><t>a_x000D__x000A_b</t></si><si><t/></si><si><t>&lt;&amp;&#x4E2D;</t></si>")
        << QStringList{"康宁 药业", "东京", "a\r\nb", "", "<&中"};
    // The end tag reads </x:si> here, so a search for </si> alone would find no place to cut.
    QTest::newRow("a namespace prefix")
        << QByteArray("<x:sst xmlns:x=\"" + kMain +
                      "\"><x:si><x:t>一</x:t></x:si><x:si><x:t>二</x:t></x:si></x:sst>")
        << QStringList{"一", "二"};
    // The </si> inside CDATA is plain text. A cut there leaves a piece that cannot be parsed, yet
    // the result must not change.
    QTest::newRow("an end tag inside CDATA")
        << table("<si><t><![CDATA[a</si>b]]></t></si><si><t>c</t></si>")
        << QStringList{"a</si>b", "c"};
    QTest::newRow("an end tag inside a comment")
        << table("<si><t>a</t><!-- </si><si> --></si><si><t>b</t></si>") << QStringList{"a", "b"};
    QTest::newRow("an end tag inside an instruction")
        << table("<si><t>a</t><?note </si>?></si><si><t>b</t></si>") << QStringList{"a", "b"};
    // XML allows white space before the closing bracket of an end tag.
    QTest::newRow("end tags with a space")
        << table("<si><t>a</t></si ><si><t>b</t></si >") << QStringList{"a", "b"};
    QTest::newRow("items inside another element")
        << table("<ext><si><t>a</t></si><si><t>b</t></si></ext><si><t>c</t></si>")
        << QStringList{"a", "b", "c"};
    // An unescaped > is legal in an attribute value, so the first one in the text does not end the
    // root's start tag.
    QTest::newRow("a '>' in the root's attribute")
        << QByteArray("<sst note='a>b' xmlns=\"" + kMain +
                      "\"><si><t>a</t></si><si><t>b</t></si></sst>")
        << QStringList{"a", "b"};
    QTest::newRow("a comment before the root")
        << QByteArray("<!-- made --><sst xmlns=\"" + kMain +
                      "\"><si><t>a</t></si><si><t>b</t></si></sst>")
        << QStringList{"a", "b"};
    // The encoding is declared only at the very start, so bytes taken from the middle do not say
    // how to decode them.
    QTest::newRow("GBK") << QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?><sst><si><t>") +
                                QByteArray(QStringEncoder("GBK").encode(u"珺镕")) +
                                "</t></si><si><t>b</t></si></sst>"
                         << QStringList{"珺镕", "b"};
    // After the byte order mark each ASCII character takes two bytes, so the tags do not appear as
    // plain byte strings.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE") +
                                   WorkbookBytes::utf16(
                                       "<sst><si><t>甲</t></si><si><t>乙</t></si></sst>")
                            << QStringList{"甲", "乙"};
    QTest::newRow("an empty table")
        << QByteArray("<sst xmlns=\"" + kMain + "\"/>") << QStringList{};
    QTest::newRow("a comment after the root")
        << QByteArray(table("<si><t>a</t></si><si><t>b</t></si>") + "<!-- end -->")
        << QStringList{"a", "b"};
    // A repeated id must not cause a refusal, neither in one piece nor when the two items end up
    // in different pieces.
    QTest::newRow("a repeated xml:id")
        << table("<si xml:id=\"a\"><t>a</t></si><si xml:id=\"a\"><t>b</t></si>")
        << QStringList{"a", "b"};
    // The first two items are fine, but one broken item makes the whole table invalid; no partial
    // result is expected.
    QTest::newRow("a broken item at the end")
        << table("<si><t>a</t></si><si><t>b</t></si><si><t>c</si>") << kRefused;
    QTest::newRow("an item after the root")
        << QByteArray(table("<si><t>a</t></si><si><t>b</t></si>") + "<si><t>c</t></si>")
        << kRefused;
    QTest::newRow("a document type")
        << QByteArray("<!DOCTYPE sst [<!ENTITY e \"x\">]><sst><si><t>&e;</t></si><si/></sst>")
        << kRefused;
    // XML predefines only five entities, and nbsp is not among them.
    QTest::newRow("an unknown entity in a later item")
        << table("<si><t>a</t></si><si><t>&nbsp;</t></si>") << kRefused;
}

void SharedStringsReaderTest::piecesReadAsTheWhole() {
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, expected);
    // The whole table is checked first, so that a wrong expectation is told apart from a fault in
    // the cutting.
    QCOMPARE(read(xml, kWhole), expected);
    // A piece size of 1 is smaller than any item and asks for as many cuts as possible; 7 and 40
    // move the cuts to other places. With 1 and 3 threads that makes six runs per row.
    for (std::size_t pieceBytes : {1, 7, 40})
        for (int threads : {1, 3}) {
            const QStringList texts = read(xml, {pieceBytes, threads});
            if (texts != expected)
                QFAIL(qPrintable(QStringLiteral("pieces of %1 bytes on %2 threads: %3")
                                     .arg(pieceBytes)
                                     .arg(threads)
                                     .arg(texts.join(QLatin1Char('|')))));
        }
}

// The part read again after a piece would not parse forgets only its own.
void SharedStringsReaderTest::stringsPooledBeforeStay() {
    const QByteArray xml = table("<si><t><![CDATA[a</si>b]]></t></si><si><t>c</t></si>");
    // The two strings pooled earlier must keep their places at the front and appear once, even
    // though the table's own strings may be dropped and read again.
    QCOMPARE(read(xml, {1, 2}, {"先", "后"}), QStringList({"先", "后", "a</si>b", "c"}));
}

void SharedStringsReaderTest::largeTableOnManyThreads() {
    QByteArray items;
    QStringList expected;
    for (int i = 0; i < 20000; ++i) {
        // Multiplying by 7919 modulo the prime 100003 gives each item a different number in
        // scrambled order, so a lost, doubled or misplaced string changes the result. The largest
        // product, about 158 million, fits an int.
        const QString text = QStringLiteral("企业%1 _x0041_").arg(i * 7919 % 100003);
        // Every third item uses a run and a phonetic part, whose "x" must not show up in the text.
        items += (i % 3 ? "<si><t>" : "<si><r><t>") + text.toUtf8() +
                 (i % 3 ? "</t></si>" : "</t></r><rPh><t>x</t></rPh></si>");
        expected << QStringLiteral("企业%1 A").arg(i * 7919 % 100003);
    }
    // The items add up to over 600000 bytes, enough for more than a hundred pieces of 4096 bytes
    // shared among four threads; the order must still be that of the table.
    QCOMPARE(read(table(items), {4096, 4}), expected);
}

QTEST_GUILESS_MAIN(SharedStringsReaderTest)
#include "shared_strings_reader_test.moc"
