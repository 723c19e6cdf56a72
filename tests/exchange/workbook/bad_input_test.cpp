#include "exchange/workbook/WorkbookReader.h"

#include "tests/support/WorkbookBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace WorkbookBytes;

// Files an operator may pick by mistake, or that arrive damaged: each is
// refused as unreadable (or as holding no worksheet), read from disk as the
// import reads it.
namespace {

QByteArray fixture(const QString& name) {
    QFile file(QFINDTESTDATA(QStringLiteral("../fixtures/") + name));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QByteArray chartOnlyXls() {
    BiffWorkbook workbook;
    workbook.sheets << BiffSheet{QStringLiteral("Chart1"), {}, 2, 0x0020, {}};
    return xlsFile(workbook);
}

QByteArray chartOnlyXlsx() {
    return xlsxPackage({{QStringLiteral("Chart1"), QStringLiteral("xl/chartsheets/sheet1.xml"),
                         QStringLiteral("chartsheet"), "<chartsheet/>"}});
}

QByteArray encryptedXlsx() {
    CompoundBuilder builder;
    builder.addStream(QStringLiteral("EncryptionInfo"), QByteArray(200, '\x04'));
    builder.addStream(QStringLiteral("EncryptedPackage"), QByteArray(9000, '\x5A'));
    return builder.build();
}

QByteArray rawBiff(int bofType) {
    return record(bofType, u16(0) + u16(0x0010)) + record(0x0204, u16(0) + u16(0) + u16(0) + "x") +
           record(0x000A, {});
}

}  // namespace

class BadInputTest : public QObject {
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void reasonNamesWhatTheFileIs_data();
    void reasonNamesWhatTheFileIs();
};

void BadInputTest::refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    const int openFailed = WorkbookReadResult::OpenFailed;
    const int noWorksheet = WorkbookReadResult::NoWorksheet;
    QTest::newRow("text") << QByteArray("企业名称,许可证号\r\n康宁,鲁AA001\r\n") << openFailed;
    QTest::newRow("empty") << QByteArray() << openFailed;
    QTest::newRow("HTML saved as .xls")
        << QByteArray(
               "<html xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><body><table>"
               "<tr><td>企业名称</td></tr></table></body></html>")
        << openFailed;
    QTest::newRow("XML spreadsheet saved as .xls")
        << QByteArray(
               "<?xml version=\"1.0\"?><?mso-application progid=\"Excel.Sheet\"?><Workbook "
               "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet/></Workbook>")
        << openFailed;
    QTest::newRow("ZIP that is not a workbook")
        << zipArchive({{"data.xml", "<DATA/>"}}) << openFailed;
    QTest::newRow("BIFF2 file") << rawBiff(0x0009) << openFailed;
    QTest::newRow("BIFF3 file") << rawBiff(0x0209) << openFailed;
    QTest::newRow("BIFF4 file") << rawBiff(0x0409) << openFailed;
    {
        CompoundBuilder builder;
        builder.addStream(QStringLiteral("Book"), rawBiff(0x0409));
        QTest::newRow("BIFF4 in a compound document") << builder.build() << openFailed;
    }
    QTest::newRow("password-protected")
        << xlsWithCells({}, record(0x002F, u16(1) + QByteArray(52, '\0'))) << openFailed;
    QTest::newRow("encrypted .xlsx") << encryptedXlsx() << openFailed;
    QTest::newRow("string index out of range")
        << xlsWithCells(labelSst(1, 0, 5), {},
                        record(0x00FC, u32(1) + u32(1) + biff8String("a", false)))
        << openFailed;
    {
        BiffWorkbook workbook;
        workbook.sheets << BiffSheet{QStringLiteral("Sheet1"), {}, 0, 0x0010, number(0, 0, 1)};
        QByteArray stream = workbook.build();
        stream.chop(4);  // the sheet's EOF, replaced by a record longer than what is left
        stream += u16(0x0203) + u16(5000) + QByteArray(14, '\0');
        CompoundBuilder builder;
        builder.addStream(QStringLiteral("Workbook"), stream);
        QTest::newRow("record running past its stream") << builder.build() << openFailed;
    }
    QTest::newRow("only chart sheets, .xls") << chartOnlyXls() << noWorksheet;
    QTest::newRow("only chart sheets, .xlsx") << chartOnlyXlsx() << noWorksheet;

    for (const QString& name : {QStringLiteral("licences.xls"), QStringLiteral("licences.xlsx")}) {
        const QByteArray whole = fixture(name);
        QVERIFY(!whole.isEmpty());
        for (const double share : {0.0005, 0.1, 0.3, 0.5, 0.7, 0.9, 0.999}) {
            const qsizetype cut =
                std::max<qsizetype>(1, static_cast<qsizetype>(whole.size() * share));
            QTest::addRow("%s cut at %lld", qPrintable(name), static_cast<long long>(cut))
                << whole.left(cut) << openFailed;
        }
    }
}

// The bytes read as a workbook file of their own.
WorkbookReadResult readBytesAsFile(const QByteArray& bytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.xls"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    return readFirstWorksheet(path);
}

void BadInputTest::refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    const WorkbookReadResult result = readBytesAsFile(bytes);
    QCOMPARE(int(result.status), status);
    QVERIFY(!result.reason.isEmpty());
    QCOMPARE(result.sheet.rowCount(), 0);
    qInfo().noquote() << result.reason;
}

// The reason (for the developer, never shown) says what kind of file it is.
void BadInputTest::reasonNamesWhatTheFileIs_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QString old = QStringLiteral("an old format that is not read");
    QTest::newRow("encrypted .xlsx") << encryptedXlsx() << "encrypted";
    QTest::newRow("BIFF2 file") << rawBiff(0x0009) << old;
    QTest::newRow("BIFF3 file") << rawBiff(0x0209) << old;
    QTest::newRow("BIFF4 file") << rawBiff(0x0409) << old;
    CompoundBuilder builder;
    builder.addStream(QStringLiteral("Book"), rawBiff(0x0409));
    QTest::newRow("BIFF4 in a compound document") << builder.build() << old;
    CompoundBuilder other;
    other.addStream(QStringLiteral("WordDocument"), QByteArray(5000, '\x01'));
    QTest::newRow("another compound document")
        << other.build() << "a compound document without a workbook stream";
    QTest::newRow("text") << QByteArray("\x09\x00 not quite a BOF", 18) << "not a workbook";
}

void BadInputTest::reasonNamesWhatTheFileIs() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const WorkbookReadResult result = readBytesAsFile(bytes);
    QCOMPARE(result.status, WorkbookReadResult::OpenFailed);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
}

QTEST_GUILESS_MAIN(BadInputTest)
#include "bad_input_test.moc"
